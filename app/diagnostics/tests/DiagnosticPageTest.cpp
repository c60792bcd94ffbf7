#include "UiDiagnosticForm.h"

#include "UiBluetoothDialog.h"
#include "UiBluetoothTamberDialog.h"
#include "UiPresentDialog.h"
#include "UiSpeakerphoneDialog.h"
#include "UiFirmwareUpdateDialog.h"
#include <QDialog>

#include "IfBluetooth.h"
#include "IfDiagnostic.h"
#include "IfStream.h"
#include "DeviceWork.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "qtwait.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QFileInfo>
#include <QSignalSpy>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

namespace {

// The page's reads of the current device answer from that device's worker:
// once they have, the page shows them.
// An answer may post the next piece (the refresh reads once the content
// read before it has been shown): settled when no device owes work twice in
// a row, the answers between having run.
void settleDeviceWork() {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const auto idle = [&] {
    if (master)
      for (const DeviceInfo &device : master->getDeviceList())
        if (devicework::owed(device.uniqueId) != 0)
          return false;
    return true;
  };
  for (int quiet = 0; quiet < 2;) {
    if (!vuritest::waitFor(idle))
      return;
    vuritest::waitFor([] { return false; }, 30);
    quiet = idle() ? quiet + 1 : 0;
  }
}

void changeDevice(UiDiagnosticForm &page, const QString &name, const QString &path) {
  page.onChangeDevice(name, path);
  settleDeviceWork();
}

// The remote requests' counts and picture, once the page has read its device.
std::pair<int, int> deviceCount(UiDiagnosticForm &page) {
  std::optional<std::pair<int, int>> counts;
  page.onGetDeviceCount([&](bool read, int speakerphones, int microphones) {
    EXPECT_TRUE(read);
    counts = {speakerphones, microphones};
  });
  EXPECT_TRUE(vuritest::waitFor([&] { return counts.has_value(); }, 30000));
  return counts.value_or(std::pair<int, int>(-1, -1));
}

QString deviceStatus(UiDiagnosticForm &page) {
  std::optional<QString> picture;
  page.onGetDeviceStatus([&](const QString &path) { picture = path; });
  EXPECT_TRUE(vuritest::waitFor([&] { return picture.has_value(); }, 30000));
  return picture.value_or(QString());
}

// The bundle is collected off the page's thread, as the remote manager asks
// for it (the page's own button hands it to a pool thread).
void saveLog(UiDiagnosticForm &page, const QString &folder, bool devOnly = false) {
  std::unique_ptr<QThread> collector(
      QThread::create([&page, folder, devOnly] { page.onSaveLog(folder, false, devOnly, 0); }));
  collector->start();
  EXPECT_TRUE(vuritest::waitFor([&] { return collector->isFinished(); }, 60000));
  collector->wait();
}

QString readAll(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

QStringList zipEntries(const QString &archive) {
  QProcess unzip;
  unzip.start("unzip", {"-Z1", archive});
  unzip.waitForFinished();
  return QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QString unzipped(const QString &archive, const QString &entry) {
  QProcess unzip;
  unzip.start("unzip", {"-p", archive, entry});
  unzip.waitForFinished();
  return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The page over a simulated camera (RH61 Pro3, with its counter record) and
// speakerphone (ZIVU63).
class DiagnosticPage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error)) << error.toStdString();
    // The camera becomes the current device, as the camera window makes it.
    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(vuritest::waitFor([&] { return !master->getDeviceList().isEmpty(); }, 30000));
    stream = new IfStream(nullptr, UVCZudManager::MasterIndex, 0);
    stream->setDevice(master->getDeviceList().first().uniqueId, UVCZudManager::MasterIndex, 0);
    IfDiagnostic diagnostic;
    int count = 0;
    ASSERT_TRUE(vuritest::waitFor([&] { return diagnostic.getFocusCount(&count) == 0; }, 30000));
  }
  static inline IfStream *stream = nullptr;
  UiDiagnosticForm page;
};

