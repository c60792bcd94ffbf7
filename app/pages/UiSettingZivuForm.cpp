#include "UiSettingZivuForm.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "DeviceWork.h"
#include "IfPhone.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {
enum Setting { Gain, Echo, Noise, Keyboard, PhoneInJack, ExpansionMute, SleepTimer, CeilingMount };
constexpr int kReloadMs = 2000;
constexpr int kNoiseDefault = 30;

bool legacyPagesOff() { return UVCZudManager::getInstance()->legacyPagesDisabled; }
} // namespace

UiSettingZivuForm::UiSettingZivuForm(QWidget *parent) : QWidget(parent) {
  buildWidgets();
  for (QComboBox *box : {gainCombo, aecCombo, kbPaperCombo, phoneInJackCombo, expansionMicMuteCombo,
                         wallPowerSleepCombo, ceilingMountCombo})
    box->setStyleSheet(QString());
  noiseHorizontalSlider->setStyleSheet(
      "QSlider::groove:horizontal{height:4px;border:none;}"
      "QSlider::handle:horizontal{background:#FFFFFF;width:14px;border:1px solid #EBEBEB;margin:-6px 0;"
      "border-radius:8px;}"
      "QSlider::add-page:horizontal{background:#C7C7C7;border-radius:2px;}"
      "QSlider::sub-page:horizontal{background:#206DE3;border-radius:2px;}"
      "QSlider::handle:horizontal:disabled{background:#FBFBFB;}"
      "QSlider::add-page:horizontal:disabled{background:#E3E3E3;}"
      "QSlider::sub-page:horizontal:disabled{background:#8FB6F1;}");
  for (QPushButton *button : {defaultButton, saveButton, cancelButton})
    button->installEventFilter(this);

  itemLists[0] = QStringList{tr("Off"), tr("On")};
  itemLists[1] = QStringList{tr("Off"), tr("On")};
  itemLists[2] = QStringList{tr("Off"), tr("On")};
  itemLists[3] = QStringList{tr("Phone in"), tr("External microphone only"), tr("External microphone mix in")};
  itemLists[4] = QStringList{tr("Individual"), tr("All")};
  itemLists[5] = QStringList{tr("Off"), tr("5 minutes"), tr("10 minutes"), tr("20 minutes"), tr("10 sec")};
  itemLists[6] = QStringList{tr("No"), tr("Yes"), tr("Yes-ceiling mic & adapter")};
  QComboBox *boxes[7] = {gainCombo, aecCombo, kbPaperCombo, phoneInJackCombo, expansionMicMuteCombo,
                         wallPowerSleepCombo, ceilingMountCombo};
  // Filling the rows is the page's own doing: it writes nothing.
  for (int i = 0; i < 7; ++i) {
    const QSignalBlocker block(boxes[i]);
    boxes[i]->clear();
    for (int v = 0; v < itemLists[i].size(); ++v)
      boxes[i]->insertItem(v, itemLists[i][v], v);
    boxes[i]->setCurrentIndex(0);
  }
  noiseHorizontalSlider->setValue(kNoiseDefault);
  noiseSuppressionEdit->setText(QString::number(kNoiseDefault));
  ceilingMountFrame->hide();

  phone = devicework::sharedWithWork(new IfPhone(nullptr, UVCZudManager::MasterIndex));
  connect(noiseHorizontalSlider, &QSlider::valueChanged, this, &UiSettingZivuForm::onNoiseHorizontalSliderValueChange);
  connect(noiseSuppressionEdit, &QLineEdit::textChanged, this, &UiSettingZivuForm::onNoiseSuppressionEditTextChange);
  loadSettings();
}

UiSettingZivuForm::~UiSettingZivuForm() {
  // Unsaved changes do not outlive the page.
  on_cancelButton_clicked();
  phone.reset();
}

