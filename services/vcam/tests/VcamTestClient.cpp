// A client of the virtual-camera service for tests: registers under the name
// given as its first argument (the plug-in's by default) and prints each
// call-back it receives as one line on standard output. Lines on standard
// input are sent: "broadcast <text>", "disconnect", "yuv <width> <height>",
// "cameraOn".
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>

#include <XPCClientManager.h>

#include <cstdio>
#include <unistd.h>

namespace {

void emitLine(const QString &line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QString digest(const QByteArray &data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().left(8));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString name = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("VuriVirtualZud");
  XPCClientManager client;
  client.setBundleName(name);
  XPCClientReceiver &r = client.receiver();
  r.message = [](const QString &text) { emitLine(QStringLiteral("message ") + text); };
  r.coordinates = [](const QJsonObject &c) {
    emitLine(QStringLiteral("coordinates ") +
             QString::fromUtf8(QJsonDocument(c).toJson(QJsonDocument::Compact)));
  };
  r.frameData = [](const QByteArray &frame, int rowBytes) {
    emitLine(QStringLiteral("frame bgra %1 %2 %3").arg(frame.size()).arg(rowBytes).arg(digest(frame)));
  };
  r.nv12MultiStreamFrameData = [](const QByteArray &frame, const QString &device) {
    emitLine(QStringLiteral("frame nv12multi %1 %2").arg(frame.size()).arg(device));
  };
  r.yuvFrameData = [](const QByteArray &frame, int w, int h) {
    emitLine(QStringLiteral("frame yuv %1 %2 %3").arg(frame.size()).arg(w).arg(h));
  };
  r.rtspFrameData = [](const QByteArray &frame, int w, int h, int ly, int luv) {
    emitLine(QStringLiteral("frame rtsp %1 %2 %3 %4 %5").arg(frame.size()).arg(w).arg(h).arg(ly).arg(luv));
  };
  r.multiRtspFrameData = [](const QByteArray &frame, int w, int h, int ly, int luv, const QString &url) {
    emitLine(QStringLiteral("frame multirtsp %1 %2 %3 %4 %5 %6")
                 .arg(frame.size()).arg(w).arg(h).arg(ly).arg(luv).arg(url));
  };
  r.openUVCCameraByUniqueID = [](const QString &id) { emitLine(QStringLiteral("openById ") + id); };
  r.openingCameraByClient = [](const QString &id) { emitLine(QStringLiteral("opening ") + id); };
  r.serverDisconnect = [] { emitLine(QStringLiteral("serverDisconnect")); };
  r.defaultOutputObjectId = [](quint32 id) { emitLine(QStringLiteral("defaultOutput %1").arg(id)); };
  QObject::connect(&client, &XPCClientManager::didConnect, [&client] {
    emitLine(QStringLiteral("connected ") + client.clientIdentifier());
  });

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[4096];
    const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    for (const QString &command : QString::fromUtf8(line, int(n)).split(QLatin1Char('\n'))) {
      if (command.startsWith(QLatin1String("broadcast ")))
        client.broadcastMessage(command.mid(10));
      else if (command == QLatin1String("disconnect"))
        client.broadcastClientWillDisconnect();
      else if (command == QLatin1String("cameraOn"))
        client.notifyServerCameraOpen();
      else if (command.startsWith(QLatin1String("yuv "))) {
        const QStringList p = command.split(QLatin1Char(' '));
        const int w = p.value(1).toInt(), h = p.value(2).toInt();
        client.broadcastYUVFrameData(QByteArray(w * h * 3 / 2, '\x10'), w, h);
      }
    }
  });
  client.registerClient();
  return app.exec();
}
