#include "UiSpeakerphoneDialog.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "IfSpeakerPhone.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {
constexpr int kToneMs = 1000;
constexpr int kRecordMs = 10000;
constexpr int kDumpTimeoutMs = 300000;
constexpr int kDumpSeconds = 60;
const char *const kUnplugged = "The speakerphone is unplug, please plug in\n";
const char *const kDumpFailed = "Gather audio information fail,\n Please try again!";

struct Picture {
  const char *word;
  const char *file;
};
const Picture kPictures[] = {{"KD41", "speakerphoneKD41.png"},       {"ZIVU61", "speakerphoneZivu61.png"},
                             {"KD61+", "speakerphoneKD61Plus.png"},   {"KD42", "speakerphoneKD42.png"},
                             {"TL46", "speakerphoneTL46.png"},        {"TL47", "speakerphoneTL47.png"},
                             {"KD61 Pro", "speakerphoneKD61Pro.png"}, {"ZIVU63", "speakerphoneKD61Pro.png"},
                             {"Varerevi", "speakerphoneVarerevi.png"}};
} // namespace

std::function<QString(QWidget *, const QString &)> UiSpeakerphoneDialog::chooseDumpFile =
    [](QWidget *parent, const QString &folder) {
      return QFileDialog::getSaveFileName(parent, QObject::tr("Save dump file"), folder, "Dump file(*.dat)");
    };
QPointer<QMessageBox> UiSpeakerphoneDialog::dumpMessage;
QPointer<UiSpeakerphoneDialog> UiSpeakerphoneDialog::dumpStarter;

UiSpeakerphoneDialog::UiSpeakerphoneDialog(QWidget *parent, QString device, QString name)
    : QDialog(parent), deviceName(name) {
  using pagesupport::place;
  setObjectName("UiSpeakerphoneDialog");
  setWindowTitle("Dialog");
  resize(635, 271);
  setStyleSheet("QDialog#UiSpeakerphoneDialog{background-color:rgb(255,255,255);}");
  pictureLabel = place<QLabel>(this, "label", 50, 30, 125, 123);
  instructionLabel = place<QLabel>(this, "label_2", 206, 35, 420, 90);
  instructionLabel->setFont(QFont("Arial", 11));
  instructionLabel->setText(tr("1. Press the [Start] button\n2. Record a 10 seconds message after the tone.\n\n"
                               "It will be playback to test microphone functionality."));
  volumeLabel = place<QLabel>(this, "volumeLabel", 206, 158, 43, 31);
  volumeLabel->setStyleSheet("QLabel#volumeLabel{background-image:url(:/images/bin/images/volume.png);}");
  startButton = place<QPushButton>(this, "startButton", 206, 210, 150, 35);
  startButton->setText(tr("Start"));
  startButton->setFont(QFont("Arial", 10));
  startButton->setStyleSheet("QPushButton#startButton:enabled{color:rgb(0, 0, 0);}");
  finishButton = place<QPushButton>(this, "finishButton", 370, 210, 150, 35);
  finishButton->setText(tr("Abort Diagnostic"));
  finishButton->setFont(QFont("Arial", 10));
  audioDumpLabel = place<QLabel>(this, "audioDumpLabel", 20, 245, 120, 20);
  audioDumpLabel->setTextFormat(Qt::RichText);
  audioDumpLabel->setText("<a href>Audio Dump</a>");
  audioDumpLabel->hide();
  QMetaObject::connectSlotsByName(this);

  QString picture = "speakerphone.png";
  for (const Picture &p : kPictures)
    if (name.contains(QLatin1String(p.word))) {
      picture = p.file;
      break;
    }
  pictureLabel->setPixmap(QPixmap(pagesupport::picture(picture)));
  if (name.contains("TL46") || name.contains("TL47")) {
    pictureLabel->setGeometry(30, 59, 200, 32);
    instructionLabel->setGeometry(260, 35, 450, 90);
  }
  setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);

  this->device.show(device.isEmpty() ? pagesupport::currentDeviceUniqueId() : device);
  speakerPhone = new IfSpeakerPhone(device, name, UVCZudManager::MasterIndex);
  connect(speakerPhone, &IfSpeakerPhone::finishRecording, this, &UiSpeakerphoneDialog::onRecordFinish);
  connect(speakerPhone, &IfSpeakerPhone::finishPlayering, this, &UiSpeakerphoneDialog::onPlayFinish);
  connect(speakerPhone, &IfSpeakerPhone::finishDumpFile, this, &UiSpeakerphoneDialog::onDumpFinish);
  connect(speakerPhone, &IfSpeakerPhone::updateVolume, this, &UiSpeakerphoneDialog::onUpdateVolume);
  if (UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex))
    connect(master, SIGNAL(updateVolume(int)), this, SLOT(onUpdateVolume(int)));
  connect(&waitTimer, &QTimer::timeout, this, &UiSpeakerphoneDialog::onWaitTimerTick);
  dumpTimeoutTimer.setSingleShot(true);
  connect(&dumpTimeoutTimer, &QTimer::timeout, this, [this] { finishDump(true); });
  connect(&countDownTimer, &QTimer::timeout, this, &UiSpeakerphoneDialog::onDumpRec);
}

