#include "UiAutoTuneDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "IfPhone.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {
constexpr int kTickMs = 1000;
constexpr unsigned kTooNoisy = 0xFFFFFFFFu;
constexpr double kFontFactor = 0.9;  // the helper adds the 1.45 and 1.35
// The activity the tuning's start and stop write, as device work names it.
const QString kAutoTune = QStringLiteral("auto-tune");
} // namespace

UiCountDownForm::UiCountDownForm(QWidget *parent) : QWidget(parent) {
  setObjectName("UiCountDownForm");
  resize(500, 439);
  setStyleSheet("QWidget#UiCountDownForm{background-image: url(:/images/bin/images/countDown.png);}");
  setWindowTitle("Form");
  secondLabel = pagesupport::place<QLabel>(this, "secondLabel", 0, 0, 500, 439);
  QFont font("Arial", 72);
  font.setBold(true);
  secondLabel->setFont(font);
  secondLabel->setStyleSheet("QLabel#secondLabel{color:rgb(255, 255, 255);}");
  secondLabel->setAlignment(Qt::AlignCenter);
  secondLabel->setText("3");
  setStyleSheet("background:transparent;");
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::FramelessWindowHint);
}

void UiCountDownForm::onUpdateWaitSecond(int second) { secondLabel->setText(QString::number(second)); }
void UiCountDownForm::onResetStyleSheet() { styleReset = true; }

void UiCountDownForm::paintEvent(QPaintEvent *) {
  const QPixmap picture(pagesupport::picture("countDown.png"));
  setWindowOpacity(0.7);
  QPainter painter(this);
  painter.drawPixmap(rect(), picture, picture.rect());
}

UiAutoTuneDialog::UiAutoTuneDialog(QWidget *parent, QString devicePath, QString) : QDialog(parent) {
  device.show(devicePath.isEmpty() ? pagesupport::currentDeviceUniqueId() : devicePath);
  using pagesupport::place;
  setObjectName("UiAutoTuneDialog");
  resize(500, 439);
  setStyleSheet("QDialog#UiAutoTuneDialog{background-color:rgb(255,255,255);}");
  setWindowTitle("Dialog");
  captionLabel = place<QLabel>(this, "captionLabel", 25, 99, 450, 21);
  QFont caption("Arial", 14);
  caption.setBold(true);
  captionLabel->setFont(caption);
  captionLabel->setText(tr("Auto Tune Speakerphone"));
  captionLabel->setStyleSheet("QLabel#captionLabel{color:rgb(0, 0, 0);}");
  promptLabel = place<QLabel>(this, "promptLabel", 25, 155, 450, 40);
  promptLabel->setFont(QFont("Arial", 11));
  promptLabel->setText(tr("During tuning process, please minimize any noise or speech.\nDo you want to start Auto Tune?"));
  promptLabel->setStyleSheet("QLabel#promptLabel{color:rgb(0, 0, 0);}");
  auto button = [&](const char *name, int x, const QString &text) {
    auto *b = place<QPushButton>(this, name, x, 305, 212, 35);
    b->setText(text);
    b->setFont(QFont("Arial", 11));
    b->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/"
                                    "buttonWidth212.png);}QPushButton#%1:pressed{border-image:url(:/images/bin/"
                                    "images/buttonWidth212-dn.png);}")
                         .arg(name));
    return b;
  };
  abortButton = button("abortButton", 25, tr("Abort"));
  okButton = button("okButton", 263, tr("Yes"));
  autoTuneProgressBar = place<QProgressBar>(this, "autoTuneProgressBar", 25, 180, 450, 23);
  autoTuneProgressBar->setValue(0);
  QMetaObject::connectSlotsByName(this);

  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);
  autoTuneProgressBar->hide();
  connect(&waitTimer, &QTimer::timeout, this, &UiAutoTuneDialog::onWaitTimerTick);
  connect(&checkTimer, &QTimer::timeout, this, &UiAutoTuneDialog::onCheckTimerTick);
}

UiAutoTuneDialog::~UiAutoTuneDialog() = default;

void UiAutoTuneDialog::on_okButton_clicked() {
  waitTimer.start(kTickMs);
  if (!countDownForm) {
    countDownForm = new UiCountDownForm(this);
    connect(this, &UiAutoTuneDialog::updateWaitSecond, countDownForm, &UiCountDownForm::onUpdateWaitSecond);
    connect(this, &UiAutoTuneDialog::resetStyleSheet, countDownForm, &UiCountDownForm::onResetStyleSheet);
    countDownForm->setGeometry(0, 0, 500, 439);
  }
  if (styleReset) {
    scaleCountDownDialogWidgets();
    emit resetStyleSheet();
  }
  countDownForm->show();
  emit updateWaitSecond(3);
}

