// The kit against real clients: parameters, forms, uploads, response
// completion, keep-alive, limits, overload and time-outs.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QHostAddress>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <quarlo/descriptorreserve.h>
#include <quarlo/httpconnectionhandlerpool.h>
#include <quarlo/peerlocality.h>
#include <quarlo/refusallog.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "spoolfolder.h"
#include "silentflood.h"
#include "testserver.h"

namespace {

using vuritest::acceptQueue;
using vuritest::openFileLimit;
using vuritest::openFiles;
using vuritest::serverEnds;
using vuritest::SilentFlood;
using vuritest::waitFor;

QJsonObject json(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

QString url(const TestServer &server, const QString &target) {
  return QString("http://127.0.0.1:%1%2").arg(server.port()).arg(target);
}

const QByteArray kOverloadReply = "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\n"
                                  "Too many connections\r\n";

// Asks again while the answer is the 503: a handler frees itself a moment
// after its last client has gone.
QByteArray exchangeServed(quint16 port, const QByteArray &request) {
  QElapsedTimer since;
  since.start();
  QByteArray reply;
  do
    reply = rawExchange(port, request, 30000);
  while ((reply.isEmpty() || reply.startsWith("HTTP/1.1 503 ")) && since.elapsed() < 30000);
  return reply;
}

// The server's end, among this process's descriptors, of the connection
// from clientPort to serverPort; -1 when there is none.
int serverEndOf(quint16 serverPort, quint16 clientPort) {
  int found = -1;
  DIR *dir = ::opendir("/proc/self/fd");
  while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
    const int fd = QByteArray(entry->d_name).toInt();
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (entry->d_name[0] != '.' && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 &&
        local.sin_family == AF_INET && ntohs(local.sin_port) == serverPort &&
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0 && ntohs(peer.sin_port) == clientPort)
      found = fd;
  }
  if (dir)
    ::closedir(dir);
  return found;
}

tcp_info tcpInfo(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size);
  return info;
}

// What the process has read of all that reached its end of a connection.
qint64 bytesTaken(int fd) {
  int queued = 0;
  ::ioctl(fd, SIOCINQ, &queued);
  return qint64(tcpInfo(fd).tcpi_bytes_received) - queued;
}

// Clients from source on port of 127.0.0.1 that send nothing, or a request
// head one byte at a time. Each keeps what the server sent it.
class Clients {
public:
  Clients(const QHostAddress &source, quint16 port, int count) {
    while (int(sockets.size()) < count) {
      // In batches the listener's accept queue holds.
      const int batch = std::min(32, count - int(sockets.size()));
      for (int i = 0; i < batch; ++i) {
        sockets.emplace_back();
        sockets.back().socket.bind(source);
        sockets.back().socket.connectToHost(QHostAddress::LocalHost, port);
      }
      waitFor([&] {
        return acceptQueue(port) == 0 &&
               std::all_of(std::prev(sockets.end(), batch), sockets.end(), [](const Client &c) {
                 return c.socket.state() != QAbstractSocket::ConnectingState &&
                        c.socket.state() != QAbstractSocket::HostLookupState;
               });
      });
    }
  }

  // Sends every open client the next byte of its request head, at most
  // every 100 ms; the head never ends.
  void trickle() {
    static const QByteArray head = "GET /echo HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(4096, 's');
    if (lastTrickle.isValid() && !lastTrickle.hasExpired(100))
      return;
    lastTrickle.start();
    for (Client &c : sockets) {
      if (c.socket.state() == QAbstractSocket::ConnectedState && c.sent < head.size()) {
        c.socket.write(head.mid(c.sent++, 1));
        c.socket.flush();
      }
    }
  }
  // Clients the server has closed after it sent them what starts with reply.
  int closedWith(const QByteArray &reply) {
    return int(std::count_if(sockets.begin(), sockets.end(), [&](Client &c) {
      c.received += c.socket.readAll();
      return c.socket.state() == QAbstractSocket::UnconnectedState && c.received.startsWith(reply);
    }));
  }
  int size() const { return int(sockets.size()); }
  int leastSent() const {
    int least = INT_MAX;
    for (const Client &c : sockets)
      if (c.socket.state() == QAbstractSocket::ConnectedState)
        least = std::min(least, c.sent);
    return least;
  }

private:
  struct Client {
    QTcpSocket socket;
    int sent = 0;
    QByteArray received;
  };
  std::list<Client> sockets;
  QElapsedTimer lastTrickle;
};

// A connection to the server's plain (0) or TLS (1) listener.
void connectTo(TestServer &server, int listener, std::unique_ptr<QTcpSocket> &client) {
  if (listener == 1) {
    auto secure = std::make_unique<QSslSocket>();
    secure->setPeerVerifyMode(QSslSocket::VerifyNone);
    secure->connectToHostEncrypted("127.0.0.1", server.port(1));
    ASSERT_TRUE(secure->waitForEncrypted(30000));
    client = std::move(secure);
  } else {
    client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server.port(0));
    ASSERT_TRUE(client->waitForConnected(30000));
  }
}

} // namespace

