// The sample device worlds that ship with the program answer the firmware
// version reads as the real devices do, so the pages show each version and
// a device change never waits out a read budget on the GUI thread.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <vuridevices/sim.h>

#include "IfFirmwareDownloader.h"
#include "SimulatedDevices.h"
#include "qtwait.h"

namespace {

QJsonArray devicesOf(const char *path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray();
}

TEST(SampleWorld, EveryCameraAndSpeakerphoneAnswersItsFirmwareVersion) {
  QString error;
  ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(RH64_WORLD, &error)) << error.toStdString();
  struct Expected {
    const char *serial, *version;
  } const devices[] = {{"2311040007", "1.0.1006.2"}, // RH64
                       {"2311010001", "1.0.1004.3"}, // RH61 Pro3
                       {"2311020002", "1.1.1005.12"}}; // ZIVU63
  ASSERT_TRUE(vuritest::waitFor([&] { return fwtest::indexOf(devices[2].serial) >= 0; }, 30000));
  IfFirmwareDownloader downloader;
  for (const Expected &d : devices) {
    const int index = fwtest::indexOf(d.serial);
    ASSERT_GE(index, 0) << d.serial;
    char version[32] = {};
    EXPECT_EQ(downloader.getFirmwareVersion(version, index), 0) << d.serial;
    EXPECT_EQ(QString::fromLatin1(version, int(qstrnlen(version, 32))), d.version) << d.serial;
  }

  // The plain sample world is this one without the RH64, so its devices
  // answer the same.
  QJsonArray wide = devicesOf(RH64_WORLD);
  ASSERT_EQ(wide.first().toObject().value("name").toString(), "Vuri RH64");
  wide.removeFirst();
  EXPECT_EQ(devicesOf(SAMPLE_WORLD), wide);
}

} // namespace
