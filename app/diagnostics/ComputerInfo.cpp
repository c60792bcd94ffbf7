#include "ComputerInfo.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <sys/sysinfo.h>

QString ComputerInfo::countryName() { return QLocale::countryToString(QLocale().country()); }

QString ComputerInfo::languageName() { return QLocale().name(); }

QString ComputerInfo::osVersionText() {
  const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
  int numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3 && i < parts.size(); ++i)
    numbers[i] = parts.at(i).toInt();
  return QStringLiteral("LINUX %1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

QString ComputerInfo::cpuBrand() {
  QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
  if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString();
  static const QRegularExpression modelName(QStringLiteral("^model name\\s*:\\s*(.*)$"),
                                            QRegularExpression::MultilineOption);
  return modelName.match(QString::fromUtf8(cpuinfo.readAll())).captured(1).trimmed();
}

QString ComputerInfo::cpuCount() { return QString::number(qMax(1, QThread::idealThreadCount())); }

QString ComputerInfo::memorySizeText() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0)
    return QStringLiteral("0MB");
  const quint64 bytes = quint64(info.totalram) * info.mem_unit;
  return QString::number(bytes / 1048576) + QStringLiteral("MB");
}

QString ComputerInfo::screenResolution() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return QString();
  const QRect geometry = screen->geometry();
  return QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height());
}

QString ComputerInfo::userAgentPlatform() {
  return QStringLiteral("X11; Linux ") + QSysInfo::currentCpuArchitecture();
}
