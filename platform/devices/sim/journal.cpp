#include "journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace vuridev::sim {

bool Journal::open(const QString &path, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.close();
    if (path.isEmpty())
        return true;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (error)
            *error = QString("cannot open the journal %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void Journal::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.close();
}

void Journal::write(const QString &device, const char *kind, const QString &what,
                    const char *direction, const QByteArray &data, const char *result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file.isOpen())
        return;
    // A transfer made on the application's main (GUI) thread says so: the
    // program's window and streams wait for it.
    const QCoreApplication *app = QCoreApplication::instance();
    const bool onMainThread = app && QThread::currentThread() == app->thread();
    const QString line =
        QString("%1 dev=%2 kind=%3 %4 dir=%5 len=%6 result=%7 data=%8%9\n")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), device,
                 QLatin1String(kind), what, QLatin1String(direction))
            .arg(data.size())
            .arg(QLatin1String(result), QString::fromLatin1(data.toHex()),
                 onMainThread ? QStringLiteral(" thread=main") : QString());
    m_file.write(line.toUtf8());
    // Flushed per line: the journal is read while the program runs and after a crash.
    m_file.flush();
}

}  // namespace vuridev::sim
