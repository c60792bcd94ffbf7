#include "UiCamera.h"

#include <cstdio>

UiCamera::UiCamera(QWidget *parent, bool /*noWeb*/) : QWidget(parent) {}

void UiCamera::setRunChromium(bool run) { runChromiumFlag = run; }

void UiCamera::reportSettingsToBigData() {}

void UiCamera::hidePopups() {}

void UiCamera::exitFullScreen() {}

void UiCamera::stopMSQuic() {
  printf("stopMSQuic\n");
  fflush(stdout);
}

bool UiCamera::queryQW38SettingOpen() {
  emit getQW38SettingOpen();
  return qw38SettingOpen;
}

void UiCamera::onWindowClose() { cameraViewOn = false; }
void UiCamera::onResetStyleSheet(int) {}
void UiCamera::onSignalLanguage(int) {}
void UiCamera::onChangePosition(int, int) {}
void UiCamera::on_fullScreenButton_clicked() {}
void UiCamera::onRefreshRemoteControlBackground() {}

void UiCamera::SetQW38SettingOpen(bool open) {
  if (open != qw38SettingOpen) {
    printf("[chrome] SetQW38SettingOpen: %d\n", open ? 1 : 0);
    fflush(stdout);
  }
  qw38SettingOpen = open;
}
