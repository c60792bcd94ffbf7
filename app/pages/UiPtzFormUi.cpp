#include "UiPtzFormUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "PageSupport.h"

namespace {

using pagesupport::picture;
using pagesupport::pictureSheet;
using pagesupport::place;

QFont arial(int points) { return QFont(QStringLiteral("Arial"), points); }

QPushButton *pictureButton(QWidget *parent, const char *name, int x, int y, int w, int h,
                           const char *normal, const char *pressed) {
  auto *button = place<QPushButton>(parent, name, x, y, w, h);
  button->setFlat(true);
  button->setStyleSheet(pictureSheet("QPushButton", QLatin1String(name), QLatin1String(normal),
                                     pressed ? QLatin1String(pressed) : QString()));
  return button;
}

// A wide text button on the 212-pixel picture, dark grey text.
QPushButton *textButton(QWidget *parent, const char *name, int y, const char *pressed) {
  auto *button = place<QPushButton>(parent, name, 273, y, 212, 35);
  button->setFlat(true);
  button->setFont(arial(11));
  QString sheet = QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(%2);}")
                      .arg(QLatin1String(name), picture(QStringLiteral("buttonWidth212.png")));
  if (pressed)
    sheet += QStringLiteral("QPushButton#%1:pressed{border-image:url(%2);}")
                 .arg(QLatin1String(name), picture(QLatin1String(pressed)));
  button->setStyleSheet(sheet);
  return button;
}

QLabel *textLabel(QWidget *parent, const char *name, int x, int y, int w, int h) {
  auto *label = place<QLabel>(parent, name, x, y, w, h);
  label->setFont(arial(10));
  label->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33,33,33);}").arg(QLatin1String(name)));
  return label;
}

} // namespace

void Ui_UiPtzForm::setupUi(QWidget *page) {
  page->setObjectName(QStringLiteral("UiPtzForm"));
  page->resize(500, 338);
  page->setStyleSheet(QStringLiteral("QWidget#UiPtzForm{background-color:rgb(255, 255, 255);}"));

  controlLabel = place<QLabel>(page, "controlLabel", 47, 16, 175, 173);
  controlLabel->setStyleSheet(pictureSheet("QLabel", QStringLiteral("controlLabel"),
                                           QStringLiteral("controlPanel.png")));
  controlUpButton = pictureButton(page, "controlUpButton", 111, 16, 50, 50, "controlTop.png",
                                  "controlTop-dn.png");
  controlLeftButton = pictureButton(page, "controlLeftButton", 48, 78, 50, 50, "controlLeft.png",
                                    "controlLeft-dn.png");
  controlRightButton = pictureButton(page, "controlRightButton", 173, 78, 50, 50,
                                     "controlRight.png", "controlRight-dn.png");
  controlDownButton = pictureButton(page, "controlDownButton", 111, 140, 50, 50,
                                    "controlBottom.png", "controlBottom-dn.png");
  zoomInButton = textButton(page, "zoomInButton", 32, nullptr);
  zoomOutButton = textButton(page, "zoomOutButton", 75, nullptr);
  for (QPushButton *b : {controlUpButton, controlLeftButton, controlRightButton, controlDownButton,
                         zoomInButton, zoomOutButton})
    b->setToolTipDuration(3000);

  backLightCheck = place<QCheckBox>(page, "backLightCheck", 273, 126, 200, 21);
  backLightCheck->setFont(arial(11));
  backLightCheck->setStyleSheet(QStringLiteral("QCheckBox#backLightCheck{color:rgb(33,33,33); }"));
  diagnosticButton = textButton(page, "diagnosticButton", 156, nullptr);
  cameraSelectLabel = textLabel(page, "cameraSelectLabel", 273, 255, 211, 20);
  bindingButton = place<QPushButton>(page, "bindingButton", 273, 273, 212, 35);
  bindingButton->setFont(arial(11));
  bindingButton->setStyleSheet(QStringLiteral("QPushButton#bindingButton{border-image:url(%1); }")
                                   .arg(picture(QStringLiteral("buttonWidth212.png"))));
  backLightControlLabel = textLabel(page, "backLightControlLabel", 273, 120, 211, 26);
  backLightControlCombo = place<QComboBox>(page, "backLightControlCombo", 273, 147, 212, 26);
  backLightControlCombo->setFont(arial(10));
  backLightControlCombo->setToolTipDuration(3000);
  remoteControlLabel = textLabel(page, "remoteControlLabel", 35, 234, 200, 20);
  newRemoteControlButton = pictureButton(page, "newRemoteControlButton", 35, 255, 71, 76,
                                         "newRemoteControl.png", "newRemoteControl-dn.png");
  oldRemoteControlButton = pictureButton(page, "oldRemoteControlButton", 111, 255, 71, 76,
                                         "oldRemoteControl.png", "oldRemoteControl-dn.png");
  remoteRemindButton = pictureButton(page, "remoteRemindButton", 217, 176, 66, 66, "rcOpen.png",
                                     "rcOpen-dn.png");
  smartFrameButton = textButton(page, "smartFrameButton", 75, "buttonWidth212-dn.png");
  smartFrameButton->setToolTipDuration(3000);
  bluetoothButton = textButton(page, "bluetoothButton", 132, "buttonWidth212-dn.png");

  retranslateUi(page);
  QMetaObject::connectSlotsByName(page);
}

void Ui_UiPtzForm::retranslateUi(QWidget *page) {
  auto tr = [](const char *text) { return QCoreApplication::translate("UiPtzForm", text); };
  page->setWindowTitle(tr("Form"));
  zoomInButton->setText(tr("Zoom In"));
  zoomOutButton->setText(tr("Zoom Out"));
  backLightCheck->setText(tr("Back Light Control"));
  diagnosticButton->setText(tr("Abort Diagnostic"));
  cameraSelectLabel->setText(tr("Camera binds to camera 1"));
  bindingButton->setText(tr("Change Binding"));
  backLightControlLabel->setText(tr("Back Light Control"));
  remoteControlLabel->setText(tr("Pick your remote control"));
  smartFrameButton->setText(tr("Smart Framing"));
  bluetoothButton->setText(tr("Bluetooth Pairing"));
}
