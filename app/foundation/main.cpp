// The entry point of the main program.
#include <QApplication>
#include <QIcon>
#include <QSharedMemory>
#include <QThread>

#include <unistd.h>

#include "AppLog.h"
#include "EmulatedSystem.h"
#include "MacAppService.h"
#include "MainWindow.h"
#include "RestartMarker.h"
#include "Startup.h"
#include "UserAgents.h"
#include "VuriShareSession.h"

namespace {

// Never destroyed: the program leaves with _exit, so a crashed or ended
// instance leaves the segment for the next start to recover.
QSharedMemory *singleInstanceSegment = new QSharedMemory;

} // namespace

int main(int argc, char *argv[]) {
  // Without TZ the C library checks /etc/localtime again on every local-time
  // conversion, and every reply and log line makes one; naming the file once
  // lets it read the zone a single time.
  if (qEnvironmentVariableIsEmpty("TZ"))
    qputenv("TZ", ":/etc/localtime");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          chromiumFlagsFor(vuri::sys::osProductVersion(), geteuid() == 0).toUtf8());
  qInstallMessageHandler(appMessageHandler);

  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  const StartupOptions options = parseStartupOptions(arguments);
  for (int i = 0; i < options.laterExecCount; ++i)
    QThread::sleep(2);
  if (options.remoteLogSet)
    setRemoteLogAddress(options.remoteLogAddress);
  if (options.extUpdated)
    writeRestartMarker();

  prepareEmbeddedBrowser();
  QCoreApplication::setApplicationVersion(QStringLiteral(RAZOZA_VERSION));
  auto *app = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  prepareSingleInstanceSegment(*singleInstanceSegment);
  if (claimSingleInstance(*singleInstanceSegment) == InstanceClaim::AlreadyRunning) {
    delete app;
    return 0;
  }

  MacAppService::getInstance()->requestMediaPermissions();
  // Turning screen sharing on in the camera window makes a real share session.
  VuriShareSession::registerFactory();
  // The RTSP assistant of an earlier run is stopped; this run loads it when
  // a camera asks for it.
  vuri::sys::UserAgents::unload(QStringLiteral("com.Vuri.Razoza.VirtualCamera.Assistant"));
  installFatalSignalHandlers();
  QApplication::setWindowIcon(
      QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/images/appIcon.png")));

  auto *mainWindow = new MainWindow(nullptr, options.noWeb);
  mainWindow->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                             Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  mainWindow->setRunChromium(!options.noWeb);
  mainWindow->showWebWindow();
  mainWindow->hide();

  const int result = app->exec();

  setLogExitFlag();
  closeLogFiles();
  switchRtspVirtualCameraOff();
  _exit(result);
}
