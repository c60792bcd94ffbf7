// The PTZ panel: the camera's remote-control binding, the binding dialogs and
// the remote-control section.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiCameraSelectDialog.h"
#include "UiPtzForm.h"
#include "UiPtzFormUi.h"

namespace {

const QString kPtzStore = QStringLiteral("voda_ptz_info");
const QString kConfig = QStringLiteral("CONFIG");
const QString kRemoteRemind = QStringLiteral("remoteRemind");
const QString kOpen = QStringLiteral("Yes");
const QString kClosed = QStringLiteral("No");

const QStringList kSelectWords = {"RH45+", "RH45", "KD42", "RH63"};
const QStringList kAttentionWords = {"KD61 Pro", "KD61", "RH61 Pro", "RH61", "RH62", "RH45+", "RH45", "RH63"};
const QStringList kBindingButtonWords = {"KD61 Pro", "KD61", "RH61 Pro", "RH61", "RH62",
                                         "RH45+",    "RH45", "KD42",     "RH63"};

enum RemotePictures { OldInUse, NewInUse, Unanswered };

} // namespace

// ---- dialogs -------------------------------------------------------------------

void UiPtzForm::connectSelectDialog() {
  UiCameraSelectDialog *dialog = cameraSelectDialog;
  connect(this, &UiPtzForm::resetStyleSheet, dialog, &UiCameraSelectDialog::onResetStyleSheet);
  connect(this, &UiPtzForm::signalLanguage, dialog, &UiCameraSelectDialog::onSignalLanguage);
  connect(this, &UiPtzForm::setCameraSelectID, dialog, &UiCameraSelectDialog::onSetCameraSelectID);
  connect(this, &UiPtzForm::setCurrentDevice, dialog, &UiCameraSelectDialog::onSetCurrentDevice);
  connect(dialog, &UiCameraSelectDialog::setSelectedCameraID, this, &UiPtzForm::onSetSelectedCameraID);
  connect(dialog, &UiCameraSelectDialog::showAttentionDialog, this, &UiPtzForm::onShowAttentionDialog);
}

void UiPtzForm::createAttentionDialog(bool reportClose) {
  attentionDialog = new UiAttentionDialog(this);
  UiAttentionDialog *dialog = attentionDialog;
  connect(this, &UiPtzForm::resetStyleSheet, dialog, &UiAttentionDialog::onResetStyleSheet);
  connect(this, &UiPtzForm::signalLanguage, dialog, &UiAttentionDialog::onSignalLanguage);
  connect(this, &UiPtzForm::setCurrentDevice, dialog, &UiAttentionDialog::onSetCurrentDevice);
  connect(dialog, &UiAttentionDialog::resetCameraSelectID, cameraSelectDialog.data(),
          &UiCameraSelectDialog::onResetCameraSelectID);
  if (reportClose)
    connect(dialog, &UiAttentionDialog::dialogClose, this, &UiPtzForm::onAttentionDialogClose);
}

void UiPtzForm::recreateAttentionDialog(const QString &word, bool reportClose) {
  delete attentionDialog;
  createAttentionDialog(reportClose);
  if (styleApplied) {
    scaleAttentionDialogWidgets();
    emit resetStyleSheet();
    emit signalLanguage(language);
  }
  emit setCurrentDevice(word);
}

void UiPtzForm::scaleCameraSelectDialogWidgets() { pagesupport::scaleForLargeScreen(cameraSelectDialog, 0.9); }
void UiPtzForm::scaleAttentionDialogWidgets() { pagesupport::scaleForLargeScreen(attentionDialog, 0.8); }

// Beside the panel when it fits, else mirrored to the left or above.
void UiPtzForm::placeSelectDialog() {
  const int w = cameraSelectDialog->width();
  const int h = cameraSelectDialog->height();
  const QScreen *screen = QGuiApplication::primaryScreen();
  const QSize desk = screen ? screen->geometry().size() : QSize(w, h);
  const int px = panelPosition.x();
  const int py = panelPosition.y();
  const bool pastRight = px + 534 + w > desk.width();
  const bool pastBottom = py + 29 + h > desk.height();
  cameraSelectDialog->move(pastRight ? px - w - 20 : px + 534, pastBottom ? py - h - 8 : py + 29);
}

// ---- binding -------------------------------------------------------------------

// A failed read keeps the last binding read (camera 1 before any), so the
// panel never shows a number the camera did not give.
void UiPtzForm::takeBinding(bool read, int value) {
  if (read)
    remoteControlId = value + 1;
  else if (remoteControlId < 1)
    remoteControlId = 1;
  emit setCameraSelectID(remoteControlId);
  bindingText = tr("Camera binds to camera ") + QString::number(remoteControlId);
}