UiSpeakerphoneDialog::~UiSpeakerphoneDialog() { delete speakerPhone; }

// In a folder of this user's alone, so no one else can put a link where the
// recording is written.
QString UiSpeakerphoneDialog::recordingFile() const { return recordDir.path() + "/audioRecod.raw"; }

void UiSpeakerphoneDialog::on_startButton_clicked() {
  started = asked.ask(tr("Start"));
  waitTimer.start(kToneMs);
  startButton->setEnabled(false);
  finishButton->setEnabled(false);
}

void UiSpeakerphoneDialog::warnUnplugged() {
  onUpdateVolume(0);
  startButton->setEnabled(true);
  finishButton->setEnabled(true);
  // A test the user has since followed with a dump tells nothing more.
  if (!asked.tells(started)) {
    qInfo() << "the speakerphone test's late failure is not shown";
    return;
  }
  // Opened, not run: a loop of its own would run other answers inside this one.
  auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"), tr(kUnplugged), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void UiSpeakerphoneDialog::onWaitTimerTick() {
  QApplication::beep();
  waitTimer.stop();
  onUpdateVolume(0);
  volumeLabel->show();
  if (!speakerPhone) {
    warnUnplugged();
    return;
  }
  for (const char *word : {"KD61 Pro", "ZIVU63", "Varerevi"})
    if (deviceName.contains(QLatin1String(word)) && speakerphoneStatus &&
        speakerPhone->startRecording(kRecordMs, recordingFile()) == 0)
      return;
  // Whether a speakerphone is connected is asked of the device on its
  // worker; the recording starts (on this thread) when it answers.
  const bool asked = device.run(
      this,
      [](UVCZud *) {
        return IfSpeakerPhone(QString(), QString(), UVCZudManager::MasterIndex)
            .getAudioConnectionCount(UVCZudManager::MasterIndex);
      },
      [this](int count) { startRecordingOrWarn(count >= 1); });
  if (!asked)
    warnUnplugged();
}

void UiSpeakerphoneDialog::startRecordingOrWarn(bool connected) {
  if (connected && speakerPhone && speakerPhone->startRecording(kRecordMs, recordingFile()) == 0)
    return;
  warnUnplugged();
}

void UiSpeakerphoneDialog::onUpdateVolume(int level) {
  if (level >= 0 && level <= 5)
    volumeLabel->setPixmap(QPixmap(QStringLiteral(":/images/bin/images/volume/vol%1.png").arg(level)));
  else
    volumeLabel->clear();
}

void UiSpeakerphoneDialog::onRecordFinish() {
  QApplication::beep();
  volumeLabel->hide();
  if (speakerPhone && speakerPhone->startPlaying(recordingFile()) > 0)
    return;
  warnUnplugged();
}

void UiSpeakerphoneDialog::onPlayFinish() {
  onUpdateVolume(0);
  startButton->setEnabled(true);
  finishButton->setEnabled(true);
}

void UiSpeakerphoneDialog::on_finishButton_clicked() { reject(); }

void UiSpeakerphoneDialog::on_audioDumpLabel_linkActivated(QString) { on_dumpButton_clicked(0); }

