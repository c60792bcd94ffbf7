#include "UiSettingFormUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "PageSupport.h"

namespace {

using pagesupport::place;

QFont arial(int points, bool bold = false) {
  QFont font(QStringLiteral("Arial"), points);
  font.setBold(bold);
  return font;
}

// A row of the page: fixed height 34, a raised panel until the page's
// styling removes the frame.
template <typename W> W *row(QWidget *, QVBoxLayout *layout, const char *name) {
  auto *widget = new W(layout->parentWidget());
  widget->setObjectName(QLatin1String(name));
  widget->setMinimumHeight(34);
  widget->setMaximumHeight(34);
  if (auto *frame = qobject_cast<QFrame *>(widget)) {
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
  }
  layout->addWidget(widget);
  return widget;
}

QLabel *newLabel(QWidget *, QWidget *parent, const char *name, int x, int y, int w, int h, int points,
              bool bold) {
  auto *l = place<QLabel>(parent, name, x, y, w, h);
  l->setFont(arial(points, bold));
  l->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33, 33, 33);}").arg(QLatin1String(name)));
  return l;
}

QComboBox *newCombo(QWidget *parent, const char *name) {
  auto *c = place<QComboBox>(parent, name, 242, 4, 212, 26);
  c->setFont(arial(10));
  return c;
}

QSlider *newSlider(QWidget *parent, const char *name, int x, int y, int w, int h, int min, int max) {
  auto *s = place<QSlider>(parent, name, x, y, w, h);
  s->setOrientation(Qt::Horizontal);
  s->setRange(min, max);
  return s;
}

QLineEdit *newEdit(QWidget *parent, const char *name, int x, int y, int w, int h, const char *text) {
  auto *e = place<QLineEdit>(parent, name, x, y, w, h);
  e->setFont(arial(10));
  e->setText(QLatin1String(text));
  return e;
}

QCheckBox *newCheck(QWidget *parent, const char *name) {
  auto *c = place<QCheckBox>(parent, name, 432, 3, 29, 29);
  c->setFont(arial(8));
  return c;
}

QPushButton *barButton(QWidget *parent, const char *name, int x, int y, int w, int h, const char *picture) {
  auto *b = place<QPushButton>(parent, name, x, y, w, h);
  b->setFlat(true);
  b->setFont(arial(11));
  b->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/%2);}")
                       .arg(QLatin1String(name), QLatin1String(picture)));
  return b;
}

} // namespace

