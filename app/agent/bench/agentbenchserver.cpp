// The agent's front end for measurements: a cheap JSON action that goes the
// whole command path (access check, busy reply, a command to an in-process
// core on the GUI thread and back, the JSON reply form), and the MJPEG
// server fed with 1280x720 pictures at 30 frames per second.
//   agent_bench_server <httpSettings.ini> [--mjpeg]
// Prints "ports <http> <mjpeg>" once both listen.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <quarlo/httplistener.h>
#include <quarlo/httprequesthandler.h>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "ZudAgent.h"

namespace {

// The core's side: answers the application information at once.
class BenchCore : public QObject {
  Q_OBJECT
public:
  explicit BenchCore(ZudAgent *agent) {
    connect(agent, &ZudAgent::sendCmdToManager, this, &BenchCore::onCmdProcedure);
    connect(this, &BenchCore::sendCmdToAgent, agent, &ZudAgent::receiveCmdFromManager);
  }
signals:
  void sendCmdToAgent(int cmd, QString text);
public slots:
  void onCmdProcedure(int cmd, QString) {
    if (cmd == ZudAgent::CMD_GET_APP_INFO)
      emit sendCmdToAgent(cmd, QStringLiteral("2.0.1043.46"));
  }
};

class AppInfoHandler : public quarlo::HttpRequestHandler {
public:
  explicit AppInfoHandler(ZudAgent *agent) : agent(agent) {}
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override {
    if (!agent->checkAccess(request, response))
      return;
    QString reply = agent->getBusyReply();
    if (reply.isEmpty()) {
      const QString version = agent->sendCmd(ZudAgent::CMD_GET_APP_INFO, QString(), 1, 3000);
      reply = ZudAgent::makeJsonReply(version.isEmpty() ? QStringLiteral("FAIL") : QStringLiteral("OK"),
                                      !version.isEmpty(), QStringLiteral("SwVer"), version);
    }
    response.setHeader("Content-Type", "application/json");
    response.write(reply.toUtf8(), true);
  }

private:
  ZudAgent *agent;
};

QByteArray pictureJpeg() {
  QImage image(1280, 720, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 1280, 720);
  gradient.setColorAt(0, Qt::darkBlue);
  gradient.setColorAt(1, Qt::yellow);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  for (int x = 0; x < 1280; x += 40)
    painter.drawLine(x, 0, 1280 - x, 720);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return bytes;
}

void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type != QtDebugMsg && type != QtInfoMsg)
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <httpSettings.ini> [--mjpeg]\n", argv[0]);
    return 2;
  }
  qInstallMessageHandler(quietDebug);
  ZudAgent agent(AgentPorts{0, 0});
  BenchCore core(&agent);
  AppInfoHandler handler(&agent);
  QSettings settings(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
  settings.beginGroup("listener");
  quarlo::HttpListener listener(&settings, &handler, nullptr, 0);
  if (!listener.isListening())
    return 1;

  const QByteArray jpeg = pictureJpeg();
  QTimer feeder;
  if (argc > 2 && QByteArray(argv[2]) == "--mjpeg") {
    agent.startVcVideo(true); // frames of stream 0 go to the MJPEG server
    QObject::connect(&feeder, &QTimer::timeout, [&] {
      ipc_frame frame;
      frame.length = jpeg.size();
      frame.data = jpeg.constData();
      agent.receiveStreamFromManager(frame);
    });
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.start(33);
  }
  std::printf("ports %d %d jpeg %d\n", listener.serverPort(), agent.mjpegPort(0), int(jpeg.size()));
  std::fflush(stdout);
  return app.exec();
}

#include "agentbenchserver.moc"
