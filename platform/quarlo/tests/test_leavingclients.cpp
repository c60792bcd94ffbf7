// A client that leaves at any moment costs only its own answer: for every
// place where the kit writes to a connection, flushes it or waits on it, the
// write meets a client that has gone, and the server goes on serving.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qtwait.h"
#include "testserver.h"

namespace {

using vuritest::waitFor;

template <typename Visit> void forEachDescriptor(Visit visit) {
  DIR *dir = ::opendir("/proc/self/fd");
  if (!dir)
    return;
  while (const dirent *entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.')
      visit(QByteArray(entry->d_name).toInt());
  }
  ::closedir(dir);
}

// The server's end of a test client's connection, found among this
// process's descriptors by its ports.
struct ServerEnd {
  int fd = -1;
  ino_t inode = 0;
};

ServerEnd serverEndOf(quint16 serverPort, quint16 clientPort) {
  ServerEnd end;
  forEachDescriptor([&](int fd) {
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    struct stat status {};
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 &&
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0 &&
        local.sin_family == AF_INET && ntohs(local.sin_port) == serverPort &&
        ntohs(peer.sin_port) == clientPort && ::fstat(fd, &status) == 0)
      end = {fd, status.st_ino};
  });
  return end;
}

bool isOpen(ino_t inode) {
  bool open = false;
  forEachDescriptor([&](int fd) {
    struct stat status {};
    open = open || (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == inode);
  });
  return open;
}

int tcpState(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_state : -1;
}

std::unique_ptr<QTcpSocket> connectTo(const TestServer &server, bool tls) {
  if (tls) {
    auto client = std::make_unique<QSslSocket>();
    client->setPeerVerifyMode(QSslSocket::VerifyNone);
    client->connectToHostEncrypted("127.0.0.1", server.port(1));
    if (!client->waitForEncrypted(30000))
      return nullptr;
    return client;
  }
  auto client = std::make_unique<QTcpSocket>();
  client->connectToHost(QHostAddress::LocalHost, server.port(0));
  if (!client->waitForConnected(30000))
    return nullptr;
  return client;
}

// Sends the request on a fresh connection and reads the answer to the close.
QByteArray exchange(const TestServer &server, bool tls, const QByteArray &request) {
  const std::unique_ptr<QTcpSocket> client = connectTo(server, tls);
  if (!client)
    return QByteArray();
  client->write(request);
  QByteArray reply;
  QElapsedTimer clock;
  clock.start();
  while (client->state() == QAbstractSocket::ConnectedState && clock.elapsed() < 30000) {
    client->waitForReadyRead(1000);
    reply += client->readAll();
  }
  return reply + client->readAll();
}

// Sends data on the client's descriptor past its socket object, which must
// not react to what the server does meanwhile (a half-close would make it
// close too).
bool sendRaw(const QTcpSocket &client, const QByteArray &data) {
  for (int sent = 0; sent < data.size();) {
    const ssize_t n = ::send(int(client.socketDescriptor()), data.constData() + sent, size_t(data.size() - sent),
                             MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    sent += int(qMax<ssize_t>(n, 0));
  }
  return true;
}

// How the client leaves. With "gate=1" in its requests it leaves while the
// gated request waits in its handler, which learns of it only when it goes
// on to write; otherwise before it sends anything.
enum class Leave {
  Reset, // SO_LINGER 0, then close
  // A reset, while an answer of ~1 MB before the gated request still waits
  // to go out (the server's send buffer is made small, as on a slow link).
  ResetBehindAStalledAnswer,
  // The server's end refuses writes (its write side is shut, as the kernel
  // does once a reset has come) and nothing wakes the server before it
  // writes: its write fails on whatever path it writes from.
  WritesFail,
};

} // namespace

