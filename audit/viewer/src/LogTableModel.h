#pragma once

#include "AuditManager.h"

#include <QAbstractTableModel>

// The audit lines of the last search as a seven-column table, and their CSV
// export in the order the search delivered them.
class LogTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setDataList(const QList<LogEntry> &entries);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    bool exportToCsv(const QString &filePath) const;

private:
    QList<LogEntry> entries;
};
