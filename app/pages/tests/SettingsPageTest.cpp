// The settings page over a simulated camera with a speakerphone function
// (the sample camera with every settings control): each control's device
// write is read back from the simulator's transfer journal.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/hotkeys.h>
#include <vuridevices/sim.h>
#include <vuridevices/usb.h>

#include "IfCamera.h"
#include "IfPhone.h"
#include "LoginItem.h"
#include "IfIniSettings.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiHotkeysControlDialog.h"
#include "UiSettingForm.h"
#include "qtwait.h"

namespace {

constexpr int kWaitMs = 30000;
const QString kCamera = QStringLiteral("settings-camera");

class SettingsPage : public ::testing::Test {
public:
  // One page for the whole program, as in the camera window: its stream
  // facade holds the master device instance for the page's life.
  static void SetUpTestSuite() {
    QString error;
    sim = vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    journalPath = QDir::home().filePath("settings-journal.log");
    ASSERT_TRUE(sim->setJournalPath(journalPath));
    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(vuritest::waitFor([&] { return !master->getDeviceList().isEmpty(); }, kWaitMs));
    master->setDevice(master->getDeviceList().first().uniqueId);
    IfCamera camera;
    int flip = 0;
    ASSERT_TRUE(vuritest::waitFor([&] { return camera.getFlip(&flip, IfCamera::Master) == 0; }, kWaitMs));
    IfPhone phone(nullptr, UVCZudManager::MasterIndex);
    int gain = 0;
    ASSERT_TRUE(vuritest::waitFor([&] { return phone.getGainControl(&gain) == 0; }, kWaitMs)) << "HID is up";
    // The program's flag: the page is built for the web UI, not shown.
    UVCZudManager::getInstance()->legacyPagesDisabled = true;
    QFile::remove(IfIniSettings::filePath("voda_setting_info"));
    page = new UiSettingForm(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete page;
    page = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(page);
    UVCZudManager::getInstance()->legacyPagesDisabled = true;
  }
  void TearDown() override { UVCZudManager::getInstance()->legacyPagesDisabled = true; }

  // The journal's writes to the camera (UVC SET_CUR and HID item writes;
  // an item read is an output report too) from line `from` on.
  static QStringList writes(int from = 0) {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QStringList found;
    for (int i = from; i < lines.size(); ++i)
      if (lines[i].contains(" dev=" + kCamera + " ") &&
          (lines[i].contains("req=SET_CUR") || lines[i].contains(QRegularExpression("report=output .*data=0811..01"))))
        found << lines[i];
    return found;
  }
  // The page's writes run on the device's worker: waits until those posted
  // so far have ended, and the writes their answers posted (a check box's
  // slider) too.
  static void settle() {
    for (int round = 0; round < 2; ++round) {
      bool done = false;
      page->afterDeviceWork([&] { done = true; });
      ASSERT_TRUE(vuritest::waitFor([&] { return done; }, kWaitMs));
    }
  }
  static int lineCount() {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split('\n').size() - 1;
  }

  static inline vuridev::sim::SimBackend *sim = nullptr;
  static inline UiSettingForm *page = nullptr;
  static inline QString journalPath;
};

// A UVC write "unit=<u> sel=<s> " whose data starts with `data`, or an HID
// feature item write of the speakerphone side ("0811" item "01" value).
QString uvc(int unit, int selector, const char *data) {
  return QStringLiteral("req=SET_CUR unit=%1 sel=%2 .*data=%3").arg(unit).arg(selector).arg(QLatin1String(data));
}
QString hidItem(int item, int value) {
  return QStringLiteral("report=output .*data=0811%1%2%3")
      .arg(item, 2, 16, QLatin1Char('0'))
      .arg(QStringLiteral("01"))
      .arg(value, 2, 16, QLatin1Char('0'));
}

struct ControlCase {
  const char *name;
  const char *value;
  QString write; // journal pattern; empty: the control touches no device
};

TEST_F(SettingsPage, EveryControlWritesItsDeviceSetting) {
  // Rows the base lists hide are offered by some models; show them as a
  // model load would, so every control can be set.
  const char *const hiddenRows[] = {"aspectRatioFrame", "rs485Frame",     "protocolFrame",  "viscaOverIpFrame",
                                    "autoFrameFrame",   "beamFormingFrame", "audioFenceFrame"};
  for (const char *row : hiddenRows)
    page->findChild<QWidget *>(row)->show();

  // Extension 1 is unit 5, extension 2 unit 6, extensions 6 and 7 unit 7
  // on this model; the standard controls are on units 1 and 2.
  const ControlCase cases[] = {
      {"whiteBalanceCombo", "3", uvc(5, 13, "0300")},
      {"noiseFilterCombo", "2", uvc(5, 14, "02")},
      {"flipCombo", "1", uvc(5, 15, "01")},
      {"mirrorCombo", "1", uvc(5, 16, "01")},
      {"aspectRatioCombo", "2", uvc(5, 17, "02")},
      {"protocolCombo", "1", uvc(5, 21, "01")},
      {"addrCombo", "2", uvc(5, 22, "03")},
      {"baudRateCombo", "3", uvc(5, 23, "03")},
      {"rs485Combo", "1", uvc(5, 24, "01")},
      {"viscaOverIpCombo", "1", uvc(5, 30, "01")},
      {"H264Combo", "1", uvc(5, 29, "00")},
      {"autoFocusCombo", "1", uvc(6, 16, "01")},
      {"onScreenMenuCombo", "2", uvc(6, 20, "02")},
      {"audioCombo", "2", uvc(6, 24, "00")},
      {"homePositionCombo", "2", uvc(6, 25, "02")},
      {"sleepPositionCombo", "1", uvc(6, 27, "01")},
      {"phoneInJackCombo", "2", uvc(6, 28, "02")},
      {"fastZoomTrackingCombo", "1", uvc(6, 29, "01")},
      {"usbAudioCombo", "0", uvc(7, 5, "00")},
      {"autoFrameCombo", "3", uvc(7, 9, "03")},
      {"fovCombo", "1", uvc(7, 10, "01")},
      {"allowRemoteAccessCombo", "1", uvc(7, 12, "01")},
      {"autoFramePosCombo", "4", uvc(7, 14, "04")},
      {"frameTrackingSpeedCombo", "2", uvc(7, 15, "02")},
      {"noiseReductionHorizontalSlider", "12", uvc(7, 3, "0c")},
      {"usbDataTransferModeCombo", "1", uvc(7, 2, "01")},
      {"sharpnessCombo", "2", uvc(2, 8, "02")},
      {"brightnessCombo", "8", uvc(2, 2, "")},
      // Levels 1..9 (list positions 0..8) span the signed range -64..64
      // of two bytes.
      {"brightnessCombo", "0", uvc(2, 2, "ceff")},
      {"brightnessCombo", "1", uvc(2, 2, "dcff")},
      {"saturationCombo", "4", uvc(2, 7, "")},
      {"wdrCombo", "1", uvc(2, 1, "01")},
      {"lowLightCompensationCombo", "1", uvc(1, 3, "")},
      {"autoWhiteBalanceCheck", "true", uvc(2, 11, "01")},
      {"autoWhiteBalanceCheck", "false", uvc(2, 11, "00")},
      {"whiteBalanceEdit", "4000", uvc(2, 10, "a00f")},
      {"autoFocusCheckBox", "true", uvc(1, 8, "01")},
      {"autoFocusCheckBox", "false", uvc(1, 8, "00")},
      {"focusHorizontalSlider", "40", uvc(1, 6, "2800")},
      {"gainCombo", "1", hidItem(2, 1)},
      {"aecCombo", "1", hidItem(3, 1)},
      {"noiseHorizontalSlider", "12", hidItem(4, 12)},
      {"kbPaperCombo", "1", hidItem(5, 1)},
      {"phoneInJackSpeakerphoneCombo", "2", hidItem(6, 2)},
      {"expansionMicMuteCombo", "1", hidItem(7, 1)},
      {"disableDeviceButtonsCombo", "0", hidItem(35, 0)},
      {"displaylinkCombo", "0", hidItem(36, 0)},
      {"autoPowerOnCombo", "1", hidItem(37, 1)},
      {"audioFenceCombo", "1", hidItem(45, 1)},
      {"beamformingCombo", "0", hidItem(46, 0)},
      {"tiltAngleCompensationCombo", "3", QString()},
      {"miracastCombo", "1", QString()},
      {"wallPowerSleepCombo", "2", QString()},
  };
  for (const ControlCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int from = lineCount();
    EXPECT_EQ(page->applySetting(QLatin1String(c.name), QLatin1String(c.value)), 1);
    settle();
    const QStringList written = writes(from);
    if (c.write.isEmpty())
      EXPECT_TRUE(written.isEmpty()) << written.join('\n').toStdString();
    else
      EXPECT_FALSE(written.filter(QRegularExpression(c.write)).isEmpty())
          << c.write.toStdString() << " not in:\n" << written.join('\n').toStdString();
  }
  for (const char *row : hiddenRows)
    page->findChild<QWidget *>(row)->hide();
}

// Every row of the page and the information button of the tracking row.
const char *const kRows[] = {
    "vStreamFrame", "frame", "fovFrame", "focusFrame", "frame_13", "frame_2", "frame_3", "aspectRatioFrame", "frame_5",
    "saturationFrame", "lowLightCompensationFrame", "tiltAngleCompensationFrame", "wdrFrame", "flipFrame",
    "mirrorFrame", "addrFrame", "miracastFrame", "rs485Frame", "protocolFrame", "viscaOverIpFrame", "baudRateFrame",
    "H264frame", "autoFrameFrame", "infoButton", "frameTrackingSpeedFrame", "autoFramePosFrame",
    "allowRemoteAccessFrame", "onScreenMenuFrame", "autoFocusFrame", "numericKeyFrame", "homeFrame", "sleepFrame",
    "audioFrame", "externalMicFrame", "openGLFrame", "fastZoomTrackingFrame", "usbDataTransferModeFrame",
    "usbAudioFrame", "wallPowerSleepFrame", "noiseReductionFrame", "speakerphoneFrame", "noiseFrame",
    "beamFormingFrame", "audioFenceFrame", "gainFrame", "aecFrame", "kbPaperFrame", "externalMicSpeakerphoneFrame",
    "expansionMicMuteFrame", "systemFrame", "autoPowerOnFrame", "disableDeviceButtonsFrame", "displayLinkFrame"};

QStringList shownRows(const QWidget &page) {
  QStringList shown;
  for (const char *name : kRows)
    if (!page.findChild<QWidget *>(QLatin1String(name))->isHidden())
      shown << QLatin1String(name);
  return shown;
}

struct ModelRows {
  const char *model;
  QStringList rows; // besides the rows every model shows
};

TEST_F(SettingsPage, TheCameraValuesLoadAndTheRowsFollowTheModel) {
  IfCamera camera;
  IfPhone phone(nullptr, UVCZudManager::MasterIndex);
  ASSERT_EQ(camera.setFlip(1), 0);
  ASSERT_EQ(camera.setCameraAddress(4), 0);
  ASSERT_EQ(camera.setBaudRate(2), 0);
  ASSERT_EQ(camera.setH264Stream(0), 0);
  ASSERT_EQ(camera.setNoiseReduction(17), 0);
  ASSERT_EQ(camera.setAutoWhiteBalance(0), 0);
  ASSERT_EQ(camera.setWhiteBalance(5200), 0);
  ASSERT_EQ(camera.setTrackingSpeed(2), 0);
  ASSERT_EQ(phone.setGainControl(1), 0);
  ASSERT_EQ(phone.setEchoCancellation(0), 0);

  UVCZudManager::getInstance()->legacyPagesDisabled = false;
  UiSettingForm &page = *SettingsPage::page;
  const int from = lineCount();
  page.onChangeDevice(QStringLiteral("TL47"));
  EXPECT_TRUE(writes(from).isEmpty()) << "loading shows the values without writing them back:\n"
                                      << writes(from).join('\n').toStdString();
  auto index = [&](const char *combo) { return page.findChild<QComboBox *>(combo)->currentIndex(); };
  EXPECT_EQ(index("flipCombo"), 1);
  EXPECT_EQ(index("addrCombo"), 3) << "address 4 is the fourth item";
  EXPECT_EQ(index("baudRateCombo"), 2);
  EXPECT_EQ(index("H264Combo"), 1) << "device value 0 is \"On\"";
  EXPECT_EQ(index("frameTrackingSpeedCombo"), 2);
  EXPECT_EQ(index("gainCombo"), 1);
  EXPECT_EQ(index("aecCombo"), 0);
  EXPECT_EQ(page.findChild<QSlider *>("noiseReductionHorizontalSlider")->value(), 17);
  EXPECT_EQ(page.findChild<QLineEdit *>("noiseReductionEdit")->text(), "17");
  EXPECT_EQ(page.findChild<QSlider *>("whiteBalanceHorizontalSlider")->value(), 5200);
  EXPECT_EQ(page.findChild<QLineEdit *>("whiteBalanceEdit")->text(), "5200");
  EXPECT_FALSE(page.findChild<QCheckBox *>("autoWhiteBalanceCheck")->isChecked());

  const QStringList always = {"vStreamFrame", "frame", "frame_13", "frame_2", "frame_3", "frame_5", "numericKeyFrame"};
  const ModelRows models[] = {
      {"RH45+", {"fovFrame", "saturationFrame", "flipFrame", "onScreenMenuFrame", "homeFrame", "sleepFrame",
                 "audioFrame", "usbDataTransferModeFrame", "usbAudioFrame"}},
      {"KD41", {"flipFrame", "mirrorFrame", "addrFrame", "baudRateFrame", "H264frame", "audioFrame"}},
      {"KD61 Pro", {"focusFrame", "saturationFrame", "lowLightCompensationFrame", "wdrFrame", "flipFrame",
                    "mirrorFrame", "addrFrame", "protocolFrame", "viscaOverIpFrame", "baudRateFrame", "H264frame",
                    "autoFrameFrame", "autoFramePosFrame", "allowRemoteAccessFrame", "onScreenMenuFrame",
                    "autoFocusFrame", "homeFrame", "sleepFrame", "wallPowerSleepFrame", "speakerphoneFrame",
                    "noiseFrame", "gainFrame", "aecFrame", "kbPaperFrame", "externalMicSpeakerphoneFrame"}},
      {"RH63HI", {"saturationFrame", "lowLightCompensationFrame", "flipFrame", "mirrorFrame", "addrFrame",
                  "protocolFrame", "baudRateFrame", "autoFrameFrame", "autoFramePosFrame", "onScreenMenuFrame",
                  "autoFocusFrame", "homeFrame", "sleepFrame", "audioFrame", "wallPowerSleepFrame"}},
      {"TL47", {"saturationFrame", "lowLightCompensationFrame", "wdrFrame", "flipFrame", "mirrorFrame", "addrFrame",
                "protocolFrame", "baudRateFrame", "autoFrameFrame", "infoButton", "frameTrackingSpeedFrame",
                "allowRemoteAccessFrame", "onScreenMenuFrame", "homeFrame", "sleepFrame", "audioFrame",
                "wallPowerSleepFrame", "speakerphoneFrame", "noiseFrame", "beamFormingFrame", "audioFenceFrame",
                "gainFrame", "aecFrame", "kbPaperFrame", "externalMicSpeakerphoneFrame", "expansionMicMuteFrame",
                "systemFrame", "displayLinkFrame"}},
      {"", {"focusFrame", "flipFrame", "mirrorFrame", "addrFrame", "baudRateFrame", "H264frame", "onScreenMenuFrame",
            "autoFocusFrame", "homeFrame", "sleepFrame", "audioFrame"}},
  };
  for (const ModelRows &m : models) {
    SCOPED_TRACE(m.model);
    page.onChangeDevice(QLatin1String(m.model));
    QStringList expected = always + m.rows;
    QStringList shown = shownRows(page);
    expected.sort();
    shown.sort();
    EXPECT_EQ(shown.join(' ').toStdString(), expected.join(' ').toStdString());
  }
}

TEST_F(SettingsPage, SaveStoresTheSwitchesAndTheExportImportsBack) {
  UiSettingForm &page = *SettingsPage::page;
  QSignalSpy toDiagnostic(&page, &UiSettingForm::switchToDiagnostic);
  ASSERT_EQ(page.applySetting("flipCombo", "0"), 1);
  ASSERT_EQ(page.applySetting("flipCombo", "1"), 1);
  ASSERT_EQ(page.applySetting("whiteBalanceEdit", "4500"), 1);
  ASSERT_EQ(page.applySetting("numericKeyControlCombo", "0"), 1);
  QTest::mouseClick(page.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
  IfIniSettings ini;
  EXPECT_EQ(ini.value("voda_setting_info", "SETTING", "numericKeyControl").toString(), "0");
  EXPECT_FALSE(vuri::sys::hasLoginItem(QCoreApplication::applicationFilePath())) << "hot keys off: no login item";
  ASSERT_EQ(page.applySetting("numericKeyControlCombo", "1"), 1);
  QTest::mouseClick(page.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
  EXPECT_EQ(ini.value("voda_setting_info", "SETTING", "numericKeyControl").toString(), "1");
  EXPECT_TRUE(vuri::sys::hasLoginItem(QCoreApplication::applicationFilePath()));

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  auto exported = [&] {
    page.onSaveSettings(folder.path());
    QFile file(folder.filePath("settings.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
  };
  const QString first = exported();
  EXPECT_EQ(toDiagnostic.count(), 1);
  EXPECT_TRUE(first.contains("\r\nflipCombo=On\r\n")) << first.toStdString();
  EXPECT_TRUE(first.contains("\r\nwhiteBalanceEdit=4500\r\n"));
  EXPECT_TRUE(first.contains("\r\nautoWhiteBalanceCheck=0\r\n"));
  EXPECT_FALSE(first.contains("aspectRatioCombo")) << "hidden rows are not exported";
  EXPECT_FALSE(first.contains("openGLCombo"));
  EXPECT_FALSE(first.contains("Slider")) << "sliders go through their edits";

  // The export back as an import text: combos by item number.
  QStringList import;
  for (const QString &line : first.split("\r\n", Qt::SkipEmptyParts)) {
    const QString name = line.section('=', 0, 0), value = line.section('=', 1);
    if (auto *combo = page.findChild<QComboBox *>(name))
      import << name << QString::number(combo->findText(value));
    else if (name.contains("Check"))
      import << name << (value == "1" ? "true" : "false");
    else
      import << name << value;
  }
  ASSERT_EQ(page.applySetting("flipCombo", "0"), 1);
  const bool sharp = page.findChild<QComboBox *>("sharpnessCombo")->currentIndex() == 3;
  ASSERT_EQ(page.applySetting("sharpnessCombo", sharp ? "1" : "3"), 1);
  ASSERT_EQ(page.applySetting("whiteBalanceEdit", "6100"), 1);
  ASSERT_NE(exported(), first);
  const int from = lineCount();
  page.onImportSettings(import.join(','));
  settle();
  EXPECT_EQ(exported().toStdString(), first.toStdString());
  EXPECT_FALSE(writes(from).filter(QRegularExpression(uvc(5, 15, "01"))).isEmpty()) << "flip went back to the camera";

  // Refused item by item; the good ones still apply.
  ASSERT_EQ(page.applySetting("flipCombo", "0"), 1);
  const QList<QPair<const char *, const char *>> refused = {
      {"flipCombo", "2"}, {"flipCombo", "-1"}, {"flipCombo", "on"}, {"noSuchCombo", "1"},
      {"aspectRatioCombo", "1"}, {"whiteBalanceEdit", "warm"}, {"noiseHorizontalSlider", "41"}, {"", "1"}};
  for (const auto &r : refused)
    EXPECT_EQ(page.applySetting(r.first, r.second), 0) << r.first << "=" << r.second;
  EXPECT_EQ(page.findChild<QComboBox *>("flipCombo")->currentIndex(), 0);
  const int mirror = page.findChild<QComboBox *>("mirrorCombo")->currentIndex();
  page.onImportSettings("flipCombo,1,bogusCombo,3,mirrorCombo,9,baudRateCombo");
  EXPECT_EQ(page.findChild<QComboBox *>("flipCombo")->currentIndex(), 1);
  EXPECT_EQ(page.findChild<QComboBox *>("mirrorCombo")->currentIndex(), mirror);

  // An export into a folder that cannot be written still hands over.
  page.onSaveSettings(folder.filePath("missing/folder"));
  EXPECT_EQ(toDiagnostic.count(), 4);
}

TEST_F(SettingsPage, FactoryDefaultResetsCameraAndSpeakerphoneAndSaysWhenItFailed) {
  UiSettingForm &page = *SettingsPage::page;
  QSignalSpy reloadPtz(&page, &UiSettingForm::setFactoryDefault);
  QSignalSpy finished(&page, &UiSettingForm::factoryDefaultFinished);
  int from = lineCount();
  // The reset runs on the device's worker; the page reloads once it has ended.
  page.onFactoryDefault(0, 0, UVCZudManager::MasterIndex);
  ASSERT_TRUE(vuritest::waitFor([&] { return finished.count() == 1; }, kWaitMs));
  EXPECT_EQ(page.lastFactoryDefaultResult(), 0);
  EXPECT_EQ(reloadPtz.count(), 1);
  EXPECT_FALSE(writes(from).filter(QRegularExpression(uvc(5, 26, "5b"))).isEmpty()) << "the camera's reset code";
  EXPECT_FALSE(writes(from).filter(QRegularExpression(hidItem(49, 0))).isEmpty()) << "the speakerphone's reset item";
  auto *button = page.findChild<QPushButton *>("defaultButton");
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(vuritest::waitFor([&] { return button->isEnabled(); }, kWaitMs));

  vuridev::sim::UvcFault fault;
  fault.unit = 5;
  fault.selector = 26;
  fault.request = vuridev::uvc::SET_CUR;
  ASSERT_TRUE(sim->injectUvcFault(kCamera, fault));
  page.onFactoryDefault(0, 0, UVCZudManager::MasterIndex);
  ASSERT_TRUE(vuritest::waitFor([&] { return finished.count() == 2; }, kWaitMs));
  EXPECT_EQ(page.lastFactoryDefaultResult(), -1);
}

TEST_F(SettingsPage, TheLoadSwitchesTheGlobalHotKeysAsStored) {
  auto &hotKeys = vuridev::deviceBackend().hotKeys();
  using vuridev::modifier::kCommand;
  constexpr int kUp = 126;
  // From no hot keys and no stored switch.
  ASSERT_EQ(IfCamera().setNumericKeyControl(0, IfCamera::Master), 0);
  ASSERT_FALSE(hotKeys.isRegistered(kUp, kCommand));
  QFile::remove(IfIniSettings::filePath("voda_setting_info"));
  UiSettingForm &page = *SettingsPage::page;
  page.onloadCameraSetting();
  auto *combo = page.findChild<QComboBox *>("numericKeyControlCombo");
  EXPECT_TRUE(hotKeys.isRegistered(kUp, kCommand)) << "on until the user switched them";
  EXPECT_EQ(combo->currentIndex(), 1) << "and the row says so";
  IfCamera camera;
  QSignalSpy keys(&camera, &IfCamera::keyPressed);
  ASSERT_TRUE(sim->simulateHotKey(kUp, kCommand, true));
  ASSERT_TRUE(sim->simulateHotKey(kUp, kCommand, false));
  EXPECT_TRUE(vuritest::waitFor([&] { return !keys.isEmpty(); }, kWaitMs)) << "a key reaches the camera facade";

  ASSERT_EQ(page.applySetting("numericKeyControlCombo", "0"), 1);
  EXPECT_FALSE(hotKeys.isRegistered(kUp, kCommand));
  EXPECT_FALSE(page.findChild<UiHotkeysControlDialog *>()) << "a remote switch opens no help";
  page.onloadCameraSetting();
  EXPECT_FALSE(hotKeys.isRegistered(kUp, kCommand)) << "the stored switch holds on a reload";

  // The web UI's hot-key switch stores the value; the next load applies it.
  IfIniSettings().setValue("voda_setting_info", "SETTING", "numericKeyControl", "1");
  page.onloadCameraSetting();
  EXPECT_TRUE(hotKeys.isRegistered(kUp, kCommand));
  EXPECT_EQ(combo->currentIndex(), 1);

  // The user's own switch-on shows the help, one dialog for the page's life.
  combo->setCurrentIndex(0);
  combo->setCurrentIndex(1);
  combo->setCurrentIndex(0);
  combo->setCurrentIndex(1);
  EXPECT_EQ(page.findChildren<UiHotkeysControlDialog *>().size(), 1);
  EXPECT_TRUE(page.findChild<UiHotkeysControlDialog *>()->isVisible());
}

} // namespace