TEST(HttpProtocol, ParametersHeadersCookiesAndPeer) {
  TestServer server;
  const QJsonObject get = json(curl({"-A", "probe/1", "-b", "theme=dark; lang=de",
                                     url(server, "/echo?action=get%20list&name=a+b&empty=&flag")}));
  EXPECT_EQ(get["method"].toString(), "GET");
  EXPECT_EQ(get["path"].toString(), "/echo");
  EXPECT_EQ(get["raw"].toString(), "/echo?action=get%20list&name=a+b&empty=&flag");
  const QJsonObject params = get["params"].toObject();
  EXPECT_EQ(params["action"].toString(), "get list");
  EXPECT_EQ(params["name"].toString(), "a b");
  EXPECT_TRUE(params.contains("empty"));
  EXPECT_TRUE(params.contains("flag"));
  EXPECT_EQ(get["agent"].toString(), "probe/1");
  EXPECT_EQ(get["cookies"].toObject()["lang"].toString(), "de");
  EXPECT_EQ(get["peer"].toString(), "127.0.0.1");

  // An url-encoded form adds to the query's parameters; a plain body stays the body.
  const QJsonObject form = json(curl({"-d", "ip=10.0.0.2&mode=%31", url(server, "/echo?action=set")}));
  EXPECT_EQ(form["method"].toString(), "POST");
  EXPECT_EQ(form["params"].toObject()["ip"].toString(), "10.0.0.2");
  EXPECT_EQ(form["params"].toObject()["mode"].toString(), "1");
  EXPECT_EQ(form["params"].toObject()["action"].toString(), "set");
  const QJsonObject plain = json(curl({"-H", "Content-Type: application/json", "--data-binary", "{\"a\":1}",
                                       url(server, "/echo")}));
  EXPECT_EQ(plain["body"].toString(), "{\"a\":1}");
  EXPECT_TRUE(plain["params"].toObject().isEmpty());
  // A multipart form where no upload is admitted: its fields are
  // parameters, a file field gives its file's name, the file is not kept.
  QFile attachment(server.folder() + "/note.bin");
  ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
  attachment.write("attached");
  attachment.close();
  const QJsonObject multipart = json(curl({"-F", "action=login", "-F", "key=k%1", "-F",
                                           "fwFile=@" + attachment.fileName(), url(server, "/echo?mode=1")}));
  EXPECT_EQ(multipart["params"].toObject()["action"].toString(), "login");
  EXPECT_EQ(multipart["params"].toObject()["key"].toString(), "k%1");
  EXPECT_EQ(multipart["params"].toObject()["mode"].toString(), "1");
  EXPECT_EQ(multipart["params"].toObject()["fwFile"].toString(), "note.bin");
  EXPECT_FALSE(multipart["uploaded"].toBool(true));
  EXPECT_TRUE(multipart["body"].toString().isEmpty());

  // The percent-decoded path is what handlers route on.
  EXPECT_EQ(json(curl({url(server, "/%65cho")}))["path"].toString(), "/echo");
}

