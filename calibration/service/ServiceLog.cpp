#include "ServiceLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

#include "RegularFile.h"

namespace {

QMutex gLogLock;
bool gFileStarted = false;
QStringList gHeldLines;  // stamped lines written before the file started

QString prefixFor(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg: return QStringLiteral("warning: ");
    case QtCriticalMsg: return QStringLiteral("critical: ");
    case QtFatalMsg: return QStringLiteral("fatal: ");
    default: return QString();
    }
}

// Appends lines to the file; callers hold gLogLock. A file that cannot be
// opened loses them; standard error still has them.
void appendLines(const QStringList &lines, QIODevice::OpenMode mode)
{
    QFile file(ServiceLog::logFilePath());
    if (!vuri::sys::openRegularFile(file, mode | QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    for (const QString &line : lines)
        stream << line << '\n';
}

} // namespace

QString ServiceLog::logFilePath()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::home().filePath(QStringLiteral("Documents"));
    const QString folder = QDir(documents).filePath(QStringLiteral("Vuri/Vuri_Voda/log"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("VuriACAppLog_0.txt"));
}

void ServiceLog::messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const QString text = prefixFor(type) + message;
    const QString stamped =
        QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + text;
    {
        QMutexLocker locker(&gLogLock);
        if (gFileStarted)
            appendLines({stamped}, QIODevice::Append);
        else
            gHeldLines << stamped;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

void ServiceLog::startFile()
{
    QMutexLocker locker(&gLogLock);
    appendLines(gHeldLines, QIODevice::Truncate);
    gHeldLines.clear();
    gFileStarted = true;
}