void UiPtzForm::reloadBinding(int parts) {
  bindingParts |= parts;
  const QString device = ptzpad::currentUniqueId();
  const bool binding = bindingParts & (BindingLabel | FixedBinding);
  const bool remote = bindingParts & RemoteButtons;
  const auto show = [this, device](const BindingRead &read) {
    const int shown = std::exchange(bindingParts, 0);
    // A read that missed the silent camera is read again when it answers.
    missedBindingParts = bindingRefresh.missed() ? shown : 0;
    if (device == ptzpad::currentUniqueId())
      showBinding(shown, read);
  };
  // Parts asked meanwhile are read with the next one.
  const bool asked = bindingRefresh.ask(
      device, this,
      [facade = cameraOwner, binding, remote](UVCZud *) {
        BindingRead read;
        if (binding)
          read.bindingRead = facade->getRemoteControlId(&read.binding) == 0;
        if (remote)
          read.remoteRead = facade->getNewRemoteControlId(&read.remote) == 0;
        return read;
      },
      show, [this] { reloadBinding(std::exchange(missedBindingParts, 0)); });
  if (!asked)
    show(BindingRead());
}

void UiPtzForm::showBinding(int parts, const BindingRead &read) {
  if (parts & BindingLabel) {
    takeBinding(read.bindingRead, read.binding);
    ui->cameraSelectLabel->setText(bindingText);
  }
  if (parts & FixedBinding) {
    newRemoteSelected = true;
    if (read.bindingRead)
      remoteControlId = read.binding + 1;
    else if (remoteControlId < 1)
      remoteControlId = 1;
    onSetSelectedCameraID(remoteControlId);
    emit setCameraSelectID(remoteControlId);
  }
  if (parts & RemoteButtons)
    showRemoteControl(read.remoteRead, read.remote);
}

void UiPtzForm::onSetSelectedCameraID(int number) {
  bindingText = tr("Camera binds to camera ") + QString::number(number);
  ui->cameraSelectLabel->setText(bindingText);
}

void UiPtzForm::on_bindingButton_clicked() {
  delete cameraSelectDialog;
  cameraSelectDialog = new UiCameraSelectDialog(this);
  connectSelectDialog();
  if (styleApplied) {
    scaleCameraSelectDialogWidgets();
    emit resetStyleSheet();
    emit signalLanguage(language);
  }
  emit setCurrentDevice(pagesupport::firstModelWord(deviceName, kSelectWords, deviceName));
  cameraSelectDialog->setFixedSize(cameraSelectDialog->width(), cameraSelectDialog->height());
  placeSelectDialog();

  // The dialog to open follows the binding, read first on the camera's
  // worker; a click meanwhile on another device's binding drops it.
  const QString device = ptzpad::currentUniqueId();
  const quint64 asked = ++bindingDialogAsked;
  const auto open = [this, asked, device](const BindingRead &read) {
    if (asked == bindingDialogAsked && device == ptzpad::currentUniqueId())
      openBindingDialog(read.bindingRead, read.binding);
  };
  const bool posted = devicework::run(
      device, this,
      [facade = cameraOwner](UVCZud *) {
        BindingRead read;
        read.bindingRead = facade->getRemoteControlId(&read.binding) == 0;
        return read;
      },
      open);
  if (!posted)
    open(BindingRead());
}

void UiPtzForm::openBindingDialog(bool read, int value) {
  if (!cameraSelectDialog)
    return;
  QDialog *toShow = cameraSelectDialog;
  const int bound = read ? value : remoteControlId >= 1 ? remoteControlId - 1 : 0;
  remoteControlId = bound + 1;
  if (newRemoteSelected || bound == 0) {
    emit setCameraSelectID(bound + 1);
  } else {
    // The older remote control cannot reach a camera bound to 2 or 3.
    recreateAttentionDialog(pagesupport::firstModelWord(deviceName, kBindingButtonWords, deviceName), false);
    toShow = attentionDialog;
  }
  toShow->show();
}

void UiPtzForm::onShowAttentionDialog() {
  recreateAttentionDialog(pagesupport::firstModelWord(deviceName, kAttentionWords, deviceName), true);
  cameraSelectDialog->hide();
  attentionDialog->show();
}

void UiPtzForm::onAttentionDialogClose() {
  if (cameraSelectDialog)
    cameraSelectDialog->show();
}

// ---- remote-control type ---------------------------------------------------------

