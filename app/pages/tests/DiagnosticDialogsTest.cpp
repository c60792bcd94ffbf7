// The presentation-input test and the Bluetooth pairing test over a
// simulated KD41 camera whose records and status word a test scripts; what
// the dialogs asked of the camera is read back from the transfer journal.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>
#include <vuridevices/sim.h>

#include "DeviceWork.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiBluetoothDialog.h"
#include "UiPresentDialog.h"
#include "qtwait.h"

namespace {

// Extension numbers of the camera's model: 1 → unit 5 (status word),
// 3 → unit 7 (presentation switch), 5 → unit 9 (Bluetooth radio).
constexpr int kStatusExtension = 1;
constexpr int kPresentExtension = 3;
constexpr int kBluetoothExtension = 5;

class DiagnosticDialogs : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    QString error;
    sim = vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    journalPath = QDir::home().filePath("dialog-journal.log");
    ASSERT_TRUE(sim->setJournalPath(journalPath));
    UVCZud *zud = master();
    ASSERT_NE(zud, nullptr);
    ASSERT_TRUE(vuritest::waitFor([&] { return !zud->getDeviceList().isEmpty(); }, 30000));
    zud->setDevice(zud->getDeviceList().first().uniqueId);
    unsigned char word[2] = {};
    ASSERT_TRUE(vuritest::waitFor([&] { return zud->getExProperty(11, word, 2, kStatusExtension) == 0; }, 30000));
  }

  // The dialogs' exchanges run on the device's worker; once they have, the
  // dialog shows their answers.
  // An answer may post the next piece (a pairing check that starts a new
  // window): settled once no device owes work after the answers ran.
  static void settle() {
    do {
      ASSERT_TRUE(vuritest::waitFor([] { return devicework::idle(); }, 30000));
      QTest::qWait(20);
    } while (!devicework::idle());
  }

  static UVCZud *master() {
    return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  }
  // The camera takes a value as if it had changed by itself.
  static void put(int selector, const QByteArray &bytes, int extension) {
    QByteArray copy = bytes;
    ASSERT_EQ(master()->setExProperty(static_cast<unsigned short>(selector), copy.data(), unsigned(copy.size()),
                                      extension),
              0);
  }
  static void statusWord(quint16 word) {
    QByteArray bytes(2, '\0');
    bytes[0] = char(word & 0xff);
    bytes[1] = char(word >> 8);
    put(11, bytes, kStatusExtension);
  }

  // The camera's transfers since the last call, "REQ unit=U sel=S data=D".
  static QStringList transfers() {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    file.seek(seen);
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    seen = file.pos();
    static const QRegularExpression request(" req=(\\S+) (unit=\\d+ sel=\\d+) .* data=(\\S*)");
    QStringList out;
    for (const QString &line : lines) {
      const QRegularExpressionMatch m = request.match(line);
      if (m.hasMatch())
        out << m.captured(1) + ' ' + m.captured(2) + " data=" + m.captured(3);
    }
    return out;
  }
  static QStringList writes() { return transfers().filter(QStringLiteral("SET_CUR")); }

  static inline vuridev::sim::SimBackend *sim = nullptr;
  static inline QString journalPath;
  static inline qint64 seen = 0;
};

// A 44-byte information record: a name of up to 32 bytes, then width,
// height and frame rate, little-endian.
QByteArray presentRecord(const QByteArray &name, quint32 width, quint32 height, quint32 fps) {
  QByteArray record = name.left(32).leftJustified(32, '\0');
  for (quint32 v : {width, height, fps})
    for (int i = 0; i < 4; ++i)
      record.append(char(v >> (8 * i)));
  return record;
}

const char *const kReady = "<font color='#00b0ff'><b>Ready</b></font>";
const char *const kAbsent = "<font color='#00b0ff'><b>Not plugged in or detected</b></font>";

// ------------------------------------------------------- presentation input

