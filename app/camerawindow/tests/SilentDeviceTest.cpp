// A device that stays plugged in but does not answer, or answers wrong, over
// the sample devices with an RH64, the window built as the program builds it:
// what the program reads of a device on its own (the list report's facts,
// the speakerphone's coordinates) never holds stream 0 on the sample camera,
// nor a command to that camera. A device that leaves takes its facts with
// it, and the program lists its devices as fast with a silent camera as
// without one.
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QMessageBox>
#include <vuridevices/hotkeys.h>

#include "DeviceWork.h"
#include "PTZLink.h"
#include "PageSupport.h"
#include "StreamGap.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiBluetoothDialog.h"
#include "UiCameraSelectDialog.h"
#include "UiSettingDongleForm.h"
#include "UiSpeakerphoneDialog.h"
#include "UiDiagnosticForm.h"
#include "UiPresentDialog.h"
#include "UiResetPasswordDialog.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiFloatingPtzForm.h"
#include "UiPtzForm.h"
#include "WebWorld.h"
#include "WorldEntry.h"

namespace {

const QString kCamera = QLatin1String(CoreWorld::kCameraSerial);
const QString kWideCamera = QStringLiteral("2311040007");
const char *const kSpeakerphone = "2311020002";
const char *const kDongle = "2311030003";
// The dongle's scan command (0x10) turning the scan off (0).
const char *const kDongleScanOff = "dev=link-dongle kind=hid report=output .*data=02111000";

// A ZIVU81 that answers its options but not its talker coordinates as asked:
// its reply to "ado_coord" is no coordinate report.
QJsonObject wrongCoordinatesSpeakerphone() {
  return QJsonDocument::fromJson(R"({"id": "zivu81", "kind": "speakerphone", "productId": 2912,
    "locationId": "0x14600000", "serialNumber": "2311050008", "name": "ZIVU81", "manufacturer": "Vuri",
    "hid": {"product": "ZIVU81", "items": {"1": "00000000", "41": {"text": "127.0.0.1"}, "3": "01"},
            "options": {"ado_3d_tracking_en": 1, "ado_coord": "not a talker report",
                        "sys_selected_camera": "2311040007", "sys_sec_zud_sn": "", "sys_dual_zud_en": 0}}})")
      .object();
}

// A camera that answers the reboot question, another RH64.
const QString kSupportCamera = QStringLiteral("2311040077");
QJsonObject rebootingCamera() {
  QJsonObject camera = deviceEntry(QStringLiteral("rh64"));
  camera["id"] = "rh64-reboot";
  camera["serialNumber"] = kSupportCamera;
  camera["locationId"] = "0x14700000";
  QJsonObject uvc = camera["uvc"].toObject();
  QJsonArray controls = uvc["controls"].toArray();
  controls.append(QJsonObject{{"unit", 13}, {"selector", 9}, {"size", 9}, {"cur", "000000000000000000"}});
  uvc["controls"] = controls;
  camera["uvc"] = uvc;
  return camera;
}

// The reboot support the agent keeps for a camera; -2 while it lists none.
int rebootSupportOf(CoreWorld &w, const QString &serial) {
  for (const AgentCameraInfo &camera : w.agent->cameraList())
    if (camera.UvcId == serial)
      return camera.SupportReboot;
  return -2;
}

// One event the program meets on its own, no request naming the device.
struct Row {
  const char *event;
  std::function<void(CoreWorld &)> before;
  std::function<void(CoreWorld &)> apply;
  std::function<void(CoreWorld &)> after;
  int watchMs;
  // The largest pause of stream 0 allowed.
  qint64 pauseBound;
  // A transfer the row's event makes the program send on its own, so the
  // row shows that it happened; nullptr for none.
  const char *asked = nullptr;
  // The simulator's id of the silent device, which the GUI thread must not
  // wait for from the row's start on; nullptr for none.
  const char *silent = nullptr;
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.event; }

bool listed(int count) {
  return CoreWorld::waitFor([&] { return CoreWorld::get().camera->devices().size() == count; });
}

// The RH64 unplugged and plugged in again, silent from its plug-in on.
void plugTheSilentWideCamera(CoreWorld &w) {
  ASSERT_TRUE(w.sim->unplug("rh64"));
  ASSERT_TRUE(listed(3));
  ASSERT_TRUE(w.sim->plug(deviceEntry("rh64")));
  ASSERT_TRUE(w.sim->setSilent("rh64", true));
  ASSERT_TRUE(listed(4));
}

void wideCameraAnswers(CoreWorld &w) { w.sim->setSilent("rh64", false); }

// The diagnostic page's firmware dialog of the RH64, opened while the RH64
// answers (it is made the current device), the RH64 silent after that.
UiFirmwareUpdateDialog *openTheWideCamerasFirmwareDialog(CoreWorld &w) {
  // The user chooses the RH64 in the window.
  QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
  const int entry = devices ? devices->findText("RH64", Qt::MatchContains) : -1;
  EXPECT_GE(entry, 0);
  if (entry < 0)
    return nullptr;
  devices->setCurrentIndex(entry);
  UiDiagnosticForm *diagnosis = w.camera->findChild<UiDiagnosticForm *>();
  EXPECT_NE(diagnosis, nullptr);
  if (!diagnosis || !CoreWorld::waitFor([&] { return diagnosis->deviceName().contains("RH64"); }))
    return nullptr;
  diagnosis->findChild<QPushButton *>("updateButton")->click();
  UiFirmwareUpdateDialog *dialog = diagnosis->firmwareDialog();
  EXPECT_TRUE(dialog && dialog->isVisible());
  EXPECT_TRUE(w.sim->setSilent("rh64", true));
  return dialog;
}

// The dialog ended one way or another (its Cancel, or closed as its title
// bar's button closes it): it is gone from the screen at once.
std::function<void(CoreWorld &)> endTheFirmwareDialog(bool byCancel) {
  return [byCancel](CoreWorld &w) {
    UiFirmwareUpdateDialog *dialog = w.camera->findChild<UiDiagnosticForm *>()->firmwareDialog();
    ASSERT_NE(dialog, nullptr);
    if (byCancel)
      dialog->findChild<QPushButton *>("cancelButton")->click();
    else
      dialog->close();
    EXPECT_FALSE(dialog->isVisible());
  };
}

// The RH64 made the current device while it answers, silent after that.
void theSilentWideCameraCurrent(CoreWorld &w) {
  QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
  ASSERT_GE(devices->findText("RH64", Qt::MatchContains), 0);
  devices->setCurrentIndex(devices->findText("RH64", Qt::MatchContains));
  UiDiagnosticForm *diagnosis = w.camera->findChild<UiDiagnosticForm *>();
  ASSERT_TRUE(CoreWorld::waitFor([&] { return diagnosis->deviceName().contains("RH64"); }));
  ASSERT_TRUE(w.sim->setSilent("rh64", true));
}

// The update central management orders ended (the silent camera's
// version is never read, so the file is none for it).
void theOrderedUpdateEnded(CoreWorld &) {
  EXPECT_TRUE(CoreWorld::waitFor(
      [] {
        const QJsonObject status = WebWorld::json(WebWorld::get().get(QByteArray("/update?action=getstatus")));
        return status["Status"].toString() != QLatin1String("Updating");
      },
      60000));
  CoreWorld::get().sim->setSilent("rh64", false);
}

void theCameraCurrentAgain(CoreWorld &w) {
  w.sim->setSilent("rh64", false);
  QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
  devices->setCurrentIndex(devices->findText("RH61", Qt::MatchContains));
}

