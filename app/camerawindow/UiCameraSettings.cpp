// The settings page's remote requests: its HTML, one control, an imported
// list of controls and the factory default, each for one camera by serial.
#include <QCoreApplication>
#include <QDebug>

#include <QTimer>

#include "IfStream.h"
#include "UiCamera.h"
#include "UiSettingForm.h"

namespace {

struct LanguagePair {
  int language;
  int country;
};

// Qt locale numbers of the page languages; other codes leave the language.
LanguagePair languageOf(const QString &code) {
  const QString upper = code.toUpper();
  if (upper == QLatin1String("EN"))
    return {31, -1};
  if (upper == QLatin1String("TC"))
    return {25, 208};
  if (upper == QLatin1String("SC"))
    return {25, 44};
  if (upper == QLatin1String("JP"))
    return {59, -1};
  return {-1, -1};
}

} // namespace

QString UiCamera::requestSettingHtml(const QString &serial, const QString &language) {
  if (!selectBySerial(serial))
    return QString();
  openSettingPanel();
  const LanguagePair pair = languageOf(language);
  emit changeLanguage(pair.language, pair.country);
  QCoreApplication::processEvents();
  QString html;
  emit genSettings(&html);
  emit changeLanguage(-1, -1);
  return html;
}

bool UiCamera::setSetting(const QString &serial, const QString &objectName, const QString &value) {
  if (!selectBySerial(serial) || !settingForm)
    return false;
  return settingForm->applySetting(objectName, value) == 1;
}

void UiCamera::importCameraSettings(const QString &serial, const QString &settings) {
  if (selectBySerial(serial))
    emit importSettings(settings);
}

bool UiCamera::runFactoryDefault(const QString &serial, int keepAddress, int keepPassword) {
  const int index = findCameraBySerial(serial);
  if (index < 0) {
    qDebug() << "factory default: no camera" << serial;
    return true;
  }
  // The wide stream pauses while the camera resets.
  const bool wideRunning = secondStream && wideStream;
  if (wideRunning)
    wideStream->stop();
  emit factoryDefault(keepAddress, keepPassword, index);
  if (wideRunning)
    QTimer::singleShot(3000, this, &UiCamera::onStart2rdStreaming);
  // The page runs the reset while the signal is delivered (same thread).
  return !settingForm || settingForm->lastFactoryDefaultResult() == 0;
}
