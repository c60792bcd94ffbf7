// The transfer journal: one line per transfer, so anyone can see what the
// program sent to a device and what came back.
#pragma once

#include <mutex>

#include <QFile>
#include <QString>

namespace vuridev::sim {

class Journal {
public:
    bool open(const QString &path, QString *error);
    void close();

    // "<UTC time> dev=<id> kind=<uvc|hid> <what> dir=<in|out> len=<n> result=<r> data=<hex>"
    void write(const QString &device, const char *kind, const QString &what, const char *direction,
               const QByteArray &data, const char *result);

private:
    std::mutex m_mutex;
    QFile m_file;
};

}  // namespace vuridev::sim
