#include "ServiceRegistry.h"

#include "MessageChannel.h"
#include "RegularFile.h"
#include "UserAgents.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vuri::sys {
namespace {

QMutex registryMutex;

QString registryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/vuri/service-registry.ini");
}

QString keyOf(const QString &label) { return QStringLiteral("status/") + label; }

// The started programs are tracked like per-user agents, under a label of
// their own so they never meet an agent's record.
QString processLabel(const QString &label) { return QStringLiteral("service.") + label; }

} // namespace

ServiceRegistry::Status ServiceRegistry::status(const QString &label) {
  QMutexLocker lock(&registryMutex);
  const QSettings file(regularFileOrNowhere(registryPath()), QSettings::IniFormat);
  const int value = file.value(keyOf(label), int(NotRegistered)).toInt();
  return value >= NotRegistered && value <= NotFound ? Status(value) : NotFound;
}

void ServiceRegistry::setStatus(const QString &label, Status newStatus) {
  QMutexLocker lock(&registryMutex);
  QSettings file(regularFileOrNowhere(registryPath()), QSettings::IniFormat);
  file.setValue(keyOf(label), int(newStatus));
}

bool ServiceRegistry::registerService(const QString &label) {
  switch (status(label)) {
  case Enabled:
    return true;
  case NotRegistered:
    setStatus(label, Enabled);
    return true;
  case RequiresApproval:
  case NotFound:
    return false;
  }
  return false;
}

bool ServiceRegistry::unregisterService(const QString &label) {
  if (status(label) == NotRegistered)
    return false;
  setStatus(label, NotRegistered);
  return true;
}

QString ServiceRegistry::programPath(const QString &label) {
  QString folder = qEnvironmentVariable("VURI_SERVICE_DIR");
  if (folder.isEmpty())
    folder = QCoreApplication::applicationDirPath();
  return folder + QLatin1Char('/') + label;
}

bool ServiceRegistry::isRunning(const QString &label) {
  return UserAgents::isLoaded(processLabel(label));
}

namespace {

// Several clients may ask for the same service at once: the check and the
// start happen under a lock shared by the user's processes, so one copy is
// started.
class StartLock {
public:
  explicit StartLock(const QString &label) {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
      runtime = QDir::tempPath();
    const QString folder = runtime + QStringLiteral("/vuri/agents");
    QDir().mkpath(folder);
    fd = ::open(QFile::encodeName(folder + QStringLiteral("/service.") + label + QStringLiteral(".lock"))
                    .constData(),
                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
      ::flock(fd, LOCK_EX);
  }
  ~StartLock() {
    if (fd >= 0)
      ::close(fd);
  }

private:
  int fd = -1;
};

} // namespace

bool ServiceRegistry::startOnDemand(const QString &label) {
  if (status(label) != Enabled || serviceSocketPath(label).isEmpty())
    return false;
  const StartLock lock(label);
  if (isRunning(label))
    return true;
  const QString program = programPath(label);
  if (!QFileInfo(program).isExecutable())
    return false;
  return UserAgents::load(processLabel(label), program, {});
}

bool ServiceRegistry::stop(const QString &label) {
  return UserAgents::unload(processLabel(label));
}

bool ServiceRegistry::kickstart(const QString &label) {
  UserAgents::unload(processLabel(label));
  return startOnDemand(label);
}

} // namespace vuri::sys
