#include "Startup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "AppLog.h"
#include "IfRemoteStream.h"
#include "MessageChannel.h"
#include "SharedMemorySegment.h"
#include "XPCClientManager.h"

StartupOptions parseStartupOptions(const QStringList &arguments) {
  StartupOptions options;
  for (const QString &argument : arguments) {
    if (argument == QLatin1String("-noweb")) {
      options.noWeb = true;
    } else if (argument == QLatin1String("-laterexec")) {
      ++options.laterExecCount;
    } else if (argument.contains(QLatin1String("logip"))) {
      options.remoteLogSet = true;
      // The address is the second "="-separated field; none without "=".
      options.remoteLogAddress = argument.section(QLatin1Char('='), 1, 1);
    } else if (argument == QLatin1String("-extupdated")) {
      options.extUpdated = true;
    }
  }
  return options;
}

QString chromiumFlagsFor(const QString &osProductVersion, bool runningAsRoot) {
  bool ok = false;
  const int major = osProductVersion.section(QLatin1Char('.'), 0, 0).toInt(&ok);
  QString flags = ok && major <= 12
                      ? QStringLiteral("--use-gl=desktop --disable-gpu-rasterization "
                                       "--disable-zero-copy --disable-gpu-vsync "
                                       "--disable-software-rasterizer --disable-gpu ")
                      : QStringLiteral("--disable-gpu ");
  if (runningAsRoot)
    flags += QStringLiteral("--no-sandbox ");
  return flags;
}

void prepareEmbeddedBrowser() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
    qputenv("QT_QUICK_BACKEND", "software");
}

void prepareSingleInstanceSegment(QSharedMemory &segment) {
  // Two users, or two homes of one user, must not meet the same segment.
  segment.setKey(QStringLiteral("Razoza:%1:%2").arg(getuid()).arg(QDir::homePath()));
}

InstanceClaim claimSingleInstance(QSharedMemory &segment) {
  if (segment.create(1, QSharedMemory::ReadWrite)) {
    qDebug() << "This is the only instance";
    return InstanceClaim::OnlyInstance;
  }
  // Detaching the last attachment removes a segment whose owner died.
  if (segment.error() == QSharedMemory::AlreadyExists && vuri::sys::recreateSegmentOverLeftovers(segment, 1)) {
    qDebug() << "Recovered from stale shared memory. Starting as new instance.";
    return InstanceClaim::RecoveredStale;
  }
  qDebug() << "This is not the first instance";
  return InstanceClaim::AlreadyRunning;
}

namespace {

// How long the end of the process waits for the virtual-camera service to
// take its last texts.
constexpr int kServiceFlushMs = 1000;

} // namespace

void switchRtspVirtualCameraOff() {
  auto *stream = new IfRemoteStream(nullptr, 0, 0);
  stream->enableRtspVirtualCamera(false, QString());
  delete stream;
  // The process ends right after this, without its event loop: what was
  // queued for the service is written now.
  XPCClientManager::sharedInstance()->flush(kServiceFlushMs);
}

namespace {

std::atomic_flag inFatalHandler = ATOMIC_FLAG_INIT;

void sighandler(int signalNumber) {
  // A second fault inside the clean-up goes straight to the default action.
  if (!inFatalHandler.test_and_set()) {
    // "sighandler: " and the number, as the debug stream writes them.
    char line[32] = "sighandler:  ";
    char digits[12];
    int count = 0;
    for (int n = signalNumber; count == 0 || n > 0; n /= 10)
      digits[count++] = char('0' + n % 10);
    size_t length = strlen(line);
    while (count > 0)
      line[length++] = digits[--count];
    line[length++] = '\n';
    line[length] = '\0';
    writeMainLogLineFromSignal(line);
    // The texts of the RTSP switch-off and of the crash notice go to the
    // virtual-camera service as bytes kept ready: a handler may not allocate
    // or take the locks the interrupted code holds, so the shared store is
    // not rewritten here, and the RTSP assistant is stopped by the next
    // start.
    vuri::sys::FatalSignalNotice::deliver(kServiceFlushMs);
  }
  signal(signalNumber, SIG_DFL);
  kill(getpid(), signalNumber);
}

} // namespace

void installFatalSignalHandlers() {
  for (int signalNumber : {SIGSEGV, SIGTERM, SIGABRT, SIGILL, SIGFPE, SIGBUS})
    signal(signalNumber, sighandler);
  signal(SIGPIPE, SIG_IGN);
}
