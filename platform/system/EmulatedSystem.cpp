#include "EmulatedSystem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSettings>

#include <ctime>
#include <unistd.h>

#include "RegularFile.h"

namespace vuri::sys {
namespace {

QString emulatedValue(const char *envName, const QString &settingKey, const QString &fallback) {
  const QByteArray fromEnv = qgetenv(envName).trimmed();
  if (!fromEnv.isEmpty())
    return QString::fromUtf8(fromEnv);
  const QSettings settings(vuri::sys::regularFileOrNowhere(vuri::sys::userSettingsFile(QStringLiteral("Vuri"), QStringLiteral("Razoza"))),
                   QSettings::NativeFormat);
  const QString fromSetting = settings.value(settingKey).toString().trimmed();
  return fromSetting.isEmpty() ? fallback : fromSetting;
}

// utime + stime of the whole process in clock ticks, -1 on failure.
long long processCpuTicks() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray line = stat.readAll();
  // The command name may hold blanks; the fields after it start past ')'.
  const int close = line.lastIndexOf(')');
  if (close < 0)
    return -1;
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  // Fields after the name: state is 0, utime is 11, stime is 12.
  if (fields.size() < 13)
    return -1;
  bool okU = false, okS = false;
  const long long utime = fields.at(11).toLongLong(&okU);
  const long long stime = fields.at(12).toLongLong(&okS);
  return okU && okS ? utime + stime : -1;
}

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processStartSeconds() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 20)
    return -1;
  return fields.at(19).toDouble() / double(sysconf(_SC_CLK_TCK));
}

} // namespace

QString osProductVersion() {
  return emulatedValue("VURI_EMULATED_MACOS", QStringLiteral("Platform/EmulatedMacOS"),
                       QStringLiteral("14.0"));
}

QVersionNumber osVersion() {
  const QVersionNumber parsed = QVersionNumber::fromString(osProductVersion());
  return parsed.isNull() ? QVersionNumber(0, 0, 0) : parsed;
}

bool isOsVersionAtLeast(int major, int minor, int patch) {
  return QVersionNumber::compare(osVersion().normalized(),
                                 QVersionNumber(major, minor, patch).normalized()) >= 0;
}

QString machineModel() {
  return emulatedValue("VURI_EMULATED_MODEL", QStringLiteral("Platform/EmulatedModel"),
                       QStringLiteral("MacBookPro16,1"));
}

float processCpuPercent() {
  static QMutex mutex;
  static long long lastTicks = -1;
  static double lastTime = 0;
  QMutexLocker lock(&mutex);
  const long long ticks = processCpuTicks();
  if (ticks < 0)
    return -1;
  const double now = monotonicSeconds();
  long long usedTicks = ticks;
  double elapsed = 0;
  if (lastTicks < 0) {
    const double start = processStartSeconds();
    if (start < 0)
      return -1;
    elapsed = now - start;
  } else {
    usedTicks = ticks - lastTicks;
    elapsed = now - lastTime;
  }
  lastTicks = ticks;
  lastTime = now;
  if (elapsed <= 0)
    return 0;
  return float(double(usedTicks) / double(sysconf(_SC_CLK_TCK)) / elapsed * 100.0);
}

} // namespace vuri::sys