void UiSpeakerphoneDialog::on_dumpButton_clicked(int deviceIndex) {
  if (!speakerPhone)
    return;
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vuri/Vuri_Voda/AudioDump";
  const QString file = chooseDumpFile(this, folder);
  if (file.isEmpty())
    return;
  // One dump at a time: a request while one runs is ignored and leaves the
  // file that the running dump is judged by alone.
  if (dumpMessage) {
    qDebug() << "a dump is running, the new request is ignored";
    return;
  }
  // The chosen path is used as it is: the process's working folder is not
  // changed, so relative paths elsewhere keep their meaning.
  if (dumpStarter) {
    qDebug() << "a dump is starting, the new request is ignored";
    return;
  }
  asked.ask(tr("Audio Dump"));
  dumpFile = QFileInfo(file).absoluteFilePath();
  // The device takes the dump's start on its own worker: the wait message
  // comes up once it has.
  dumpStarter = this;
  speakerPhone->startDumpLater(dumpFile, deviceIndex, [this](int result) {
    dumpStarter = nullptr;
    showDumpStarted(result);
  });
}

void UiSpeakerphoneDialog::showDumpStarted(int result) {
  if (result == -1) {
    // Shown without a nested event loop: the request that started the dump
    // may still be answering.
    auto *failed = new QMessageBox(QMessageBox::Warning, tr("Warning"), tr(kDumpFailed), QMessageBox::Ok, this);
    failed->setAttribute(Qt::WA_DeleteOnClose);
    failed->open();
    return;
  }
  remainingSeconds = kDumpSeconds;
  auto *message = new QMessageBox(QMessageBox::Warning, tr("Warning"),
                                  QStringLiteral("We will gather some audio information,\nPlease wait a few minutes.\n"
                                                 "Recording time remaining (%1)")
                                      .arg(remainingSeconds),
                                  QMessageBox::NoButton, nullptr, Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
  dumpMessage = message;
  message->raise();
  dumpTimeoutTimer.start(kDumpTimeoutMs);
  countDownTimer.start(1000);
  // Up until the dump ends; no nested event loop waits for it.
  message->open();
}

void UiSpeakerphoneDialog::onDumpRec() {
  if (!dumpMessage || dumpMessage->text().contains("success") || dumpMessage->text().contains("fail"))
    return;
  const int before = remainingSeconds--;
  if (before < 2) {
    dumpMessage->setText("Record complete! Writing...");
    countDownTimer.stop();
  } else {
    dumpMessage->setText(QStringLiteral("We will gather some audio information,\nPlease wait a few minutes.\n"
                                        "Recording time remaining (%1)")
                             .arg(remainingSeconds));
  }
}

void UiSpeakerphoneDialog::onDumpFinish() { finishDump(false); }

// A dump that never ended, or that left no data, is reported as a failure.
void UiSpeakerphoneDialog::finishDump(bool timedOut) {
  dumpTimeoutTimer.stop();
  countDownTimer.stop();
  qDebug() << "onDumpFinish";
  if (dumpMessage) {
    QMessageBox *wait = dumpMessage;
    dumpMessage = nullptr;
    wait->reject();
    wait->deleteLater();
  }
  const bool ok = !timedOut && QFileInfo(dumpFile).size() > 0;
  auto *result = new QMessageBox(ok ? QMessageBox::Information : QMessageBox::Warning, tr("Warning"),
                                 ok ? tr("Gather audio information success!") : tr(kDumpFailed), QMessageBox::Ok,
                                 nullptr,
                                 Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  dumpMessage = result;
  connect(result, &QDialog::finished, result, [result] {
    if (dumpMessage == result)
      dumpMessage = nullptr;
    result->deleteLater();
  });
  result->open();
}

void UiSpeakerphoneDialog::keyPressEvent(QKeyEvent *event) {
  const bool controlD = event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier;
  if (controlD) {
    for (const char *word : {"KD61", "ZIVU61", "KD42", "TL46", "TL47"})
      if (deviceName.contains(QLatin1String(word))) {
        audioDumpLabel->setVisible(audioDumpLabel->isHidden());
        break;
      }
  }
  event->accept();
}

void UiSpeakerphoneDialog::onResetStyleSheet() {
  instructionLabel->setStyleSheet("QLabel#label_2{color:rgb(0, 0, 0); font-size: 8pt;}");
}

void UiSpeakerphoneDialog::onSignalLanguage(int language) {
  if (language == 0 || language == 1)
    instructionLabel->setStyleSheet("QLabel#label_2{color:rgb(33,33,33); font-size: 8pt;}");
}

void UiSpeakerphoneDialog::onSetSpeakerphoneStatus(bool status) { speakerphoneStatus = status; }
