// A simulated device world for the facade tests: the sample devices, with
// the extension-unit controls the facades use added to the camera.
#pragma once

#include <gtest/gtest.h>

#include <vuridevices/sim.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class UVCZud;

class FacadeTest : public ::testing::Test {
public:
  static constexpr int kCamera = 0;
  static constexpr int kSpeakerphone = 1;
  static constexpr int kMissing = 7;
  static constexpr int kMaster = 255;

protected:
  void SetUp() override;

  // The world with the camera given another product id (model) first.
  void install(int cameraProductId);
  UVCZud *device(int index);
  QString journal() const;
  // The journal lines of one device and transfer kind written since `from`.
  QStringList transfers(const QString &deviceId, const QString &what, int from = 0) const;
  int journalLines() const;
  // Raw extension-unit bytes of the sample camera.
  QByteArray uvc(int unit, int selector) const;
  // Replies, with the report id 9 in front of `reply`, that answer a write
  // starting with `matchHex`; `count` -1 for every time.
  void reply(const QString &deviceId, const QByteArray &matchHex, const QByteArray &reply,
             int count = -1, int delayMs = 0);

  vuridev::sim::SimBackend *sim = nullptr;
  QString journalPath;
};

// Lets queued notifications and timers run.
void settle(int ms = 200);