TEST_F(DiagnosticDialogs, PresentDialogShowsTheSourceAndTheSignalsTheStatusWordAdmits) {
  UiPresentDialog dialog;
  dialog.pollTimer.stop();
  dialog.show();
  const QByteArray longName = "A display whose name fills 32 b.";
  ASSERT_EQ(longName.size(), 32);
  put(1, presentRecord("HDMI-A", 1920, 1080, 60), kPresentExtension);
  const QString output = QStringLiteral("Monitor<br>Resolution: 3840 x 2160<br>Frame Rate: 30fps<br>") + kReady;
  struct Case {
    const char *name;
    quint8 source;
    quint16 status;  // bit 8: a signal at the input, bit 9: the output connected
    QByteArray outputRecord;
    const char *inputTitle;
    QString inputText;
    QString outputText;
  } cases[] = {
      {"HDMI input with both signals", 1, 0x0300, presentRecord("Monitor", 3840, 2160, 30), "HDMI Input",
       QStringLiteral("Resolution: 1920 x 1080<br>Frame Rate: 60fps<br>") + kReady, output},
      {"no input signal: the record is not shown", 1, 0x0200, presentRecord("Monitor", 3840, 2160, 30), "HDMI Input",
       kAbsent, output},
      {"no output connected", 1, 0x0100, presentRecord("Monitor", 3840, 2160, 30), "HDMI Input",
       QStringLiteral("Resolution: 1920 x 1080<br>Frame Rate: 60fps<br>") + kReady, kAbsent},
      {"the camera", 0, 0x0000, presentRecord("Monitor", 3840, 2160, 30), "KD41", kReady, kAbsent},
      {"Miracast, a name of all 32 bytes", 2, 0x0200, presentRecord(longName, 1280, 720, 25), "Miracast Input",
       kReady, QString::fromLatin1(longName) + "<br>Resolution: 1280 x 720<br>Frame Rate: 25fps<br>" + kReady},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put(4, QByteArray(1, char(c.source)), kPresentExtension);
    put(2, c.outputRecord, kPresentExtension);
    statusWord(c.status);
    transfers();
    dialog.onCheckInfoTimer();
    settle();
    EXPECT_EQ(dialog.currentSource, c.source);
    EXPECT_EQ(dialog.findChild<QLabel *>("inputTitleLabel")->text(), c.inputTitle);
    EXPECT_EQ(dialog.findChild<QLabel *>("inputInfoLabel")->text(), c.inputText);
    EXPECT_EQ(dialog.findChild<QLabel *>("outputInfoLabel")->text(), c.outputText);
    EXPECT_TRUE(writes().isEmpty()) << "showing writes nothing";
  }

  // A hidden dialog does not touch the camera although its poll runs.
  dialog.hide();
  transfers();
  dialog.onCheckInfoTimer();
  settle();
  EXPECT_TRUE(transfers().isEmpty());
}

