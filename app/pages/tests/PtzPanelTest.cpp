// The PTZ panel, the floating pad, the binding and reset-password dialogs and
// the hot keys over a simulated TL47 camera (a video bar with a speakerphone function); every device write is read
// back from the simulator's transfer journal.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/hotkeys.h>
#include <vuridevices/sim.h>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiCameraSelectDialog.h"
#include "UiFloatingPtzForm.h"
#include "UiHotkeysControlDialog.h"
#include "UiPtzForm.h"
#include "UiResetPasswordDialog.h"
#include "UiUSBTransferModeDialog.h"
#include <QPointer>
#include <QSignalSpy>

#include "IfIniSettings.h"
#include "qtwait.h"

namespace {

constexpr int kWaitMs = 30000;
const QString kCamera = QStringLiteral("ptz-camera");

class PtzPages : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    QString error;
    sim = vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    journalPath = QDir::home().filePath("ptz-journal.log");
    ASSERT_TRUE(sim->setJournalPath(journalPath));
    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(vuritest::waitFor([&] { return !master->getDeviceList().isEmpty(); }, kWaitMs));
    master->setDevice(master->getDeviceList().first().uniqueId);
    vuritest::waitFor([] { return false; }, 200);
  }

  // The journal lines of the camera that contain `what`, from line `from` on.
  static QStringList writes(const QString &what, int from = 0) {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QStringList found;
    for (int i = from; i < lines.size(); ++i)
      if (lines[i].contains(" dev=" + kCamera + " ") && lines[i].contains(what))
        found << lines[i];
    return found;
  }
  static int mark() { return writes(QString()).size(); }
  // The page's device work has reached the device (its results may still
  // be on their way to the page).
  static bool settled() { return vuritest::waitFor([] { return devicework::idle(); }, kWaitMs); }
  // The section's version and binding, read on the camera's worker: shown
  // once the binding is in.
  static void enableCameraSelect(UiPtzForm &panel) {
    QSignalSpy bound(&panel, &UiPtzForm::setCameraSelectID);
    panel.onEnableCameraSelect(true);
    ASSERT_TRUE(vuritest::waitFor([&] { return !bound.isEmpty(); }, kWaitMs));
  }
  // The data of the last SET_CUR of an extension-unit control since `from`.
  static QString lastSet(int unit, int selector, int from) {
    const QStringList found = writes(QStringLiteral("req=SET_CUR unit=%1 sel=%2 ").arg(unit).arg(selector), from);
    if (found.isEmpty())
      return QString();
    return found.last().section(QStringLiteral("data="), 1).section(QLatin1Char(' '), 0, 0);
  }

  static inline vuridev::sim::SimBackend *sim = nullptr;
  static inline QString journalPath;
};

struct PadCase {
  const char *button;
  int selector;      // 27 pan and tilt, 28 zoom, both on extension 1 (unit 5)
  const char *start;
  const char *stop;
};

const PadCase kPadCases[] = {
    {"controlUpButton", 27, "00010101", "00010001"},   {"controlRightButton", 27, "01010001", "00010001"},
    {"controlDownButton", 27, "0001ff01", "00010001"}, {"controlLeftButton", 27, "ff010001", "00010001"},
    {"zoomInButton", 28, "010001", "000001"},          {"zoomOutButton", 28, "ff0001", "000001"},
};

void pressAndReleaseEach(QWidget *page) {
  for (const PadCase &c : kPadCases) {
    SCOPED_TRACE(c.button);
    auto *button = page->findChild<QPushButton *>(QLatin1String(c.button));
    ASSERT_NE(button, nullptr);
    const int before = PtzPages::mark();
    QTest::mousePress(button, Qt::LeftButton);
    ASSERT_TRUE(PtzPages::settled());
    EXPECT_EQ(PtzPages::lastSet(5, c.selector, before), QLatin1String(c.start)) << "the move starts on press";
    const int pressed = PtzPages::mark();
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(PtzPages::settled());
    EXPECT_EQ(PtzPages::lastSet(5, c.selector, pressed), QLatin1String(c.stop)) << "and stops on release";
  }
}