TEST(HttpProtocol, MultipartUploadArrivesIntactAfterTheNotice) {
  TestServer server({{"maxMultiPartSize", 4000000}});
  QByteArray data(1500000, Qt::Uninitialized);
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
  const QString path = server.folder() + "/firmware.bin";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
  file.close();

  const QJsonObject reply = json(curl({"-F", "fwFile=@" + path, "-F", "note=manual update",
                                       url(server, "/upload?action=fwmanualupdate")}));
  EXPECT_EQ(reply["size"].toInt(), data.size());
  EXPECT_EQ(reply["sha256"].toString(),
            QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(reply["filename"].toString(), "firmware.bin");
  EXPECT_EQ(reply["note"].toString(), "manual update");
  // The notice came once, before the request was routed.
  EXPECT_EQ(reply["notices"].toString(), "FW Update Start");
}

TEST(HttpProtocol, ResponsesAreCompletedByTheKit) {
  TestServer server;
  // Body writes before the last one: chunked for HTTP/1.1 ...
  const QByteArray chunked = rawExchange(server.port(), "GET /chunked HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(chunked.contains("Transfer-Encoding: chunked\r\n")) << chunked.constData();
  EXPECT_EQ(bodyOf(chunked), QByteArray("6\r\nfirst,\r\n6\r\nsecond\r\n0\r\n\r\n"));
  // ... and ended by the close for HTTP/1.0.
  const QByteArray closed = rawExchange(server.port(), "GET /chunked HTTP/1.0\r\n\r\n");
  EXPECT_FALSE(closed.contains("chunked"));
  EXPECT_TRUE(closed.contains("Connection: close\r\n"));
  EXPECT_EQ(bodyOf(closed), QByteArray("first,second"));
  // curl decodes the chunks.
  EXPECT_EQ(curl({url(server, "/chunked")}), QByteArray("first,second"));

  // A handler that wrote nothing answers an empty 200 without a content type.
  const QByteArray empty = rawExchange(server.port(), "GET /empty HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(empty.startsWith("HTTP/1.1 200 OK\r\n")) << empty.constData();
  EXPECT_TRUE(empty.contains("Content-Length: 0\r\n"));
  EXPECT_FALSE(empty.contains("Content-Type"));
  EXPECT_TRUE(bodyOf(empty).isEmpty());

  // A handler that waits in a nested event loop still answers.
  EXPECT_EQ(curl({url(server, "/nested")}), QByteArray("nested"));
}

TEST(HttpProtocol, KeepAliveAnswersPipelinedRequestsInOrder) {
  TestServer server;
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(socket.waitForConnected(30000));
  // The first handler waits in a nested event loop while the others arrive.
  socket.write("GET /nested HTTP/1.1\r\nHost: x\r\n\r\n"
               "GET /echo?n=1 HTTP/1.1\r\nHost: x\r\n\r\n"
               "GET /empty HTTP/1.1\r\nHost: x\r\n\r\n"
               "GET /echo?n=3 HTTP/1.1\r\nHost: x\r\n\r\n");
  QByteArray replies;
  QElapsedTimer clock;
  clock.start();
  while (replies.count("HTTP/1.1 200") < 4 && clock.elapsed() < 5000 && socket.waitForReadyRead(5000))
    replies += socket.readAll();
  const int nested = replies.indexOf("nested");
  const int first = replies.indexOf("\"n\":\"1\"");
  const int second = replies.indexOf("Content-Length: 0");
  const int third = replies.indexOf("\"n\":\"3\"");
  EXPECT_TRUE(nested > 0 && nested < first && first < second && second < third) << replies.constData();
  // The connection stays open for the next request.
  socket.write("GET /echo?n=4 HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(socket.waitForReadyRead(30000));
  EXPECT_TRUE(socket.readAll().contains("\"n\":\"4\""));
}

TEST(HttpProtocol, OversizedRequestsGet413) {
  TestServer server({{"maxRequestSize", 2000}, {"maxMultiPartSize", 5000}});
  const QByteArray bigBody(3000, 'x');
  const QByteArray cases[] = {
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3000\r\n\r\n" + bigBody,
      "GET /echo HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(2500, 'y') + "\r\n\r\n",
      // header and body each within the limit, together above it
      "POST /echo HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(1200, 'y') +
          "\r\nContent-Length: 900\r\n\r\n" + QByteArray(900, 'x'),
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nbb8\r\n" + bigBody + "\r\n0\r\n\r\n",
      "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
      "Content-Length: 6000\r\n\r\n" + QByteArray(6000, 'z'),
  };
  for (const QByteArray &request : cases) {
    const QByteArray reply = rawExchange(server.port(), request);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 413 ")) << request.left(60).constData() << " -> " << reply.constData();
  }
  // A multipart body above the plain limit but within its own is accepted.
  const QByteArray upload = "--b\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"f.bin\"\r\n\r\n" +
                            bigBody + "\r\n--b--\r\n";
  const QByteArray reply = rawExchange(
      server.port(), "POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                     "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                         QByteArray::number(upload.size()) + "\r\n\r\n" + upload);
  EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n")) << reply.constData();
  EXPECT_TRUE(reply.contains("\"size\":3000")) << reply.constData();
  // curl's large upload waits for "100 Continue" and gets the 413 instead.
  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", "--data-binary", QString(9000, 'q'),
                  url(server, "/echo")}),
            QByteArray("413"));
}

// A request with a body is judged from its head: one refused there is
// answered at once, none of its body is read or stored, and the connection
// ends. A body larger than its limit is refused from its Content-Length.
TEST(HttpProtocol, ABodyIsReadOnlyOnceItsHeadIsAdmitted) {
  TestServer server({{"maxMultiPartSize", 200000000}});
  // Spool files are made in the temporary folder, unnamed or not.
  const SpoolFolder spool;
  const QByteArray multipart = "Content-Type: multipart/form-data; boundary=b\r\n";
  const QByteArray partStart = "--b\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"f.bin\"\r\n\r\n" +
                               QByteArray(65536, 'f');
  // One byte of data behind a long extension.
  const QByteArray shortChunk = "1;" + QByteArray(1000, 'x') + "\r\na\r\n";
  struct Row {
    const char *name;
    QByteArray request; // a head and the start of a body that never ends
    const char *answer;
  };
  const Row rows[] = {
      {"multipart, refused", "POST /upload?refuse=1 HTTP/1.1\r\nHost: x\r\n" + multipart +
                                 "Content-Length: 150000000\r\n\r\n" + partStart,
       "HTTP/1.1 403 refused\r\n"},
      {"plain, refused", "POST /echo?refuse=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 9000\r\n\r\n" + QByteArray(100, 'p'),
       "HTTP/1.1 403 refused\r\n"},
      {"chunked, refused", "POST /echo?refuse=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n",
       "HTTP/1.1 403 refused\r\n"},
      {"waiting for 100 Continue, refused", "POST /upload?refuse=1 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n" +
                                                multipart + "Content-Length: 150000000\r\n\r\n",
       "HTTP/1.1 403 refused\r\n"},
      {"multipart past its limit", "POST /upload HTTP/1.1\r\nHost: x\r\n" + multipart +
                                       "Content-Length: 200000001\r\n\r\n" + partStart,
       "HTTP/1.1 413 "},
      {"plain past its limit", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 16001\r\n\r\n" + QByteArray(100, 'p'),
       "HTTP/1.1 413 "},
      // Where no upload is admitted a multipart body is a form: bounded as
      // a plain one, never spooled.
      {"multipart form past its limit", "POST /echo HTTP/1.1\r\nHost: x\r\n" + multipart +
                                            "Content-Length: 150000000\r\n\r\n" + partStart,
       "HTTP/1.1 413 "},
      {"multipart form waiting for 100 Continue", "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n" +
                                                     multipart + "Content-Length: 150000000\r\n\r\n",
       "HTTP/1.1 413 "},
      {"chunked multipart form", "POST /echo HTTP/1.1\r\nHost: x\r\n" + multipart +
                                     "Transfer-Encoding: chunked\r\n\r\n10000\r\n" + partStart,
       "HTTP/1.1 413 "},
      // What waits for a line end is bounded as a head is, on every path.
      {"chunk line without end", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
                                     QByteArray(100000, 'e'),
       "HTTP/1.1 413 "},
      {"upload's chunk line without end", "POST /upload HTTP/1.1\r\nHost: x\r\n" + multipart +
                                              "Transfer-Encoding: chunked\r\n\r\n1;" +
                                              QByteArray(100000, 'e'),
       "HTTP/1.1 413 "},
      {"trailer without end", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "2\r\nab\r\n0\r\nX-Trailer: " + QByteArray(100000, 't'),
       "HTTP/1.1 431 "},
      // Chunk lines count with the data: framing does not stretch a form.
      {"chunk extensions past the form's limit",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + shortChunk.repeated(20),
       "HTTP/1.1 413 "},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(client.waitForConnected(30000));
    client.write(row.request);
    // To the server's close: the answer comes without the rest of the body,
    // and no spool file is made meanwhile.
    int spooled = 0;
    QByteArray reply;
    EXPECT_TRUE(waitFor([&] {
      spooled = std::max(spooled, spool.openFiles());
      reply += client.readAll();
      return client.state() == QAbstractSocket::UnconnectedState;
    }));
    reply += client.readAll();
    EXPECT_TRUE(reply.startsWith(row.answer)) << reply.constData();
    EXPECT_TRUE(reply.contains("\r\nConnection: close\r\n")) << reply.constData();
    EXPECT_EQ(reply.count("HTTP/1.1 "), 1) << reply.constData();
    EXPECT_EQ(spooled, 0);
  }
  // An admitted upload is spooled as it comes.
  QTcpSocket upload;
  upload.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(upload.waitForConnected(30000));
  upload.write("POST /upload HTTP/1.1\r\nHost: x\r\n" + multipart + "Content-Length: 150000000\r\n\r\n" + partStart);
  EXPECT_TRUE(waitFor([&] {
    upload.flush();
    return spool.openFiles() == 1;
  }));
}

TEST(HttpProtocol, MalformedRequestGets400) {
  TestServer server;
  EXPECT_TRUE(rawExchange(server.port(), "GARBAGE\r\n\r\n").startsWith("HTTP/1.1 400 "));
  EXPECT_TRUE(rawExchange(server.port(), "GET /echo HTTP/1.1\r\nContent-Length: -5\r\n\r\n").startsWith("HTTP/1.1 400 "));
}

TEST(HttpProtocol, IdleConnectionIsClosedAfterTheReadTimeout) {
  TestServer server({{"readTimeout", 300}});
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(socket.waitForConnected(30000));
  socket.write("GET /echo HTTP/1.1\r\nHost:"); // and nothing more
  QElapsedTimer clock;
  clock.start();
  while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 5000)
    socket.waitForReadyRead(100);
  EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
  EXPECT_LT(clock.elapsed(), 3000);
}