void UiAutoTuneDialog::onWaitTimerTick() {
  const int t = waitTicks++;
  if (t == 0 || t == 1)
    emit updateWaitSecond(2 - t);
  if (waitTicks != 3)
    return;
  countDownForm->hide();
  waitTimer.stop();
  promptLabel->setText(tr("Please minimize any noise or speech.\n"));
  autoTuneProgressBar->show();
  okButton->hide();
  abortButton->setGeometry(263, 305, 212, 35);
  abortButton->hide();
  lastProgress = 0;
  stalledTicks = 0;
  checkTimer.start(kTickMs);
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  show();
  // A start the device did not take ends as a tune that does not progress;
  // one a stop overtook before its turn was never sent.
  const auto started = [this](devicework::Outcome outcome) {
    if (outcome != devicework::Outcome::NotTaken || !checkTimer.isActive())
      return;
    checkTimer.stop();
    endWith(QMessageBox::Critical, tr("Error"), tr("Auto Tune does not progress, the process stopped.   "));
  };
  if (!device.start(
          kAutoTune, [](UVCZud *) { return IfPhone(nullptr, UVCZudManager::MasterIndex).startAutoTune() == 0; }, this,
          started))
    started(devicework::Outcome::NotTaken);
}

void UiAutoTuneDialog::onCheckTimerTick() {
  struct Read {
    unsigned value = 0;
    bool resultRead = false; // read only at 100
    unsigned result = 0;
  };
  // A tick while the last read is still owed counts as one without progress.
  if (device.pollIsOwed(0)) {
    onProgress(lastProgress, false, 0);
    return;
  }
  const bool asking = device.poll(
      0, this,
      [](UVCZud *) {
        IfPhone phone(nullptr, UVCZudManager::MasterIndex);
        Read read;
        phone.getAutoTuneProgress(&read.value);
        read.resultRead = read.value == 100 && phone.getAutoTuneResult(&read.result) == 0;
        return read;
      },
      [this](Read read) { onProgress(read.value, read.resultRead, read.result); });
  if (!asking)
    onProgress(lastProgress, false, 0);
}

void UiAutoTuneDialog::onProgress(unsigned value, bool resultRead, unsigned result) {
  if (!checkTimer.isActive())
    return; // ended meanwhile
  autoTuneProgressBar->setValue(int(qMin(value, 100u)));
  // The tuning state has no button: a device that stops making progress
  // must not hold the dialog for ever.
  stalledTicks = value == lastProgress ? stalledTicks + 1 : 0;
  lastProgress = value;
  if (value != 100) {
    if (stalledTicks >= kStalledTicks) {
      checkTimer.stop();
      endWith(QMessageBox::Critical, tr("Error"), tr("Auto Tune does not progress, the process stopped.   "));
    }
    return;
  }
  if (!resultRead)
    return;
  if (result == kTooNoisy) {
    checkTimer.stop();
    abortButton->show();
    endWith(QMessageBox::Warning, tr("Warning"),
            tr("Too much noise, please minimize noise or speech during Auto Tune.   "));
  } else if (result == 0) {
    promptLabel->setText(tr("Process is completed.\n"));
    abortButton->setText(tr("OK"));
    abortButton->show();
    checkTimer.stop();
  }
}

void UiAutoTuneDialog::endWith(QMessageBox::Icon icon, const QString &title, const QString &text) {
  // Opened, not run: a loop of its own would run other answers inside this one.
  auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, &UiAutoTuneDialog::stopAndReject);
  box->open();
}

void UiAutoTuneDialog::stopAndReject() {
  waitTimer.stop();
  checkTimer.stop();
  // The tuning's end reaches the device even when it is silent now.
  device.stop(kAutoTune, [](UVCZud *) { return IfPhone(nullptr, UVCZudManager::MasterIndex).stopAutoTune() == 0; });
  device.forget();
  rejecting = true;
  QDialog::reject();
  rejecting = false;
}

void UiAutoTuneDialog::on_abortButton_clicked() { stopAndReject(); }

// Escape and the window's close both end here, so the device always hears
// the stop.
void UiAutoTuneDialog::reject() {
  if (!rejecting)
    stopAndReject();
}

void UiAutoTuneDialog::closeEvent(QCloseEvent *event) {
  stopAndReject();
  event->accept();
}

void UiAutoTuneDialog::onZivuRemoved() {
  if (removalHandled)
    return;
  removalHandled = true;
  endWith(QMessageBox::Critical, tr("Error"), tr("Zivu61 has been removed, the process stopped.   "));
}

void UiAutoTuneDialog::onResetStyleSheet() {
  captionLabel->setStyleSheet("QLabel#captionLabel{color:rgb(0, 0, 0);}");
  promptLabel->setStyleSheet("QLabel#promptLabel{color:rgb(0, 0, 0);}");
  styleReset = true;
}

void UiAutoTuneDialog::scaleCountDownDialogWidgets() {
  if (!countDownForm || !UVCZudManager::getInstance()->largeScreen)
    return;
  countDownForm->move(int(countDownForm->x() * 1.35), int(countDownForm->y() * 1.35));
  pagesupport::scaleForLargeScreen(countDownForm, kFontFactor);
}

int UsbConnectionType::getUSBConnectionType(int *type) {
  UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  unsigned char byte = 0;
  if (!zud || zud->getExProperty(1, &byte, 1, 6) != 0)
    return -1;
  *type = byte;
  return 0;
}