TEST_F(DiagnosticPage, TheBundleHoldsTheSummaryAndMaskedLogsAndLeavesTheChosenFolderAlone) {
  const QString logs = IfDiagnostic::logFolder();
  QDir().mkpath(logs);
  QFile log(logs + "/VodaLog_0.txt");
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write("21.01.01 10:00:00 login password=hunter2 ok\n");
  log.close();
  const QString chosen = QDir::home().filePath("support");
  QDir().mkpath(chosen + "/debug");
  QFile keep(chosen + "/debug/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();

  int settingsAsked = 0;
  QObject::connect(&page, &UiDiagnosticForm::saveSettings, [&](const QString &folder) {
    ++settingsAsked;
    QFile settings(folder + "/settings.json");
    settings.open(QIODevice::WriteOnly);
    settings.write("{\"rtsp\":\"rtsp://admin:secret@10.0.0.5/live\"}");
  });
  saveLog(page, chosen);

  const QString archive = chosen + "/TroubleShooting.zip";
  const QStringList entries = zipEntries(archive);
  EXPECT_EQ(settingsAsked, 1);
  for (const char *name : {"result.txt", "VodaLog_0.txt", "settings.json"})
    EXPECT_TRUE(entries.contains(name)) << name << " in " << entries.join(' ').toStdString();
  EXPECT_FALSE(entries.contains("live.jpg"));
  EXPECT_TRUE(QFile::exists(chosen + "/debug/keep.txt"));
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  EXPECT_EQ(zipEntries(downloads + "/TroubleShooting.zip"), entries);

  EXPECT_EQ(unzipped(archive, "VodaLog_0.txt"), "21.01.01 10:00:00 login password=*** ok\n");
  const QString result = unzipped(archive, "result.txt");
  EXPECT_TRUE(result.startsWith("CPU Loading : ")) << result.toStdString();
  EXPECT_TRUE(result.contains("\r\nVideo Device : \r\nRH61 Pro3 (")) << result.toStdString();
  EXPECT_TRUE(result.contains("\r\nAudio Input Device : \r\n"));
  EXPECT_TRUE(result.contains("Camera Focus Count : 1234\r\n"));
  EXPECT_TRUE(result.contains("Camera Operation Duration : 3600(Sec)\r\n"));
  EXPECT_TRUE(result.contains("Camera Len info : FVALUE 6 BACKLASH 7 \r\n"
                              "                : PI_ZOOM 4 PI_FOCUS 5 \r\n"
                              "                : BARCODE_PI_ZOOM 258 BARCODE_PI_FOCUS 3 \r\n"
                              "                : SEVEN_POINT :1 2 3 4 5 6 7\r\n"))
      << result.toStdString();
}

TEST_F(DiagnosticPage, TheBundleChosenInDownloadsStaysInPlace) {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  saveLog(page, downloads);
  EXPECT_TRUE(zipEntries(downloads + "/TroubleShooting.zip").contains("result.txt"));
}

TEST_F(DiagnosticPage, TheDeviceLogAloneWritesNothingForAModelWithoutOne) {
  const QString folder = QDir::home().filePath("devlog");
  saveLog(page, folder, true);
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(DiagnosticPage, RemoteCountsAndStatusPictureComeFromAForcedRefreshOfTheHiddenPage) {
  changeDevice(page, "RH61 Pro3", "0x14200000");
  ASSERT_FALSE(page.isVisible());
  EXPECT_EQ(deviceCount(page), std::make_pair(0, 0));
  EXPECT_EQ(page.deviceStatusCounts().deviceName, "RH61 Pro3");

  // The picture of each model row, as the simulated devices answer.
  const struct {
    const char *name, *picture;
  } rows[] = {{"ZIVU63", "connectionKD61ProSpeaker0"},
              // the camera answers its USB type (extension 6, selector 1) with 3
              {"KD42", "connectionKD42Usb3Audio0"},
              {"Varerevi", "connectionLinkUnpaired"},
              {"Varerevi/ZIVU63", "connectionLinkZIVU63"},
              {"Unknown", "connectionNone"}};
  for (const auto &row : rows) {
    changeDevice(page, row.name, QString());
    deviceCount(page);
    EXPECT_EQ(page.connectionPicture().toStdString(),
              QString("QLabel#connectionLabel{border-image:url(:/images/bin/images/%1.png);}").arg(row.picture).toStdString());
    EXPECT_FALSE(QImage(QString(":/images/bin/images/%1.png").arg(row.picture)).isNull()) << row.picture;
  }
  changeDevice(page, "RH61 Pro3", "0x14200000");
  const QString picture = deviceStatus(page);
  EXPECT_TRUE(picture.endsWith("/device.svg"));
  EXPECT_TRUE(readAll(picture).contains("RH61 Pro3"));
}

TEST_F(DiagnosticPage, VersionsAndTheButtonsOfEachModel) {
  changeDevice(page, "RH61 Pro3", "0x14200000");
  // The version file ships beside the programs.
  EXPECT_EQ(page.findChild<QLabel *>("swVersionLabel")->text(), "SW " VURI_VERSION);
  EXPECT_TRUE(page.findChild<QLabel *>("fwVersionLabel")->text().startsWith("FW "));

  const struct {
    const char *name;
    int cameraRowY;  // 0: hidden
    bool bluetooth;
  } cases[] = {{"KD41", 159, true}, {"RH61 Pro3", 288, false}, {"KD61 Pro", 245, false}, {"Varerevi", 0, false}};
  for (const auto &c : cases) {
    changeDevice(page, c.name, QString());
    auto *camera = page.findChild<QPushButton *>("testCameraButton");
    EXPECT_EQ(!camera->isHidden(), c.cameraRowY != 0) << c.name;
    if (c.cameraRowY) {
      EXPECT_EQ(camera->geometry(), QRect(273, c.cameraRowY, 212, 35)) << c.name;
    }
    EXPECT_EQ(!page.findChild<QPushButton *>("testBluetoothButton")->isHidden(), c.bluetooth) << c.name;
  }
  EXPECT_TRUE(page.findChild<QPushButton *>("updateButton")->isHidden());  // the dongle has no update

  // The large style keeps the language the page was given.
  QList<int> languages;
  QObject::connect(&page, &UiDiagnosticForm::signalLanguage, [&](int language) { languages.append(language); });
  page.onSignalLanguage(2);
  page.onResetStyleSheet();
  page.findChild<QPushButton *>("infoButton")->click();
  EXPECT_EQ(languages, QList<int>({2}));
}

// The test buttons the page shows, each with its row (1 to 4), from the
// top; the information bubbles' buttons after them.
QString shownTests(UiDiagnosticForm &page) {
  QMap<int, QString> rows;
  for (const char *name : {"testCameraButton", "testSpeakerphoneButton", "testBluetoothButton", "testPresentButton"}) {
    auto *button = page.findChild<QPushButton *>(name);
    if (!button->isHidden())
      rows.insertMulti(button->y(), QString("%1@%2").arg(button->text()).arg(1 + (button->y() - 159) / 43));
  }
  QStringList shown = rows.values();
  for (const char *name : {"infoButton", "infoTamberButton"})
    if (!page.findChild<QPushButton *>(name)->isHidden())
      shown << name;
  return shown.join(", ");
}

// Each model's tests, whichever device the page showed before it: none at
// all (a new page), one that offers every test, the link dongle. The page
// is shown as the program shows it, whose connection picture's refresh is
// off (it places no buttons).
TEST_F(DiagnosticPage, EachModelShowsItsOwnTestsHoweverItWasReached) {
  UVCZudManager *registry = UVCZudManager::getInstance();
  const bool legacyPages = registry->legacyPagesDisabled;
  registry->legacyPagesDisabled = true;
  const struct {
    const char *name;
    const char *tests;
  } models[] = {
      {"RH64", "Test Camera@1, Test Speakerphone@2"},
      {"RH61 Pro3", "Test Camera@4"},
      {"KD41", "Test Camera@1, Test Speakerphone@2, Test Bluetooth@3, Test Present@4, infoButton"},
      {"TL47", "Test Bluetooth@1, Test Speakerphone@4, infoTamberButton"},
      {"KD61", "Test Camera@3, Test Speakerphone@4"},
      {"Varerevi", "Test Speakerphone@4"},
  };
  const char *const before[] = {nullptr, "KD41", "Varerevi"};
  for (const auto &model : models) {
    for (const char *earlier : before) {
      SCOPED_TRACE(std::string(model.name) + " after " + (earlier ? earlier : "no device"));
      UiDiagnosticForm fresh;
      fresh.show();
      if (earlier)
        changeDevice(fresh, earlier, QString());
      // Shown at once: a device that does not answer offers its own tests too.
      fresh.onChangeDevice(model.name, QString());
      EXPECT_EQ(shownTests(fresh).toStdString(), model.tests);
      settleDeviceWork();
      EXPECT_EQ(shownTests(fresh).toStdString(), model.tests);
      // Nor does a remote request's refresh of the picture change them.
      deviceCount(fresh);
      EXPECT_EQ(shownTests(fresh).toStdString(), model.tests);
    }
  }
  registry->legacyPagesDisabled = legacyPages;
}

} // namespace

#include "UiInfoForm.h"

namespace {

TEST(InfoBubble, ShowsBothHeadingsBeforeAnyDeviceIsNamed) {
  UiInfoForm bubble;
  EXPECT_TRUE(bubble.text().startsWith("  Bluetooth: ")) << bubble.text().toStdString();
  EXPECT_TRUE(bubble.text().contains("\n  Current paired device: \n  "));
  bubble.updateInfo("ZIVU63");
  EXPECT_TRUE(bubble.text().contains("  Current paired device: "));
}

} // namespace

TEST_F(DiagnosticPage, TestButtonsOpenTheDialogsOfTheDevice) {
  struct Case {
    const char *name;
    const char *dialog;
  } cases[] = {{"KD41", "UiBluetoothDialog"}, {"TL46+", "UiBluetoothPlusDialog"}, {"TL47", "UiBluetoothTamberDialog"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    changeDevice(page, c.name, "path");
    ASSERT_TRUE(QMetaObject::invokeMethod(&page, "on_testBluetoothButton_clicked"));
    QDialog *dialog = page.bluetoothDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->metaObject()->className(), c.dialog);
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
  }
  changeDevice(page, "ZIVU63", "path");
  ASSERT_TRUE(QMetaObject::invokeMethod(&page, "on_testSpeakerphoneButton_clicked"));
  ASSERT_NE(page.speakerphoneDialog(), nullptr);
  EXPECT_TRUE(page.speakerphoneDialog()->isVisible());
  ASSERT_TRUE(QMetaObject::invokeMethod(&page, "on_testPresentButton_clicked"));
  ASSERT_NE(page.presentDialog(), nullptr);
  EXPECT_TRUE(page.presentDialog()->isVisible());
  page.presentDialog()->reject();
  ASSERT_TRUE(QMetaObject::invokeMethod(&page, "on_infoTamberButton_clicked"));
  ASSERT_NE(page.infoTamber(), nullptr);
  EXPECT_TRUE(page.infoTamber()->isVisibleTo(&page));
}

TEST_F(DiagnosticPage, FirmwareAndDriverButtonsOpenTheirDialogAndPage) {
  // The opener stand-in records the page it was handed.
  const QString record = QDir::home().filePath("opened.txt");
  const QString opener = QDir::home().filePath("opener.sh");
  QFile script(opener);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QString("#!/bin/sh\necho \"$1\" > '%1'\n").arg(record).toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("RAZOZA_URL_OPENER", opener.toUtf8());

  changeDevice(page, "TL46", "0x14200000");
  QSignalSpy cameraState(&page, &UiDiagnosticForm::changeCameraState);
  page.findChild<QPushButton *>("updateButton")->click();
  UiFirmwareUpdateDialog *dialog = page.firmwareDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_EQ(cameraState.count(), 1);
  EXPECT_FALSE(cameraState.first().first().toBool()) << "the preview stops for the update";
  page.findChild<QPushButton *>("updateButton")->click();
  EXPECT_EQ(page.firmwareDialog(), dialog) << "later clicks reuse the dialog";
  dialog->hide();

  page.findChild<QPushButton *>("displayLinkButton")->click();
  ASSERT_TRUE(vuritest::waitFor([&] { return QFileInfo(record).size() > 0; }, 30000));
  EXPECT_EQ(readAll(record).trimmed(), UiDiagnosticForm::displayLinkPage());
}

namespace {

// A video bar: its camera side (firmware 1.0.0.5) and its audio side, which
// answers the speakerphone's items (Bluetooth support 39, pairing state 22).
QByteArray videoBarWorld(const char *model, int productId, const char *items) {
  return QString(R"({"devices": [
    {"id": "bar", "kind": "camera", "productId": %2, "locationId": "0x14500000",
     "serialNumber": "4600000001", "name": "Vuri %1", "manufacturer": "Vuri",
     "formats": [{"width": 640, "height": 360, "subtype": "420v", "fps": 30}],
     "uvc": {"interface": 0, "controls": [
       {"unit": 5, "selector": 20, "size": 32, "cur": "312e302e302e35"}]},
     "hid": {"product": "Vuri %1"}},
    {"id": "bar-audio", "kind": "speakerphone", "productId": %3, "locationId": "0x14510000",
     "serialNumber": "4600000001", "name": "Vuri %1 Audio", "manufacturer": "Vuri",
     "hid": {"product": "Vuri %1 Audio", "items": %4}}]})")
      .arg(model)
      .arg(productId)
      .arg(productId + 1)
      .arg(items)
      .toUtf8();
}

