// The virtual-camera service: relays texts, frames and face coordinates
// between the main program, the RTSP assistant and the virtual-camera
// plug-ins over the owner-only message channel of its label. The service
// registry starts it when a client connects to a registered service.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <MessageChannel.h>
#include <XPCServerProtocol.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ServiceLog.h"
#include "VirtualSettingsFile.h"
#include "XPCServerBridge.h"

using vuri::sys::MessageChannel;
using vuri::sys::MessageServer;

namespace {

constexpr qint64 kLogSizeLimit = 99999999;

QString logFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/Vuri_Voda/log/DedAVELog.txt");
}

// Standard error goes on into the log file (appended; the file is started
// again once it is above the size limit).
void redirectLog() {
  const QString path = logFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  const qint64 size = QFileInfo(path).size();
  serviceLog("========== current log size: %lld", size);
  if (size > kLogSizeLimit) {
    if (QFile::remove(path))
      serviceLog("Remove log file success!");
    else
      serviceLog("Remove file error: %s", "the file could not be removed");
  }
  // A link planted in place of the log file is not followed, and only a
  // regular file is written (a named pipe would block the open).
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0)
    return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return;
  }
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

// Another copy already serves the label (a restart may overlap with the
// end of the old copy for a moment, so it is asked a few times).
bool anotherCopyRuns(const QString &label) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    MessageChannel probe;
    if (!probe.connectToService(label, 500))
      return false;
    probe.disconnectFromService();
    QThread::msleep(200);
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  serviceLog("%s - VuriXPCService start run.", "main");
  const QString label = QString::fromLatin1(vcamproto::kServiceLabel);
  if (anotherCopyRuns(label)) {
    serviceLog("[VuriXPC] another copy of the service runs; this one ends");
    return 0;
  }

  XPCServerBridge *bridge = nullptr;
  MessageServer server;
  QObject::connect(&server, &MessageServer::clientConnected, [&](MessageChannel *channel) {
    redirectLog();
    if (!bridge) {
      bridge = new XPCServerBridge(virtualSettingsFilePath(), &app);
      QObject::connect(bridge, &XPCServerBridge::exitRequested, &app, [&](int delayMs) {
        QTimer::singleShot(delayMs, &app, [&] {
          server.close();
          QCoreApplication::exit(0);
        });
      });
    }
    bridge->accept(channel);
  });
  if (!server.listen(label)) {
    serviceLog("[VuriXPC] cannot listen on %s", qPrintable(label));
    return 1;
  }
  return app.exec();
}