void Ui_UiSettingForm::setupUi(QWidget *page) {
  if (page->objectName().isEmpty())
    page->setObjectName(QStringLiteral("UiSettingForm"));
  page->resize(500, 338);
  page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  page->setStyleSheet(QString());

  verticalLayout_2 = new QVBoxLayout(page);
  verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  verticalLayout_2->setSpacing(0);
  verticalLayout_2->setContentsMargins(0, 0, 0, 0);
  scrollArea = new QScrollArea(page);
  scrollArea->setObjectName(QStringLiteral("scrollArea"));
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setFrameShadow(QFrame::Sunken);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setWidgetResizable(true);
  scrollAreaWidgetContents = new QWidget();
  scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
  scrollAreaWidgetContents->setGeometry(0, 0, 483, 1785);
  scrollAreaWidgetContents->setStyleSheet(
      QStringLiteral("QWidget#scrollAreaWidgetContents{background-color:rgb(255,255,255);}"));
  verticalLayout = new QVBoxLayout(scrollAreaWidgetContents);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(0, 0, 0, 0);

  frame_12 = row<QFrame>(page, verticalLayout, "frame_12");
  frame_12->setMinimumHeight(17);
  frame_12->setMaximumHeight(17);
  label_27 = newLabel(page, frame_12, "label_27", 15, -4, 200, 26, 10, true);
  label_25 = newLabel(page, frame_12, "label_25", 430, -4, 41, 24, 9, false);
  vStreamFrame = row<QWidget>(page, verticalLayout, "vStreamFrame");
  label_50 = newLabel(page, vStreamFrame, "label_50", 15, 4, 200, 26, 10, false);
  vStreamCombo = newCombo(vStreamFrame, "vStreamCombo");
  frame = row<QFrame>(page, verticalLayout, "frame");
  label = newLabel(page, frame, "label", 15, 4, 200, 26, 10, false);
  whiteBalanceCombo = newCombo(frame, "whiteBalanceCombo");
  whiteBalanceHorizontalSlider = newSlider(frame, "whiteBalanceHorizontalSlider", 242, 7, 135, 20, 2800, 10000);
  whiteBalanceEdit = newEdit(frame, "whiteBalanceEdit", 380, 7, 50, 20, "10000");
  autoWhiteBalanceCheck = newCheck(frame, "autoWhiteBalanceCheck");
  fovFrame = row<QFrame>(page, verticalLayout, "fovFrame");
  label_45 = newLabel(page, fovFrame, "label_45", 15, 4, 200, 26, 10, false);
  fovCombo = newCombo(fovFrame, "fovCombo");
  focusFrame = row<QFrame>(page, verticalLayout, "focusFrame");
  focusLabel = newLabel(page, focusFrame, "focusLabel", 15, 4, 200, 26, 10, false);
  focusHorizontalSlider = newSlider(focusFrame, "focusHorizontalSlider", 242, 7, 135, 20, 0, 99);
  cameraFocusEdit = newEdit(focusFrame, "cameraFocusEdit", 378, 7, 50, 20, "99");
  autoFocusCheckBox = newCheck(focusFrame, "autoFocusCheckBox");
  frame_13 = row<QWidget>(page, verticalLayout, "frame_13");
  label_2 = newLabel(page, frame_13, "label_2", 15, 4, 200, 26, 10, false);
  noiseFilterCombo = newCombo(frame_13, "noiseFilterCombo");
  frame_2 = row<QFrame>(page, verticalLayout, "frame_2");
  label_3 = newLabel(page, frame_2, "label_3", 15, 4, 200, 26, 10, false);
  frequencyCombo = newCombo(frame_2, "frequencyCombo");
  frame_3 = row<QFrame>(page, verticalLayout, "frame_3");
  label_4 = newLabel(page, frame_3, "label_4", 15, 4, 200, 26, 10, false);
  brightnessCombo = newCombo(frame_3, "brightnessCombo");
  aspectRatioFrame = row<QFrame>(page, verticalLayout, "aspectRatioFrame");
  label_5 = newLabel(page, aspectRatioFrame, "label_5", 15, 4, 200, 26, 10, false);
  aspectRatioCombo = newCombo(aspectRatioFrame, "aspectRatioCombo");
  frame_5 = row<QFrame>(page, verticalLayout, "frame_5");
  label_6 = newLabel(page, frame_5, "label_6", 15, 4, 200, 26, 10, false);
  sharpnessCombo = newCombo(frame_5, "sharpnessCombo");
  saturationFrame = row<QFrame>(page, verticalLayout, "saturationFrame");
  label_48 = newLabel(page, saturationFrame, "label_48", 15, 4, 200, 26, 10, false);
  saturationCombo = newCombo(saturationFrame, "saturationCombo");
  lowLightCompensationFrame = row<QFrame>(page, verticalLayout, "lowLightCompensationFrame");
  label_51 = newLabel(page, lowLightCompensationFrame, "label_51", 15, 4, 200, 26, 10, false);
  lowLightCompensationCombo = newCombo(lowLightCompensationFrame, "lowLightCompensationCombo");
  tiltAngleCompensationFrame = row<QFrame>(page, verticalLayout, "tiltAngleCompensationFrame");
  label_53 = newLabel(page, tiltAngleCompensationFrame, "label_53", 15, 4, 200, 26, 10, false);
  tiltAngleCompensationCombo = newCombo(tiltAngleCompensationFrame, "tiltAngleCompensationCombo");
  wdrFrame = row<QFrame>(page, verticalLayout, "wdrFrame");
  label_44 = newLabel(page, wdrFrame, "label_44", 15, 4, 200, 26, 10, false);
  wdrCombo = newCombo(wdrFrame, "wdrCombo");
  flipFrame = row<QFrame>(page, verticalLayout, "flipFrame");
  label_7 = newLabel(page, flipFrame, "label_7", 15, 4, 200, 26, 10, false);
  flipCombo = newCombo(flipFrame, "flipCombo");
  mirrorFrame = row<QFrame>(page, verticalLayout, "mirrorFrame");
  label_8 = newLabel(page, mirrorFrame, "label_8", 15, 4, 200, 26, 10, false);
  mirrorCombo = newCombo(mirrorFrame, "mirrorCombo");
  addrFrame = row<QFrame>(page, verticalLayout, "addrFrame");
  label_9 = newLabel(page, addrFrame, "label_9", 15, 4, 200, 26, 10, false);
  addrCombo = newCombo(addrFrame, "addrCombo");
  miracastFrame = row<QFrame>(page, verticalLayout, "miracastFrame");
  label_14 = newLabel(page, miracastFrame, "label_14", 15, 4, 200, 26, 10, false);
  miracastCombo = newCombo(miracastFrame, "miracastCombo");
  rs485Frame = row<QFrame>(page, verticalLayout, "rs485Frame");
  label_10 = newLabel(page, rs485Frame, "label_10", 15, 4, 200, 26, 10, false);
  rs485Combo = newCombo(rs485Frame, "rs485Combo");
  protocolFrame = row<QFrame>(page, verticalLayout, "protocolFrame");
  label_11 = newLabel(page, protocolFrame, "label_11", 15, 4, 200, 26, 10, false);
  protocolCombo = newCombo(protocolFrame, "protocolCombo");
  viscaOverIpFrame = row<QFrame>(page, verticalLayout, "viscaOverIpFrame");
  label_46 = newLabel(page, viscaOverIpFrame, "label_46", 15, 4, 200, 26, 10, false);
  viscaOverIpCombo = newCombo(viscaOverIpFrame, "viscaOverIpCombo");
  baudRateFrame = row<QFrame>(page, verticalLayout, "baudRateFrame");
  label_12 = newLabel(page, baudRateFrame, "label_12", 15, 4, 200, 26, 10, false);
  baudRateCombo = newCombo(baudRateFrame, "baudRateCombo");
  H264frame = row<QFrame>(page, verticalLayout, "H264frame");
  label_13 = newLabel(page, H264frame, "label_13", 15, 4, 200, 26, 10, false);
  H264Combo = newCombo(H264frame, "H264Combo");
  autoFrameFrame = row<QFrame>(page, verticalLayout, "autoFrameFrame");
  label_39 = newLabel(page, autoFrameFrame, "label_39", 15, 4, 225, 26, 10, false);
  autoFrameCombo = newCombo(autoFrameFrame, "autoFrameCombo");
  infoButton = place<QPushButton>(autoFrameFrame, "infoButton", 462, 10, 13, 13);
  infoButton->setFlat(true);
  infoButton->setStyleSheet(QStringLiteral("QPushButton#infoButton{border-image:url(:/images/bin/images/qa.png);}\nQPushButton#infoButton:pressed{border-image:url(:/images/bin/images/qa-dn.png);}"));
  frameTrackingSpeedFrame = row<QFrame>(page, verticalLayout, "frameTrackingSpeedFrame");
  // The longest name of the page takes two lines.
  frameTrackingSpeedFrame->setFixedHeight(44);
  label_54 = newLabel(page, frameTrackingSpeedFrame, "label_54", 15, 2, 225, 40, 10, false);
  label_54->setWordWrap(true);
  frameTrackingSpeedCombo = newCombo(frameTrackingSpeedFrame, "frameTrackingSpeedCombo");
  frameTrackingSpeedCombo->move(242, 9);
  autoFramePosFrame = row<QFrame>(page, verticalLayout, "autoFramePosFrame");
  label_52 = newLabel(page, autoFramePosFrame, "label_52", 15, 4, 225, 26, 10, false);
  autoFramePosCombo = newCombo(autoFramePosFrame, "autoFramePosCombo");
  allowRemoteAccessFrame = row<QFrame>(page, verticalLayout, "allowRemoteAccessFrame");
  label_47 = newLabel(page, allowRemoteAccessFrame, "label_47", 15, 4, 225, 26, 10, false);
  allowRemoteAccessCombo = newCombo(allowRemoteAccessFrame, "allowRemoteAccessCombo");
  onScreenMenuFrame = row<QFrame>(page, verticalLayout, "onScreenMenuFrame");
  label_15 = newLabel(page, onScreenMenuFrame, "label_15", 15, 4, 200, 26, 10, false);
  onScreenMenuCombo = newCombo(onScreenMenuFrame, "onScreenMenuCombo");
  autoFocusFrame = row<QFrame>(page, verticalLayout, "autoFocusFrame");
  label_16 = newLabel(page, autoFocusFrame, "label_16", 15, 4, 225, 26, 10, false);
  autoFocusCombo = newCombo(autoFocusFrame, "autoFocusCombo");
  numericKeyFrame = row<QFrame>(page, verticalLayout, "numericKeyFrame");
  label_17 = newLabel(page, numericKeyFrame, "label_17", 15, 4, 225, 26, 10, false);
  numericKeyControlCombo = newCombo(numericKeyFrame, "numericKeyControlCombo");
  homeFrame = row<QFrame>(page, verticalLayout, "homeFrame");
  label_18 = newLabel(page, homeFrame, "label_18", 15, 4, 225, 26, 10, false);
  homePositionCombo = newCombo(homeFrame, "homePositionCombo");
  sleepFrame = row<QFrame>(page, verticalLayout, "sleepFrame");
  label_20 = newLabel(page, sleepFrame, "label_20", 15, 4, 225, 26, 10, false);
  sleepPositionCombo = newCombo(sleepFrame, "sleepPositionCombo");
  audioFrame = row<QFrame>(page, verticalLayout, "audioFrame");
  label_21 = newLabel(page, audioFrame, "label_21", 15, 4, 225, 26, 10, false);
  audioCombo = newCombo(audioFrame, "audioCombo");
  externalMicFrame = row<QFrame>(page, verticalLayout, "externalMicFrame");
  label_19 = newLabel(page, externalMicFrame, "label_19", 15, 4, 225, 26, 10, false);
  phoneInJackCombo = newCombo(externalMicFrame, "phoneInJackCombo");
  openGLFrame = row<QFrame>(page, verticalLayout, "openGLFrame");
  label_22 = newLabel(page, openGLFrame, "label_22", 15, 4, 225, 26, 10, false);
  openGLCombo = newCombo(openGLFrame, "openGLCombo");
  fastZoomTrackingFrame = row<QFrame>(page, verticalLayout, "fastZoomTrackingFrame");
  label_23 = newLabel(page, fastZoomTrackingFrame, "label_23", 15, 4, 225, 26, 10, false);
  fastZoomTrackingCombo = newCombo(fastZoomTrackingFrame, "fastZoomTrackingCombo");
  usbDataTransferModeFrame = row<QFrame>(page, verticalLayout, "usbDataTransferModeFrame");
  label_24 = newLabel(page, usbDataTransferModeFrame, "label_24", 15, 4, 225, 26, 10, false);
  usbDataTransferModeCombo = newCombo(usbDataTransferModeFrame, "usbDataTransferModeCombo");
  usbAudioFrame = row<QFrame>(page, verticalLayout, "usbAudioFrame");
  label_26 = newLabel(page, usbAudioFrame, "label_26", 15, 4, 225, 26, 10, false);
  usbAudioCombo = newCombo(usbAudioFrame, "usbAudioCombo");
  wallPowerSleepFrame = row<QFrame>(page, verticalLayout, "wallPowerSleepFrame");
  label_36 = newLabel(page, wallPowerSleepFrame, "label_36", 15, 4, 225, 26, 10, false);
  wallPowerSleepCombo = newCombo(wallPowerSleepFrame, "wallPowerSleepCombo");
  noiseReductionFrame = row<QFrame>(page, verticalLayout, "noiseReductionFrame");
  label_37 = newLabel(page, noiseReductionFrame, "label_37", 15, 4, 225, 26, 10, false);
  label_38 = newLabel(page, noiseReductionFrame, "label_38", 242, 4, 31, 26, 10, false);
  noiseReductionHorizontalSlider = newSlider(noiseReductionFrame, "noiseReductionHorizontalSlider", 273, 7, 151, 20, 0, 40);
  noiseReductionHorizontalSlider->setValue(30);
  noiseReductionEdit = newEdit(noiseReductionFrame, "noiseReductionEdit", 424, 4, 30, 26, "30");
  speakerphoneFrame = row<QFrame>(page, verticalLayout, "speakerphoneFrame");
  label_28 = newLabel(page, speakerphoneFrame, "label_28", 15, 4, 225, 26, 9, true);
  noiseFrame = row<QFrame>(page, verticalLayout, "noiseFrame");
  label_29 = newLabel(page, noiseFrame, "label_29", 15, 4, 225, 26, 10, false);
  label_30 = newLabel(page, noiseFrame, "label_30", 242, 4, 31, 26, 10, false);
  noiseHorizontalSlider = newSlider(noiseFrame, "noiseHorizontalSlider", 273, 7, 151, 20, 0, 40);
  noiseHorizontalSlider->setValue(30);
  noiseSuppressionEdit = newEdit(noiseFrame, "noiseSuppressionEdit", 424, 4, 30, 26, "30");
  beamFormingFrame = row<QFrame>(page, verticalLayout, "beamFormingFrame");
  label_49 = newLabel(page, beamFormingFrame, "label_49", 15, 4, 225, 26, 10, false);
  beamformingCombo = newCombo(beamFormingFrame, "beamformingCombo");
  audioFenceFrame = row<QFrame>(page, verticalLayout, "audioFenceFrame");
  label_501 = newLabel(page, audioFenceFrame, "label_501", 15, 4, 225, 26, 10, false);
  audioFenceCombo = newCombo(audioFenceFrame, "audioFenceCombo");
  gainFrame = row<QFrame>(page, verticalLayout, "gainFrame");
  label_31 = newLabel(page, gainFrame, "label_31", 15, 4, 225, 26, 10, false);
  gainCombo = newCombo(gainFrame, "gainCombo");
  aecFrame = row<QFrame>(page, verticalLayout, "aecFrame");
  label_32 = newLabel(page, aecFrame, "label_32", 15, 4, 225, 26, 10, false);
  aecCombo = newCombo(aecFrame, "aecCombo");
  kbPaperFrame = row<QFrame>(page, verticalLayout, "kbPaperFrame");
  label_33 = newLabel(page, kbPaperFrame, "label_33", 15, 4, 225, 26, 10, false);
  kbPaperCombo = newCombo(kbPaperFrame, "kbPaperCombo");
  externalMicSpeakerphoneFrame = row<QFrame>(page, verticalLayout, "externalMicSpeakerphoneFrame");
  label_34 = newLabel(page, externalMicSpeakerphoneFrame, "label_34", 15, 4, 225, 26, 10, false);
  phoneInJackSpeakerphoneCombo = newCombo(externalMicSpeakerphoneFrame, "phoneInJackSpeakerphoneCombo");
  expansionMicMuteFrame = row<QFrame>(page, verticalLayout, "expansionMicMuteFrame");
  label_35 = newLabel(page, expansionMicMuteFrame, "label_35", 15, 4, 225, 26, 10, false);
  expansionMicMuteCombo = newCombo(expansionMicMuteFrame, "expansionMicMuteCombo");
  systemFrame = row<QFrame>(page, verticalLayout, "systemFrame");
  label_43 = newLabel(page, systemFrame, "label_43", 15, 4, 225, 26, 10, true);
  autoPowerOnFrame = row<QFrame>(page, verticalLayout, "autoPowerOnFrame");
  label_40 = newLabel(page, autoPowerOnFrame, "label_40", 15, 4, 225, 26, 10, false);
  autoPowerOnCombo = newCombo(autoPowerOnFrame, "autoPowerOnCombo");
  disableDeviceButtonsFrame = row<QFrame>(page, verticalLayout, "disableDeviceButtonsFrame");
  label_41 = newLabel(page, disableDeviceButtonsFrame, "label_41", 15, 4, 225, 26, 10, false);
  disableDeviceButtonsCombo = newCombo(disableDeviceButtonsFrame, "disableDeviceButtonsCombo");
  displayLinkFrame = row<QFrame>(page, verticalLayout, "displayLinkFrame");
  label_42 = newLabel(page, displayLinkFrame, "label_42", 15, 4, 225, 26, 10, false);
  displaylinkCombo = newCombo(displayLinkFrame, "displaylinkCombo");
  scrollArea->setWidget(scrollAreaWidgetContents);
  verticalLayout_2->addWidget(scrollArea);

  frame_4 = new QFrame(page);
  frame_4->setObjectName(QStringLiteral("frame_4"));
  frame_4->setMinimumHeight(64);
  frame_4->setMaximumHeight(64);
  frame_4->setStyleSheet(QStringLiteral("QFrame#frame_4{border-image:url(:/images/bin/images/backgroundWhite.png);}"));
  defaultButton = barButton(frame_4, "defaultButton", 15, 21, 212, 35, "buttonWidth134.png");
  saveButton = barButton(frame_4, "saveButton", 243, 21, 101, 33, "buttonWidth101.png");
  cancelButton = barButton(frame_4, "cancelButton", 352, 21, 101, 33, "buttonWidth101.png");
  verticalLayout_2->addWidget(frame_4);

  retranslateUi(page);
  QMetaObject::connectSlotsByName(page);
}

