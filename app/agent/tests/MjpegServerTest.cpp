// The MJPEG stream server against ffmpeg and raw clients: takeover by a
// second client, frame checks, and a client that stops reading.
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "MjpegServer.h"
#include "TestSupport.h"

namespace {

QByteArray makeJpeg(int width, int height, int shade, bool noise = false) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(shade % 256, 80, 160));
  quint32 seed = 12345;
  for (int y = 0; noise && y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, seed = seed * 1664525u + 1013904223u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

class Client {
public:
  explicit Client(quint16 port, const QByteArray &request = "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n") {
    socket.connectToHost(QHostAddress::LocalHost, port);
    waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    if (!request.isEmpty())
      socket.write(request);
  }
  // Reads what has arrived within ms.
  QByteArray drain(int ms = 200) {
    waitFor([] { return false; }, ms);
    received += socket.readAll();
    return received;
  }
  bool hasHeader() {
    return waitFor([&] {
      received += socket.readAll();
      return received.contains("boundary=jvframeboundary\r\n\r\n");
    });
  }
  int parts() { return drain().count("--jvframeboundary\r\n"); }
  QTcpSocket socket;
  QByteArray received;
};

class Mjpeg : public ::testing::Test {
protected:
  MjpegServer server{0};
  quint16 port() const { return server.serverPort(); }

  // A plain socket with a small receive buffer that has asked for the
  // stream; -1 when the server did not take it.
  int connectSlowReader() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
      return -1;
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char request[] = "GET / HTTP/1.1\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1) ||
        !waitFor([&] { return server.clientCount() == 1; })) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
};

TEST_F(Mjpeg, FfmpegReadsTheStreamAsFrames) {
  ASSERT_NE(port(), 0);
  QTimer feeder;
  int shade = 0;
  QObject::connect(&feeder, &QTimer::timeout, [&] { server.sendFrame(makeJpeg(320, 180, shade += 20)); });
  feeder.start(33);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "mpjpeg", "-i",
                          QString("http://127.0.0.1:%1/stream").arg(port()), "-frames:v", "5", "-f", "framemd5", "-"});
  ASSERT_TRUE(waitFor([&] { return ffmpeg.state() == QProcess::NotRunning; }, 30000));
  const QList<QByteArray> lines = ffmpeg.readAllStandardOutput().split('\n');
  int frames = 0;
  for (const QByteArray &line : lines)
    frames += !line.isEmpty() && !line.startsWith('#');
  EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  EXPECT_EQ(frames, 5);
}

TEST_F(Mjpeg, TheNewestClientTakesTheStreamOver) {
  const QByteArray jpeg = makeJpeg(64, 36, 1);
  Client first(port());
  ASSERT_TRUE(first.hasHeader());
  EXPECT_TRUE(first.received.startsWith("HTTP/1.0 200 OK\r\nServer: ZaZozadUzaror\r\n"));
  server.sendFrame(jpeg);
  EXPECT_EQ(first.parts(), 1);

  Client idle(port(), QByteArray());           // sends nothing
  Client oneWord(port(), "HELLO\r\n");          // not a request line
  Client second(port());
  ASSERT_TRUE(second.hasHeader());
  EXPECT_TRUE(waitFor([&] { return first.socket.state() == QAbstractSocket::UnconnectedState; }));
  server.sendFrame(jpeg);
  server.sendFrame(jpeg);
  EXPECT_EQ(second.parts(), 2);
  EXPECT_EQ(first.parts(), 1);
  EXPECT_TRUE(idle.drain().isEmpty());
  EXPECT_TRUE(oneWord.drain().isEmpty());
  EXPECT_EQ(server.clientCount(), 1);
}

