#include "UiCameraSelectDialog.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "IfPhone.h"
#include "PageSupport.h"
#include "PtzPad.h"

namespace {

using pagesupport::picture;
using pagesupport::pictureSheet;
using pagesupport::place;

const char *const kCameraButtonNames[3] = {"cameraOneButton", "cameraTwoButton", "cameraThreeButton"};

QString cameraSheet(int index, bool chosen) {
  const QString base = QStringLiteral("camera%1").arg(index + 1);
  return pictureSheet("QPushButton", QLatin1String(kCameraButtonNames[index]),
                      base + (chosen ? QStringLiteral("-dn.png") : QStringLiteral(".png")),
                      base + QStringLiteral("-dn.png"));
}

QString grayButtonSheet(const QString &name) {
  return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(%2);}"
                        "QPushButton#%1:pressed{border-image:url(%3);}")
      .arg(name, picture(QStringLiteral("buttonWidth212.png")),
           picture(QStringLiteral("buttonWidth212-dn.png")));
}

void setUpWindow(QDialog *dialog, const char *name, int width, int height) {
  dialog->setObjectName(QLatin1String(name));
  dialog->resize(width, height);
  dialog->setStyleSheet(QStringLiteral("QDialog#%1{background-color:rgb(255,255,255);}")
                            .arg(QLatin1String(name)));
  dialog->setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
  dialog->setWindowModality(Qt::WindowModal);
}

} // namespace

// ---- camera select -------------------------------------------------------

UiCameraSelectDialog::UiCameraSelectDialog(QWidget *parent) : QDialog(parent) {
  setUpWindow(this, "UiCameraSelectDialog", 495, 300);
  cameraSelectLabel = place<QLabel>(this, "cameraSelectLabel", 55, 30, 440, 51);
  cameraSelectLabel->setFont(QFont(QStringLiteral("Arial"), 9));
  auto *remote = place<QLabel>(this, "label", 55, 115, 245, 187);
  remote->setStyleSheet(pictureSheet("QLabel", QStringLiteral("label"), QStringLiteral("remoteControl.png")));
  for (int i = 0; i < 3; ++i) {
    cameraButtons[i] = place<QPushButton>(this, kCameraButtonNames[i], 88 + 63 * i, 199, 53, 37);
    cameraButtons[i]->setFlat(true);
    cameraButtons[i]->setStyleSheet(cameraSheet(i, false));
    cameraButtons[i]->installEventFilter(this);
  }
  auto *save = place<QPushButton>(this, "saveButton", 328, 217, 114, 35);
  auto *abort = place<QPushButton>(this, "abortButton", 328, 260, 114, 35);
  for (QPushButton *b : {save, abort})
    b->setFont(QFont(QStringLiteral("Arial"), 10));
  save->setText(tr("Save"));
  abort->setText(tr("Abort"));
  setWindowTitle(tr("Change Binding"));
  cameraSelectLabel->setText(tr("Camera is binding to camera 1 on remote control,\n"
                                "you can choose the camera button to change binding."));
  QMetaObject::connectSlotsByName(this);

  // Shared with the writes on the camera's worker.
  camera = devicework::sharedWithWork(new IfCamera(nullptr));
  phone = devicework::sharedWithWork(new IfPhone(nullptr, IfCamera::Master));
}

UiCameraSelectDialog::~UiCameraSelectDialog() = default;

void UiCameraSelectDialog::choose(int index) {
  selectedIndex = index;
  for (int i = 0; i < 3; ++i)
    cameraButtons[i]->setStyleSheet(cameraSheet(i, i == index));
}

void UiCameraSelectDialog::showBinding(int number) {
  bindingMessage = tr("Camera is binding to camera ") + QString::number(number) +
                   tr(" on remote control,\nyou can choose the camera button to change binding.");
  cameraSelectLabel->setText(bindingMessage);
}