TEST_F(PtzPages, EveryPanelAndPadButtonMovesWhileHeld) {
  UiPtzForm panel;
  panel.show();
  pressAndReleaseEach(&panel);
  UiFloatingPtzForm pad;
  pad.show();
  pressAndReleaseEach(&pad);

  // The pad picture follows the held direction and comes back.
  auto *padLabel = pad.findChild<QLabel *>("controlLabel");
  auto *up = pad.findChild<QPushButton *>("controlUpButton");
  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_TRUE(padLabel->styleSheet().contains("floatingControlPanelTop-dn.png"));
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_TRUE(padLabel->styleSheet().contains("floatingControlPanel.png"));
}

// Presses that overlap (a touch screen holds two buttons, each pressed
// and released on its own): each release stops the move its own press
// started, on the panel and on the pad.
TEST_F(PtzPages, OverlappingPanAndZoomPressesAreEachStopped) {
  UiPtzForm panel;
  UiFloatingPtzForm pad;
  for (QWidget *page : {static_cast<QWidget *>(&panel), static_cast<QWidget *>(&pad)}) {
    SCOPED_TRACE(page->metaObject()->className());
    const auto slot = [page](const char *name) { ASSERT_TRUE(QMetaObject::invokeMethod(page, name)) << name; };
    const int before = mark();
    const auto moves = [&] { return writes("req=SET_CUR unit=5 sel=2", before).join('\n').toStdString(); };
    slot("on_controlLeftButton_pressed");
    slot("on_zoomInButton_pressed");
    ASSERT_TRUE(settled());
    EXPECT_EQ(lastSet(5, 27, before), "ff010001") << moves();
    EXPECT_EQ(lastSet(5, 28, before), "010001") << moves();
    slot("on_controlLeftButton_released");
    slot("on_zoomInButton_released");
    ASSERT_TRUE(settled());
    EXPECT_EQ(lastSet(5, 27, before), "00010001") << "the pan stops\n" << moves();
    EXPECT_EQ(lastSet(5, 28, before), "000001") << "the zoom stops\n" << moves();
  }
}

TEST_F(PtzPages, GlobalHotKeysSaveAndRecallPresetsAndMove) {
  UiPtzForm panel;
  IfCamera camera;
  ASSERT_EQ(camera.setNumericKeyControl(1, IfCamera::Master), 0);
  using namespace vuridev::modifier;
  constexpr int kKeypad5 = 87;
  constexpr int kUp = 126;

  int from = mark();
  ASSERT_TRUE(sim->simulateHotKey(kKeypad5, kCommand | kOption, true));
  ASSERT_TRUE(sim->simulateHotKey(kKeypad5, kCommand | kOption, false));
  EXPECT_TRUE(vuritest::waitFor([&] { return lastSet(5, 18, from) == "000500"; }, kWaitMs))
      << "Command + Option + 5 saves preset 5";

  from = mark();
  ASSERT_TRUE(sim->simulateHotKey(kKeypad5, kOption, true));
  ASSERT_TRUE(sim->simulateHotKey(kKeypad5, kOption, false));
  EXPECT_TRUE(vuritest::waitFor([&] { return lastSet(5, 18, from) == "010500"; }, kWaitMs))
      << "Option + 5 recalls it";

  from = mark();
  ASSERT_TRUE(sim->simulateHotKey(kUp, kCommand, true));
  EXPECT_TRUE(vuritest::waitFor([&] { return !writes("req=SET_CUR unit=5 sel=27 ", from).isEmpty(); }, kWaitMs));
  ASSERT_TRUE(sim->simulateHotKey(kUp, kCommand, false));
  EXPECT_TRUE(vuritest::waitFor([&] { return lastSet(5, 27, from) == "00010001"; }, kWaitMs))
      << "the tilt stops once the key is no longer repeated";
  EXPECT_EQ(writes("req=SET_CUR unit=5 sel=27 ", from).first().section("data=", 1).section(' ', 0, 0), "00010101");
}

