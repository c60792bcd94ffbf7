// The settings page's microphone mute of the master device, which the
// executor's microphone commands reach through the camera window.
#include "UiSettingForm.h"

#include "IfPhone.h"
#include "UVCZudManager.h"

void UiSettingForm::onSetMicMute(int mute) {
  IfPhone phone(nullptr, UVCZudManager::MasterIndex);
  phone.setMicMute(mute != 0 ? 1 : 0);
}

void UiSettingForm::onGetMicMute(QString *mute) {
  IfPhone phone(nullptr, UVCZudManager::MasterIndex);
  *mute = QString::number(phone.getMicMute());
}