UiPtzForm *ptzPage(CoreWorld &w) { return w.camera->findChild<UiPtzForm *>(); }

// `press` on a pad of the silent camera: the page's failure box comes once
// the camera has failed the start, never before.
void pressShowsItsFailure(QWidget *pad, const std::function<void()> &press) {
  const auto box = [pad] { return qobject_cast<QMessageBox *>(pagesupport::shownFailure(pad)); };
  if (box())
    box()->done(QMessageBox::Ok);
  press();
  EXPECT_EQ(box(), nullptr) << "a failure shown before the camera answered";
  EXPECT_TRUE(CoreWorld::waitFor([&] { return box() != nullptr; })) << "the failure box";
  if (box()) {
    EXPECT_EQ(box()->text().toStdString(), "Move fail, Please try again!");
    box()->done(QMessageBox::Ok);
  }
}

// The PTZ page's pad and zoom buttons pressed and released.
void moveWithThePtzPage(CoreWorld &w) {
  UiPtzForm *page = ptzPage(w);
  ASSERT_NE(page, nullptr);
  pressShowsItsFailure(page, [&] { page->on_controlUpButton_pressed(); });
  page->on_controlUpButton_released();
  page->on_zoomInButton_pressed();
  page->on_zoomInButton_released();
}

// The full-screen view's floating pad, pressed and released.
void moveWithTheFloatingPad(CoreWorld &w) {
  w.camera->on_fullScreenButton_clicked();
  UiFloatingPtzForm *pad = w.camera->findChild<UiFloatingPtzForm *>();
  ASSERT_NE(pad, nullptr);
  pressShowsItsFailure(pad, [&] { pad->on_controlLeftButton_pressed(); });
  pad->on_controlLeftButton_released();
  pad->on_zoomOutButton_pressed();
  pad->on_zoomOutButton_released();
}

void leaveTheFullScreen(CoreWorld &w) {
  w.camera->on_fullScreenButton_clicked();
  theCameraCurrentAgain(w);
}

// Command + Up held, then Command + L (the backlight step), as the key
// source reports them.
void moveWithTheHotKeys(CoreWorld &w) {
  using namespace vuridev::modifier;
  constexpr int kUp = 126;
  constexpr int kL = 37;
  pressShowsItsFailure(ptzPage(w), [&] { ASSERT_TRUE(w.sim->simulateHotKey(kUp, kCommand, true)); });
  ASSERT_TRUE(w.sim->simulateHotKey(kUp, kCommand, false));
  ASSERT_TRUE(w.sim->simulateHotKey(kL, kCommand, true));
  ASSERT_TRUE(w.sim->simulateHotKey(kL, kCommand, false));
}

// The binding button, the remote-control type buttons, the binding
// dialog's Save and the remote-control read.
void changeTheBinding(CoreWorld &w) {
  UiPtzForm *page = ptzPage(w);
  ASSERT_NE(page, nullptr);
  page->on_bindingButton_clicked();
  page->on_newRemoteControlButton_clicked();
  page->on_oldRemoteControlButton_clicked();
  page->updateRemoteControlButtons();
  UiCameraSelectDialog *dialog = page->findChild<UiCameraSelectDialog *>();
  ASSERT_NE(dialog, nullptr);
  dialog->on_cameraTwoButton_clicked();
  dialog->on_saveButton_clicked();
  dialog->onResetCameraSelectID();
}

void closeTheBindingDialogs(CoreWorld &w) {
  for (QDialog *dialog : ptzPage(w)->findChildren<QDialog *>())
    dialog->hide();
  theCameraCurrentAgain(w);
}

// The window's chosen device, as the web chooses it.
void choose(const QString &serial) {
  const QByteArray answer = WebWorld::get().get("/list?action=set&uvcid=" + serial.toLatin1()).body;
  EXPECT_TRUE(answer.contains("\"Result\": true")) << answer.toStdString();
}

// The device `id` (serial `serial`) silent and chosen in the window.
std::function<void(CoreWorld &)> chooseSilent(const char *id, const char *serial) {
  return [id, serial](CoreWorld &w) {
    ASSERT_TRUE(w.sim->setSilent(QLatin1String(id), true));
    choose(QLatin1String(serial));
  };
}

std::function<void(CoreWorld &)> chooseTheCameraAgain(const char *id) {
  return [id](CoreWorld &w) {
    choose(kCamera);
    w.sim->setSilent(QLatin1String(id), false);
  };
}

// The RH64 unplugged and plugged in again: the window's pages read the
// chosen device at each change of the list.
void replugTheWideCamera(CoreWorld &w) {
  ASSERT_TRUE(w.sim->unplug("rh64"));
  ASSERT_TRUE(listed(3));
  ASSERT_TRUE(w.sim->plug(deviceEntry("rh64")));
  ASSERT_TRUE(listed(4));
}

// A KD41 beside the sample devices: its status word, presentation switch
// (extension 3, unit 7) and Bluetooth radio (extension 5, unit 9) on the
// camera channel.
const QString kKd41 = QStringLiteral("2311010041");
QJsonObject kd41() {
  return QJsonDocument::fromJson(R"({"id": "kd41", "kind": "camera", "productId": 2336,
    "locationId": "0x14800000", "serialNumber": "2311010041", "name": "Vuri KD41", "manufacturer": "Vuri",
    "formats": [{"width": 1280, "height": 720, "subtype": "dmb1", "fps": 30}],
    "uvc": {"interface": 0, "controls": [
      {"unit": 5, "selector": 11, "size": 2, "cur": "0008"},
      {"unit": 7, "selector": 3, "size": 1, "cur": "00"},
      {"unit": 7, "selector": 4, "size": 1, "cur": "01"},
      {"unit": 7, "selector": 5, "size": 2, "cur": "0164"},
      {"unit": 9, "selector": 1, "size": 1, "cur": "03"}]},
    "hid": {"product": "Vuri KD41"}})")
      .object();
}

// A TL46+ video bar: its camera side and its audio side, which answers the
// speakerphone channel's items (Bluetooth support 39, pairing state 22).
QJsonArray videoBar() {
  return QJsonDocument::fromJson(R"([
    {"id": "bar", "kind": "camera", "productId": 2448, "locationId": "0x14900000",
     "serialNumber": "4600000001", "name": "Vuri TL46+", "manufacturer": "Vuri",
     "formats": [{"width": 640, "height": 360, "subtype": "420v", "fps": 30}],
     "uvc": {"interface": 0, "controls": [
       {"unit": 5, "selector": 20, "size": 32, "cur": "312e302e302e35"}]},
     "hid": {"product": "Vuri TL46+"}},
    {"id": "bar-audio", "kind": "speakerphone", "productId": 2449, "locationId": "0x14910000",
     "serialNumber": "4600000001", "name": "Vuri TL46+ Audio", "manufacturer": "Vuri",
     "hid": {"product": "Vuri TL46+ Audio", "items": {"39": "00", "22": "03000000"}}}])")
      .array();
}

UiDiagnosticForm *diagnosticPage(CoreWorld &w) { return w.camera->findChild<UiDiagnosticForm *>(); }