TEST_F(PtzPages, AnotherChordKeyStopsTheRunningMoveFirst) {
  UiPtzForm panel;
  const int from = mark();
  panel.on_HotKeyProcedure(Qt::Key_Control, true);
  panel.on_HotKeyProcedure('+', true);
  panel.on_HotKeyProcedure(Qt::Key_Left, true);
  panel.on_HotKeyProcedure(Qt::Key_Control, false);
  EXPECT_TRUE(vuritest::waitFor([&] { return lastSet(5, 27, from) == "00010001"; }, kWaitMs))
      << "the pan stops after its release time";
  // In the order the keys came: the zoom is stopped when Left takes over.
  // A zoom start still waiting for its turn then is replaced by its stop
  // and never sent.
  QStringList moves;
  for (const QString &line : writes("req=SET_CUR unit=5 sel=2", from).filter(QRegularExpression(" sel=2[78] ")))
    moves << line.section(" sel=", 1).section(' ', 0, 0) + ":" + line.section("data=", 1).section(' ', 0, 0);
  if (moves.value(0) == "28:010001")
    moves.removeFirst();
  EXPECT_EQ(moves.join(' '), "28:000001 27:ff010001 27:00010001");

  // Command + 5 without Option and a repeated L do nothing to the presets.
  const int presets = mark();
  panel.on_HotKeyProcedure(Qt::Key_Control, true);
  panel.on_HotKeyProcedure('5', true);
  panel.on_HotKeyProcedure(Qt::Key_Control, false);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(writes("unit=5 sel=18 ", presets).isEmpty());
}

struct BindingCase {
  const char *device;
  int newerRemote;   // extension 2, selector 21
  int camera;        // 1..3 chosen in the dialog
  bool written;      // the camera binding was written
  bool phoneToo;     // and the speakerphone function's binding
};