// The diagnostic page of a video bar that is the current camera.
class VideoBarPage : public ::testing::Test {
protected:
  // The poll and the page's reads end before their world goes.
  void TearDown() override {
    page.reset();
    stream.reset();
    ASSERT_TRUE(vuritest::waitFor([] { return devicework::idle(); }, 30000));
  }

  void install(const QByteArray &world) {
    ASSERT_TRUE(vuritest::waitFor([] { return devicework::idle(); }, 30000));
    QString error;
    auto backend = vuridev::sim::SimBackend::fromJson(world, &error);
    ASSERT_TRUE(backend) << error.toStdString();
    sim = backend.get();
    vuridev::setDeviceBackend(std::move(backend));
    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(vuritest::waitFor([&] { return !master->getDeviceList().isEmpty(); }, 30000));
    stream = std::make_unique<IfStream>(nullptr, UVCZudManager::MasterIndex, 0);
    stream->setDevice(master->getDeviceList().first().uniqueId, UVCZudManager::MasterIndex, 0);
    // The audio side answers once its HID interface has announced itself.
    IfBluetooth bluetooth;
    ASSERT_TRUE(vuritest::waitFor(
        [&] {
          bluetooth.reOpenHid(1, 0);
          bluetooth.setMode(1);
          int support = 0;
          return bluetooth.getBluetoothSupport(&support, 0) == 0;
        },
        30000));
    page = std::make_unique<UiDiagnosticForm>();
  }
  QPushButton *button(const char *name) const { return page->findChild<QPushButton *>(name); }
  bool shownAtRow(const char *name, int y) const {
    QPushButton *b = button(name);
    return !b->isHidden() && b->geometry() == QRect(273, y, 212, 35);
  }