// The device `id` (a KD41 or the video bar, its name in the window with
// `model`) plugged in and chosen in the window's device list while it
// answers, then silent: the diagnostic page shows it.
std::function<void(CoreWorld &)> showSilent(const char *id, const char *model) {
  return [=](CoreWorld &w) {
    const int before = w.camera->devices().size();
    QString error;
    if (QLatin1String(id) == QLatin1String("kd41")) {
      ASSERT_TRUE(w.sim->plug(kd41(), &error)) << error.toStdString();
    }
    if (QLatin1String(id) == QLatin1String("bar")) {
      for (const QJsonValue &side : videoBar()) {
        ASSERT_TRUE(w.sim->plug(side.toObject(), &error)) << error.toStdString();
      }
    }
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() > before; }));
    QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
    const auto entry = [&] { return devices->findText(QLatin1String(model), Qt::MatchContains); };
    ASSERT_TRUE(CoreWorld::waitFor([&] { return entry() >= 0; }));
    devices->setCurrentIndex(entry());
    ASSERT_TRUE(CoreWorld::waitFor([&] { return diagnosticPage(w)->deviceName().contains(QLatin1String(model)); }))
        << diagnosticPage(w)->deviceName().toStdString();
    ASSERT_TRUE(w.sim->setSilent(QLatin1String(id), true));
    if (QLatin1String(id) == QLatin1String("bar")) {
      ASSERT_TRUE(w.sim->setSilent("bar-audio", true));
    }
  };
}

// A test button of the diagnostic page clicked: its dialog shows at once.
std::function<void(CoreWorld &)> openTest(const char *slot) {
  return [slot](CoreWorld &w) {
    UiDiagnosticForm *page = diagnosticPage(w);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QMetaObject::invokeMethod(page, slot));
    EXPECT_LT(clock.elapsed(), kNoFreezeMs) << "the click, in ms";
    QDialog *dialog = QLatin1String(slot) == QLatin1String("on_testPresentButton_clicked")
                          ? static_cast<QDialog *>(page->presentDialog())
                          : page->bluetoothDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
  };
}

// The page's dialogs closed, the camera chosen again and the device `id`
// answering and unplugged: the polls of the silent device never piled up,
// one piece each at most besides the one under way.
std::function<void(CoreWorld &)> endSilent(const char *id) {
  return [id](CoreWorld &w) {
    UiDiagnosticForm *page = diagnosticPage(w);
    const QString uniqueId = page->deviceUniqueId();
    EXPECT_LE(devicework::owed(uniqueId), 4) << "the silent device's pieces";
    if (QDialog *dialog = page->bluetoothDialog())
      dialog->reject();
    if (QDialog *dialog = page->presentDialog())
      dialog->reject();
    w.sim->setSilent(QLatin1String(id), false);
    QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
    devices->setCurrentIndex(devices->findText("RH61", Qt::MatchContains));
    if (QLatin1String(id) == QLatin1String("kd41")) {
      ASSERT_TRUE(w.sim->unplug("kd41"));
    }
    if (QLatin1String(id) == QLatin1String("bar")) {
      w.sim->setSilent("bar-audio", false);
      ASSERT_TRUE(w.sim->unplug("bar-audio"));
      ASSERT_TRUE(w.sim->unplug("bar"));
    }
    ASSERT_TRUE(listed(4));
  };
}

// The link engine's camera questions: a link of the speakerphone whose
// selected camera is the silent RH64, fed talker reports. Each report asks
// the camera its tracking level, video use and framing.
void talkerReportsForTheSilentWideCamera(CoreWorld &) {
  Link link;
  link.ID = QStringLiteral("silent-camera-link");
  link.MicrophoneIP = QStringLiteral("usb-talker");
  link.MicrophoneModel = QStringLiteral("ZIVU81");
  link.LinkType = QStringLiteral("USB");
  link.LinkEnable = 1;
  link.MainRefMic = 1;
  link.Presets = {0, 0, 0, 0, 0, 0, 0, 0};
  link.SelectedCamera = kWideCamera;
  PTZLink *engine = PTZLink::getInstance(nullptr);
  engine->LoadLinks({link});
  for (int i = 0; i < 12; ++i)
    engine->onTriggerGoPTZ(QStringLiteral("usb-talker"), 500 + 200 * i, 100 * i, 0, 1, 1);
}

void talkerLinkGone(CoreWorld &w) {
  PTZLink::getInstance(nullptr)->LoadLinks({});
  wideCameraAnswers(w);
  CoreWorld::waitFor([] { return devicework::idle(); }, 60000);
}

QString uniqueIdOf(CoreWorld &w, const QString &serial) {
  for (const DeviceInfo &device : w.camera->devices())
    if (device.serialNumber == serial)
      return device.uniqueId;
  return QString();
}

// The dongle page as the window builds it, showing the dongle.
UiSettingDongleForm *dongleForm = nullptr;

void openADonglePage(CoreWorld &w) {
  for (const DeviceInfo &device : w.camera->devices())
    if (device.serialNumber == QLatin1String(kDongle)) {
      dongleForm = new UiSettingDongleForm;
      dongleForm->onChangeDevice(device.deviceName, device.uniqueId);
    }
}

// The speakerphone's dump, asked through the window as the web asks it;
// its file goes into this test's home.
void dumpTheSilentSpeakerphone(CoreWorld &w) {
  UiSpeakerphoneDialog::chooseDumpFile = [](QWidget *, const QString &) {
    return QDir::home().filePath(QStringLiteral("silent-dump.dat"));
  };
  w.replies.clear();
  QElapsedTimer clock;
  clock.start();
  w.camera->executor()->onCmdProcedure(ZudAgent::CMD_GET_SPEAKER_DUMP, QLatin1String(kSpeakerphone));
  EXPECT_LT(clock.elapsed(), kNoFreezeMs) << "the dump's answer, in ms";
  const QList<QPair<int, QString>> answered = w.replies;
  EXPECT_EQ(answered, (QList<QPair<int, QString>>{{ZudAgent::CMD_GET_SPEAKER_DUMP, QStringLiteral("OK")}}));
}

// The dump ends (its device's worker gives up on the silent device) and
// its messages are closed.
void theDumpEnded(CoreWorld &w) {
  const QString speakerphone = uniqueIdOf(w, QLatin1String(kSpeakerphone));
  w.sim->setSilent("speakerphone", false);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(speakerphone) == 0; }, 120000));
  CoreWorld::waitFor([] { return UiSpeakerphoneDialog::dumpMessage != nullptr; }, 30000);
  while (QMessageBox *message = UiSpeakerphoneDialog::dumpMessage) {
    message->done(QMessageBox::Ok);
    CoreWorld::waitFor([] { return false; }, 100);
  }
  UiSpeakerphoneDialog::chooseDumpFile = [](QWidget *, const QString &) { return QString(); };
}

// The silent speakerphone chosen in the window eight times, each time after
// the RH61, as a user looks from one to the other: what its worker owes is
// looked at after every choice.
qint64 choicesFrom = 0;
int mostOwedByTheSpeakerphone = 0;
constexpr int kChoices = 8;

void chooseTheSilentSpeakerphoneAgainAndAgain(CoreWorld &w) {
  choicesFrom = QFileInfo(QDir::home().filePath("device-journal.log")).size();
  mostOwedByTheSpeakerphone = 0;
  const QString speakerphone = uniqueIdOf(w, QLatin1String(kSpeakerphone));
  QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
  const auto choose = [&](const char *model) {
    const int entry = devices->findText(QLatin1String(model), Qt::MatchContains);
    ASSERT_GE(entry, 0) << model;
    devices->setCurrentIndex(entry);
    mostOwedByTheSpeakerphone = qMax(mostOwedByTheSpeakerphone, devicework::owed(speakerphone));
  };
  for (int i = 0; i < kChoices; ++i) {
    ASSERT_NO_FATAL_FAILURE(choose("ZIVU63"));
    ASSERT_NO_FATAL_FAILURE(choose("RH61"));
  }
}

