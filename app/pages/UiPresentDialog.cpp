#include "UiPresentDialog.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <cstring>

#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {
constexpr int kPresentUnit = 3;
constexpr int kStatusUnit = 1;
constexpr int kStatusSelector = 11;
enum Selector { InputInfo = 1, OutputInfo = 2, Diagnostic = 3, Source = 4 };
constexpr int kRecordSize = 44;
constexpr int kPollMs = 2000;
const char *const kNotDetected = "<font color='#00b0ff'><b>Not plugged in or detected</b></font>";
const char *const kReady = "<font color='#00b0ff'><b>Ready</b></font>";

UVCZud *master() { return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex); }

int writeByte(int selector, int value) {
  UVCZud *zud = master();
  unsigned char byte = static_cast<unsigned char>(value);
  return zud && zud->setExProperty(static_cast<unsigned short>(selector), &byte, 1, kPresentUnit) == 0 ? 0 : -1;
}

quint32 le32(const unsigned char *b) { return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24; }
} // namespace

int IfPresent::startDiagnostic() { return writeByte(Diagnostic, 1); }
int IfPresent::stopDiagnostic() { return writeByte(Diagnostic, 0); }
int IfPresent::setSource(int source) { return writeByte(Source, source); }

int IfPresent::getSource(unsigned *source) {
  UVCZud *zud = master();
  unsigned char byte = 0;
  if (!zud || zud->getExProperty(Source, &byte, 1, kPresentUnit) != 0)
    return -1;
  *source = byte;
  return 0;
}

int IfPresent::readInfo(int statusBit, int selector, char name[32], unsigned *width, unsigned *height,
                        int *frameRate) {
  UVCZud *zud = master();
  unsigned char status[2] = {};
  if (!zud || zud->getExProperty(kStatusSelector, status, 2, kStatusUnit) != 0)
    return -1;
  if (!((status[0] | status[1] << 8) & (1 << statusBit)))
    return -1;
  unsigned char record[kRecordSize] = {};
  if (zud->getExProperty(static_cast<unsigned short>(selector), record, kRecordSize, kPresentUnit) != 0)
    return -1;
  memcpy(name, record, 32);
  *width = le32(record + 32);
  *height = le32(record + 36);
  *frameRate = static_cast<int>(le32(record + 40));
  return 0;
}

int IfPresent::getHdmiInputInfo(char name[32], unsigned *width, unsigned *height, int *frameRate) {
  return readInfo(8, InputInfo, name, width, height, frameRate);
}
int IfPresent::getHdmiOutputInfo(char name[32], unsigned *width, unsigned *height, int *frameRate) {
  return readInfo(9, OutputInfo, name, width, height, frameRate);
}

UiPresentDialog::UiPresentDialog(QWidget *parent) : QDialog(parent) {
  using pagesupport::place;
  setObjectName("UiPresentDialog");
  setWindowTitle("Dialog");
  resize(572, 395);
  setStyleSheet("QDialog#UiPresentDialog{background-color:rgb(255,255,255);}");
  promptLabel = place<QLabel>(this, "promptLabel", 50, 30, 170, 335);
  inputLabel = place<QLabel>(this, "inputLabel", 250, 30, 60, 100);
  outputLabel = place<QLabel>(this, "outputLabel", 250, 157, 60, 100);
  auto title = [&](const char *name, int y, const QString &text) {
    auto *l = place<QLabel>(this, name, 330, y, 221, 25);
    l->setFont(QFont("Arial", 14));
    l->setStyleSheet(QStringLiteral("QLabel#%1{color: rgb(0,0,0);}").arg(name));
    l->setText(text);
    return l;
  };
  auto info = [&](const char *name, int y) {
    auto *l = place<QLabel>(this, name, 330, y, 221, 91);
    l->setFont(QFont("Arial", 10));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextFormat(Qt::RichText);
    return l;
  };
  inputTitleLabel = title("inputTitleLabel", 30, tr("HDMI Input"));
  inputInfoLabel = info("inputInfoLabel", 55);
  outputTitleLabel = title("outputTitleLabel", 157, tr("HDMI Output"));
  outputInfoLabel = info("outputInfoLabel", 182);
  auto button = [&](const char *name, int y, const QString &text) {
    auto *b = place<QPushButton>(this, name, 330, y, 212, 35);
    b->setText(text);
    b->setFont(QFont("Arial", 11));
    b->setFlat(true);
    setButtonImage(b, "buttonWidth212.png");
    b->installEventFilter(this);
    return b;
  };
  toggleButton = button("toggleButton", 287, tr("Toggle Source"));
  abortButton = button("abortButton", 330, tr("Abort Diagnostic"));
  promptLabel->setStyleSheet(pagesupport::pictureSheet("QLabel", "promptLabel", "presentBlue.png"));
  inputLabel->setStyleSheet(pagesupport::pictureSheet("QLabel", "inputLabel", "hdmi.png"));
  outputLabel->setStyleSheet(pagesupport::pictureSheet("QLabel", "outputLabel", "hdmi.png"));
  QMetaObject::connectSlotsByName(this);

  device.show(pagesupport::currentDeviceUniqueId());
  connect(&pollTimer, &QTimer::timeout, this, &UiPresentDialog::onCheckInfoTimer);
  pollTimer.start(kPollMs);
  setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
  setModal(true);
}

UiPresentDialog::~UiPresentDialog() = default;

void UiPresentDialog::setButtonImage(QPushButton *button, const char *image) {
  button->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(%2);}")
                            .arg(button->objectName(), pagesupport::picture(QLatin1String(image))));
}