TEST(HttpLeavingClients, EveryWriteSurvivesAClientThatHasGone) {
  QTemporaryDir keys;
  ASSERT_TRUE(makeCertificate(keys.path()));
  const QByteArray bigFile(3000000, 'f'); // streamed in blocks, beyond the write bound
  const struct {
    const char *name;
    Leave leave;
    bool tls;
    QByteArray requests;
  } rows[] = {
      {"answer flushed, connection kept", Leave::Reset, false, "GET /echo?gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"answer flushed, connection closed", Leave::Reset, false,
       "GET /echo?gate=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
      {"chunked answer", Leave::Reset, false, "GET /chunked?gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"answer beyond the write bound", Leave::Reset, false,
       "GET /big?size=3000000&gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"static file streamed", Leave::Reset, false, "GET /big.bin?gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"held answer handed to the listener", Leave::Reset, false,
       "GET /later?ms=50&gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"held answer behind a stalled one", Leave::ResetBehindAStalledAnswer, false,
       "GET /big?size=1000000 HTTP/1.1\r\nHost: x\r\n\r\nGET /later?ms=50&gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"held answer with a request behind it", Leave::WritesFail, false,
       "GET /later?ms=50&gate=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /echo HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"held closing answer with a request behind it", Leave::WritesFail, false,
       "GET /later?ms=50&gate=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
       "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"refusal", Leave::WritesFail, false, "GARBAGE\r\n\r\n"},
      {"100 Continue", Leave::WritesFail, false,
       "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"},
      {"TLS answer flushed", Leave::Reset, true, "GET /echo?gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"TLS held answer", Leave::WritesFail, true, "GET /later?ms=50&gate=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // One handler, so one that never came back leaves the next client
    // unserved; a long read time-out, so only the failed write can have
    // ended the connection.
    TestServer server({{"maxThreads", 1},
                       {"readTimeout", 60000},
                       {"sslKeyFile", keys.path() + "/key.pem"},
                       {"sslCertFile", keys.path() + "/cert.pem"}});
    ASSERT_TRUE(server.tlsEnabled());
    {
      QFile file(server.docroot() + "/big.bin");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bigFile) == bigFile.size());
    }
    const std::unique_ptr<QTcpSocket> client = connectTo(server, row.tls);
    ASSERT_TRUE(client);
    if (row.tls) {
      // A first exchange, so the session's own messages after the handshake
      // have gone before the row's writes.
      client->write("GET /echo?n=first HTTP/1.1\r\nHost: x\r\n\r\n");
      QByteArray first;
      ASSERT_TRUE(waitFor([&] {
        client->waitForReadyRead(100);
        first += client->readAll();
        return first.contains("\"n\":\"first\"");
      }));
    }
    ServerEnd end;
    ASSERT_TRUE(waitFor([&] {
      end = serverEndOf(server.port(row.tls ? 1 : 0), client->localPort());
      return end.fd >= 0;
    }));
    const auto leave = [&] {
      if (row.leave == Leave::WritesFail)
        return ::shutdown(end.fd, SHUT_WR) == 0;
      const linger hard{1, 0};
      if (::setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard) != 0)
        return false;
      client->abort();
      return waitFor([&] { return tcpState(end.fd) == TCP_CLOSE; }); // the server's end has the reset
    };

    const bool gated = row.requests.contains("gate=1");
    if (row.leave == Leave::ResetBehindAStalledAnswer) {
      const int smallest = 1; // the kernel rounds it up to its minimum
      ASSERT_EQ(::setsockopt(end.fd, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
    }
    if (!gated) {
      ASSERT_TRUE(leave());
    }
    if (row.tls) {
      client->write(row.requests);
      ASSERT_TRUE(client->waitForBytesWritten(30000));
    } else {
      ASSERT_TRUE(sendRaw(*client, row.requests));
    }
    if (gated) {
      ASSERT_TRUE(server.gateEntered.tryAcquire(1, 30000));
      ASSERT_TRUE(leave());
      server.gateRelease.release();
    }

    // The server lets go of the connection ...
    EXPECT_TRUE(waitFor([&] { return !isOpen(end.inode); }));
    // ... and answers the next client, once the one handler is back in the
    // pool, just after the connection has closed. Until then the listener
    // refuses with a 503 in clear, which a TLS client meets as a failed
    // handshake: no answer at all.
    QByteArray next;
    waitFor([&] {
      next = exchange(server, row.tls, "GET /echo?n=next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      return !next.isEmpty() && !next.startsWith("HTTP/1.1 503 ");
    });
    EXPECT_TRUE(next.startsWith("HTTP/1.1 200 ") && next.contains("\"n\":\"next\"")) << next.constData();
  }
}