// A request head must be whole within the read time-out from its first
// byte (a TLS handshake is part of the first head), however its bytes
// trickle in, the first on a connection or a later one: a slow client holds
// its handler no longer. A body may take longer while its bytes keep coming.
TEST(HttpProtocol, AHeadNotWholeWithinTheReadTimeoutIsClosed) {
  QTemporaryDir keys;
  ASSERT_TRUE(makeCertificate(keys.path()));
  // Bytes come ten times within the time-out, so the idle time-out alone
  // would never end the connection.
  constexpr int readTimeout = 2000, step = 100;
  TestServer server({{"readTimeout", readTimeout}, {"sslKeyFile", keys.path() + "/key.pem"},
                     {"sslCertFile", keys.path() + "/cert.pem"}});
  ASSERT_TRUE(server.tlsEnabled());
  // Whole only after six times the time-out.
  const QByteArray slowHead = "GET /echo HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(110, 's') + "\r\n\r\n";
  const QByteArray bodyHead = "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 40\r\n\r\n";
  const QByteArray first = "GET /echo?n=1 HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Row {
    const char *name;
    int listener;
    QByteArray whole;    // sent at once
    QByteArray trickled; // then a byte each step
    bool cut;            // closed before all was sent
    int answers;
  };
  const Row rows[] = {
      {"head trickled", 0, "", slowHead, true, 0},
      {"head trickled over TLS", 1, "", slowHead, true, 0},
      {"next head trickled", 0, first, slowHead, true, 1},
      {"next head trickled over TLS", 1, first, slowHead, true, 1},
      {"body trickled", 0, bodyHead, QByteArray(40, 'b'), false, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<QTcpSocket> client;
    ASSERT_NO_FATAL_FAILURE(connectTo(server, row.listener, client));
    client->write(row.whole);
    int sent = 0;
    QByteArray reply;
    while (client->state() == QAbstractSocket::ConnectedState) {
      if (sent < row.trickled.size()) {
        client->write(row.trickled.mid(sent++, 1));
        client->flush();
      }
      client->waitForReadyRead(step);
      reply += client->readAll();
    }
    reply += client->readAll();
    if (row.cut)
      EXPECT_LT(sent, row.trickled.size()) << "closed only once the head was whole";
    else
      EXPECT_TRUE(sent == row.trickled.size() && reply.contains(row.trickled)) << reply.constData();
    EXPECT_EQ(reply.count("HTTP/1.1 200 "), row.answers) << reply.constData();
  }
}