void UiSettingZivuForm::buildWidgets() {
  setObjectName("UiSettingZivuForm");
  resize(500, 315);
  setWindowTitle("Form");
  auto *outer = new QVBoxLayout(this);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName("scrollArea");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto *content = new QWidget;
  content->setObjectName("scrollAreaWidgetContents");
  content->setStyleSheet("QWidget#scrollAreaWidgetContents{background-color:rgb(255,255,255);}");
  auto *rows = new QVBoxLayout(content);
  rows->setSpacing(0);
  rows->setContentsMargins(0, 0, 0, 0);
  const QFont font("Arial", 10);

  auto row = [&](const char *frameName, const QString &text) {
    auto *frame = new QFrame(content);
    frame->setObjectName(frameName);
    frame->setFixedHeight(34);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(20, 0, 20, 0);
    auto *label = new QLabel(text, frame);
    label->setFont(font);
    label->setStyleSheet("color:rgb(33, 33, 33);");
    layout->addWidget(label, 1);
    rows->addWidget(frame);
    return std::make_pair(frame, layout);
  };
  auto comboRow = [&](const char *frameName, const char *comboName, const QString &text, QFrame **frameOut) {
    auto [frame, layout] = row(frameName, text);
    auto *box = new QComboBox(frame);
    box->setObjectName(comboName);
    box->setFont(font);
    box->setFixedWidth(200);
    box->setStyleSheet("QComboBox{border:1px solid #C7C7C7;}");
    layout->addWidget(box);
    if (frameOut)
      *frameOut = frame;
    return box;
  };

  {
    auto [frame, layout] = row("noiseFrame", tr("Noise suppression"));
    auto *off = new QLabel(tr("Off"), frame);
    off->setFont(font);
    layout->addWidget(off);
    noiseHorizontalSlider = new QSlider(Qt::Horizontal, frame);
    noiseHorizontalSlider->setObjectName("noiseHorizontalSlider");
    noiseHorizontalSlider->setRange(0, 40);
    noiseHorizontalSlider->setValue(kNoiseDefault);
    noiseHorizontalSlider->setFixedWidth(130);
    layout->addWidget(noiseHorizontalSlider);
    noiseSuppressionEdit = new QLineEdit(QString::number(kNoiseDefault), frame);
    noiseSuppressionEdit->setObjectName("noiseSuppressionEdit");
    noiseSuppressionEdit->setFixedWidth(36);
    layout->addWidget(noiseSuppressionEdit);
  }
  gainCombo = comboRow("gainFrame", "gainCombo", tr("Automatically gain control"), nullptr);
  aecCombo = comboRow("aecFrame", "aecCombo", tr("Echo cancellation"), nullptr);
  kbPaperCombo = comboRow("kbPaperFrame", "kbPaperCombo", tr("Keyboard noise suppression"), nullptr);
  phoneInJackCombo = comboRow("externalMicFrame", "phoneInJackCombo", tr("Phone in jack"), nullptr);
  expansionMicMuteCombo =
      comboRow("expansionMicMuteFrame", "expansionMicMuteCombo", tr("Expansion mic mute"), &expansionMicMuteFrame);
  wallPowerSleepCombo = comboRow("wallPowerSleepFrame", "wallPowerSleepCombo", tr("Sleep timer"), &wallPowerSleepFrame);
  ceilingMountCombo = comboRow("ceilingMountFrame", "ceilingMountCombo", tr("Ceiling mount"), &ceilingMountFrame);

  auto *buttons = new QFrame(content);
  buttons->setObjectName("frame_6");
  buttons->setFixedHeight(43);
  auto *buttonLayout = new QHBoxLayout(buttons);
  auto button = [&](const char *name, const QString &text, const char *image) {
    auto *b = new QPushButton(text, buttons);
    b->setObjectName(name);
    b->setFlat(true);
    b->setFont(font);
    setButtonImage(b, image);
    buttonLayout->addWidget(b);
    return b;
  };
  defaultButton = button("defaultButton", tr("Factory Default"), "buttonWidth134.png");
  saveButton = button("saveButton", tr("Save"), "buttonWidth101.png");
  cancelButton = button("cancelButton", tr("Cancel"), "buttonWidth101.png");
  rows->addWidget(buttons);
  rows->addStretch();
  scroll->setWidget(content);
  outer->addWidget(scroll);
  QMetaObject::connectSlotsByName(this);
}

void UiSettingZivuForm::setButtonImage(QPushButton *button, const QString &image) {
  button->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(%2);}")
                            .arg(button->objectName(), pagesupport::picture(image)));
}

bool UiSettingZivuForm::isZivu() const {
  return deviceName.contains("ZIVU61", Qt::CaseInsensitive) || deviceName.contains("ZIVU63", Qt::CaseInsensitive);
}