void UiPtzForm::showRemotePictures(int state) {
  using pagesupport::pictureSheet;
  const QString oldName = QStringLiteral("oldRemoteControlButton");
  const QString newName = QStringLiteral("newRemoteControlButton");
  if (state == OldInUse)
    ui->oldRemoteControlButton->setStyleSheet(
        pictureSheet("QPushButton", oldName, "oldRemoteControl-dn.png", "oldRemoteControl-dn.png"));
  else
    ui->oldRemoteControlButton->setStyleSheet(
        pictureSheet("QPushButton", oldName, "oldRemoteControl.png", "oldRemoteControl-dn.png"));
  if (state == NewInUse)
    ui->newRemoteControlButton->setStyleSheet(
        pictureSheet("QPushButton", newName, "newRemoteControl-dn.png", "newRemoteControl-dn.png"));
  else if (state == OldInUse)
    ui->newRemoteControlButton->setStyleSheet(
        pictureSheet("QPushButton", newName, "newRemoteControl.png", "newRemoteControl-dn.png"));
  else
    ui->newRemoteControlButton->setStyleSheet(pictureSheet("QPushButton", newName, "newRemoteControl-un.png"));
}

void UiPtzForm::on_newRemoteControlButton_clicked() {
  const QString device = ptzpad::currentUniqueId();
  const pagesupport::AskedActions::Ticket ticket = asked.ask(tr("Remote control"));
  const auto show = [this, device, ticket](bool written) {
    if (!written)
      asked.fail(this, ticket);
    else if (device == ptzpad::currentUniqueId()) {
      newRemoteSelected = true;
      showRemotePictures(NewInUse);
    }
  };
  const bool posted = devicework::run(
      device, this, [facade = cameraOwner](UVCZud *) { return facade->setNewRemoteControlId(1) == 0; }, show);
  if (!posted)
    show(false);
}

// The older remote control drives only camera 1: a camera bound to another
// asks for attention first, and keeps the remote control it has.
void UiPtzForm::on_oldRemoteControlButton_clicked() {
  enum Outcome { Attention, Written, Refused };
  const QString device = ptzpad::currentUniqueId();
  const pagesupport::AskedActions::Ticket ticket = asked.ask(tr("Remote control"));
  const auto show = [this, device, ticket](Outcome outcome) {
    if (outcome == Refused)
      asked.fail(this, ticket);
    if (device != ptzpad::currentUniqueId())
      return;
    if (outcome == Attention) {
      recreateAttentionDialog(pagesupport::firstModelWord(deviceName, kAttentionWords, deviceName), false);
      attentionDialog->show();
    } else if (outcome == Written) {
      newRemoteSelected = false;
      showRemotePictures(OldInUse);
    }
  };
  const bool posted = devicework::run(
      device, this,
      [facade = cameraOwner](UVCZud *) {
        int value = -1;
        if (facade->getRemoteControlId(&value) == 0 && value != 0)
          return Attention;
        return facade->setNewRemoteControlId(0) == 0 ? Written : Refused;
      },
      show);
  if (!posted)
    show(Refused);
}

void UiPtzForm::updateRemoteControlButtons() { reloadBinding(RemoteButtons); }

void UiPtzForm::showRemoteControl(bool read, int value) {
  if (!read) {
    newRemoteSelected = false;
    showRemotePictures(Unanswered);
  } else if (value == 1) {
    newRemoteSelected = true;
    showRemotePictures(NewInUse);
  } else if (value == 0) {
    newRemoteSelected = false;
    showRemotePictures(OldInUse);
  }
}

// ---- the section ----------------------------------------------------------------

QString UiPtzForm::readRemoteRemind() {
  remoteRemind = iniSettings.value(kPtzStore, kConfig, kRemoteRemind, 0).toString();
  return remoteRemind;
}

void UiPtzForm::hideRemoteTypeWidgets() {
  ui->remoteControlLabel->hide();
  ui->newRemoteControlButton->hide();
  ui->oldRemoteControlButton->hide();
}

void UiPtzForm::hideBindingControls() {
  ui->cameraSelectLabel->hide();
  ui->bindingButton->hide();
}

void UiPtzForm::hideSectionIfClosed() {
  if (readRemoteRemind() == kClosed || !cameraSelectEnabled) {
    hideRemoteTypeWidgets();
    hideBindingControls();
  }
}

namespace {
QString toggleSheet(bool open) {
  return open ? pagesupport::pictureSheet("QPushButton", QStringLiteral("remoteRemindButton"), "rcOpen.png",
                                          "rcOpen-dn.png")
              : pagesupport::pictureSheet("QPushButton", QStringLiteral("remoteRemindButton"), "rcClose.png",
                                          "rcClose-dn.png");
}
} // namespace