// The speakerphone answers again and its worker ends what it owed: the
// diagnostic page had one refresh of it owed at a time (its content read
// begins with the version, item 20), asked again once that answered; the
// window's polls of it stay one each. A refresh that ran while a stop the
// speakerphone had missed was still owed made no exchange, so the user
// chooses it once more: its page is read then.
void theSpeakerphoneAnsweredItsRefreshes(CoreWorld &w) {
  const QString speakerphone = uniqueIdOf(w, QLatin1String(kSpeakerphone));
  w.sim->setSilent("speakerphone", false);
  ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(speakerphone) == 0; }, 60000));
  QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
  const int entry = devices->findText(QLatin1String("ZIVU63"), Qt::MatchContains);
  ASSERT_GE(entry, 0);
  devices->setCurrentIndex(entry);
  const auto refreshesSoFar = [] {
    QFile journal(QDir::home().filePath("device-journal.log"));
    if (!journal.open(QIODevice::ReadOnly) || !journal.seek(choicesFrom))
      return QStringList();
    return QString::fromUtf8(journal.readAll())
        .split(QLatin1Char('\n'))
        .filter(QRegularExpression("dev=speakerphone kind=hid report=output .*data=08111400"));
  };
  EXPECT_TRUE(CoreWorld::waitFor([&] { return !refreshesSoFar().isEmpty(); }, 60000));
  ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(speakerphone) == 0; }, 60000));
  const QStringList refreshes = refreshesSoFar();
  std::printf("the speakerphone chosen %d times: %d refreshes reached it, at most %d pieces owed at a choice\n",
              kChoices, int(refreshes.size()), mostOwedByTheSpeakerphone);
  EXPECT_GE(refreshes.size(), 1);
  EXPECT_LE(refreshes.size(), 4) << "the speakerphone's refreshes after " << kChoices + 1 << " choices";
  EXPECT_LE(mostOwedByTheSpeakerphone, 3) << "pieces the speakerphone owed at a choice";
}

// The diagnostic page's Reset Password, confirmed: the dialog waits for
// the current device's answer.
UiResetPasswordDialog *resetPasswordDialog(CoreWorld &w) {
  return w.camera->findChild<UiDiagnosticForm *>()->findChild<UiResetPasswordDialog *>();
}

void confirmResetPassword(CoreWorld &w) {
  UiDiagnosticForm *page = w.camera->findChild<UiDiagnosticForm *>();
  ASSERT_TRUE(QMetaObject::invokeMethod(page, "on_resetPasswordButton_clicked"));
  UiResetPasswordDialog *dialog = resetPasswordDialog(w);
  ASSERT_NE(dialog, nullptr);
  QElapsedTimer clock;
  clock.start();
  dialog->findChild<QPushButton *>("confirmButton")->click();
  EXPECT_LT(clock.elapsed(), kNoFreezeMs) << "the click, in ms";
}

// The dialog shows the failure of a reset the device did not take and
// stays; one the device took closes it.
std::function<void(CoreWorld &)> resetPasswordEnded(bool taken) {
  return [taken](CoreWorld &w) {
    UiResetPasswordDialog *dialog = resetPasswordDialog(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(CoreWorld::waitFor([&] {
      return taken ? !dialog->isVisible() : dialog->findChild<QLabel *>("failureLabel")->isVisible();
    })) << (taken ? "the dialog closes" : "the failure shows");
    EXPECT_EQ(dialog->isVisible(), !taken);
    dialog->close();
    theCameraCurrentAgain(w);
  };
}

// The web's reboot of a camera: its answer is the camera's own.
std::function<void(CoreWorld &)> rebootThroughTheWeb(const QString &serial) {
  return [serial](CoreWorld &) {
    const QJsonObject answer =
        WebWorld::json(WebWorld::get().get("/update?action=hmreboot&devid=" + serial.toLatin1()));
    EXPECT_EQ(answer["Reason"].toString(), "ERROR_NOSUPPORT") << "a camera without the reboot control";
  };
}

// The calibration's start and stop as the web asks them (the web answers
// without waiting for the window).
void startTheCalibration(CoreWorld &w) {
  EXPECT_EQ(WebWorld::json(WebWorld::get().get(QByteArray("/misc?action=startac")))["Reason"].toString(), "OK");
  EXPECT_TRUE(CoreWorld::waitFor([&] { return w.camera->isZivuACRunning(); }));
}

void stopTheCalibration(CoreWorld &w) {
  EXPECT_EQ(WebWorld::json(WebWorld::get().get(QByteArray("/misc?action=stopac")))["Reason"].toString(), "OK");
  EXPECT_TRUE(CoreWorld::waitFor([&] { return !w.camera->isZivuACRunning(); }));
}

// A worker in a long exchange with the silent RH64: it holds the RH64's
// exchange lock, waits for the reply to its request and then until the row
// lets it go.
struct HeldExchange {
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool mayEnd = false;
};
HeldExchange heldExchange;

void holdTheWideCamerasExchange(CoreWorld &w) {
  ASSERT_TRUE(w.sim->setSilent("rh64", true));
  heldExchange.held = heldExchange.mayEnd = false;
  ASSERT_TRUE(devicework::run(
      uniqueIdOf(w, kWideCamera), w.camera,
      [](UVCZud *zud) {
        return deviceExchange(zud, [zud] {
          {
            std::lock_guard<std::mutex> lock(heldExchange.lock);
            heldExchange.held = true;
          }
          // A request the silent camera never answers: its reply is waited for.
          unsigned char request[64] = {0x08, 0x12};
          zud->setExHidProperty(request, sizeof request);
          std::unique_lock<std::mutex> lock(heldExchange.lock);
          heldExchange.changed.wait(lock, [] { return heldExchange.mayEnd; });
          return 0;
        });
      },
      [](int) {}));
  ASSERT_TRUE(CoreWorld::waitFor([] {
    std::lock_guard<std::mutex> lock(heldExchange.lock);
    return heldExchange.held;
  }));
}

// The current device switched to the RH64 and back, as the user chooses it
// and by the web's stream start: the GUI thread's timer keeps its period
// throughout.
void switchTheCurrentDeviceMeanwhile(CoreWorld &w) {
  QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
  const auto byTheUser = [&](const char *model) {
    devices->setCurrentIndex(devices->findText(QLatin1String(model), Qt::MatchContains));
  };
  QElapsedTimer sinceTick;
  qint64 longestTick = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { longestTick = qMax(longestTick, sinceTick.restart()); });
  sinceTick.start();
  ticker.start(20);
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const auto masterIs = [&](const QString &serial) {
    return CoreWorld::waitFor([&] { return master->getDeviceInfo().serialNumber == serial; });
  };
  byTheUser("RH64");
  EXPECT_TRUE(masterIs(kWideCamera));
  byTheUser("RH61");
  EXPECT_TRUE(masterIs(kCamera));
  byTheUser("RH64");
  EXPECT_TRUE(masterIs(kWideCamera));
  const QJsonObject started = WebWorld::json(WebWorld::get().get("/video?action=start&UVCID=" + kCamera.toLatin1()));
  EXPECT_EQ(started["Reason"].toString(), "OK");
  EXPECT_TRUE(masterIs(kCamera));
  std::printf("the GUI thread's timer of 20 ms: %lld ms at most\n", static_cast<long long>(longestTick));
  EXPECT_LT(longestTick, kNoFreezeMs / 2) << "the GUI thread's longest pause, in ms";
  std::unique_lock<std::mutex> lock(heldExchange.lock);
  EXPECT_TRUE(heldExchange.held && !heldExchange.mayEnd) << "the exchange was held throughout";
}