QComboBox *UiSettingZivuForm::combo(int setting) const {
  switch (setting) {
  case Gain: return gainCombo;
  case Echo: return aecCombo;
  case Keyboard: return kbPaperCombo;
  case PhoneInJack: return phoneInJackCombo;
  case ExpansionMute: return expansionMicMuteCombo;
  case SleepTimer: return wallPowerSleepCombo;
  case CeilingMount: return ceilingMountCombo;
  default: return nullptr;
  }
}

void UiSettingZivuForm::loadSettings() {
  // What the page shows then is the device's, read or as set up.
  const auto taken = qScopeGuard([this] { deviceValues.takeAll(this); });
  if (legacyPagesOff() || !isZivu())
    return;
  if (phone) {
    using Read = int (IfPhone::*)(int *);
    const Read reads[8] = {&IfPhone::getGainControl,   &IfPhone::getEchoCancellation,   &IfPhone::getNoiseSuppression,
                           &IfPhone::getKeyboardNoiseSuppression, &IfPhone::getPhoneInJack,
                           &IfPhone::getExpansionMicMute, &IfPhone::getSleepTimer, &IfPhone::getCeilingMount};
    for (int s = 0; s < 8; ++s) {
      // One cell per read, and a failed read leaves its row alone: a value
      // of another setting must never be written back to this one.
      int value = 0;
      if (((*phone).*reads[s])(&value) != 0)
        continue;
      saved[s] = value;
      // Showing what the device holds writes nothing back to it.
      if (s == Noise) {
        const QSignalBlocker blockSlider(noiseHorizontalSlider);
        noiseHorizontalSlider->setValue(value);
        const QSignalBlocker blockEdit(noiseSuppressionEdit);
        noiseSuppressionEdit->setText(QString::number(noiseHorizontalSlider->value()));
      } else {
        const QSignalBlocker block(combo(s));
        combo(s)->setCurrentIndex(value);
      }
    }
  }
  const bool zivu63 = deviceName.contains("ZIVU63", Qt::CaseInsensitive);
  if (deviceName.contains("ZIVU61", Qt::CaseInsensitive))
    wallPowerSleepFrame->show();
  else if (zivu63)
    wallPowerSleepFrame->hide();
  expansionMicMuteFrame->setVisible(!zivu63);
}

void UiSettingZivuForm::on_gainCombo_currentIndexChanged(int index) {
  writeLater(gainCombo, tr("Setting"), [index](IfPhone &device) { return device.setGainControl(index); });
}
void UiSettingZivuForm::on_aecCombo_currentIndexChanged(int index) {
  writeLater(aecCombo, tr("Setting"), [index](IfPhone &device) { return device.setEchoCancellation(index); });
}
void UiSettingZivuForm::on_kbPaperCombo_currentIndexChanged(int index) {
  writeLater(kbPaperCombo, tr("Setting"),
             [index](IfPhone &device) { return device.setKeyboardNoiseSuppression(index); });
}
void UiSettingZivuForm::on_phoneInJackCombo_currentIndexChanged(int index) {
  writeLater(phoneInJackCombo, tr("Setting"), [index](IfPhone &device) { return device.setPhoneInJack(index); });
}
void UiSettingZivuForm::on_expansionMicMuteCombo_currentIndexChanged(int index) {
  writeLater(expansionMicMuteCombo, tr("Setting"),
             [index](IfPhone &device) { return device.setExpansionMicMute(index); });
}
void UiSettingZivuForm::on_wallPowerSleepCombo_currentIndexChanged(int index) {
  writeLater(wallPowerSleepCombo, tr("Setting"), [index](IfPhone &device) { return device.setSleepTimer(index); });
}
void UiSettingZivuForm::on_ceilingMountCombo_currentIndexChanged(int index) {
  writeLater(ceilingMountCombo, tr("Setting"), [index](IfPhone &device) { return device.setCeilingMount(index); });
}

void UiSettingZivuForm::onNoiseHorizontalSliderValueChange(int value) {
  writeLater(noiseHorizontalSlider, tr("Setting"),
             [value](IfPhone &device) { return device.setNoiseSuppression(value); });
  noiseSuppressionEdit->setText(QString::number(value));
}