TEST(HttpProtocol, AllHandlersBusyGives503) {
  TestServer server({{"maxThreads", 1}});
  QTcpSocket busy;
  busy.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(busy.waitForConnected(30000));
  busy.write("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  busy.flush();
  ASSERT_TRUE(server.blockEntered.tryAcquire(1, 5000));

  // Refused once its wait for the handler has passed.
  EXPECT_EQ(rawExchange(server.port(), "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n", 30000),
            QByteArray("HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n"));
  EXPECT_TRUE(server.messages().contains("[agent]HttpListener: Too many incoming connections"));

  server.blockRelease.release();
  ASSERT_TRUE(busy.waitForReadyRead(30000));
  EXPECT_TRUE(busy.readAll().contains("released"));
}

// A burst: the one handler is at work when a newcomer comes, and ends its
// work a moment later. The newcomer is served, on either listener.
TEST(HttpProtocol, ANewcomerWaitsAMomentForABusyHandler) {
  QTemporaryDir keys;
  ASSERT_TRUE(makeCertificate(keys.path()));
  TestServer server({{"maxThreads", 1}, {"sslKeyFile", keys.path() + "/key.pem"},
                     {"sslCertFile", keys.path() + "/cert.pem"}});
  ASSERT_TRUE(server.tlsEnabled());
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    const auto open = [&] {
      std::unique_ptr<QTcpSocket> client;
      if (tls) {
        auto secure = std::make_unique<QSslSocket>();
        secure->setPeerVerifyMode(QSslSocket::VerifyNone);
        secure->connectToHostEncrypted("127.0.0.1", server.port(1));
        client = std::move(secure);
      } else {
        client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, server.port(0));
      }
      EXPECT_TRUE(client->waitForConnected(30000));
      return client;
    };
    const std::unique_ptr<QTcpSocket> busy = open();
    if (tls) {
      ASSERT_TRUE(static_cast<QSslSocket *>(busy.get())->waitForEncrypted(30000));
    }
    busy->write("GET /block HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    busy->flush();
    ASSERT_TRUE(server.blockEntered.tryAcquire(1, 30000));

    // The newcomer is there (its TLS greeting sent) before the work ends.
    const std::unique_ptr<QTcpSocket> newcomer = open();
    newcomer->waitForReadyRead(500);
    server.blockRelease.release();
    // The work ends with the busy client's answer, which it reads to the
    // close.
    while (busy->waitForReadyRead(30000))
      busy->readAll();
    if (tls) {
      ASSERT_TRUE(static_cast<QSslSocket *>(newcomer.get())->waitForEncrypted(30000));
    }
    newcomer->write("GET /echo?n=7 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (newcomer->waitForReadyRead(30000))
      reply += newcomer->readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 ") && reply.contains("\"n\":\"7\"")) << reply.constData();
  }
  EXPECT_FALSE(server.messages().contains("[agent]HttpListener: Too many incoming connections"));
}