void letTheWideCamerasExchangeEnd(CoreWorld &w) {
  {
    std::lock_guard<std::mutex> lock(heldExchange.lock);
    heldExchange.mayEnd = true;
  }
  heldExchange.changed.notify_all();
  WebWorld::get().get("/video?action=stop&UVCID=" + kCamera.toLatin1());
  wideCameraAnswers(w);
  EXPECT_TRUE(CoreWorld::waitFor([] { return devicework::idle(); }, 60000));
}

class SilentDevices : public ::testing::TestWithParam<Row> {
protected:
  static void SetUpTestSuite() {
    // As the main window builds the window.
    UVCZudManager::getInstance()->legacyPagesDisabled = true;
    CoreWorld &w = WebWorld::get().core;
    watchStreamZero(w.camera, kCamera, frames, gap);
  }

  // Stream 0 runs on the sample camera, the devices all listed.
  static void streamTheCamera() {
    CoreWorld &w = CoreWorld::get();
    ASSERT_TRUE(listed(4));
    w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
    ASSERT_TRUE(w.camera->startVideo(kCamera, 30, true, 1280, 720, 0));
    ASSERT_TRUE(morePictures(30));
  }

  static bool morePictures(int count) {
    const int from = frames;
    return CoreWorld::waitFor([&] { return frames >= from + count; }, 30000);
  }

  // A command to the streaming camera through the web, in ms; it must
  // reach that camera and answer.
  static qint64 commandToTheCamera() {
    WebWorld &web = WebWorld::get();
    QElapsedTimer clock;
    clock.start();
    const QJsonObject reply =
        WebWorld::json(web.get("/setting?action=getcmd&UVCID=" + kCamera.toLatin1() + "&cmdtype=UVC&selector=1"));
    const qint64 took = clock.elapsed();
    EXPECT_EQ(reply["Reason"].toString(), "OK") << "a command to the streaming camera";
    return took;
  }

  static inline Gap gap;
  static inline int frames = 0;
};

