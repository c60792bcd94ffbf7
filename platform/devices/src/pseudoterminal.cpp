#include "vuridevices/serial.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vuridev {

PseudoTerminal::PseudoTerminal(QObject *parent) : QObject(parent) {}

PseudoTerminal::~PseudoTerminal()
{
    delete m_notifier;
    if (m_keepAliveFd >= 0)
        ::close(m_keepAliveFd);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PseudoTerminal::open()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        m_error = QString("cannot make a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(fd, name, sizeof name) != 0) {
        m_error = QString("cannot name the pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    // Holding the terminal side open keeps the line alive between the
    // program's opens (else the controlling side reads end-of-file in a loop),
    // and raw mode keeps the line from echoing or rewriting bytes.
    const int keepAlive = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (keepAlive < 0 || ::tcgetattr(keepAlive, &raw) != 0) {
        m_error = QString("cannot open %1: %2").arg(QString::fromLocal8Bit(name),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
        if (keepAlive >= 0)
            ::close(keepAlive);
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(keepAlive, TCSANOW, &raw);
    m_fd = fd;
    m_keepAliveFd = keepAlive;
    m_slavePath = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &PseudoTerminal::readyRead);
    return true;
}

bool PseudoTerminal::isOpen() const { return m_fd >= 0; }
QString PseudoTerminal::slavePath() const { return m_slavePath; }
QString PseudoTerminal::errorString() const { return m_error; }

QByteArray PseudoTerminal::readAll()
{
    QByteArray bytes;
    if (m_fd < 0)
        return bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0)
            break;  // EAGAIN: nothing more now; EIO: the other side is closed
        bytes.append(chunk, int(n));
    }
    return bytes;
}

bool PseudoTerminal::write(const QByteArray &bytes)
{
    if (m_fd < 0)
        return false;
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                ::usleep(1000);  // the other side is slow to read; a serial line would wait too
                continue;
            }
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

}  // namespace vuridev
