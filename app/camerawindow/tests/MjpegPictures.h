#pragma once

// Pictures of the agent's MJPEG push streams, decoded by ffmpeg.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QHostAddress>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CoreWorld.h"
#include "WebWorld.h"

// One picture of the push stream, decoded by ffmpeg into 8-bit grey rows;
// empty when none arrived within the time given.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  QByteArray grey;
  // The mean grey value of the rectangle.
  double mean(const QRect &r) const {
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        sum += uchar(grey[y * width + x]);
    return sum / (r.width() * r.height());
  }
};

// Runs a program to its end while the event loop goes on (the cameras, the
// composers and the stream server all live on this thread).
inline bool runToEnd(QProcess &process, const QString &program, const QStringList &arguments) {
  process.start(QStandardPaths::findExecutable(program), arguments);
  if (!process.waitForStarted(30000))
    return false;
  if (CoreWorld::waitFor([&] { return process.state() == QProcess::NotRunning; }, 90000))
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  process.kill();
  process.waitForFinished(10000);
  return false;
}

inline DecodedPicture decodeOnePicture(quint16 port) {
  DecodedPicture picture;
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
  QProcess probe;
  if (!runToEnd(probe, "ffprobe",
                {"-v", "error", "-f", "mpjpeg", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                 "-of", "csv=p=0", url}))
    return picture;
  const QList<QByteArray> size = probe.readAllStandardOutput().trimmed().split(',');
  if (size.size() != 2)
    return picture;
  picture.width = size[0].toInt();
  picture.height = size[1].toInt();
  QProcess ffmpeg;
  QByteArray grey;
  QObject::connect(&ffmpeg, &QProcess::readyReadStandardOutput, [&] { grey += ffmpeg.readAllStandardOutput(); });
  if (!runToEnd(ffmpeg, "ffmpeg",
                {"-hide_banner", "-loglevel", "error", "-f", "mpjpeg", "-i", url, "-frames:v", "1", "-f", "rawvideo",
                 "-pix_fmt", "gray", "-"}))
    return picture;
  picture.grey = grey + ffmpeg.readAllStandardOutput();
  return picture;
}

inline bool haveFfmpeg() {
  return !QStandardPaths::findExecutable("ffmpeg").isEmpty() && !QStandardPaths::findExecutable("ffprobe").isEmpty();
}

// What a web page showing a stream does: it asks the agent something every two
// seconds. The agent ends a stream that no page has asked about for 10 s. A
// browser asks whatever the program's GUI thread is doing, so the page asks
// from a thread of its own: a GUI thread held up on a loaded machine must not
// silence it.
class WebPageKeepAlive {
public:
  explicit WebPageKeepAlive(WebWorld &web) : port(web.server->port(0)) {}
  ~WebPageKeepAlive() { stop(); }
  WebPageKeepAlive(const WebPageKeepAlive &) = delete;
  WebPageKeepAlive &operator=(const WebPageKeepAlive &) = delete;

  void start() {
    if (page.joinable())
      return;
    running = true;
    page = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex);
      while (!wake.wait_for(lock, std::chrono::seconds(2), [this] { return !running; })) {
        lock.unlock();
        QTcpSocket asking;
        asking.connectToHost(QHostAddress::LocalHost, port);
        if (asking.waitForConnected(2000)) {
          asking.write("GET /list?action=listchanged HTTP/1.0\r\nHost: localhost\r\n\r\n");
          asking.waitForReadyRead(2000);
        }
        asking.abort();
        lock.lock();
      }
    });
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      running = false;
    }
    wake.notify_all();
    if (page.joinable())
      page.join();
  }

private:
  const quint16 port;
  std::mutex mutex;
  std::condition_variable wake;
  bool running = false;
  std::thread page;
};

// Starts the camera's stream 0 as the web does, pushed to the MJPEG port, and
// connects `client` to it; false when the start is refused or the port
// takes no connection.
inline bool openMainStream(WebWorld &web, QTcpSocket &client, const QString &serial) {
  const QJsonObject reply = WebWorld::json(web.get("/video?action=start&pushmode=1&UVCID=" + serial.toLatin1()));
  if (reply["Reason"].toString() != "OK")
    return false;
  client.connectToHost(QStringLiteral("127.0.0.1"), web.core.agent->mjpegPort(0));
  if (!CoreWorld::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }))
    return false;
  client.write("GET / HTTP/1.0\r\n\r\n");
  return true;
}
