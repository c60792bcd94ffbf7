#include "LogTableModel.h"

#include "AuditCsv.h"

#include <QFile>
#include <QTextStream>

namespace {

constexpr int ColumnCount = 7;

const QStringList &headers()
{
    static const QStringList texts = {
        QStringLiteral("DateTime"), QStringLiteral("User"), QStringLiteral("Filename"),
        QStringLiteral("Index"),    QStringLiteral("Action"), QStringLiteral("Before"),
        QStringLiteral("After")};
    return texts;
}

} // namespace

void LogTableModel::setDataList(const QList<LogEntry> &list)
{
    beginResetModel();
    entries = list;
    endResetModel();
}

int LogTableModel::rowCount(const QModelIndex &) const
{
    return entries.size();
}

int LogTableModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant LogTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= entries.size())
        return QVariant();
    const LogEntry &e = entries.at(index.row());
    switch (index.column()) {
    case 0:
        return e.timestamp;
    case 1:
        return e.user;
    case 2:
        return e.file;
    case 3:
        return e.index;
    case 4:
        return e.action;
    case 5:
        return e.oldValue;
    case 6:
        return e.value;
    default:
        return QVariant();
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section >= 0 && section < ColumnCount ? headers().at(section) : QString();
}

bool LogTableModel::exportToCsv(const QString &filePath) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    auto writeRow = [&](auto cell) {
        for (int c = 0; c < columnCount(); ++c) {
            if (c > 0)
                out << ',';
            out << AuditCsv::escapeField(cell(c));
        }
        out << '\n';
    };
    writeRow([this](int c) { return headerData(c, Qt::Horizontal).toString(); });
    for (int r = 0; r < rowCount(); ++r)
        writeRow([this, r](int c) { return data(index(r, c)).toString(); });
    return true;
}
