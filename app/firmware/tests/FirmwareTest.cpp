// The firmware readers over simulated devices, the update list reader and
// the firmware code table.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "IfFirmwareDownloader.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiFirmwareUpdateDialog.h"
#include "SimulatedDevices.h"
#include "qtwait.h"

namespace {

using fwtest::indexOf;

constexpr const char *kCameraSerial = "2312010001";
constexpr const char *kPhoneSerial = "2312020002";

class FirmwareDevices : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error)) << error.toStdString();
    // The speakerphone is listed once its HID interface has announced itself.
    ASSERT_TRUE(vuritest::waitFor([] { return indexOf(kPhoneSerial) >= 0; }, 30000));
  }

  IfFirmwareDownloader downloader;
};

QString text(const char (&buffer)[32]) { return QString::fromLatin1(buffer, int(qstrnlen(buffer, 32))); }

TEST_F(FirmwareDevices, VersionTexts) {
  const int camera = indexOf(kCameraSerial);
  const int phone = indexOf(kPhoneSerial);
  ASSERT_GE(camera, 0);
  ASSERT_GE(phone, 0);

  char version[32] = {};
  ASSERT_EQ(downloader.getFirmwareVersion(version, camera), 0);
  EXPECT_EQ(text(version), "1.0.2005.7");
  EXPECT_EQ(downloader.lastFirmwareNumber(), 1020057);
  char phoneVersion[32] = {};
  ASSERT_EQ(downloader.getFirmwareVersion(phoneVersion, phone), 0) << "the speakerphone's HID item";
  EXPECT_EQ(text(phoneVersion), "1.2.3.4567890");
  char untouched[32] = "kept";
  EXPECT_EQ(downloader.getFirmwareVersion(untouched, 7), -1) << "no device at that index";
  EXPECT_EQ(text(untouched), "kept");

  // The relay box's version and update flag come from the camera behind it.
  char relay[32] = {};
  ASSERT_EQ(downloader.getXuFirmwareVersion(relay, camera), 0);
  EXPECT_EQ(text(relay), "3.1.4");
  EXPECT_TRUE(downloader.isXuUpdateFlagSet(camera));
  EXPECT_FALSE(downloader.isXuUpdateFlagSet(phone));
  EXPECT_EQ(downloader.getXuFirmwareVersion(relay, phone), -1);
}

TEST_F(FirmwareDevices, PartVersionsAndSerialNumber) {
  QString first = "stale", second, third;
  downloader.deviceId = indexOf(kPhoneSerial);
  ASSERT_EQ(downloader.getPartVersions(first, second, third), 0);
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "0.0.8000.20");
  EXPECT_EQ(third, "0.0.8000.32");
  EXPECT_EQ(downloader.getDeviceSerialNumber(), kPhoneSerial);

  downloader.deviceId = 7;
  first = "stale";
  EXPECT_EQ(downloader.getPartVersions(first, second, third), -1);
  EXPECT_TRUE(first.isEmpty());
  EXPECT_TRUE(downloader.getDeviceSerialNumber().isNull());
}

TEST(FirmwareReaders, PartVersionRecords) {
  struct Case {
    const char *record, *first, *second, *third;
  } cases[] = {
      {"1.0000.A18A.A190", "", "0.0.8000.20", "0.0.8000.32"},
      {"1.A180.0000.A181", "0.0.8000.00", "", "0.0.8000.02"},
      {"1.A17F", "0.0.8000.-2", "", ""},
      {"1.XYZ.A18A", "", "0.0.8000.20", ""}, // not hexadecimal: no version
      {"", "", "", ""},
  };
  for (const Case &c : cases) {
    QString first, second, third;
    IfFirmwareDownloader::partVersionsFromRecord(c.record, first, second, third);
    EXPECT_EQ(QStringList({first, second, third}).join('|'),
              QStringList({c.first, c.second, c.third}).join('|'))
        << c.record;
  }
}

TEST(FirmwareReaders, FirmwareCodeTable) {
  struct Case {
    const char *name, *version, *code;
  } cases[] = {
      {"ZIVU81+ Pro", "", "N906"},   {"ZIVU81", "", "N905"},     {"TL46 Pro", "", "N726"},
      {"tl46+", "", "N725"},         {"TL46", "", "N4T9"},       {"RH61 Pro3", "", "N774"},
      {"RH61 Pro", "", "N771"},      {"RH21 Content", "", "N787X"}, {"Expansion ZIVU", "", "KN581"},
      {"Varerevi", "1.0.2005.7", "Z3G6"}, {"Varerevi", "1.0.1005.7", "Z3T6X"},
      {"Varerevi", "1.0.3005.7", "Z3T6"}, {"Varerevi", "1.0", "Z3T6"}, {"Varerevi", "1.0.ab.1", "Z3T6"},
  };
  for (const Case &c : cases) {
    const int type = UiFirmwareUpdateDialog::deviceTypeOfVersion(c.version);
    EXPECT_EQ(UiFirmwareUpdateDialog::firmwareKeyForName(c.name, type), c.code)
        << c.name << " " << c.version;
  }
}