void UiSettingZivuForm::writeLater(QWidget *control, const QString &action, std::function<int(IfPhone &)> write,
                                   std::function<void()> done) {
  if (!phone)
    return;
  // A silent speakerphone's write waits on its own worker, never here.
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const QString shown = master ? master->getDeviceInfo().uniqueId : QString();
  const pagesupport::AskedActions::Ticket ticket =
      isVisible() ? asked.ask(action) : pagesupport::AskedActions::Ticket();
  const int value = pagesupport::DeviceValues::shown(control);
  const auto written = [this, ticket, control, value, done](int result) {
    if (deviceValues.answered(control, value, result == 0) && control == noiseHorizontalSlider) {
      const QSignalBlocker block(noiseSuppressionEdit);
      noiseSuppressionEdit->setText(QString::number(noiseHorizontalSlider->value()));
    }
    if (result != 0)
      asked.fail(this, ticket);
    if (done)
      done();
  };
  const bool posted = devicework::run(
      shown, this, [phone = phone, write = std::move(write)](UVCZud *) { return write(*phone); }, written);
  // Not listed, or owing its budget: nothing is written, the page goes on.
  if (!posted)
    written(-1);
}

void UiSettingZivuForm::onNoiseSuppressionEditTextChange(QString text) {
  noiseHorizontalSlider->setValue(text.toInt());
}

void UiSettingZivuForm::on_saveButton_clicked() {
  saved[Gain] = gainCombo->currentIndex();
  saved[Echo] = aecCombo->currentIndex();
  saved[Noise] = noiseHorizontalSlider->value();
  saved[Keyboard] = kbPaperCombo->currentIndex();
  saved[PhoneInJack] = phoneInJackCombo->currentIndex();
  saved[ExpansionMute] = expansionMicMuteCombo->currentIndex();
  saved[SleepTimer] = wallPowerSleepCombo->currentIndex();
  saved[CeilingMount] = ceilingMountCombo->currentIndex();
}

void UiSettingZivuForm::on_cancelButton_clicked() {
  if (legacyPagesOff() || !isZivu())
    return;
  gainCombo->setCurrentIndex(saved[Gain]);
  aecCombo->setCurrentIndex(saved[Echo]);
  noiseHorizontalSlider->setValue(saved[Noise]);
  kbPaperCombo->setCurrentIndex(saved[Keyboard]);
  phoneInJackCombo->setCurrentIndex(saved[PhoneInJack]);
  expansionMicMuteCombo->setCurrentIndex(saved[ExpansionMute]);
  wallPowerSleepCombo->setCurrentIndex(saved[SleepTimer]);
  ceilingMountCombo->setCurrentIndex(saved[CeilingMount]);
}

void UiSettingZivuForm::on_defaultButton_clicked() {
  if (!phone)
    return;
  // The reload follows once the device has taken the default.
  writeLater(
      nullptr, tr("Factory Default"), [](IfPhone &device) { return device.factoryDefault(UVCZudManager::MasterIndex); },
      [this] {
        emit setFactoryDefault();
        loadSettings();
      });
  defaultButton->setEnabled(false);
  QTimer::singleShot(kReloadMs, this, &UiSettingZivuForm::onloadZivuSetting);
}

void UiSettingZivuForm::onloadZivuSetting() {
  defaultButton->setEnabled(true);
  loadSettings();
}

void UiSettingZivuForm::onChangeDevice(QString name) {
  if (name == deviceName)
    return;
  deviceName = name;
  loadSettings();
}

void UiSettingZivuForm::onDeviceAdd() {
  if (phone)
    loadSettings();
}

void UiSettingZivuForm::onResetStyleSheet() {
  setButtonImage(defaultButton, "buttonWidth212.png");
  setButtonImage(saveButton, "buttonWidth101.png");
  setButtonImage(cancelButton, "buttonWidth101.png");
}

void UiSettingZivuForm::on_defaultButton_pressed() { setButtonImage(defaultButton, "buttonWidth212-dn.png"); }
void UiSettingZivuForm::on_cancelButton_pressed() { setButtonImage(cancelButton, "buttonWidth101-dn.png"); }
void UiSettingZivuForm::on_saveButton_pressed() { setButtonImage(saveButton, "buttonWidth101-dn.png"); }
void UiSettingZivuForm::on_defaultButton_released() { setButtonImage(defaultButton, "buttonWidth212.png"); }
void UiSettingZivuForm::on_cancelButton_released() { setButtonImage(cancelButton, "buttonWidth101.png"); }
void UiSettingZivuForm::on_saveButton_released() { setButtonImage(saveButton, "buttonWidth101.png"); }

bool UiSettingZivuForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == defaultButton || watched == saveButton || watched == cancelButton)
    pagesupport::followHoverCursor(event);
  return QWidget::eventFilter(watched, event);
}
