#pragma once

#include <QSharedMemory>
#include <QString>
#include <QStringList>

// What the entry point does before the main window exists.

struct StartupOptions {
  bool noWeb = false;          // "-noweb"
  int laterExecCount = 0;      // "-laterexec": 2 s of waiting each
  bool remoteLogSet = false;   // an argument holding "logip" was given
  QString remoteLogAddress;    // the text between its first and next "="
  bool extUpdated = false;     // "-extupdated": write the restart marker
};

// Scans the arguments after the program name (case-sensitive; others ignored).
StartupOptions parseStartupOptions(const QStringList &arguments);

// The embedded browser's flags for an operating-system version text: the
// long list for 12 and earlier, "--disable-gpu " otherwise. Running as root,
// the browser also needs "--no-sandbox".
QString chromiumFlagsFor(const QString &osProductVersion, bool runningAsRoot);

// Prepares the embedded browser before the application object exists: it
// shares the GUI's OpenGL contexts, and without a display (the offscreen
// platform, which has no OpenGL) it renders in software.
void prepareEmbeddedBrowser();

// The one-instance-per-user guard. The segment's key is "Razoza", made
// specific to the user and the home folder.
enum class InstanceClaim { OnlyInstance, RecoveredStale, AlreadyRunning };
void prepareSingleInstanceSegment(QSharedMemory &segment);
InstanceClaim claimSingleInstance(QSharedMemory &segment);

// Installs the fatal-signal handler for SIGSEGV, SIGTERM, SIGABRT, SIGILL,
// SIGFPE and SIGBUS, and ignores SIGPIPE, so a peer that closes a socket or
// pipe never ends the program.
void installFatalSignalHandlers();

// The clean-up of the exit path: switches the master camera's RTSP virtual
// camera off and waits (a bounded time) until the texts this sends the
// virtual-camera service have left the process.
void switchRtspVirtualCameraOff();