UiPresentDialog::Reading UiPresentDialog::read(const std::function<int()> &write, int source) {
  Reading reading;
  if (write)
    reading.written = write() == 0;
  IfPresent present;
  unsigned value = 0;
  reading.sourceRead = present.getSource(&value) == 0;
  reading.source = reading.sourceRead ? int(value) : source;
  const auto signal = [](Signal &into, auto readInfo) {
    char name[32] = {};
    into.read = readInfo(name, &into.width, &into.height, &into.frameRate) == 0;
    if (into.read)
      into.name = QString::fromLatin1(name, int(strnlen(name, sizeof name)));
  };
  if (reading.source != 0 && reading.source != 2)
    signal(reading.input, [&](char *n, unsigned *w, unsigned *h, int *f) { return present.getHdmiInputInfo(n, w, h, f); });
  signal(reading.output, [&](char *n, unsigned *w, unsigned *h, int *f) { return present.getHdmiOutputInfo(n, w, h, f); });
  return reading;
}

void UiPresentDialog::refresh(const std::function<int()> &write, bool poll) {
  const int source = currentSource;
  const auto work = [write, source](UVCZud *zud) {
    Reading none;
    none.source = source;
    return zud ? read(write, source) : none;
  };
  const auto done = [this](const Reading &reading) { showReading(reading); };
  if (poll)
    device.poll(0, this, work, done);
  else
    device.run(this, work, done);
}

void UiPresentDialog::updateSourcePicture() {
  const QString device = currentSource == 2 ? "presentGreen.png" : "presentBlue.png";
  const QString input = currentSource == 0 ? "kd41Camera.png" : currentSource == 2 ? "miracast.png" : "hdmi.png";
  promptLabel->setStyleSheet(pagesupport::pictureSheet("QLabel", "promptLabel", device));
  inputLabel->setStyleSheet(pagesupport::pictureSheet("QLabel", "inputLabel", input));
}

void UiPresentDialog::showReading(const Reading &reading) {
  if (reading.sourceRead)
    currentSource = reading.source;
  updateSourcePicture();
  const auto numbers = [](const Signal &s) {
    return QStringLiteral("Resolution: %1 x %2<br>Frame Rate: %3fps").arg(s.width).arg(s.height).arg(s.frameRate);
  };
  if (currentSource == 0 || currentSource == 2) {
    inputTitleLabel->setText(currentSource == 0 ? "KD41" : "Miracast Input");
    inputInfoLabel->setText(kReady);
  } else {
    inputTitleLabel->setText("HDMI Input");
    if (!reading.input.read)
      inputInfoLabel->setText(kNotDetected);
    else
      inputInfoLabel->setText(numbers(reading.input) + "<br>" + kReady);
  }
  if (!reading.output.read) {
    outputInfoLabel->setText(kNotDetected);
  } else {
    // The name comes from the connected display: shown as text, never markup.
    outputInfoLabel->setText(reading.output.name.toHtmlEscaped() + "<br>" + numbers(reading.output) + "<br>" + kReady);
  }
}

void UiPresentDialog::updatePresentInfo() { refresh(nullptr, false); }

void UiPresentDialog::onCheckInfoTimer() {
  if (!isVisible())
    return;
  refresh(nullptr, true);
}

void UiPresentDialog::onSetPresentState(int state) {
  if (state == 0 || state == 1)
    currentSource = state;
  updateSourcePicture();
  refresh(nullptr, false);
}

void UiPresentDialog::on_toggleButton_clicked() {
  const int before = currentSource;
  const int next = before == 1 ? 0 : before + 1;
  currentSource = next;
  std::function<int()> write;
  if (next <= 2)
    write = [next] { return IfPresent().setSource(next); };
  updateSourcePicture();
  // A source the device did not take is not shown as taken.
  const auto done = [this, before, action = asked.ask(tr("Toggle Source"))](const Reading &reading) {
    if (!reading.written) {
      currentSource = before;
      asked.fail(this, action);
    }
    showReading(reading);
  };
  Reading none;
  none.written = !write;
  none.source = before;
  if (!device.run(this, [write, next, none](UVCZud *zud) { return zud ? read(write, next) : none; }, done))
    done(none);
}

void UiPresentDialog::on_abortButton_clicked() {
  // The device leaves its diagnostic mode whether or not the dialog is
  // still there when its turn comes, and even when it is silent now.
  device.stop(QStringLiteral("diagnostic"), [](UVCZud *zud) { return zud && IfPresent().stopDiagnostic() == 0; });
  pollTimer.stop();
  device.forget();
  aborting = true;
  QDialog::reject();
  aborting = false;
}

void UiPresentDialog::reject() {
  if (!aborting)
    on_abortButton_clicked();
}

void UiPresentDialog::on_toggleButton_pressed() { setButtonImage(toggleButton, "buttonWidth212-dn.png"); }
void UiPresentDialog::on_toggleButton_released() { setButtonImage(toggleButton, "buttonWidth212.png"); }
void UiPresentDialog::on_abortButton_pressed() { setButtonImage(abortButton, "buttonWidth212-dn.png"); }
void UiPresentDialog::on_abortButton_released() { setButtonImage(abortButton, "buttonWidth212.png"); }

void UiPresentDialog::onResetStyleSheet() {
  inputTitleLabel->setStyleSheet("QLabel#inputTitleLabel{color: rgb(0,0,0);}");
  outputTitleLabel->setStyleSheet("QLabel#outputTitleLabel{color: rgb(0,0,0);}");
  setButtonImage(toggleButton, "buttonWidth212.png");
  setButtonImage(abortButton, "buttonWidth212.png");
}

void UiPresentDialog::onSignalLanguage(int value) { language = value; }

bool UiPresentDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == toggleButton || watched == abortButton)
    pagesupport::followHoverCursor(event);
  return QDialog::eventFilter(watched, event);
}
