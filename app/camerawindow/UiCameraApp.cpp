// The application-wide command functions of the executor: numeric hot keys,
// the W32 information and the requests the main window carries out for the
// browser windows of the web UI.
#include <QDebug>

#include "IfCamera.h"
#include "UiCamera.h"

namespace {

const char kSettingFile[] = "voda_setting_info";
const char kSettingGroup[] = "SETTING";
const char kNumericKeyControl[] = "numericKeyControl";

} // namespace

void UiCamera::setHotkey(int on) {
  if (camera) {
    for (int i = 0; i < deviceList.size(); ++i)
      camera->setNumericKeyControl(on, i);
  }
  iniSettings.setValue(kSettingFile, kSettingGroup, kNumericKeyControl, QString::number(on));
}

int UiCamera::getHotkey() {
  // Numeric keys are on until the user switched them the first time.
  if (!iniSettings.exists(kSettingFile))
    return 1;
  return iniSettings.value(kSettingFile, kSettingGroup, kNumericKeyControl, 0).toInt();
}

// The W32 parts are not queried on this system: all three are empty.
QString UiCamera::getExtDeviceInfo() { return QStringLiteral("%1,%2,%3").arg(QString(), QString(), QString()); }

int UiCamera::isExtDevice() { return getExtDeviceInfo().section(QLatin1Char(','), 2).isEmpty() ? 0 : 1; }

void UiCamera::requestCloseChromiumBrowser() { emit closeChromiumBroswer(); }

void UiCamera::requestOpenWebInWebEngine(const QString &url) { emit openWebInWebEngine(url); }

bool UiCamera::getDeviceSettingOpen() { return queryQW38SettingOpen(); }