  vuridev::sim::SimBackend *sim = nullptr;
  std::unique_ptr<IfStream> stream;
  std::unique_ptr<UiDiagnosticForm> page;
};

TEST_F(VideoBarPage, TheTL46PlusOffersTheBluetoothTestOnlyWhenItsSpeakerphoneSupportsIt) {
  install(videoBarWorld("TL46+", 2448, R"({"39": "00"})"));
  changeDevice(*page, "TL46+", QString());
  EXPECT_TRUE(shownAtRow("testCameraButton", 202));
  EXPECT_TRUE(shownAtRow("testSpeakerphoneButton", 245));
  EXPECT_TRUE(shownAtRow("testBluetoothButton", 288));
  EXPECT_FALSE(button("infoButton")->isHidden());

  unsigned char unsupported = 1;
  UVCZudManager::getInstance()->getUVCZudInstance(0)->setUACHidProperty(39, &unsupported, 1);
  page->onUpdateUiContent();
  settleDeviceWork();
  EXPECT_TRUE(button("testBluetoothButton")->isHidden());
  EXPECT_TRUE(button("infoButton")->isHidden());
  EXPECT_TRUE(shownAtRow("testCameraButton", 245));
  EXPECT_TRUE(shownAtRow("testSpeakerphoneButton", 288));
}