void UiCameraSelectDialog::on_cameraOneButton_clicked() { choose(0); }
void UiCameraSelectDialog::on_cameraTwoButton_clicked() { choose(1); }
void UiCameraSelectDialog::on_cameraThreeButton_clicked() { choose(2); }

void UiCameraSelectDialog::on_abortButton_clicked() {
  selectedIndex = -1;
  reject();
}

void UiCameraSelectDialog::onSetCameraSelectID(int number) {
  cameraSelectID = number;
  choose(number == 3 ? 2 : number == 2 ? 1 : 0);
  showBinding(number);
}

void UiCameraSelectDialog::onSetCurrentDevice(QString device) { currentDevice = device; }

// The save's exchanges, on the camera's worker: the newer remote control's
// read, then the camera's binding and its speakerphone function's.
UiCameraSelectDialog::SaveOutcome UiCameraSelectDialog::saveOn(IfCamera &camera, IfPhone &phone,
                                                               const QString &device, int index) {
  int value = -1;
  const int read = camera.getNewRemoteControlId(&value);
  // These models take any binding; the older remote control of the others
  // drives only camera 1.
  const bool anyBinding = QStringList{"RH45", "RH45+", "KD42", "RH63"}.contains(device) ||
                          pagesupport::nameHasAny(device, {"KD41", "TL46", "TL47", "RH61 Pro", "KD61 Pro"});
  if (!anyBinding && (read != 0 || value == 0) && index != 0)
    return NeedsAttention;
  if (camera.setRemoteControlId(index) != 0)
    return NotSaved;
  if (pagesupport::nameHasAny(device, {"TL46", "KD61 Pro", "TL47"})) {
    phone.reOpenHid(1);
    if (phone.setRemoteControlId(index) != 0)
      return NotSaved;
  }
  return Saved;
}

// The dialog writes the current device; its result shows once the device
// has answered, unless another device has become current meanwhile.
void UiCameraSelectDialog::on_saveButton_clicked() {
  // Nothing chosen (a fresh dialog without a binding, or after Abort): no write.
  if (selectedIndex < 0)
    return;
  const QString uniqueId = ptzpad::currentUniqueId();
  const int index = selectedIndex;
  const auto show = [this, uniqueId, index, action = asked.ask(tr("Save"))](SaveOutcome outcome) {
    if (outcome == NotSaved)
      asked.fail(this, action);
    if (uniqueId != ptzpad::currentUniqueId())
      return;
    if (outcome == NeedsAttention)
      emit showAttentionDialog();
    if (outcome != Saved)
      return;
    emit setSelectedCameraID(index + 1);
    showBinding(index + 1);
  };
  const bool posted = devicework::run(
      uniqueId, this,
      [camera = camera, phone = phone, device = currentDevice, index](UVCZud *) {
        return saveOn(*camera, *phone, device, index);
      },
      show);
  if (!posted)
    show(NotSaved);
}

void UiCameraSelectDialog::onResetCameraSelectID() {
  choose(0);
  const QString uniqueId = ptzpad::currentUniqueId();
  const auto show = [this, uniqueId, action = asked.ask(tr("Reset"))](bool reset) {
    if (!reset)
      asked.fail(this, action);
    if (!reset || uniqueId != ptzpad::currentUniqueId())
      return;
    emit setSelectedCameraID(1);
    showBinding(1);
  };
  const bool posted = devicework::run(
      uniqueId, this,
      [camera = camera, phone = phone, device = currentDevice](UVCZud *) {
        saveOn(*camera, *phone, device, 0);
        bool reset = camera->setRemoteControlId(0) == 0;
        if (device == QLatin1String("TL46") || device == QLatin1String("TL46+")) {
          phone->reOpenHid(1);
          reset = phone->setRemoteControlId(0) == 0 && reset;
        }
        return reset;
      },
      show);
  if (!posted)
    show(false);
}

bool UiCameraSelectDialog::eventFilter(QObject *watched, QEvent *event) {
  pagesupport::followHoverCursor(event);
  return QDialog::eventFilter(watched, event);
}