TEST_P(SilentDevices, StreamZeroAndItsCameraGoOn) {
  const Row &row = GetParam();
  CoreWorld &w = WebWorld::get().core;
  ASSERT_NO_FATAL_FAILURE(streamTheCamera());
  w.newTransfers();
  if (row.before) {
    ASSERT_NO_FATAL_FAILURE(row.before(w));
  }
  ASSERT_TRUE(morePictures(10));

  QStringList rowTransfers = w.newTransfers();
  gap.restart();
  ASSERT_NO_FATAL_FAILURE(row.apply(w));
  // Nothing is asked of the device meanwhile: whatever it costs comes of
  // what the program reads on its own. A command to the streaming camera
  // goes out every second or so.
  // The watch lasts until the device was asked what the row is about, on
  // a slow machine past its usual length.
  const QRegularExpression asked(QLatin1String(row.asked ? row.asked : "^$"));
  QStringList transfers;
  qint64 slowest = 0;
  QElapsedTimer window;
  window.start();
  while (window.elapsed() < row.watchMs ||
         (row.asked && transfers.filter(asked).isEmpty() && window.elapsed() < 60000)) {
    slowest = qMax(slowest, commandToTheCamera());
    CoreWorld::waitFor([] { return false; }, 1000);
    transfers += w.newTransfers();
  }
  EXPECT_TRUE(morePictures(30));
  const qint64 pause = gap.sinceRestart();
  std::printf("%s: stream 0's largest pause %lld ms, slowest command %lld ms\n", row.event,
              static_cast<long long>(pause), static_cast<long long>(slowest));
  EXPECT_LT(pause, row.pauseBound) << "stream 0's largest pause, in ms";
  EXPECT_LT(slowest, kNoFreezeMs) << "a command to the streaming camera, in ms";
  // Each command reached the streaming camera.
  transfers += w.newTransfers();
  const QStringList reached = transfers.filter(QRegularExpression("dev=\\S+ kind=uvc req=GET_CUR unit=4 sel=2 "));
  EXPECT_FALSE(reached.isEmpty()) << transfers.filter(QStringLiteral("ptz-camera")).mid(0, 5).join('\n').toStdString();
  for (const QString &line : reached)
    EXPECT_TRUE(line.contains(QLatin1String(" dev=ptz-camera "))) << line.toStdString();
  if (row.asked) {
    // The first and the last transfers to the device tell where its reads
    // stood.
    const QStringList toDevice =
        transfers.filter(QStringLiteral("dev=%1 ").arg(QLatin1String(row.silent ? row.silent : "rh64")));
    EXPECT_FALSE(transfers.filter(asked).isEmpty())
        << row.asked << "\n"
        << (toDevice.mid(0, 8) + QStringList(QStringLiteral("...")) + toDevice.mid(qMax(8, toDevice.size() - 8)))
               .join('\n')
               .toStdString();
  }
  if (row.silent) {
    // What the program asked of the silent device, it asked on that
    // device's worker.
    rowTransfers += transfers;
    const QStringList waited = rowTransfers.filter(QStringLiteral(" dev=%1 ").arg(QLatin1String(row.silent)))
                                   .filter(QStringLiteral("thread=main"));
    EXPECT_TRUE(waited.isEmpty()) << waited.mid(0, 3).join('\n').toStdString();
  }

  if (row.after)
    row.after(w);
  EXPECT_TRUE(w.camera->startVideo(kCamera, 0, false, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SilentDevices,
    ::testing::Values(
        // Its MAC, read six times when it gives none, held the window 12 s.
        Row{"the silent RH64 plugged in", nullptr, plugTheSilentWideCamera, wideCameraAnswers, 4000, kNoFreezeMs,
            "dev=rh64 .*6e65745f6d6163", "rh64"},
        Row{"another device unplugged and plugged while the RH64 is silent", plugTheSilentWideCamera,
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->unplug("speakerphone"));
              ASSERT_TRUE(listed(3));
              ASSERT_TRUE(w.sim->plug(deviceEntry("speakerphone")));
              ASSERT_TRUE(listed(4));
              ASSERT_TRUE(w.sim->unplug("link-dongle"));
              ASSERT_TRUE(listed(3));
              ASSERT_TRUE(w.sim->plug(deviceEntry("link-dongle")));
              ASSERT_TRUE(listed(4));
            },
            wideCameraAnswers, 4000, kNoFreezeMs, nullptr, "rh64"},
        // Its own reads of a speakerphone: the list report's version,
        // address and MAC.
        Row{"the speakerphone plugged in silent",
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->unplug("speakerphone"));
              ASSERT_TRUE(listed(3));
            },
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->plug(deviceEntry("speakerphone")));
              ASSERT_TRUE(w.sim->setSilent("speakerphone", true));
              ASSERT_TRUE(listed(4));
            },
            [](CoreWorld &w) { w.sim->setSilent("speakerphone", false); }, 4000, kNoFreezeMs, nullptr, "speakerphone"},
        // The coordinate question, asked again every 5 s while it gets no
        // talker report, waited about a second for one each time; the
        // speakerphone's link, read option by option. Whatever the load
        // does to the stream, none of it may wait on the GUI thread.
        Row{"the ZIVU81 answering its coordinate question wrong", nullptr,
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->plug(wrongCoordinatesSpeakerphone()));
              ASSERT_TRUE(listed(5));
            },
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->unplug("zivu81"));
              ASSERT_TRUE(listed(4));
            },
            12000, kNoFreezeMs, "dev=zivu81 .*61646f5f636f6f7264", "zivu81"},
        // Its stop command waited for the silent camera's replies on the
        // GUI thread, 32 s and more. The stop still reaches the camera.
        Row{"the firmware dialog cancelled on a silent camera",
            [](CoreWorld &w) { ASSERT_NE(openTheWideCamerasFirmwareDialog(w), nullptr); }, endTheFirmwareDialog(true),
            theCameraCurrentAgain, 4000, kNoFreezeMs, "dev=rh64 kind=(uvc req=SET_CUR unit=5 sel=6 |hid report=output .*081006)"},
        Row{"the firmware dialog closed on a silent camera",
            [](CoreWorld &w) { ASSERT_NE(openTheWideCamerasFirmwareDialog(w), nullptr); }, endTheFirmwareDialog(false),
            theCameraCurrentAgain, 4000, kNoFreezeMs, "dev=rh64 kind=(uvc req=SET_CUR unit=5 sel=6 |hid report=output .*081006)"},
        // The central manager's list asks a camera's reboot support right
        // after its plug-in: no "no" is kept that the camera did not give,
        // and its own answer is listed once its facts are read.
        Row{"a support question asked right after a camera's plug-in", nullptr,
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->plug(rebootingCamera()));
              ASSERT_TRUE(listed(5));
              const QString reboot = w.ask(ZudAgent::CMD_GET_REBOOT_SUPPORT, kSupportCamera);
              EXPECT_TRUE(reboot == "1" || reboot == "-1") << reboot.toStdString();
              ASSERT_TRUE(CoreWorld::waitFor([&] { return rebootSupportOf(w, kSupportCamera) != -2; }));
              WebWorld::get().get("/list?action=hmgetlist", 60000);
              EXPECT_NE(rebootSupportOf(w, kSupportCamera), 0) << "a no nobody read";
            },
            [](CoreWorld &w) {
              EXPECT_TRUE(CoreWorld::waitFor([&] {
                WebWorld::get().get("/list?action=hmgetlist", 60000);
                return rebootSupportOf(w, kSupportCamera) == 1;
              })) << rebootSupportOf(w, kSupportCamera);
              ASSERT_TRUE(w.sim->unplug("rh64-reboot"));
              ASSERT_TRUE(listed(4));
            },
            4000, kNoFreezeMs, "dev=rh64-reboot kind=uvc req=GET_CUR unit=13 sel=9 .*result=success"},
        // The pages read the chosen device at each change of the list: the
        // PTZ page's and the speakerphone page's versions of a silent
        // speakerphone took the GUI thread 3 s at each plug event of
        // another device.
        Row{"another device unplugged and plugged while the chosen speakerphone is silent",
            chooseSilent("speakerphone", "2311020002"), replugTheWideCamera, chooseTheCameraAgain("speakerphone"),
            6000, kNoFreezeMs, nullptr, "speakerphone"},
        // Likewise the dongle page's first look and the versions of a silent
        // dongle.
        Row{"another device unplugged and plugged while the chosen dongle is silent",
            chooseSilent("link-dongle", "2311030003"), replugTheWideCamera, chooseTheCameraAgain("link-dongle"),
            6000, kNoFreezeMs, nullptr, "link-dongle"},
        // Its link reload read its options one by one on the GUI thread,
        // again on each of the ten passes asked while its address was
        // missing: stream 0 stopped about 40 s.
        Row{"a silent ZIVU81 plugged in again",
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->plug(wrongCoordinatesSpeakerphone()));
              ASSERT_TRUE(listed(5));
            },
            [](CoreWorld &w) {
              ASSERT_TRUE(w.sim->setSilent("zivu81", true));
              ASSERT_TRUE(w.sim->unplug("zivu81"));
              ASSERT_TRUE(listed(4));
              ASSERT_TRUE(w.sim->plug(wrongCoordinatesSpeakerphone()));
              ASSERT_TRUE(w.sim->setSilent("zivu81", true));
              ASSERT_TRUE(listed(5));
            },
            [](CoreWorld &w) {
              w.sim->setSilent("zivu81", false);
              ASSERT_TRUE(w.sim->unplug("zivu81"));
              ASSERT_TRUE(listed(4));
            },
            60000, kNoFreezeMs, "dev=zivu81 .*61646f5f747261636b696e675f7370656564", "zivu81"},
        // The web's start of stream 0 makes the camera current again: the
        // silent RH64's stream and poll go on without the GUI thread.
        Row{"stream 0 started on the camera while the silent RH64 is current",
            [](CoreWorld &w) {
              ASSERT_TRUE(
                  WebWorld::get().get("/list?action=set&uvcid=" + kWideCamera.toLatin1()).body.contains("\"Result\": true"));
              ASSERT_TRUE(w.sim->setSilent("rh64", true));
            },
            [](CoreWorld &) {
              QElapsedTimer clock;
              clock.start();
              const QJsonObject started =
                  WebWorld::json(WebWorld::get().get("/video?action=start&UVCID=" + kCamera.toLatin1()));
              EXPECT_EQ(started["Reason"].toString(), "OK") << QJsonDocument(started).toJson().toStdString();
              EXPECT_LT(clock.elapsed(), kNoFreezeMs) << "the start, in ms";
            },
            [](CoreWorld &w) {
              wideCameraAnswers(w);
              WebWorld::get().get("/video?action=stop&UVCID=" + kCamera.toLatin1());
            },
            4000, kNoFreezeMs, nullptr, "rh64"},
        // Its version read waited for the silent camera on the GUI thread;
        // the dialog shows at once, the version asked of the camera.
        Row{"the firmware dialog opened on a silent camera", theSilentWideCameraCurrent,
            [](CoreWorld &w) {
              UiDiagnosticForm *diagnosis = w.camera->findChild<UiDiagnosticForm *>();
              diagnosis->findChild<QPushButton *>("updateButton")->click();
              ASSERT_NE(diagnosis->firmwareDialog(), nullptr);
              EXPECT_TRUE(diagnosis->firmwareDialog()->isVisible());
            },
            [](CoreWorld &w) {
              endTheFirmwareDialog(true)(w);
              theCameraCurrentAgain(w);
            },
            4000, kNoFreezeMs, "dev=rh64 kind=uvc req=GET_CUR unit=5 sel=20 ", "rh64"},
        // Central management's update of the silent camera: its type record
        // and versions were read on the GUI thread.
        Row{"an update ordered by central management for a silent camera",
            [](CoreWorld &w) { ASSERT_TRUE(w.sim->setSilent("rh64", true)); },
            [](CoreWorld &w) {
              w.run(ZudAgent::CMD_RUN_ZUD_UPDATE, kWideCamera + QStringLiteral(",/tmp/firmware/1.0.1006.12.dat"));
            },
            theOrderedUpdateEnded, 4000, kNoFreezeMs, "dev=rh64 kind=uvc req=GET_CUR unit=\\d+ sel=14 ", "rh64"},
        // The PTZ page's moves, its hot keys, the full-screen pad and the
        // binding waited for the current camera on the GUI thread; each now
        // reaches the camera from its worker.
        Row{"the PTZ page's pad on a silent camera", theSilentWideCameraCurrent, moveWithThePtzPage,
            theCameraCurrentAgain, 4000, kNoFreezeMs, "dev=rh64 kind=\\S+ .*sel=27 ", "rh64"},
        Row{"the full-screen pad on a silent camera", theSilentWideCameraCurrent, moveWithTheFloatingPad,
            leaveTheFullScreen, 4000, kNoFreezeMs, "dev=rh64 kind=\\S+ .*sel=27 ", "rh64"},
        Row{"the hot keys on a silent camera", theSilentWideCameraCurrent, moveWithTheHotKeys, theCameraCurrentAgain,
            4000, kNoFreezeMs, "dev=rh64 kind=\\S+ .*sel=27 ", "rh64"},
        Row{"the binding changed on a silent camera", theSilentWideCameraCurrent, changeTheBinding,
            closeTheBindingDialogs, 4000, kNoFreezeMs, "dev=rh64 kind=\\S+ .*sel=25 ", "rh64"},
        // The diagnostic page's battery poll of a KD41, every 2 s on the
        // GUI thread: each read of the silent device held it.
        Row{"the battery poll of a silent KD41", showSilent("kd41", "KD41"), [](CoreWorld &) {},
            endSilent("kd41"), 6000, kNoFreezeMs, "dev=kd41 kind=uvc req=GET_CUR unit=7 sel=5 ", "kd41"},
        // The Bluetooth test's first reads and its once-a-second poll (the
        // pairing state, the paired and remembered devices) of list index 0,
        // on the GUI thread.
        Row{"the Bluetooth test open on a silent KD41", showSilent("kd41", "KD41"),
            openTest("on_testBluetoothButton_clicked"), endSilent("kd41"), 6000, kNoFreezeMs,
            "dev=kd41 kind=uvc req=GET_CUR unit=9 sel=1 ", "kd41"},
        // The presentation test's start (source, diagnostic mode) and its
        // poll of the source and the HDMI records every 2 s.
        Row{"the presentation test open on a silent KD41", showSilent("kd41", "KD41"),
            openTest("on_testPresentButton_clicked"), endSilent("kd41"), 6000, kNoFreezeMs,
            "dev=kd41 kind=uvc req=GET_CUR unit=7 sel=4 ", "kd41"},
        // The TL46+'s Bluetooth support, asked at each refresh of the page
        // (the window refreshes it at a device change or a firmware
        // update), and again half a second after a failed answer, of list
        // index 0 on the GUI thread.
        Row{"the diagnostic page refreshed while a silent TL46+ is chosen", showSilent("bar", "TL46+"),
            [](CoreWorld &w) { diagnosticPage(w)->onUpdateUiContent(); }, endSilent("bar"), 6000, kNoFreezeMs,
            "dev=bar-audio kind=hid .*data=08112700", "bar-audio"},
        // The TL46+'s Bluetooth test: its first reads and its poll, on the
        // speakerphone channel.
        Row{"the Bluetooth test open on a silent TL46+", showSilent("bar", "TL46+"),
            openTest("on_testBluetoothButton_clicked"), endSilent("bar"), 6000, kNoFreezeMs,
            "dev=bar-audio kind=hid .*data=08111600", "bar-audio"},
        // The diagnostic page's content refresh posted a piece at every
        // device change: the silent speakerphone chosen eight times owed
        // sixteen reads, some 27 s of its worker's time.
        Row{"the silent speakerphone chosen again and again",
            [](CoreWorld &w) { ASSERT_TRUE(w.sim->setSilent("speakerphone", true)); },
            chooseTheSilentSpeakerphoneAgainAndAgain, theSpeakerphoneAnsweredItsRefreshes, 4000, kNoFreezeMs,
            "dev=speakerphone kind=hid report=output .*data=08111400", "speakerphone"},
        // The link engine asked the camera named by a link its tracking
        // level, video use and framing for every talker report, on the GUI
        // thread: a silent camera held the window for each report.
        Row{"talker reports for a link naming the silent RH64",
            [](CoreWorld &w) { ASSERT_TRUE(w.sim->setSilent("rh64", true)); }, talkerReportsForTheSilentWideCamera,
            talkerLinkGone, 6000, kNoFreezeMs, "dev=rh64 kind=uvc req=GET_CUR unit=\\d+ sel=7 ", "rh64"},
        // The dongle page's end turned the scan off and waited for the
        // dongle's answer on the GUI thread.
        Row{"the dongle page closed with a silent dongle",
            [](CoreWorld &w) {
              openADonglePage(w);
              ASSERT_NE(dongleForm, nullptr);
              CoreWorld::waitFor([&] { return devicework::idle(); }, 60000);
              ASSERT_TRUE(w.sim->setSilent("link-dongle", true));
            },
            [](CoreWorld &) { delete std::exchange(dongleForm, nullptr); },
            [](CoreWorld &w) {
              w.sim->setSilent("link-dongle", false);
              CoreWorld::waitFor([] { return devicework::idle(); }, 60000);
            },
            4000, kNoFreezeMs, kDongleScanOff, "link-dongle"},
        // Its confirmation reset the current device's web password on the
        // GUI thread: the camera's write (extension 1, selector 26), then
        // the speakerphone function's.
        Row{"Reset Password confirmed on a silent camera", theSilentWideCameraCurrent, confirmResetPassword,
            resetPasswordEnded(false), 4000, kNoFreezeMs, "dev=rh64 kind=uvc req=SET_CUR unit=5 sel=26 .*data=2c", "rh64"},
        Row{"Reset Password confirmed on the streaming camera", nullptr, confirmResetPassword,
            resetPasswordEnded(true), 4000, kNoFreezeMs, "dev=ptz-camera kind=uvc req=SET_CUR unit=5 sel=26 .*data=2c",
            "ptz-camera"},
        // The reboot wrote the camera's reboot control (extension 11,
        // selector 9) on the GUI thread, silent camera or not.
        Row{"the web's reboot of the streaming camera", nullptr, rebootThroughTheWeb(kCamera), nullptr, 4000,
            kNoFreezeMs, "dev=ptz-camera kind=uvc req=SET_CUR unit=\\d+ sel=9 ", "ptz-camera"},
        // The first start built the analyser and the stop waited for its
        // thread, on the GUI thread: stream 0 paused 0.5 s and more.
        Row{"the first calibration start", nullptr, startTheCalibration, stopTheCalibration, 4000, 1000},
        Row{"the calibration stopped while its analyser starts", startTheCalibration, stopTheCalibration, nullptr,
            4000, 1000},
        // The master's switch to another device must not wait for a
        // worker's exchange with the device it leaves or takes.
        Row{"the current device switched while a worker's exchange holds the silent RH64", holdTheWideCamerasExchange,
            switchTheCurrentDeviceMeanwhile, letTheWideCamerasExchangeEnd, 4000, kNoFreezeMs, nullptr, "rh64"},
        // The speakerphone's dump: its start and HID switch were made on
        // the GUI thread after a nested event loop, its transfer on the
        // global pool beside the device's own worker.
        Row{"a speakerphone dump on a silent speakerphone",
            [](CoreWorld &w) { ASSERT_TRUE(w.sim->setSilent("speakerphone", true)); }, dumpTheSilentSpeakerphone,
            theDumpEnded, 6000, kNoFreezeMs, "dev=speakerphone kind=hid .*0816003c", "speakerphone"}),
    [](const ::testing::TestParamInfo<Row> &info) { return "Row" + std::to_string(info.index); });