TEST(FirmwareReaders, UpdateListSections) {
  QDir().mkpath(IfFirmwareDownloader::dataFolder());
  QFile list(IfFirmwareDownloader::dataFolder() + "VodaUpdate.cfg");
  ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
  list.write("free text without brackets\n"
             "[Z3T6X]\nVersion = \"9.9.9\"\n"
             "[N774]\nPath = \"https://example.invalid/fw/N774.dat\"\n"
             "Version = no quotes\n[N905]\nPath = \"p\"\n[N906] Version = \"1.2\"\n"
             "[KN581]\nVersion = \"5.0.1\"\n");
  list.close();

  UiFirmwareUpdateDialog dialog;
  dialog.currentDevice.deviceName = "RH61 Pro3";
  EXPECT_EQ(dialog.readConfig("Path"), "https://example.invalid/fw/N774.dat");
  EXPECT_EQ(dialog.readConfig("Version"), "") << "a value must be quoted";
  EXPECT_EQ(dialog.readConfig("CRC"), "") << "not in the section, whatever comes later";
  dialog.currentDevice.deviceName = "ZIVU81";
  EXPECT_EQ(dialog.readConfig("Version"), "1.2") << "the key on the closing line is taken";
  // The first header containing the code wins.
  dialog.currentDevice = {-1, "1.0.3005.7", "Varerevi"};
  EXPECT_EQ(dialog.readConfig("Version"), "9.9.9");
  EXPECT_EQ(UiFirmwareUpdateDialog::readExpansionConfig("Version"), "5.0.1");
  list.remove();
  EXPECT_EQ(UiFirmwareUpdateDialog::readExpansionConfig("Version"), "");
}

TEST(FirmwareReaders, DownloadsOnlyOverHttpsWithOneReportEach) {
  IfFirmwareDownloader downloader;
  EXPECT_TRUE(IfFirmwareDownloader::updateListUrl().isEmpty()) << "no built-in address";
  QSignalSpy saved(&downloader, &IfFirmwareDownloader::saveFileToDisk);
  for (const char *address : {"", "http://127.0.0.1:9/VodaUpdate.cfg", "file:///etc/passwd"}) {
    saved.clear();
    downloader.startDownload(QUrl(address), false);
    EXPECT_EQ(saved.count(), 0) << "reported after the start returned";
    ASSERT_TRUE(saved.wait(30000)) << address;
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.first(), (QVariantList{false, 0})) << address;
  }
  EXPECT_FALSE(QFile::exists(IfFirmwareDownloader::dataFolder() + "passwd"));

  // A server that takes the connection and never answers. The download
  // goes out from the event loop, which a blocking wait would hold up.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const auto connected = [&] { return vuritest::waitFor([&] { return silent.hasPendingConnections(); }); };
  const QUrl pending(QString("https://127.0.0.1:%1/VodaUpdate.cfg").arg(silent.serverPort()));
  // A cancelled download ends without a report.
  saved.clear();
  downloader.startDownload(pending, false);
  ASSERT_TRUE(connected());
  delete silent.nextPendingConnection();
  downloader.onCancelDownloading();
  EXPECT_FALSE(saved.wait(300));
  // A new download supersedes a running one: one report, the new one's,
  // even when the old transfer breaks off afterwards.
  downloader.startDownload(pending, false);
  ASSERT_TRUE(connected());
  QTcpSocket *peer = silent.nextPendingConnection();
  downloader.startDownload(QUrl("http://127.0.0.1:9/x.cfg"), false);
  peer->abort();
  ASSERT_TRUE(saved.wait(30000));
  EXPECT_FALSE(saved.wait(500));
  EXPECT_EQ(saved.count(), 1);

  // A silent update of a device that is not there ends at once, as failed.
  UiFirmwareUpdateDialog dialog;
  QSignalSpy updating(&dialog, &UiFirmwareUpdateDialog::updateFWing);
  QSignalSpy words(&dialog, &UiFirmwareUpdateDialog::updateMsg);
  dialog.onSilentUpdate("RH61 Pro3", "https://example.invalid/fw.dat", 0);
  ASSERT_GE(updating.count(), 1);
  EXPECT_EQ(updating.last(), QVariantList{false});
  ASSERT_EQ(words.count(), 1);
  EXPECT_EQ(words.first(), QVariantList{"FAILED"});
}

} // namespace
