#pragma once

// A stand-in for a helper service on its local socket, for tests of what a
// program sends it. It accepts every connection and keeps the JSON header of
// each message (a frame of the service transport: header length and payload
// length, 4 bytes each, big-endian, then the header and the payload). It
// reads on a thread of its own, so the sender is observed without any event
// loop of the test running.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace vuritest {

class ServicePeer {
public:
  // Listens on the socket at path (its folder made when missing), replacing
  // a file left there.
  explicit ServicePeer(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path || pipe(stopPipe) != 0)
      return;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    unlink(address.sun_path);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
      close(listener);
      listener = -1;
      return;
    }
    reader = std::thread([this] { run(); });
  }

  ~ServicePeer() {
    if (reader.joinable()) {
      const char stop = 1;
      (void)!write(stopPipe[1], &stop, 1);
      reader.join();
    }
    for (int fd : {listener, stopPipe[0], stopPipe[1]})
      if (fd >= 0)
        close(fd);
  }

  ServicePeer(const ServicePeer &) = delete;
  ServicePeer &operator=(const ServicePeer &) = delete;

  bool isListening() const { return listener >= 0; }

  QList<QJsonObject> messages() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }

  // Waits up to timeoutMs for a message that matches.
  bool waitFor(const std::function<bool(const QJsonObject &)> &matches, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const QJsonObject &message : received)
        if (matches(message))
          return true;
      return false;
    });
  }

  // A broadcast of the text, as a client sends one.
  static bool isBroadcast(const QJsonObject &message, const QString &text) {
    return message.value(QStringLiteral("op")).toString() == QLatin1String("broadcast") &&
           message.value(QStringLiteral("text")).toString() == text;
  }

private:
  void run() {
    std::map<int, QByteArray> clients;
    for (;;) {
      std::vector<pollfd> fds{{stopPipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
      for (const auto &client : clients)
        fds.push_back({client.first, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0)
        continue;
      if (fds[0].revents)
        break;
      if (fds[1].revents & POLLIN) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
          clients[fd];
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents)
          continue;
        char chunk[65536];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        if (n <= 0) {
          close(fds[i].fd);
          clients.erase(fds[i].fd);
          continue;
        }
        QByteArray &buffer = clients[fds[i].fd];
        buffer.append(chunk, int(n));
        takeMessages(buffer);
      }
    }
    for (const auto &client : clients)
      close(client.first);
  }

  void takeMessages(QByteArray &buffer) {
    const auto be32 = [&](int at) {
      const auto *b = reinterpret_cast<const unsigned char *>(buffer.constData() + at);
      return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
    };
    while (buffer.size() >= 8) {
      const qint64 header = be32(0);
      const qint64 total = 8 + header + be32(4);
      if (buffer.size() < total)
        return;
      const QJsonObject message = QJsonDocument::fromJson(buffer.mid(8, int(header))).object();
      buffer.remove(0, int(total));
      {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(message);
      }
      changed.notify_all();
    }
  }

  int listener = -1;
  int stopPipe[2] = {-1, -1};
  std::thread reader;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  QList<QJsonObject> received;
};

} // namespace vuritest