// A device plugged in after the row unplugged one, and the address and MAC
// the web list then gives for it.
struct PlugIn {
  const char *unplugged;
  std::function<QJsonObject()> device;
  const char *serial;
  const char *address;
  const char *mac;
};

struct FactsRow {
  const char *what;
  std::vector<PlugIn> plugIns;
};

void PrintTo(const FactsRow &row, std::ostream *out) { *out << row.what; }

class SilentDeviceFacts : public ::testing::TestWithParam<FactsRow> {};

// The facts of a device go when it leaves, and a device plugged in gets
// every one of them read, whenever its HID interface comes: the web list
// gives its address and MAC, with no later list change to bring them.
TEST_P(SilentDeviceFacts, APluggedInDeviceListsItsAddressAndMac) {
  UVCZudManager::getInstance()->legacyPagesDisabled = true;
  CoreWorld &w = WebWorld::get().core;
  ASSERT_TRUE(listed(4));
  const auto entryOf = [](const QString &serial) {
    const QJsonArray list = WebWorld::json(WebWorld::get().get("/list?action=getlist"))["List"].toArray();
    for (const QJsonValue &camera : list)
      if (camera.toObject()["UvcId"].toString() == serial)
        return camera.toObject();
    return QJsonObject();
  };
  int round = 0;
  for (const PlugIn &plugIn : GetParam().plugIns) {
    SCOPED_TRACE("plug-in " + std::to_string(++round));
    ASSERT_TRUE(w.sim->unplug(QLatin1String(plugIn.unplugged)));
    ASSERT_TRUE(listed(3));
    ASSERT_TRUE(w.sim->plug(plugIn.device()));
    ASSERT_TRUE(listed(4));
    QJsonObject entry;
    EXPECT_TRUE(CoreWorld::waitFor([&] {
      entry = entryOf(QLatin1String(plugIn.serial));
      return entry["IpAddress"].toString() == plugIn.address && entry["MacAddress"].toString() == plugIn.mac;
    })) << QJsonDocument(entry).toJson().toStdString();
  }
}