TEST(HttpProtocol, HeldAnswersTakeNoHandler) {
  // One handler: a held answer that kept it would refuse everybody else.
  TestServer server({{"maxThreads", 1}});
  QElapsedTimer clock;
  clock.start();
  QTcpSocket held;
  held.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(held.waitForConnected(30000));
  held.write("GET /later?ms=3000 HTTP/1.1\r\nHost: x\r\n\r\n");
  held.flush();
  // The one handler takes the next client once it has let go of the last
  // one, just after that one's answer.
  const auto exchange = [&](const QByteArray &request) {
    QElapsedTimer since;
    since.start();
    QByteArray reply;
    do
      reply = rawExchange(server.port(), request, 30000);
    while (reply.startsWith("HTTP/1.1 503 ") && since.elapsed() < 30000);
    return reply;
  };
  // Whether the held answer has reached its client, left unread.
  const auto heldAnswered = [&] {
    char byte;
    return ::recv(int(held.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  };
  ASSERT_TRUE(server.laterEntered.tryAcquire(1, 30000));
  const QByteArray fresh = exchange("GET /echo?n=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(fresh.startsWith("HTTP/1.1 200 ") && fresh.contains("\"n\":\"1\"")) << fresh.constData();
  EXPECT_FALSE(heldAnswered()) << "served only once the held answer had gone";

  ASSERT_TRUE(held.waitForReadyRead(30000));
  EXPECT_GE(clock.elapsed(), 3000);
  QByteArray answer = held.readAll();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ") && answer.endsWith("later")) << answer.constData();
  // The connection goes on serving.
  held.write("GET /echo?n=2 HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(held.waitForReadyRead(30000));
  EXPECT_TRUE(held.readAll().contains("\"n\":\"2\""));

  // A closing client gets the whole answer before the close; a request
  // sent behind a held one waits for it.
  const QByteArray closing = exchange("GET /later?ms=100 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(closing.startsWith("HTTP/1.1 200 ") && closing.endsWith("later")) << closing.constData();
  const QByteArray pipelined = exchange("GET /later?ms=300 HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "GET /echo?n=3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const int later = pipelined.indexOf("later"), third = pipelined.indexOf("\"n\":\"3\"");
  EXPECT_TRUE(later > 0 && later < third) << pipelined.constData();
}

// Bytes sent behind a held answer wait in the kernel: the process takes at
// most a small fixed amount of them, and TCP holds the client back. The
// held answer stays on its handler here: for a TLS session, and for a
// plain connection with bytes read behind its request.
TEST(HttpProtocol, BytesBehindAHeldAnswerWaitInTheKernel) {
  QTemporaryDir keys;
  ASSERT_TRUE(makeCertificate(keys.path()));
  TestServer server({{"sslKeyFile", keys.path() + "/key.pem"}, {"sslCertFile", keys.path() + "/cert.pem"}});
  ASSERT_TRUE(server.tlsEnabled());
  // The socket's read buffer (64 KB), a TLS socket's decrypted bytes above
  // it, and an unparsed head: the unbounded read took all that came.
  constexpr qint64 bound = 256 * 1024;
  for (const int listener : {0, 1}) {
    SCOPED_TRACE(listener == 0 ? "plain" : "TLS");
    std::unique_ptr<QTcpSocket> client;
    ASSERT_NO_FATAL_FAILURE(connectTo(server, listener, client));
    client->write("GET /later?ms=60000 HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n");
    client->flush();
    ASSERT_TRUE(server.laterEntered.tryAcquire(1, 30000));
    int serverEnd = -1;
    ASSERT_TRUE(waitFor([&] {
      serverEnd = serverEndOf(server.port(listener), client->localPort());
      return serverEnd >= 0;
    }));
    const QByteArray junk(256 * 1024, 'j');
    qint64 sent = 0;
    // Until the server's end stops taking any: its window is shut. An
    // unbounded read would take all 64 MB and never shut it.
    const bool held = waitFor([&] {
      while (client->bytesToWrite() < 1024 * 1024 && sent < 64 * 1024 * 1024) {
        client->write(junk);
        sent += junk.size();
      }
      return tcpInfo(int(client->socketDescriptor())).tcpi_snd_wnd == 0;
    });
    const qint64 taken = bytesTaken(serverEnd);
    EXPECT_TRUE(held) << "the server took " << taken << " of " << sent << " bytes";
    EXPECT_LE(taken, bound) << "of " << sent << " bytes sent";
    client->abort();
  }
}

TEST(HttpProtocol, PoolGrowsForParallelRequestsAndShrinksBack) {
  TestServer server({{"minThreads", 1}, {"cleanupInterval", 20}});
  std::list<QTcpSocket> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back();
    clients.back().connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(clients.back().waitForConnected(30000));
    clients.back().write("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
    clients.back().flush();
  }
  // Four requests run at once, each on a handler of its own.
  ASSERT_TRUE(server.blockEntered.tryAcquire(4, 5000));
  EXPECT_EQ(server.handlerCount(), 4);
  server.blockRelease.release(4);
  for (QTcpSocket &client : clients) {
    ASSERT_TRUE(client.waitForReadyRead(30000));
    client.abort();
  }
  QElapsedTimer clock;
  clock.start();
  while (server.handlerCount() > 1 && clock.elapsed() < 5000)
    QThread::msleep(20);
  EXPECT_EQ(server.handlerCount(), 1);
}

TEST(HttpProtocol, IdleConnectionsDoNotStarveAFreshRequest) {
  // The default pool of 100 handlers, and as many idle connections as the
  // kit holds beyond them, short of the fresh request's place. The read
  // timeout is long, so a slow machine opening them does not see the first
  // ones closed, and a starved request would stand out by far.
  TestServer server({{"readTimeout", 60000}});
  std::list<QTcpSocket> idle;
  for (int i = 0; i < 100 + quarlo::HttpConnectionHandlerPool::maxWaitingConnections - 1; ++i) {
    idle.emplace_back();
    idle.back().connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(idle.back().waitForConnected(30000));
    if (i % 2 == 0) { // half of them keep-alive after a first request
      idle.back().write("GET /empty HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_TRUE(idle.back().waitForReadyRead(30000));
      idle.back().readAll();
    }
  }
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(json(curl({url(server, "/echo?fresh=1")}))["params"].toObject()["fresh"].toString(), "1");
  // A starved request would wait for the 60 s read timeout of an idle one;
  // the bound stays clear of it with room for a loaded machine.
  EXPECT_LT(clock.elapsed(), 30000);
  // The parked keep-alive connections still serve their next request.
  QTcpSocket &first = idle.front();
  first.write("GET /echo?again=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(first.waitForReadyRead(30000));
  EXPECT_TRUE(first.readAll().contains("\"again\":\"1\""));
}

// Floods far past the handlers: connections that send nothing, or a request
// head a byte at a time, from this machine or another. The ones past the
// handlers and those that may wait are refused at once, the server holds
// few descriptors for them, and serves again once they have gone. Those
// from another machine get only their share of both, so that a request from
// this one is served meanwhile.
TEST(HttpProtocol, AFloodOfSilentConnectionsIsRefusedPastTheBound) {
  QTemporaryDir keys;
  ASSERT_TRUE(makeCertificate(keys.path()));
  constexpr int handlers = 4, flood = 400;
  constexpr int waiting = quarlo::HttpConnectionHandlerPool::maxWaitingConnections;
  constexpr int foreignWaiting = quarlo::HttpConnectionHandlerPool::maxForeignWaitingConnections;
  constexpr int lingering = quarlo::HttpConnectionHandlerPool::maxLingeringConnections;
  // The long read timeout leaves only an immediate refusal to be seen.
  TestServer server({{"maxThreads", handlers}, {"readTimeout", 60000}, {"sslKeyFile", keys.path() + "/key.pem"},
                     {"sslCertFile", keys.path() + "/cert.pem"}});
  ASSERT_TRUE(server.tlsEnabled());
  // Clients from 127.0.0.2 play another machine.
  const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));
  quarlo::treatAsOtherMachines({elsewhere});
  const auto restore = qScopeGuard([] { quarlo::treatAsOtherMachines({}); });
  struct Row {
    const char *name;
    int listener;
    bool foreign;
    bool slow;
    int clients;
  };
  QElapsedTimer flooding;
  flooding.start();
  const Row rows[] = {
      {"silent, plain", 0, false, false, flood},
      {"silent, TLS", 1, false, false, flood},
      {"silent from elsewhere, plain", 0, true, false, flood},
      {"silent from elsewhere, TLS", 1, true, false, flood},
      {"slow from elsewhere, plain", 0, true, true, 3 * handlers},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const quint16 port = server.port(row.listener);
    // Another machine's connections hold half the handlers at most.
    const int holders = row.foreign ? handlers / 2 : handlers;
    const int places = row.foreign ? foreignWaiting : waiting;
    {
      Clients clients(row.foreign ? elsewhere : QHostAddress(QHostAddress::LocalHost), port, row.clients);
      ASSERT_EQ(clients.size(), row.clients);
      int most = serverEnds(port);
      // Slow clients have each sent some of their heads.
      EXPECT_TRUE(!row.slow || waitFor([&] {
        clients.trickle();
        return clients.leastSent() >= 3;
      }));
      // A request from this machine while the flood holds what it may (and
      // slow clients go on) is answered, if only with the 503; past another
      // machine's flood it is served. A plain request to the TLS listener
      // is answered so only while the waiting places are full: once the
      // flood's waiting connections have had their 503 (2 s after they
      // came, or sooner than the flood is built on a loaded machine), it
      // takes a handler and meets the TLS handshake. The TLS listener's
      // local request is the served one below.
      const bool asked = row.foreign || row.listener == 0;
      QByteArray reply;
      if (asked) {
        QThread *local = QThread::create([&] {
          reply = row.listener == 1
                      ? curl({"-k", QString("https://127.0.0.1:%1/notes.txt").arg(port)})
                      : rawExchange(port, "GET /notes.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 30000);
        });
        local->start();
        waitFor([&] {
          if (row.slow)
            clients.trickle();
          return local->isFinished();
        });
        local->wait();
        delete local;
      }
      EXPECT_TRUE(waitFor([&] {
        most = std::max(most, serverEnds(port));
        if (row.slow)
          clients.trickle();
        return clients.closedWith(kOverloadReply) >= row.clients - holders - places;
      })) << clients.closedWith(kOverloadReply);
      // The handlers' connections, those that wait, and refused ones while
      // they take their answer.
      EXPECT_LE(most, holders + places + lingering);
      if (asked && !row.foreign) {
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 ")) << reply.constData();
      } else if (asked) {
        EXPECT_EQ(row.listener == 0 ? bodyOf(reply) : reply, QByteArray("plain")) << reply.constData();
      }
      // Once the flood stops opening, those past the handlers are refused
      // within their wait, and a request is served while the connections
      // that hold the handlers stay: a silent one, plain or TLS, gives way.
      EXPECT_TRUE(waitFor([&] {
        if (row.slow)
          clients.trickle();
        return clients.closedWith(kOverloadReply) >= row.clients - holders;
      })) << clients.closedWith(kOverloadReply);
      const QByteArray again =
          row.listener == 0
              ? bodyOf(rawExchange(port, "GET /notes.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 30000))
              : curl({"-k", QString("https://127.0.0.1:%1/notes.txt").arg(port)});
      EXPECT_EQ(again, QByteArray("plain"));
    }
    if (row.listener == 0) {
      const QByteArray reply = exchangeServed(port, "GET /echo?n=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 ") && reply.contains("\"n\":\"1\"")) << reply.constData();
    } else {
      QByteArray body;
      EXPECT_TRUE(waitFor([&] {
        body = curl({"-k", QString("https://127.0.0.1:%1/notes.txt").arg(port)});
        return body == "plain";
      })) << body.constData();
    }
  }
  EXPECT_TRUE(server.messages().contains("[agent]HttpListener: Too many incoming connections"));
  // Hundreds of refusals are logged as one line per listener and peer, and
  // their counts, in each interval.
  const int intervals = int(flooding.elapsed() / quarlo::RefusalLog::intervalMs) + 2;
  EXPECT_LE(server.messages().filter("HttpListener: Too many incoming connections").size(), 2 * 2 * 2 * intervals);
}

// A server whose open-file limit leaves little room: connections past that
// room are refused, its own descriptors are never all taken, and it lives on.
TEST(HttpProtocol, AServerShortOfFilesRefusesConnectionsAndLivesOn) {
  QTemporaryDir dir;
  QFile ini(dir.path() + "/httpSettings.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[listener]\nhost=127.0.0.1\nreadTimeout=60000\n[docroot]\npath=.\n");
  ini.close();
  QProcess server;
  server.start(QUARLO_DEMO_SERVER, {"--file-room", "120", ini.fileName()});
  ASSERT_TRUE(server.waitForReadyRead(30000)) << server.readAllStandardError().constData();
  const QList<QByteArray> words = server.readLine().trimmed().split(' ');
  ASSERT_EQ(words.size(), 3);
  const quint16 ports[] = {quint16(words.at(1).toUInt()), quint16(words.at(2).toUInt())};
  const QString pid = QString::number(server.processId());
  const int limit = openFileLimit(pid);
  ASSERT_GT(limit, 0);
  {
    SilentFlood plain(ports[0], 400), second(ports[1], 100);
    int most = 0;
    // The room holds fewer connections than descriptors: a handler's
    // thread takes one of its own.
    EXPECT_TRUE(waitFor([&] {
      most = std::max(most, openFiles(pid));
      return plain.closedWith(kOverloadReply) + second.closedWith(kOverloadReply) >= plain.size() + second.size() - 120;
    })) << plain.closedWith(kOverloadReply) << " + " << second.closedWith(kOverloadReply);
    EXPECT_TRUE(rawExchange(ports[0], "GET /api?action=ping HTTP/1.1\r\nHost: x\r\n\r\n", 30000)
                    .startsWith("HTTP/1.1 "));
    most = std::max(most, openFiles(pid));
    EXPECT_LE(most, limit - quarlo::kDescriptorReserve / 2);
    ASSERT_EQ(server.state(), QProcess::Running) << server.readAllStandardError().constData();
  }
  const QByteArray reply =
      exchangeServed(ports[0], "GET /api?action=ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(reply.contains("\"Key\": \"ping\"")) << reply.constData();
  EXPECT_EQ(server.state(), QProcess::Running);
  server.kill();
  server.waitForFinished(30000);
}

TEST(HttpProtocol, SessionCookieKeepsTheSession) {
  TestServer server;
  const QString jar = server.folder() + "/cookies.txt";
  EXPECT_EQ(curl({"-c", jar, url(server, "/session")}), QByteArray("1"));
  EXPECT_EQ(curl({"-b", jar, "-c", jar, url(server, "/session")}), QByteArray("2"));
  EXPECT_EQ(curl({url(server, "/session")}), QByteArray("1")); // no cookie, new session
}

TEST(HttpProtocol, RequestLogSkipsPolledPathsAndMasksSecrets) {
  TestServer server;
  curl({url(server, "/video?action=show&streamindex=1")});
  curl({url(server, "/list?action=listchanged")});
  curl({url(server, "/misc?action=login&key=s3cret")});
  curl({url(server, "/misc?action=inputcode&code=739146")});
  // Requests refused from their head are logged in summary: the first whole.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(curl({url(server, "/misc?refuse=DENIED&key=s3cret")}), QByteArray("refused from the head"));
  const QStringList messages = server.messages();
  const QString prefix = "[agent]HttpRequest: from 127.0.0.1: ";
  EXPECT_TRUE(messages.contains(prefix + "GET /misc?action=login&key=*** HTTP/1.1")) << qPrintable(messages.join('\n'));
  EXPECT_TRUE(messages.contains(prefix + "GET /misc?action=inputcode&code=*** HTTP/1.1"));
  EXPECT_EQ(messages.filter("refuse=DENIED").size(), 1) << qPrintable(messages.join('\n'));
  EXPECT_TRUE(messages.contains(prefix + "GET /misc?refuse=DENIED&key=*** HTTP/1.1, refused with DENIED"));
  EXPECT_FALSE(messages.join('\n').contains("s3cret"));
  EXPECT_FALSE(messages.join('\n').contains("739146"));
  EXPECT_FALSE(messages.join('\n').contains("/video?action=show"));
  EXPECT_FALSE(messages.join('\n').contains("listchanged"));
  EXPECT_TRUE(messages.contains("[agent]HttpConnectionHandlerPool: HTTP listener, no SSL support"));
}
