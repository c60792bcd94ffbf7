// The settings page's remote requests: its HTML, one control, an imported
// list of controls and the factory default, each for one camera by serial.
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

void UiCamera::requestSettingHtml(const QString &serial, const QString &language,
                                  std::function<void(const QString &)> done) {
  if (!selectBySerial(serial)) {
    done(QString());
    return;
  }
  openSettingPanel();
  const LanguagePair pair = languageOf(language);
  emit changeLanguage(pair.language, pair.country);
  // The language change reaches the page through the event loop: the page
  // is made after it, in a queued call.
  QMetaObject::invokeMethod(
      this,
      [this, done = std::move(done)] {
        QString html;
        emit genSettings(&html);
        emit changeLanguage(-1, -1);
        done(html);
      },
      Qt::QueuedConnection);
}

void UiCamera::setSetting(const QString &serial, const QString &objectName, const QString &value,
                          std::function<void(bool)> done) {
  if (!selectBySerial(serial) || !settingForm) {
    done(false);
    return;
  }
  const bool applied = settingForm->applySetting(objectName, value) == 1;
  // The answer follows the writes the control's handler posted.
  settingForm->afterDeviceWork([applied, done = std::move(done)] { done(applied); });
}

void UiCamera::importCameraSettings(const QString &serial, const QString &settings, std::function<void()> done) {
  if (!selectBySerial(serial) || !settingForm) {
    done();
    return;
  }
  emit importSettings(settings);
  settingForm->afterDeviceWork(std::move(done));
}

void UiCamera::runFactoryDefault(const QString &serial, int keepAddress, int keepPassword,
                                 std::function<void(bool)> done) {
  const Named device = deviceNamed(serial);
  if (!device) {
    qDebug() << "factory default: no camera" << serial;
    done(true);
    return;
  }
  if (!settingForm) {
    done(true);
    return;
  }
  // The wide stream pauses while the camera resets.
  const bool wideRunning = secondStream && wideStream;
  if (wideRunning)
    wideStream->stop();
  emit factoryDefault(keepAddress, keepPassword, device.index);
  settingForm->runFactoryDefault(device.device.uniqueId, keepAddress, keepPassword, device.index,
                                 [this, wideRunning, done = std::move(done)](int result) {
                                   if (wideRunning)
                                     QTimer::singleShot(3000, this, &UiCamera::onStart2rdStreaming);
                                   done(result == 0);
                                 });
}