// Another RH64 at the RH64's place (the same unique id), with a MAC of its own.
QJsonObject anotherWideCamera() {
  QJsonObject other = deviceEntry(QStringLiteral("rh64"));
  other["id"] = "rh64-b";
  other["serialNumber"] = "2311040099";
  QJsonObject hid = other["hid"].toObject();
  QJsonObject options = hid["options"].toObject();
  options["net_mac"] = "00:00:5E:00:53:99";
  hid["options"] = options;
  other["hid"] = hid;
  return other;
}

// The sample camera tells its address and MAC through its HID interface,
// which is announced a moment after the camera: its reads race that
// announcement, and come before it at some of many plug-ins.
std::vector<PlugIn> theSampleCameraPluggedInAgain(int times) {
  const PlugIn again{"ptz-camera", [] { return deviceEntry(QStringLiteral("ptz-camera")); }, CoreWorld::kCameraSerial,
                     "192.0.2.61", "00:00:5E:00:53:61"};
  return std::vector<PlugIn>(times, again);
}

INSTANTIATE_TEST_SUITE_P(
    PlugIns, SilentDeviceFacts,
    ::testing::Values(
        FactsRow{"another camera of the same model at the same place reports its own MAC",
                 {{"rh64", anotherWideCamera, "2311040099", "192.0.2.64", "00:00:5E:00:53:99"},
                  {"rh64-b", [] { return deviceEntry(QStringLiteral("rh64")); }, "2311040007", "192.0.2.64",
                   "00:00:5E:00:53:64"}}},
        FactsRow{"the sample camera plugged in again and again lists its address", theSampleCameraPluggedInAgain(20)}),
    [](const ::testing::TestParamInfo<FactsRow> &info) { return "Row" + std::to_string(info.index); });

// The start-up of the window, its agent and web server in a process of its
// own, the RH64 silent from the start or not: the time until the agent
// lists the four devices, printed for the test below.
TEST(SilentDeviceStartUp, Probe) {
  const QByteArray silent = qgetenv("VURI_SILENT_START_PROBE");
  if (silent.isEmpty())
    GTEST_SKIP() << "run by SilentDeviceStartUp.ListsAsFastWithASilentCamera";
  QString error;
  auto backend = vuridev::sim::SimBackend::fromFile(TEST_DEVICES, &error);
  ASSERT_TRUE(backend) << error.toStdString();
  if (silent == "1") {
    ASSERT_TRUE(backend->setSilent("rh64", true));
  }
  vuridev::setDeviceBackend(std::move(backend));
  UVCZudManager::getInstance()->legacyPagesDisabled = true;
  // The world of WebWorld, built here: that one reads its devices afresh.
  QElapsedTimer clock;
  clock.start();
  new ZudAgent(AgentPorts{0, 0});
  new UiCamera(nullptr, true);
  QFile settings(QDir::home().filePath("httpSettings.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[listener]\nhost=127.0.0.1\nhttpPort=0\nhttpsPort=0\n");
  settings.close();
  auto *ptzThread = new PtzThread;
  ptzThread->start();
  auto *server = new HttpServer(ptzThread, settings.fileName());
  ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, QString(), 0, 0);
  ASSERT_TRUE(CoreWorld::waitFor(
      [&] {
        const vuritest::HttpReply reply = vuritest::httpGet(server->port(0), "/list?action=getlist", "localhost");
        return WebWorld::json(reply)["Count"].toInt() == 4;
      },
      60000));
  std::printf("listed after %lld ms\n", static_cast<long long>(clock.elapsed()));
}

TEST(SilentDeviceStartUp, ListsAsFastWithASilentCamera) {
  // Both start-ups run at once, so that whatever else loads the machine
  // slows both alike.
  QProcess probes[2];
  for (int silent = 0; silent < 2; ++silent) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VURI_SILENT_START_PROBE"), QString::number(silent));
    probes[silent].setProcessEnvironment(env);
    probes[silent].start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=SilentDeviceStartUp.Probe")});
  }
  const auto listedAfter = [](QProcess &probe) -> qint64 {
    if (!probe.waitForFinished(120000)) {
      probe.kill();
      probe.waitForFinished();
      return -1;
    }
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("listed after (\\d+) ms")).match(QString::fromLocal8Bit(probe.readAllStandardOutput()));
    return found.hasMatch() ? found.captured(1).toLongLong() : -1;
  };
  const qint64 answering = listedAfter(probes[0]);
  const qint64 silent = listedAfter(probes[1]);
  std::printf("listed after %lld ms, with the RH64 silent after %lld ms\n", static_cast<long long>(answering),
              static_cast<long long>(silent));
  ASSERT_GE(answering, 0);
  ASSERT_GE(silent, 0);
  // The silent camera's reads took 12 s and more of the first list.
  EXPECT_LT(silent, answering + kNoFreezeMs);
}

} // namespace

// The update dialog's Cancel while the RH64 is silent: the stop of the
// update it sends is owed, and reaches the RH64 once it answers. (The ISP
// record's reply is waited for long: each try on the silent RH64 takes
// its while.)
TEST(SilentUpdateDialog, ACancelTheSilentCameraDidNotHearReachesItWhenItAnswers) {
  UVCZudManager::getInstance()->legacyPagesDisabled = true;
  CoreWorld &w = WebWorld::get().core;
  ASSERT_TRUE(listed(4));
  const QString wideId = uniqueIdOf(w, kWideCamera);
  UiFirmwareUpdateDialog *dialog = openTheWideCamerasFirmwareDialog(w);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(CoreWorld::waitFor([] { return devicework::idle(); }, 60000));
  w.newTransfers();
  ASSERT_NO_FATAL_FAILURE(endTheFirmwareDialog(true)(w));
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(wideId) == 1; }, 120000));
  // The ISP stop record (selector 6), on the RH64's HID route.
  const QRegularExpression stop(QStringLiteral(" dev=rh64 kind=hid report=output .*data=081006"));
  EXPECT_FALSE(w.newTransfers().filter(stop).isEmpty()) << "the stop was tried";
  wideCameraAnswers(w);
  // Heard at last: taken, or refused, and no longer owed.
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(wideId) == 0; }, 120000));
  const QStringList transfers = w.newTransfers();
  EXPECT_FALSE(transfers.filter(stop).isEmpty()) << transfers.filter(" dev=rh64 ").join('\n').toStdString();
  theCameraCurrentAgain(w);
}