void Ui_UiSettingForm::retranslateUi(QWidget *page) {
  page->setWindowTitle(QCoreApplication::translate("UiSettingForm", "Form"));
  label_27->setText(QCoreApplication::translate("UiSettingForm", "<u>Camera</u>"));
  label_25->setText(QCoreApplication::translate("UiSettingForm", "Auto"));
  label_50->setText(QCoreApplication::translate("UiSettingForm", "VirtualStream"));
  label->setText(QCoreApplication::translate("UiSettingForm", "White Balance"));
  label_45->setText(QCoreApplication::translate("UiSettingForm", "FOV"));
  focusLabel->setText(QCoreApplication::translate("UiSettingForm", "Camera Focus"));
  label_2->setText(QCoreApplication::translate("UiSettingForm", "Noise Reduction"));
  label_3->setText(QCoreApplication::translate("UiSettingForm", "Frequency"));
  label_4->setText(QCoreApplication::translate("UiSettingForm", "Brightness"));
  label_5->setText(QCoreApplication::translate("UiSettingForm", "Aspect Ratio"));
  label_6->setText(QCoreApplication::translate("UiSettingForm", "Sharpness"));
  label_48->setText(QCoreApplication::translate("UiSettingForm", "Saturation"));
  label_51->setText(QCoreApplication::translate("UiSettingForm", "Low Light Compensation"));
  label_53->setText(QCoreApplication::translate("UiSettingForm", "Tilt Angle Compensation"));
  label_44->setText(QCoreApplication::translate("UiSettingForm", "WDR"));
  label_7->setText(QCoreApplication::translate("UiSettingForm", "Flip"));
  label_8->setText(QCoreApplication::translate("UiSettingForm", "Mirror"));
  label_9->setText(QCoreApplication::translate("UiSettingForm", "ADDR"));
  label_14->setText(QCoreApplication::translate("UiSettingForm", "Miracast"));
  label_10->setText(QCoreApplication::translate("UiSettingForm", "RS485"));
  label_11->setText(QCoreApplication::translate("UiSettingForm", "Protocol"));
  label_46->setText(QCoreApplication::translate("UiSettingForm", "VISCA over IP"));
  label_12->setText(QCoreApplication::translate("UiSettingForm", "Baud Rate"));
  label_13->setText(QCoreApplication::translate("UiSettingForm", "H.264 stream"));
  label_39->setText(QCoreApplication::translate("UiSettingForm", "Tracking mode"));
  label_54->setText(QCoreApplication::translate("UiSettingForm", "Manual / Auto Frame Tracking Speed"));
  label_52->setText(QCoreApplication::translate("UiSettingForm", "SmartFrame preset point"));
  label_47->setText(QCoreApplication::translate("UiSettingForm", "Allow Remote Access"));
  label_15->setText(QCoreApplication::translate("UiSettingForm", "On Screen Menu"));
  label_16->setText(QCoreApplication::translate("UiSettingForm", "Auto Focus"));
  label_17->setText(QCoreApplication::translate("UiSettingForm", "Hotkey Control"));
  label_18->setText(QCoreApplication::translate("UiSettingForm", "Home Position"));
  label_20->setText(QCoreApplication::translate("UiSettingForm", "Sleep Position"));
  label_21->setText(QCoreApplication::translate("UiSettingForm", "Audio Processing"));
  label_19->setText(QCoreApplication::translate("UiSettingForm", "Phone-in jack"));
  label_22->setText(QCoreApplication::translate("UiSettingForm", "OpenGL"));
  label_23->setText(QCoreApplication::translate("UiSettingForm", "Zoom Tracking"));
  label_24->setText(QCoreApplication::translate("UiSettingForm", "USB Data Transfer Mode"));
  label_26->setText(QCoreApplication::translate("UiSettingForm", "USB Audio"));
  label_36->setText(QCoreApplication::translate("UiSettingForm", "Sleep timer"));
  label_37->setText(QCoreApplication::translate("UiSettingForm", "Noise suppression"));
  label_38->setText(QCoreApplication::translate("UiSettingForm", "Off"));
  label_28->setText(QCoreApplication::translate("UiSettingForm", "<u>Speakerphone</u>"));
  label_29->setText(QCoreApplication::translate("UiSettingForm", "Noise suppression"));
  label_30->setText(QCoreApplication::translate("UiSettingForm", "Off"));
  label_49->setText(QCoreApplication::translate("UiSettingForm", "Beamforming microphone"));
  label_501->setText(QCoreApplication::translate("UiSettingForm", "Audio Fence"));
  label_31->setText(QCoreApplication::translate("UiSettingForm", "Automatically gain control"));
  label_32->setText(QCoreApplication::translate("UiSettingForm", "Echo cancellation"));
  label_33->setText(QCoreApplication::translate("UiSettingForm", "Keyboard noise suppression"));
  label_34->setText(QCoreApplication::translate("UiSettingForm", "Phone in jack"));
  label_35->setText(QCoreApplication::translate("UiSettingForm", "Expansion mic mute"));
  label_43->setText(QCoreApplication::translate("UiSettingForm", "<u>System</u>"));
  label_40->setText(QCoreApplication::translate("UiSettingForm", "Auto power on"));
  label_41->setText(QCoreApplication::translate("UiSettingForm", "Enable device buttons"));
  label_42->setText(QCoreApplication::translate("UiSettingForm", "Displaylink"));
  for (QCheckBox *box : {autoWhiteBalanceCheck, autoFocusCheckBox})
    box->setText(QString());
  infoButton->setText(QString());
  defaultButton->setText(QCoreApplication::translate("UiSettingForm", "Factory Default"));
  saveButton->setText(QCoreApplication::translate("UiSettingForm", "Save"));
  cancelButton->setText(QCoreApplication::translate("UiSettingForm", "Cancel"));
}
