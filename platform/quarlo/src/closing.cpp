#include "closing_p.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quarlo {
namespace {

// How long a refused connection is given to take its reply.
constexpr int kLingerMs = 2000;

} // namespace

void dropInputAndClose(qintptr fd) {
  char sink[4096];
  for (int i = 0; i < 16 && ::recv(int(fd), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(int(fd));
}

LingeringCloser::LingeringCloser(int maxLingering, QObject *parent) : QObject(parent), maxLingering(maxLingering) {}

LingeringCloser::~LingeringCloser() {
  const QList<qintptr> fds = entries.keys();
  for (qintptr fd : fds)
    drop(fd);
}

void LingeringCloser::refuse(qintptr fd, const QByteArray &reply, bool linger) {
  if (::send(int(fd), reply.constData(), size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    ::close(int(fd));
    return;
  }
  closeAfterReply(fd, linger);
}

void LingeringCloser::closeAfterReply(qintptr fd, bool linger) {
  if (::shutdown(int(fd), SHUT_WR) < 0) {
    ::close(int(fd));
    return;
  }
  if (!linger || entries.size() >= maxLingering) {
    dropInputAndClose(fd);
    return;
  }
  Entry entry{new QSocketNotifier(fd, QSocketNotifier::Read, this), new QTimer(this)};
  entry.timer->setSingleShot(true);
  connect(entry.timer, &QTimer::timeout, this, [this, fd] { drop(fd); });
  connect(entry.notifier, &QSocketNotifier::activated, this, [this, fd] {
    char sink[4096];
    const ssize_t n = ::recv(int(fd), sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
      drop(fd);
  });
  entries.insert(fd, entry);
  entry.timer->start(kLingerMs);
}

void LingeringCloser::drop(qintptr fd) {
  const Entry entry = entries.take(fd);
  entry.notifier->setEnabled(false);
  entry.notifier->deleteLater();
  entry.timer->stop();
  entry.timer->deleteLater();
  ::close(int(fd));
}

} // namespace quarlo
