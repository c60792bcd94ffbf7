// The play-through helper: the switchboard between the main program and the
// play-through agent.
#include <QCoreApplication>

#include <csignal>

#include "MessageChannel.h"
#include "PTH_XPCServerBridge.h"
#include "PlayThroughProtocol.h"

int main(int argc, char *argv[]) {
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0.5"));
  {
    // One helper per user: a running one keeps its socket.
    vuri::sys::MessageChannel probe;
    if (probe.connectToService(QLatin1String(pth::kServiceLabel), 500)) {
      qInfo("PlayThroughHelper: already running");
      return 0;
    }
  }
  PTH_XPCServerBridge bridge;
  if (!bridge.listen()) {
    qCritical("PlayThroughHelper: cannot listen on its socket");
    return 1;
  }
  return app.exec();
}