TEST_F(VideoBarPage, AFailedBluetoothSupportReadIsTriedAgainHalfASecondLater) {
  install(videoBarWorld("TL46+", 2448, R"({"39": "00"})"));
  // The next read (three attempts) gets no answer.
  ASSERT_TRUE(sim->addHidReply("bar-audio", {QByteArray::fromHex("08112700"), {}, 0, 3}));
  changeDevice(*page, "TL46+", QString());
  EXPECT_TRUE(button("testBluetoothButton")->isHidden());
  EXPECT_TRUE(vuritest::waitFor([&] { return shownAtRow("testBluetoothButton", 288); }, 30000));
}

TEST_F(VideoBarPage, TheTL21ShowsItsPairedPictureAndTheRefreshWaitsForAnOpenDialog) {
  install(videoBarWorld("TL21", 2576, R"({"22": "03000000"})"));
  page->show();
  changeDevice(*page, "TL21", QString());
  // The picture follows the read's answer, which reaches the page after
  // the device's work has ended.
  EXPECT_TRUE(vuritest::waitFor([&] { return page->connectionPicture().contains("/connectionTL47BT.png"); }, 30000))
      << page->connectionPicture().toStdString();

  // While the speakerphone test is open, the timed refresh leaves the page.
  ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "on_testSpeakerphoneButton_clicked"));
  ASSERT_TRUE(page->speakerphoneDialog()->isVisible());
  changeDevice(*page, "Unknown", QString());
  const QString before = page->connectionPicture();
  page->onUpdateAudioUi();
  settleDeviceWork();
  EXPECT_EQ(page->connectionPicture(), before);
  page->speakerphoneDialog()->hide();
  page->onUpdateAudioUi();
  EXPECT_TRUE(vuritest::waitFor([&] { return page->connectionPicture().contains("/connectionNone.png"); }, 30000));
}

} // namespace