void UiPtzForm::readRemoteRemindAtStart() {
  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));
  if (!iniSettings.exists(kPtzStore))
    iniSettings.setValue(kPtzStore, kConfig, kRemoteRemind, kOpen);
  if (readRemoteRemind() == kClosed) {
    hideRemoteTypeWidgets();
    hideBindingControls();
    ui->remoteRemindButton->setStyleSheet(toggleSheet(false));
    ui->remoteRemindButton->setGeometry(217, 304, 66, 34);
  }
}

void UiPtzForm::on_remoteRemindButton_pressed() { emit pressRemoteControl(remoteRemind); }

void UiPtzForm::on_remoteRemindButton_clicked() {
  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));
  if (!iniSettings.exists(kPtzStore)) {
    iniSettings.setValue(kPtzStore, kConfig, kRemoteRemind, kClosed);
    readRemoteRemind();
    arrange([this] {
      hideRemoteTypeWidgets();
      hideBindingControls();
    });
    ui->remoteRemindButton->setStyleSheet(toggleSheet(false));
    ui->remoteRemindButton->setGeometry(217, 304, 66, 34);
    emit closeRemotecontrol();
    return;
  }
  const QString stored = readRemoteRemind();
  if (stored == kOpen) {
    iniSettings.setValue(kPtzStore, kConfig, kRemoteRemind, kClosed);
    readRemoteRemind();
    arrange([this] {
      hideRemoteTypeWidgets();
      hideBindingControls();
    });
    ui->remoteRemindButton->setStyleSheet(toggleSheet(false));
    ui->remoteRemindButton->setGeometry(pagesupport::scaledRect(217, 304, 66, 34));
    emit closeRemotecontrol();
  } else if (stored == kClosed) {
    iniSettings.setValue(kPtzStore, kConfig, kRemoteRemind, kOpen);
    readRemoteRemind();
    onChangeDevice(deviceName, QString());
    ui->remoteRemindButton->setStyleSheet(toggleSheet(true));
    ui->remoteRemindButton->setGeometry(pagesupport::scaledRect(217, 176, 66, 66));
    emit openRemoteControl();
  }
}

void UiPtzForm::checkRemoteRemind() {
  arrange([this] {
    ui->cameraSelectLabel->show();
    ui->bindingButton->show();
    hideSectionIfClosed();
  });
}

void UiPtzForm::onEnableCameraSelect(bool enable) {
  // Asked at every change of the device list: the current device's version
  // and binding are read on its own worker, and the section keeps what it
  // shows until they come. An answer for a device that is no longer current
  // is dropped.
  cameraSelectOffered = enable;
  // The master stands for the current device.
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const QString uniqueId = master ? master->getDeviceInfo().uniqueId : QString();
  const bool asked = cameraSelectRefresh.ask(
      uniqueId, this,
      [enable, facade = cameraOwner](UVCZud *zud) {
        CameraSelectRead read;
        read.versionRead = !IfFirmwareDownloader::firmwareVersionOf(zud).isEmpty();
        if (enable && facade)
          read.bindingRead = facade->getRemoteControlId(&read.binding) == 0;
        return read;
      },
      [this, enable](const CameraSelectRead &read) { showCameraSelect(enable, read); },
      [this] { onEnableCameraSelect(cameraSelectOffered); });
  if (!asked)
    showCameraSelect(enable, CameraSelectRead());
}

void UiPtzForm::showCameraSelect(bool enable, const CameraSelectRead &read) {
  cameraSelectEnabled = read.versionRead;
  if (camera && enable)
    takeBinding(read.bindingRead, read.binding);
  arrange([this, enable] { showCameraSelectSection(enable); });
}

void UiPtzForm::showCameraSelectSection(bool enable) {
  if (!enable) {
    if (cameraSelectEnabled) {
      ui->cameraSelectLabel->setGeometry(pagesupport::scaledRect(143, 245, 211, 31));
      ui->bindingButton->setGeometry(pagesupport::scaledRect(143, 273, 212, 35));
      ui->cameraSelectLabel->show();
      ui->bindingButton->show();
    } else {
      hideBindingControls();
    }
    hideRemoteTypeWidgets();
  } else {
    ui->cameraSelectLabel->setText(bindingText);
    ui->cameraSelectLabel->show();
    ui->bindingButton->show();
    ui->remoteControlLabel->show();
    ui->newRemoteControlButton->show();
    ui->oldRemoteControlButton->show();
  }
  if (readRemoteRemind() == kClosed) {
    hideRemoteTypeWidgets();
    hideBindingControls();
  }
}
