#include "BigData.h"

#include "AppVersion.h"
#include "ComputerInfo.h"
#include "GoogleAnalytic.h"
#include "RegularFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace {

const QString kEnableKey = QStringLiteral("Collect/Enable");

// The name of a camera setting value, or empty when the value has none.
struct SettingNames {
  const char *category;
  QStringList names;
  bool logOutOfRange;
};

const QList<SettingNames> &settingNames() {
  static const QList<SettingNames> table = {
      {"Tracking Mode",
       {"Manual Frame", "Auto Frame", "Off", "Preset Framing", "Audio Tracking", "Audio Frame",
        "Audio Preset Tracking", "Presentation Mode"},
       false},
      {"Framing Speed", {"High", "Middle", "Slow"}, true},
      {"Image Flip", {"Off", "On"}, true},
      {"Image Mirror", {"Off", "On"}, true},
  };
  return table;
}

QString settingValueName(const SettingNames &setting, int value) {
  const bool framingSpeed = QLatin1String(setting.category) == QLatin1String("Framing Speed");
  if (QLatin1String(setting.category) == QLatin1String("Tracking Mode") && value == 16)
    return QStringLiteral("Smart Compostion");
  const int index = framingSpeed ? value - 1 : value;
  if (index >= 0 && index < setting.names.size())
    return setting.names.at(index);
  if (setting.logOutOfRange)
    qDebug() << "BigData about" << setting.category << " index:" << value
             << " out of range:" << setting.names.size();
  return QString();
}

} // namespace

BigData *BigData::getInstance() {
  static BigData *instance = new BigData;
  return instance;
}

BigData::BigData() : analytic(new GoogleAnalytic(this)) {
  QLoggingCategory::setFilterRules(QStringLiteral("qt.network.ssl.warning=false"));
  analytic->setClientInfo(getUserId(), QString(), QString());
  softwareVersion = appVersionTag();
  collect = QSettings(vuri::sys::regularFileOrNowhere(settingsPath()), QSettings::IniFormat).value(kEnableKey, 0).toInt();
}

QString BigData::settingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/Vuri_Voda/bigdataApp.ini");
}

void BigData::setCollectEnable(int enable) {
  QSettings settings(vuri::sys::regularFileOrNowhere(settingsPath()), QSettings::IniFormat);
  settings.setValue(kEnableKey, QString::number(enable));
  settings.sync();
  collect = enable;
}

QString BigData::getCountry() { return QLocale::countryToString(QLocale::system().country()); }

QString BigData::getUserId() {
  // Where QSettings keeps the user scope's "UserInfo", named so that only a
  // regular file there is read.
  const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       QStringLiteral("/UserInfo.ini");
  QSettings settings(vuri::sys::regularFileOrNowhere(file), QSettings::IniFormat);
  qDebug() << "BigData user settings:" << settings.fileName();
  if (QFileInfo(settings.fileName()).isFile())
    return settings.value(QStringLiteral("userID")).toString();
  const QString id = QUuid::createUuid().toString();
  settings.setValue(QStringLiteral("userID"), id);
  settings.sync();
  return id;
}

void BigData::refreshEndpoint() {
  // Read on every send, so a changed server or consent file needs no restart.
  const QSettings settings(vuri::sys::regularFileOrNowhere(settingsPath()), QSettings::IniFormat);
  analytic->setClientInfo(QString(), settings.value(QStringLiteral("Collect/TrackingId")).toString(), QString());
  GoogleAnalytic::Endpoint endpoint;
  endpoint.server = QUrl(settings.value(QStringLiteral("Collect/ServerUrl")).toString());
  endpoint.measurementId =
      settings.value(QStringLiteral("Collect/MeasurementId"), QStringLiteral("G-7TKV4XNPZD")).toString();
  endpoint.apiSecret =
      settings.value(QStringLiteral("Collect/ApiSecret"), QStringLiteral("Hx4Pn8Ty2Wq6Rd3Lb9Mz7K")).toString();
  analytic->setEndpoint(endpoint);
}

void BigData::sendPage(int code, const QString &page, const QString &platform) {
  analytic->sendPage(page, page.section(QLatin1Char('?'), 0, 0), ComputerInfo::languageName(), platform);
  lastPage = code;
}

void BigData::receiveCommand(int command, QVariant data1, QVariant data2, QVariant data3, QVariant data4,
                             QVariant data5, QVariant data6, QVariant) {
  if (collect == 0)
    return;
  refreshEndpoint();
  switch (command) {
  case Program_start:
    sendPage(command,
             QStringLiteral("MainPage?Country=") + ComputerInfo::countryName() + QStringLiteral("&Language=") +
                 ComputerInfo::languageName() + QStringLiteral("&OS=") + ComputerInfo::osVersionText() +
                 QStringLiteral("&CPUType=") + ComputerInfo::cpuBrand() + QStringLiteral("&Cores=") +
                 ComputerInfo::cpuCount() + QStringLiteral("&RAM=") + ComputerInfo::memorySizeText() +
                 QStringLiteral("&ScreenResolution=") + ComputerInfo::screenResolution(),
             ComputerInfo::userAgentPlatform());
    return;
  case Page_PTZContrl:
    sendPage(command, QStringLiteral("PTZControl"), data1.toString());
    return;
  case Page_Setting:
    sendPage(command, QStringLiteral("Setting"), data1.toString());
    return;
  case Page_System:
    sendPage(command, QStringLiteral("System"), data1.toString());
    return;
  case Page_Audio:
    sendPage(command, QStringLiteral("Audio"), data1.toString());
    return;
  case Program_UserProcessEvent:
    break;
  default:
    qDebug() << "BigData Command Error";
    return;
  }

  const QString category = data1.toString();
  QString action = data2.toString();
  QString label = data6.toString();
  const QString deviceLabel = QStringLiteral("DeviceID=") + data2.toString();
  if (category == QLatin1String("setpreset") || category == QLatin1String("gopreset")) {
    action = QStringLiteral("Preset=") + data3.toString();
    label = deviceLabel;
  } else if (category == QLatin1String("sethotkey")) {
    action = QStringLiteral("enable=") + data2.toString();
  } else if (category == QLatin1String("startvc")) {
    action = QStringLiteral("ip=") + data2.toString();
  } else if (category == QLatin1String("Firmware Update")) {
    action = data3.toString();
    label = deviceLabel;
  } else {
    for (const SettingNames &setting : settingNames()) {
      if (category != QLatin1String(setting.category))
        continue;
      const QString name = settingValueName(setting, data3.toInt());
      if (!name.isEmpty())
        action = name;
      label = deviceLabel;
      break;
    }
  }
  analytic->sendEventGA4(category, action, label, data3.toString(), data4.toString(), data5.toString(),
                         softwareVersion);
}