TEST_F(DiagnosticDialogs, ToggleSwitchesBetweenCameraAndHdmiAndLeavesMiracastAlone) {
  UiPresentDialog dialog;
  dialog.pollTimer.stop();
  dialog.show();
  statusWord(0);
  auto *toggle = dialog.findChild<QPushButton *>("toggleButton");
  struct Case {
    quint8 source;
    QStringList written;
    int shown;
  } cases[] = {
      {1, {"SET_CUR unit=7 sel=4 data=00"}, 0},
      {0, {"SET_CUR unit=7 sel=4 data=01"}, 1},
      {2, {}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    put(4, QByteArray(1, char(c.source)), kPresentExtension);
    dialog.onSetPresentState(c.source);
    settle();
    transfers();
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_EQ(writes(), c.written);
    EXPECT_EQ(dialog.currentSource, c.shown) << "read back from the camera";
  }
  EXPECT_EQ(dialog.findChild<QLabel *>("inputTitleLabel")->text(), "Miracast Input");

  QTest::mouseClick(dialog.findChild<QPushButton *>("abortButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(writes(), QStringList{"SET_CUR unit=7 sel=3 data=00"}) << "the diagnostic mode ends";
  EXPECT_FALSE(dialog.pollTimer.isActive());
}

// --------------------------------------------------------- Bluetooth pairing

// A remembered-device record: an 8-bit name and an 8-bit address, each
// after its encoding byte '0'.
QByteArray btRecord(const QByteArray &name, const QByteArray &address) {
  return ('0' + name.leftJustified(29, '\0')) + ('0' + address.leftJustified(29, '\0'));
}

TEST_F(DiagnosticDialogs, BluetoothDialogShowsThePairedAndRememberedDevicesAndClearsThem) {
  UiBluetoothDialog dialog;
  dialog.stateTimer.stop();
  dialog.show();
  auto *current = dialog.findChild<QLabel *>("currentFirstDeviceLabel");
  const QStringList labelNames = {"rememberedFirstDeviceLabel", "rememberedSecondDeviceLabel",
                                  "rememberedThirdDeviceLabel", "rememberedFourthDeviceLabel"};
  const auto remembered = [&] {
    QStringList texts;
    for (const QString &name : labelNames)
      texts << dialog.findChild<QLabel *>(name)->text();
    return texts;
  };
  put(6, btRecord("Phone A", "00-11-22-33-44-55"), kBluetoothExtension);
  put(7, btRecord("Tablet B", "66-77-88-99-aa-bb"), kBluetoothExtension);
  const QStringList both = {"Phone A", "00-11-22-33-44-55", "Tablet B", "66-77-88-99-aa-bb"};
  struct Case {
    const char *name;
    quint8 state;
    quint16 status;  // bit 11: the radio answers
    QByteArray paired;
    const char *current;
    QStringList remembered;
  } cases[] = {
      {"nothing paired", 1, 0x0800, btRecord("Headset", "0a-0b"), "No bluetooth device is paired.", both},
      {"an attempt is not a pairing", 2, 0x0800, btRecord("Headset", "0a-0b"), "No bluetooth device is paired.", both},
      {"paired", 3, 0x0800, btRecord("Headset", "0a-0b"), "Headset", both},
      {"no paired name keeps the label", 3, 0x0800, QByteArray(60, '\0'), "Headset", both},
      {"the radio silent: nothing changes", 3, 0x0000, btRecord("Other", "0c"), "Headset", both},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put(1, QByteArray(1, char(c.state)), kBluetoothExtension);
    put(4, c.paired, kBluetoothExtension);
    statusWord(c.status);
    transfers();
    dialog.onStateTimerTick();
    settle();
    EXPECT_EQ(current->text(), c.current);
    EXPECT_EQ(remembered(), c.remembered);
    EXPECT_TRUE(writes().isEmpty());
  }

  // Clear empties the remembered list and opens a manual pairing window.
  statusWord(0x0800);
  transfers();
  QTest::mouseClick(dialog.findChild<QPushButton *>("clearButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(writes(), QStringList({"SET_CUR unit=9 sel=8 data=01", "SET_CUR unit=9 sel=9 data=01"}));
  EXPECT_EQ(remembered(), QStringList({"", "", "", ""}));
  EXPECT_EQ(dialog.pairTimer.interval(), 60000);
  auto *strip = dialog.findChild<QLabel *>("bluetoothPairingLabel");
  EXPECT_TRUE(strip->isVisibleTo(&dialog));
  // The window lasts while the attempt does.
  put(1, QByteArray(1, '\x02'), kBluetoothExtension);
  dialog.onCheckTimerTick();
  settle();
  EXPECT_TRUE(dialog.checkTimer.isActive() && dialog.pairTimer.isActive());
  put(1, QByteArray(1, '\x03'), kBluetoothExtension);
  dialog.onCheckTimerTick();
  settle();
  EXPECT_FALSE(dialog.checkTimer.isActive() || dialog.pairTimer.isActive());
  EXPECT_FALSE(strip->isVisibleTo(&dialog));
}

// The failure boxes a dialog showed, in order, as its log tells them.
class ShownFailures {
public:
  ShownFailures() {
    shown().clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
      if (text.contains(" shows: "))
        shown() << text.section(" shows: ", 1);
      if (previous)
        previous(type, context, text);
    });
  }
  ~ShownFailures() { qInstallMessageHandler(previous); }
  static QStringList &shown() {
    static QStringList texts;
    return texts;
  }

private:
  static inline QtMessageHandler previous = nullptr;
};

QMessageBox *failureBox(QWidget *dialog) { return qobject_cast<QMessageBox *>(pagesupport::shownFailure(dialog)); }

// Each failure box names the action the user asked last, on a camera that
// does not answer. A clear goes on with a manual pairing: when that fails
// too, it is still the clear's failure, told once. A pairing that answers
// after the clear was asked shows no box of its own.
TEST_F(DiagnosticDialogs, AFailureBoxNamesTheActionJustAsked) {
  const QString manual = "Manual Pairing fail, Please try again!";
  const QString clear = "Clear Pair Device Memory fail, Please try again!";
  const struct {
    const char *name;
    bool answerTheFirstBox;  // the user closes the pairing's box before asking the clear
    QStringList shown;
  } cases[] = {
      {"the clear asked after the pairing's box", true, {manual, clear}},
      {"the clear asked while the pairing is owed", false, {clear}},
  };
  ASSERT_TRUE(sim->setSilent("kd41", true));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShownFailures log;
    UiBluetoothDialog dialog;
    dialog.stateTimer.stop();
    dialog.show();
    ASSERT_EQ(failureBox(&dialog), nullptr);
    transfers();
    dialog.findChild<QPushButton *>("manualButton")->click();
    if (c.answerTheFirstBox) {
      ASSERT_TRUE(vuritest::waitFor([&] { return failureBox(&dialog) != nullptr; }));
      EXPECT_EQ(failureBox(&dialog)->text(), manual);
      failureBox(&dialog)->button(QMessageBox::Ok)->click();
      ASSERT_EQ(failureBox(&dialog), nullptr);
    }
    dialog.findChild<QPushButton *>("clearButton")->click();
    ASSERT_TRUE(vuritest::waitFor([&] { return failureBox(&dialog) != nullptr; }));
    EXPECT_EQ(failureBox(&dialog)->text(), clear);
    failureBox(&dialog)->button(QMessageBox::Ok)->click();
    // The pairing the clear goes on with fails after it: no box follows.
    settle();
    EXPECT_EQ(failureBox(&dialog), nullptr);
    EXPECT_EQ(ShownFailures::shown(), c.shown);
    // Each was asked of the camera, in the order asked (a silent camera's
    // exchange is tried again: one line a try).
    QStringList asked;
    for (const QString &write : writes())
      if (asked.isEmpty() || asked.last() != write)
        asked << write;
    EXPECT_EQ(asked, QStringList({"SET_CUR unit=9 sel=9 data=01", "SET_CUR unit=9 sel=8 data=01",
                                  "SET_CUR unit=9 sel=9 data=01"}));
    dialog.reject();
  }
  ASSERT_TRUE(sim->setSilent("kd41", false));
}

// ------------------------------------------------------------ device work

// The dialogs' polls run on the camera's worker: while one is still owed (a
// camera that does not answer), a tick asks nothing more of it.
TEST_F(DiagnosticDialogs, ATickWhileItsPollIsOwedAsksNothingMore) {
  UiBluetoothDialog bluetooth;
  bluetooth.stateTimer.stop();
  bluetooth.show();
  UiPresentDialog present;
  present.pollTimer.stop();
  present.show();
  const QString camera = bluetooth.deviceUniqueId();
  ASSERT_FALSE(camera.isEmpty());
  ASSERT_EQ(present.deviceUniqueId(), camera) << "both show the window's device";
  // The worker is held as by an exchange that gets no answer.
  QSemaphore answer;
  ASSERT_TRUE(devicework::run(
      camera, &bluetooth,
      [&](UVCZud *) {
        answer.acquire();
        return 0;
      },
      [](int) {}));
  for (int tick = 0; tick < 5; ++tick) {
    bluetooth.onStateTimerTick();
    bluetooth.onCheckTimerTick();
    present.onCheckInfoTimer();
  }
  EXPECT_EQ(devicework::owed(camera), 1 + 3) << "the held piece and one of each poll";
  answer.release();
  settle();
}

} // namespace