// ---- attention -----------------------------------------------------------

UiAttentionDialog::UiAttentionDialog(QWidget *parent) : QDialog(parent) {
  setUpWindow(this, "UiAttentionDialog", 514, 341);
  auto *remote = place<QLabel>(this, "label", 69, 30, 71, 91);
  remote->setStyleSheet(pictureSheet("QLabel", QStringLiteral("label"), QStringLiteral("oldRemoteControl-dn.png")));
  auto *headline = place<QLabel>(this, "label_2", 154, 40, 350, 61);
  QFont bold(QStringLiteral("Arial"), 13);
  bold.setBold(true);
  headline->setFont(bold);
  headline->setText(tr("This remote control can't control\nthe camera not binding to 1."));
  resetButton = place<QPushButton>(this, "resetButton", 30, 192, 212, 35);
  cancelButton = place<QPushButton>(this, "cancelButton", 272, 192, 212, 35);
  for (QPushButton *b : {resetButton, cancelButton}) {
    b->setFlat(true);
    b->setFont(QFont(QStringLiteral("Arial"), 12));
    b->installEventFilter(this);
  }
  resetButton->setText(tr("Reset"));
  cancelButton->setText(tr("Cancel"));
  auto *youCan = place<QLabel>(this, "label_3", 30, 168, 211, 16);
  youCan->setFont(QFont(QStringLiteral("Arial"), 11));
  youCan->setText(tr("You can:"));
  resetPromptLabel = place<QLabel>(this, "resetPromptLabel", 35, 240, 221, 51);
  resetPromptLabel->setFont(QFont(QStringLiteral("Arial"), 10));
  resetPromptLabel->setTextFormat(Qt::RichText);
  resetPromptLabel->setText(tr("Reset this <b>RH61</b> binding to<br><b>camera 1</b>"));
  auto *newRemote = place<QLabel>(this, "label_4", 277, 235, 19, 76);
  newRemote->setStyleSheet(pictureSheet("QLabel", QStringLiteral("label_4"), QStringLiteral("newRemoteSelect.png")));
  auto *purchase = place<QLabel>(this, "label_5", 302, 240, 210, 61);
  purchase->setFont(QFont(QStringLiteral("Arial"), 10));
  purchase->setText(tr("I will purchase another remote\nfrom Vuri to control this\ncamera."));
  labels[0] = headline;
  labels[1] = youCan;
  labels[2] = purchase;
  labels[3] = resetPromptLabel;
  setWindowTitle(tr("Attention Needed"));
  onResetStyleSheet();
  QMetaObject::connectSlotsByName(this);
}

void UiAttentionDialog::on_resetButton_clicked() {
  emit resetCameraSelectID();
  reject();
}

void UiAttentionDialog::on_cancelButton_clicked() {
  reject();
  emit dialogClose();
}

// The translations of the two pieces carry each language's word order.
void UiAttentionDialog::onSetCurrentDevice(QString device) {
  if (QLocale().language() == QLocale::Japanese)
    resetPromptLabel->setText(tr("</b> binding to<br><b>camera 1</b>") + device.toHtmlEscaped() + tr("Reset this <b>"));
  else
    resetPromptLabel->setText(tr("Reset this <b>") + device.toHtmlEscaped() + tr("</b> binding to<br><b>camera 1</b>"));
}

void UiAttentionDialog::onResetStyleSheet() {
  for (QLabel *label : labels)
    label->setStyleSheet(QStringLiteral("QLabel#%1{color: rgb(0, 0, 0);}").arg(label->objectName()));
  resetButton->setStyleSheet(grayButtonSheet(resetButton->objectName()));
  cancelButton->setStyleSheet(grayButtonSheet(cancelButton->objectName()));
}

bool UiAttentionDialog::eventFilter(QObject *watched, QEvent *event) {
  pagesupport::followHoverCursor(event);
  return QDialog::eventFilter(watched, event);
}