TEST_F(PtzPages, TheBindingDialogWritesTheChosenButtonOrAsksForAttention) {
  const BindingCase cases[] = {
      {"RH45", 0, 3, true, false},   // a model that takes any binding
      {"RH61", 0, 2, false, false},  // the older remote drives only camera 1
      {"RH61", 1, 2, true, false},   // the newer one drives all three
      {"RH61", 0, 1, true, false},   // camera 1 is always accepted
      {"rh63", 0, 3, false, false},  // the exact names are case-sensitive
      {"kd41", 0, 3, true, false},   // the contained words are not
      {"TL46+", 0, 3, true, true},   // the speakerphone function follows
  };
  IfCamera camera;
  for (const BindingCase &c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 camera %2").arg(c.device).arg(c.camera).toStdString());
    ASSERT_EQ(camera.setNewRemoteControlId(c.newerRemote), 0);
    UiCameraSelectDialog dialog;
    dialog.onSetCurrentDevice(c.device);
    dialog.onSetCameraSelectID(1);
    int attention = 0, reported = -1;
    QObject::connect(&dialog, &UiCameraSelectDialog::showAttentionDialog, [&] { ++attention; });
    QObject::connect(&dialog, &UiCameraSelectDialog::setSelectedCameraID, [&](int n) { reported = n; });
    const char *buttons[] = {"cameraOneButton", "cameraTwoButton", "cameraThreeButton"};
    QTest::mouseClick(dialog.findChild<QPushButton *>(buttons[c.camera - 1]), Qt::LeftButton);
    const int from = mark();
    QTest::mouseClick(dialog.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
    EXPECT_TRUE(vuritest::waitFor([&] { return attention + (reported != -1) > 0; }, kWaitMs));
    const QString byte = QStringLiteral("%1").arg(c.camera - 1, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(lastSet(5, 25, from), c.written ? byte : QString());
    EXPECT_EQ(attention, c.written ? 0 : 1);
    EXPECT_EQ(reported, c.written ? c.camera : -1);
    EXPECT_EQ(!writes("kind=hid", from).filter("data=081122").isEmpty(), c.phoneToo);
    EXPECT_TRUE(dialog.message().contains(QString::number(c.written ? c.camera : 1)));
  }
}

TEST_F(PtzPages, TheResetPasswordDialogResetsTheCameraThenTheSpeakerphone) {
  const int from = mark();
  auto *dialog = new UiResetPasswordDialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  EXPECT_TRUE(dialog->findChild<QLabel *>("promptLabel")->text().contains("kelp7062"));
  const QPointer<UiResetPasswordDialog> shown(dialog);
  QTest::mouseClick(dialog->findChild<QPushButton *>("confirmButton"), Qt::LeftButton);
  // The dialog closes once the device has taken the reset.
  ASSERT_TRUE(vuritest::waitFor([&] { return !shown; }, kWaitMs));
  const QStringList lines = writes(QString(), from);
  EXPECT_TRUE(lines.filter("thread=main").isEmpty()) << lines.filter("thread=main").join('\n').toStdString();
  const int cameraReset = lines.indexOf(QRegularExpression(".*req=SET_CUR unit=5 sel=26 .*data=2c.*"));
  const int phoneReset = lines.indexOf(QRegularExpression(".*kind=hid.*data=08112b012c.*"));
  EXPECT_GE(cameraReset, 0);
  EXPECT_GT(phoneReset, cameraReset);
}

} // namespace

namespace {

struct LayoutCase {
  const char *device;
  bool splitZoom;        // zoom buttons side by side, with smart framing
  bool backlightCombo;   // the three-value backlight control shows
  QRect bindingLabel;
  bool remoteType;       // the old/new remote-control choice shows
};

TEST_F(PtzPages, TheLayoutFollowsTheModel) {
  const QRect left(143, 245, 211, 20), right(273, 255, 211, 20);
  const LayoutCase cases[] = {
      {"KD61 Pro", true, false, left, false}, {"KD61", false, true, right, true},
      {"RH63", true, true, left, false},      {"RH62", false, true, right, true},
      {"RH45", false, true, left, false},     {"TL47", true, false, left, false},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.device);
    UiPtzForm panel;
    ASSERT_NO_FATAL_FAILURE(enableCameraSelect(panel));
    panel.onChangeDevice(c.device, QString());
    auto widget = [&](const char *name) { return panel.findChild<QWidget *>(name); };
    EXPECT_EQ(widget("zoomOutButton")->geometry(), c.splitZoom ? QRect(380, 32, 105, 35) : QRect(273, 75, 212, 35));
    EXPECT_EQ(widget("smartFrameButton")->isHidden(), !c.splitZoom);
    EXPECT_EQ(widget("backLightControlCombo")->isHidden(), !c.backlightCombo);
    EXPECT_TRUE(widget("backLightCheck")->isHidden()) << "the camera's backlight has three values";
    EXPECT_EQ(widget("cameraSelectLabel")->geometry(), c.bindingLabel);
    EXPECT_FALSE(widget("cameraSelectLabel")->isHidden());
    EXPECT_EQ(panel.findChild<QLabel *>("cameraSelectLabel")->text(), "Camera binds to camera 1");
    EXPECT_EQ(widget("newRemoteControlButton")->isHidden(), !c.remoteType);
    EXPECT_TRUE(widget("bluetoothButton")->isHidden());
  }
}

// What the panel shows: each widget's place, or that it is hidden; once
// the device work it asked has answered.
QStringList layoutOf(const UiPtzForm &panel) {
  PtzPages::settled();
  QCoreApplication::processEvents();
  QStringList layout;
  for (const QWidget *w : panel.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect g = w->geometry();
    layout << QStringLiteral("%1 %2 %3,%4 %5x%6")
                  .arg(w->objectName(), w->isHidden() ? "hidden" : "shown")
                  .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
  }
  return layout;
}

TEST_F(PtzPages, TheCameraTestAndTheSectionToggleRearrangeThePanel) {
  UiPtzForm panel;
  ASSERT_NO_FATAL_FAILURE(enableCameraSelect(panel));
  panel.onChangeDevice("TL47", QString());
  const QStringList before = layoutOf(panel);
  int finished = 0;
  QObject::connect(&panel, &UiPtzForm::finishDiagnostic, [&] { ++finished; });
  panel.onTestCamera();
  auto widget = [&](const char *name) { return panel.findChild<QWidget *>(name); };
  EXPECT_FALSE(widget("diagnosticButton")->isHidden());
  EXPECT_EQ(widget("diagnosticButton")->geometry(), QRect(273, 141, 212, 35));
  EXPECT_EQ(widget("cameraSelectLabel")->geometry(), QRect(143, 245, 211, 31));
  EXPECT_TRUE(widget("backLightControlCombo")->isHidden());
  QTest::mouseClick(panel.findChild<QPushButton *>("diagnosticButton"), Qt::LeftButton);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(widget("diagnosticButton")->isHidden());
  EXPECT_EQ(layoutOf(panel), before) << "the panel is as it was before the test";

  // A device chosen during a test: the test's layout stays over the new
  // device's, and the test's end shows the new device's as it would be.
  UiPtzForm reference;
  ASSERT_NO_FATAL_FAILURE(enableCameraSelect(reference));
  reference.onChangeDevice("KD61", QString());
  panel.onTestCamera();
  panel.onChangeDevice("KD61", QString());
  EXPECT_FALSE(widget("diagnosticButton")->isHidden());
  EXPECT_EQ(widget("cameraSelectLabel")->geometry(), QRect(273, 255, 211, 20));
  EXPECT_TRUE(widget("backLightControlCombo")->isHidden());
  panel.onAbortDiagnostic();
  EXPECT_EQ(layoutOf(panel), layoutOf(reference));

  // The section toggle flips the stored state and reports both ways.
  IfIniSettings ini;
  QStringList reported;
  QObject::connect(&panel, &UiPtzForm::pressRemoteControl, [&](const QString &state) { reported << state; });
  QObject::connect(&panel, &UiPtzForm::closeRemotecontrol, [&] { reported << "closed"; });
  QObject::connect(&panel, &UiPtzForm::openRemoteControl, [&] { reported << "opened"; });
  auto *toggle = panel.findChild<QPushButton *>("remoteRemindButton");
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(ini.value("voda_ptz_info", "CONFIG", "remoteRemind").toString(), "No");
  panel.checkRemoteRemind();
  EXPECT_TRUE(widget("bindingButton")->isHidden());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(ini.value("voda_ptz_info", "CONFIG", "remoteRemind").toString(), "Yes");
  EXPECT_EQ(reported, QStringList({"Yes", "closed", "No", "opened"}));
}

// The binding button on a camera that is not bound by its model: the older
// remote control and a binding to 2 or 3 raise the attention dialog, whose
// Reset binds the camera to 1; with camera 1 the select dialog opens.
TEST_F(PtzPages, TheBindingButtonOpensTheDialogTheBindingNeeds) {
  IfCamera camera;
  ASSERT_EQ(camera.setNewRemoteControlId(0), 0);
  ASSERT_EQ(camera.setRemoteControlId(2), 0);
  UiPtzForm panel;
  panel.show();
  ASSERT_NO_FATAL_FAILURE(enableCameraSelect(panel));
  panel.onChangeDevice("RH61", QString());
  QStringList devices;
  QObject::connect(&panel, &UiPtzForm::setCurrentDevice, [&](const QString &d) { devices << d; });
  QTest::mouseClick(panel.findChild<QPushButton *>("bindingButton"), Qt::LeftButton);
  // The dialog opens once the camera has answered its binding.
  EXPECT_TRUE(vuritest::waitFor(
      [&] {
        auto *shown = panel.findChild<UiAttentionDialog *>();
        return shown && shown->isVisible();
      },
      kWaitMs));
  auto *attention = panel.findChild<UiAttentionDialog *>();
  auto *select = panel.findChild<UiCameraSelectDialog *>();
  ASSERT_NE(attention, nullptr);
  ASSERT_NE(select, nullptr);
  EXPECT_TRUE(attention->isVisible());
  EXPECT_FALSE(select->isVisible());
  EXPECT_EQ(devices.last(), "RH61");
  EXPECT_TRUE(attention->findChild<QLabel *>("resetPromptLabel")->text().contains("<b>RH61</b>"));

  const int from = mark();
  QTest::mouseClick(attention->findChild<QPushButton *>("resetButton"), Qt::LeftButton);
  ASSERT_TRUE(settled());
  EXPECT_EQ(lastSet(5, 25, from), "00") << "Reset binds the camera to camera 1";
  EXPECT_TRUE(vuritest::waitFor(
      [&] { return panel.findChild<QLabel *>("cameraSelectLabel")->text() == "Camera binds to camera 1"; }, kWaitMs));
  EXPECT_EQ(panel.findChild<QLabel *>("cameraSelectLabel")->text(), "Camera binds to camera 1");

  QTest::mouseClick(panel.findChild<QPushButton *>("bindingButton"), Qt::LeftButton);
  EXPECT_TRUE(vuritest::waitFor([&] { return panel.findChild<UiCameraSelectDialog *>()->isVisible(); }, kWaitMs))
      << "bound to 1, the select dialog opens";
  EXPECT_EQ(panel.findChildren<UiCameraSelectDialog *>().size(), 1) << "the earlier dialog is gone";
}

// The section's version, read at each change of the list (the window asks
// it), missed while the camera was silent: the binding controls hide, and
// come back once the camera answers, while the panel shows or when it is
// shown again.
struct MissedReadCase {
  const char *what;
  bool hiddenWhileSilent;
};

TEST_F(PtzPages, TheBindingSectionMissedWhileTheCameraWasSilentComesBackWhenItAnswers) {
  const MissedReadCase cases[] = {
      {"the camera answers while the panel shows", false},
      {"the panel is shown again after the camera answered", true},
  };
  for (const MissedReadCase &c : cases) {
    SCOPED_TRACE(c.what);
    UiPtzForm panel;
    panel.show();
    auto *label = panel.findChild<QLabel *>("cameraSelectLabel");
    auto *button = panel.findChild<QPushButton *>("bindingButton");
    const auto sectionShown = [&] { return !label->isHidden() && !button->isHidden(); };
    // As the window asks it for a model whose binding is fixed (the TL47).
    panel.onEnableCameraSelect(false);
    ASSERT_TRUE(vuritest::waitFor(sectionShown, kWaitMs));

    ASSERT_TRUE(sim->setSilent(kCamera, true));
    panel.onEnableCameraSelect(false);
    EXPECT_TRUE(vuritest::waitFor([&] { return button->isHidden(); }, kWaitMs))
        << "a camera that gives no version offers no binding";
    if (c.hiddenWhileSilent)
      panel.hide();
    ASSERT_TRUE(sim->setSilent(kCamera, false));
    if (c.hiddenWhileSilent) {
      ASSERT_TRUE(settled());
      panel.show();
    }
    EXPECT_TRUE(vuritest::waitFor(sectionShown, kWaitMs));
    EXPECT_EQ(label->text(), "Camera binds to camera 1");
  }
  ASSERT_TRUE(settled());
}

struct HelpCase {
  const char *model;
  const char *thirdRow;
  const char *thirdKey;  // the chord key named in row 3
  bool smartFraming;
};

TEST_F(PtzPages, TheHotKeyHelpAndTheUsbModeDialog) {
  const HelpCase cases[] = {
      {"TL46", "Backlight Control", ">L<", false}, {"TL46+", "WDR", ">W<", true},
      {"RH63", "Backlight Control", ">L<", true},  {"KD61 Pro", "WDR", ">W<", true},
      {"NOTRH45", "Backlight Control", ">L<", false},
  };
  UiHotkeysControlDialog help;
  for (const HelpCase &c : cases) {
    SCOPED_TRACE(c.model);
    help.onSetCurrentDevice(c.model);
    EXPECT_EQ(help.findChild<QLabel *>("blcLabel")->text(), c.thirdRow);
    const QString keys = help.findChild<QLabel *>("blcKeyLabel")->text();
    EXPECT_TRUE(keys.contains(c.thirdKey));
    // WDR is switched with Option + W on the panel, and the help says so.
    EXPECT_EQ(keys.contains("Command"), QString(c.thirdKey) == ">L<");
    EXPECT_EQ(help.findChild<QLabel *>("autoFrameLabel")->isHidden(), !c.smartFraming);
  }

  IfIniSettings ini;
  UiUSBTransferModeDialog usb;
  int changes = 0;
  QObject::connect(&usb, &UiUSBTransferModeDialog::changeTransferMode, [&] { ++changes; });
  auto *remind = usb.findChild<QCheckBox *>("remindCheck");
  remind->setChecked(true);
  EXPECT_EQ(ini.value("voda_usb_mode", "CONFIG", "remind").toString(), "No");
  remind->setChecked(false);
  EXPECT_EQ(ini.value("voda_usb_mode", "CONFIG", "remind").toString(), "Yes");
  usb.show();
  QTest::mouseClick(usb.findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
  EXPECT_EQ(changes, 0);
  usb.show();
  QTest::mouseClick(usb.findChild<QPushButton *>("okButton"), Qt::LeftButton);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(usb.isVisible());
}

} // namespace