TEST_F(Mjpeg, ConnectionsThatSendNothingHoldOnlyTheNewestFew) {
  const QByteArray jpeg = makeJpeg(64, 36, 4);
  Client viewer(port());
  ASSERT_TRUE(viewer.hasHeader());
  std::list<Client> silent;
  for (int i = 0; i < 40; ++i)
    silent.emplace_back(port(), QByteArray());
  // The oldest silent ones are ended as newer ones come; the viewer keeps
  // its stream.
  const auto closed = [&] {
    return int(std::count_if(silent.begin(), silent.end(), [](const Client &c) {
      return c.socket.state() == QAbstractSocket::UnconnectedState;
    }));
  };
  EXPECT_TRUE(waitFor([&] { return closed() == 40 - MjpegServer::maxUnanswered; })) << closed();
  EXPECT_EQ(server.unansweredCount(), MjpegServer::maxUnanswered);
  EXPECT_EQ(silent.back().socket.state(), QAbstractSocket::ConnectedState);
  server.sendFrame(jpeg);
  EXPECT_EQ(viewer.parts(), 1);
  // A new viewer still gets in, and takes the stream over.
  Client next(port());
  ASSERT_TRUE(next.hasHeader());
  EXPECT_TRUE(waitFor([&] { return viewer.socket.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(server.clientCount(), 1);
}

TEST_F(Mjpeg, AViewerThatKeepsTalkingKeepsItsOneStream) {
  const QByteArray jpeg = makeJpeg(64, 36, 5);
  Client viewer(port());
  ASSERT_TRUE(viewer.hasHeader());
  // A second request and stray header lines on the same connection, some
  // arriving after the first were read: none is a new viewer.
  viewer.socket.write("GET /again HTTP/1.1\r\nX-Late: 1\r\n\r\n");
  viewer.drain();
  viewer.socket.write(QByteArray("X-More: 2\r\n").repeated(500));
  viewer.drain();
  EXPECT_EQ(viewer.socket.state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(server.clientCount(), 1);
  server.sendFrame(jpeg);
  EXPECT_EQ(viewer.parts(), 1);
  EXPECT_EQ(viewer.received.count("HTTP/1.0 200 OK"), 1);
}

TEST_F(Mjpeg, ClientsThatResetOrFailTheirRequestLineAreLetGo) {
  // Clients that ask and reset at once: the header's write finds them gone.
  for (int i = 0; i < 20; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char request[] = "GET / HTTP/1.1\r\n\r\n";
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
      ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    ::close(fd);
  }
  // Request lines no viewer sends, or not in time, end their connection
  // without a stream: one that never ends is not buffered for ever, one
  // longer than 8 KB is refused however it arrives, lines without a request
  // line are read up to 8 KB in all, not until the time is up, and one sent
  // a byte at a time is cut when its time is up, before it is whole.
  const QByteArray restOfHead = " HTTP/1.1\r\nHost: x\r\n\r\n";
  const QByteArray longLine = QByteArray(7998, 'x') + "\r\n";
  enum class Send { Whole, Trickled, Endless };
  const struct Row {
    const char *name;
    QByteArray request;
    Send how;
  } rows[] = {
      {"64 KB, never ended", QByteArray(64 * 1024, 'A'), Send::Whole},
      {"9 KB, sent whole with its end", "GET /" + QByteArray(9 * 1024, 'a') + restOfHead, Send::Whole},
      {"60 KB, sent whole with its end", "GET /" + QByteArray(60 * 1024, 'a') + restOfHead, Send::Whole},
      {"two 8,000-byte lines, then a request line", longLine + longLine + "GET /" + restOfHead, Send::Whole},
      {"8,000-byte lines without end", longLine.repeated(8), Send::Endless},
      {"short lines without end", QByteArray("x\r\n").repeated(16384), Send::Endless},
      {"a byte every 100 ms", "GET /" + QByteArray(200, 'a') + restOfHead, Send::Trickled},
  };
  // What an endless sender may get into the connection before its end:
  // the kernel's buffers, never what the server would read into memory.
  const qint64 endlessBound = 16 << 20;
  std::list<Client> clients;
  std::list<qint64> sent;
  QTimer trickle;
  int trickled = 0;
  for (const Row &row : rows) {
    clients.emplace_back(port(), row.how == Send::Whole ? row.request : QByteArray());
    Client *client = &clients.back();
    sent.push_back(0);
    qint64 *written = &sent.back();
    if (row.how == Send::Trickled)
      QObject::connect(&trickle, &QTimer::timeout, [client, &trickled, &row] {
        if (trickled < row.request.size() && client->socket.state() == QAbstractSocket::ConnectedState)
          client->socket.write(row.request.mid(trickled++, 1));
      });
    if (row.how == Send::Endless) {
      const auto more = [client, written, &row, endlessBound] {
        if (client->socket.bytesToWrite() == 0 && *written <= endlessBound &&
            client->socket.state() == QAbstractSocket::ConnectedState)
          client->socket.write(row.request);
      };
      QObject::connect(&client->socket, &QTcpSocket::bytesWritten, [written, more](qint64 n) {
        *written += n;
        more();
      });
      more();
    }
  }
  trickle.start(100);
  auto client = clients.begin();
  auto written = sent.begin();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(waitFor([&] { return client->socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE((client->received + client->socket.readAll()).isEmpty());
    if (row.how == Send::Trickled) {
      EXPECT_LE(trickled, row.request.indexOf('\n')) << "cut before its request line was whole";
    }
    EXPECT_LE(*written, endlessBound);
    ++client;
    ++written;
  }
  EXPECT_TRUE(waitFor([&] { return server.clientCount() == 0 && server.unansweredCount() == 0; }))
      << server.clientCount() << " streaming, " << server.unansweredCount() << " unanswered";
  Client viewer(port());
  ASSERT_TRUE(viewer.hasHeader());
  EXPECT_EQ(server.clientCount(), 1);
  server.sendFrame(makeJpeg(64, 36, 6));
  EXPECT_EQ(viewer.parts(), 1);
}

TEST_F(Mjpeg, OnlyWholePicturesAreSentCutAtTheirEnd) {
  Client client(port());
  ASSERT_TRUE(client.hasHeader());
  const QByteArray jpeg = makeJpeg(64, 36, 2);
  const QByteArray trailing = jpeg + QByteArray(100, '\0');
  QByteArray lateEnd = jpeg;
  lateEnd.append(QByteArray(1024, 'z')); // its end marker lies too far back
  server.sendFrame(trailing);
  server.sendFrame(QByteArray("\xFF\xD8\xFF", 3));
  server.sendFrame(QByteArray(2000, 'x'));
  server.sendFrame(lateEnd);
  const QByteArray stream = client.drain();
  const int at = stream.indexOf("--jvframeboundary\r\n");
  ASSERT_GE(at, 0);
  EXPECT_EQ(stream.count("--jvframeboundary\r\n"), 1);
  const QByteArray expectedPart = "--jvframeboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                  QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
  EXPECT_EQ(stream.mid(at), expectedPart);
}

TEST_F(Mjpeg, AClientThatStopsReadingMissesFramesInsteadOfQueueingThem) {
  // A client that is not read for a while.
  const int fd = connectSlowReader();
  ASSERT_GE(fd, 0);

  const QByteArray jpeg = makeJpeg(1280, 720, 3, true); // about a megabyte of noise
  const int frames = 100;
  for (int i = 0; i < frames; ++i) {
    server.sendFrame(jpeg);
    waitFor([] { return false; }, 5);
  }
  QByteArray all;
  auto readAvailable = [&] {
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
      all.append(chunk, int(n));
  };
  waitFor([&] {
    readAvailable();
    return false;
  }, 1500);
  const qint64 offered = qint64(frames) * jpeg.size();
  const int delivered = all.count("--jvframeboundary\r\n");
  EXPECT_GT(delivered, 0);
  EXPECT_LT(all.size(), offered / 3) << "a stalled client must not queue the whole stream";
  // Once it reads again, it gets new frames.
  server.sendFrame(jpeg);
  EXPECT_TRUE(waitFor([&] {
    readAvailable();
    return all.count("--jvframeboundary\r\n") > delivered;
  }));
  ::close(fd);
}

TEST_F(Mjpeg, AStalledClientIsAtMostOneFrameBehindAndGetsTheNewestFrame) {
  const int fd = connectSlowReader();
  ASSERT_GE(fd, 0);

  // Distinct large frames (a numbered comment segment after the start
  // marker) while the client reads nothing.
  const QByteArray noise = makeJpeg(1280, 720, 0, true);
  QList<QByteArray> frames;
  for (int i = 0; i < 40; ++i) {
    const QByteArray note = "frame " + QByteArray::number(i).rightJustified(3, '0');
    QByteArray comment("\xFF\xFE\x00", 3);
    comment.append(char(note.size() + 2)).append(note);
    frames << noise.left(2) + comment + noise.mid(2);
  }
  for (QByteArray frame : frames)
    server.sendFrame(frame);

  // Reading again, the client gets what was in flight and then the newest
  // frame, not the frames it missed.
  QByteArray all;
  const QByteArray newest = frames.last();
  ASSERT_TRUE(waitFor([&] {
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
      all.append(chunk, int(n));
    return all.endsWith(newest + "\r\n");
  }, 30000));
  EXPECT_LT(all.count("--jvframeboundary\r\n"), frames.size() / 2);
  ::close(fd);
}

} // namespace
