// The device workers and the wide-view stream over the simulated camera:
// they deliver, and they start and stop cleanly.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <atomic>

#include "FacadeFixture.h"
#include "IfCamera.h"
#include "IfStream.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "qtwait.h"

namespace {

const QString kCam = "ptz-camera";

// A sequenced chunk as the device sends it after the report id.
QByteArray chunk(int code, int sequence, int total, const QByteArray &data) {
  QByteArray reply;
  for (int value : {sequence, total, data.size()})
    reply.append(char(value & 0xFF)).append(char(value >> 8));
  return char(code) + reply + data;
}

using Workers = FacadeTest;

TEST_F(Workers, PresetImagesArriveInOrderThenTheWorkerIdles) {
  const QByteArray first(504, 'J'), last("PEG");
  // Requests for preset 5: the first names it, the others ask for more.
  reply(kCam, "08140005", chunk(20, 1, 2, first));
  reply(kCam, "08140100", chunk(20, 2, 2, last), 1);
  IfCamera camera;
  QSignalSpy images(&camera, &IfCamera::sigGetPresetImage);
  QSignalSpy idle(&camera, &IfCamera::resumeGetZIVU81Coord);
  EXPECT_EQ(camera.getPresetImage(5, 0, kCamera, "SN1", 3), 1);
  ASSERT_TRUE(images.wait(30000));
  EXPECT_EQ(images[0][0].toByteArray(), first + last);
  EXPECT_EQ(images[0][1].toInt(), 5);
  EXPECT_EQ(images[0][2].toString(), "SN1");
  EXPECT_EQ(images[0][3].toInt(), 3);
  EXPECT_TRUE(idle.wait(30000)) << "the queue ran empty";
  // Each request is padded to the full report with zeros: nothing the heap
  // held goes out to the device.
  const QStringList requests = transfers(kCam, "dir=out len=510 result=success data=0814");
  ASSERT_EQ(requests.size(), 2);
  for (const QString &line : requests) {
    const QByteArray sent = QByteArray::fromHex(line.section("data=", 1).section(' ', 0, 0).toLatin1());
    ASSERT_EQ(sent.size(), 510) << line.toStdString();
    EXPECT_EQ(sent.mid(4), QByteArray(506, '\0')) << line.toStdString();
  }

  // Chunk 2 never comes right: three tries, no image.
  reply(kCam, "08140009", chunk(20, 1, 3, first));
  reply(kCam, "08140100", chunk(20, 3, 3, last));
  camera.getPresetImage(9, 0, kCamera, "SN1", 4);
  EXPECT_FALSE(images.wait(2500));
  EXPECT_EQ(images.size(), 1);
}

TEST_F(Workers, PollersReportAndStopCleanly) {
  IfCamera camera;
  EXPECT_EQ(camera.startGetUSBContinuously(kCamera), 1);
  camera.setGetUSBContinuouslyType("RavikTrackingMode");
  EXPECT_TRUE(vuritest::waitFor([&] { return !camera.lastContinuousValue().isEmpty(); }));
  EXPECT_EQ(camera.lastContinuousValue(), "2 3") << "extension 9, selectors 5 and 4";
  camera.pauseGetUSBContinuously();
  camera.stopGetUSBContinuously();
  EXPECT_TRUE(camera.lastContinuousValue().isEmpty());

  QList<QRect> rects;
  EXPECT_EQ(camera.getDetectObjects(&rects, kCamera, false), 0) << "a fresh worker has nothing yet";
  EXPECT_TRUE(vuritest::waitFor([&] { return camera.getDetectObjects(&rects, kCamera, false) == 1; }));
  ASSERT_EQ(camera.getDetectObjects(&rects, kCamera, false), 1);
  EXPECT_EQ(rects[0], QRect(10, 20, 30, 40));
  ASSERT_EQ(camera.getDetectObjects(&rects, kCamera, true), 1) << "object 0 is the target";

  // The microphone worker asks on its own thread and ends at once without
  // an answer.
  QSignalSpy asked(&camera, &IfCamera::micCoordinateAnswered);
  EXPECT_EQ(camera.startMicCoordinate(kCamera), 1);
  ASSERT_TRUE(asked.wait(30000));
  EXPECT_FALSE(asked[0][0].toBool()) << "not a ZIVU81";
  camera.stopMicCoordinate();
}

TEST_F(Workers, TheMicrophoneWorkerRelaysTalkerCoordinates) {
  const QJsonObject zivu81{
      {"id", "zivu81"}, {"kind", "speakerphone"}, {"productId", 2912},
      {"locationId", "0x14500000"}, {"serialNumber", "SIMZIVU81-0001"}, {"name", "ZIVU81"},
      {"manufacturer", "Vuri"},
      {"hid", QJsonObject{{"product", "ZIVU81"},
                          {"options", QJsonObject{{"ado_coord", "spkphone 12 34"},
                                                  {"ado_3d_tracking_en", 1}}}}}};
  ASSERT_TRUE(sim->plug(zivu81));
  int index = -1;
  const auto find = [&] {
    const DeviceInfoList list = device(kMaster)->getDeviceList();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].deviceName == "ZIVU81")
        index = i;
    return index >= 0;
  };
  ASSERT_TRUE(vuritest::waitFor(find));

  IfCamera camera;
  QSignalSpy coordinates(&camera, &IfCamera::coordinateReceived);
  QSignalSpy asked(&camera, &IfCamera::micCoordinateAnswered);
  ASSERT_EQ(camera.startMicCoordinate(index), 1);
  ASSERT_TRUE(coordinates.wait(30000));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0][0].toBool());
  // The reply from its first colon on, its closing brace kept.
  EXPECT_EQ(coordinates[0][0].toString(), "\"spkphone 12 34\"}");
  // The window releases the index's instance now and then (a stream
  // rebuild, its own end): the worker's exchange under way keeps the one it
  // holds, and the next one gets the new instance.
  QElapsedTimer releasing;
  releasing.start();
  while (releasing.elapsed() < 3000) {
    UVCZudManager::getInstance()->releaseUVCZudInstance(index);
    settle(1);
  }
  const int relayed = coordinates.size();
  ASSERT_TRUE(vuritest::waitFor([&] { return coordinates.size() > relayed; }, 30000));
  camera.stopMicCoordinate();
  settle(700);
  const int stopped = coordinates.size();
  settle(700);
  EXPECT_EQ(coordinates.size(), stopped) << "the worker has ended";
}

std::atomic<int> wideFrames{0};
std::atomic<int> wideBytes{0};

void countWideFrame(unsigned char *, int width, int, int bytes, int stream, int, int) {
  if (width == 1280 && stream == 1) {
    wideBytes = bytes;
    ++wideFrames;
  }
}

// The sample camera as an RH66.
class WideView : public FacadeTest {
protected:
  void SetUp() override { install(2720); }
};

TEST_F(WideView, FramesOfAnRH66AreFetchedInChunks) {
  reply(kCam, "081200", chunk(18, 1, 2, QByteArray(504, 'w')));
  reply(kCam, "081201", chunk(18, 2, 2, QByteArray(96, 'v')));
  IfStreamWide wide(countWideFrame);
  wide.start(kCamera);
  EXPECT_TRUE(vuritest::waitFor([] { return wideFrames > 0; }));
  wide.stop();
  ASSERT_TRUE(wide.wait(30000));
  EXPECT_GE(wideFrames, 1);
  EXPECT_EQ(wideBytes, 600);
}

}  // namespace
