// The device layer over the simulated sample devices: listing, property
// routes, failures, frames, hot plug, hot keys and volume.
#include <gtest/gtest.h>

#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <future>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "MacCamera.h"
#include "MacUVCZud.h"
#include "qtwait.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {

constexpr int kMaster = UVCZudManager::MasterIndex;
constexpr int kQtKeyControl = 0x01000021;
constexpr int kQtKeyAlt = 0x01000023;

// Lets the device world's queued notifications and frames arrive.
void settle(int ms = 200) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

UVCZud *device(int index) { return UVCZudManager::getInstance()->getUVCZudInstance(index); }

QJsonObject sampleDevice(const QString &id) {
  QFile file(SAMPLE_DEVICES);
  file.open(QIODevice::ReadOnly);
  for (const QJsonValue &d : QJsonDocument::fromJson(file.readAll())["devices"].toArray())
    if (d["id"].toString() == id)
      return d.toObject();
  return {};
}

struct FrameLog {
  int frames = 0;
  int placeholders = 0;
  bool placeholderIsPicture = false;
  int width = 0;
  int channelId = -1;
  bool onGuiThread = true;
  quint64 checksum = 0;
};
FrameLog frameLog;

void countFrame(unsigned char *data, int width, int height, int bytesPerRow, int,
                int channelId, int) {
  if (!data || (width == 504 && height == 280)) {
    // A dropped frame: the "cannotStartVideo" picture in the frames' own layout.
    frameLog.placeholders++;
    frameLog.placeholderIsPicture = data && bytesPerRow == width * 4 && data[0] == 0xFF;
    return;
  }
  frameLog.frames++;
  frameLog.width = width;
  frameLog.channelId = channelId;
  frameLog.onGuiThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
  quint64 sum = 0;
  for (int i = 0; data && i < bytesPerRow * height; i += 97)
    sum = sum * 31 + data[i];
  frameLog.checksum = sum;
}

class DeviceLayer : public ::testing::Test {
protected:
  void SetUp() override { install(SAMPLE_DEVICES); }

  void install(const QString &file) {
    QString error;
    auto backend = file.isEmpty() ? std::make_unique<vuridev::sim::SimBackend>()
                                  : vuridev::sim::SimBackend::fromFile(file, &error);
    ASSERT_TRUE(backend) << error.toStdString();
    journalPath = QDir::home().filePath("device-journal.log");
    ASSERT_TRUE(backend->setJournalPath(journalPath));
    sim = backend.get();
    vuridev::setDeviceBackend(std::move(backend));
  }

  // The master, once the HID interfaces have been announced.
  MacUVCZud *master() {
    auto *m = static_cast<MacUVCZud *>(device(kMaster));
    settle();
    return m;
  }

  QString journal() const {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
  }

  vuridev::sim::SimBackend *sim = nullptr;
  QString journalPath;
};

}  // namespace

TEST_F(DeviceLayer, ListsTheSampleDevicesByIndex) {
  const DeviceInfoList list = master()->getDeviceList();
  ASSERT_EQ(list.size(), 3);
  const QStringList names = {"RH61 Pro3", "ZIVU63", "Varerevi"};
  const int productIds[] = {2848, 2544, 2529};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].deviceName, names[i]);
    EXPECT_EQ(list[i].productId, productIds[i]);
    UVCZud *instance = device(i);
    ASSERT_NE(instance, nullptr) << i;
    EXPECT_EQ(instance->getDeviceInfo().deviceName, names[i]) << "index " << i;
    EXPECT_EQ(instance->getDeviceInfo().uniqueId, list[i].uniqueId);
  }
  EXPECT_EQ(list[0].serialNumber, "2311010001");
  EXPECT_EQ(device(1)->getDeviceType(), 1) << "a speakerphone is an audio device";

  // An index that names no device gets no instance rather than the current one.
  EXPECT_EQ(device(8), nullptr);
  EXPECT_EQ(device(-1), nullptr);
  EXPECT_EQ(device(3), nullptr);
}

TEST_F(DeviceLayer, AnEmptyWorldGetsItsDeviceOnArrival) {
  install(QString());
  MacUVCZud *m = master();
  int added = 0;
  QObject::connect(m, &MacUVCZud::deviceAdd, [&] { ++added; });
  EXPECT_EQ(device(0), nullptr);
  EXPECT_TRUE(m->getDeviceList().isEmpty());

  ASSERT_TRUE(sim->plug(sampleDevice("ptz-camera")));
  EXPECT_TRUE(vuritest::waitFor([&] { return added == 1; }));
  ASSERT_NE(device(0), nullptr);
  EXPECT_EQ(device(0)->getDeviceInfo().deviceName, "RH61 Pro3");
}

TEST_F(DeviceLayer, EveryPropertyRouteReadsBackWhatItSet) {
  master();
  UVCZud *camera = device(0);
  ASSERT_NE(camera, nullptr);
  struct Case { int id; int value; };
  const Case standard[] = {
      {UVCZudProperty_Pan, 45},        {UVCZudProperty_Tilt, -20},
      {UVCZudProperty_Zoom, 50},       {UVCZudProperty_Brightness, 12},
      {UVCZudProperty_Brightness, -30}, // two signed bytes
      {UVCZudProperty_Contrast, 40},   {UVCZudProperty_Saturation, 70},
      {UVCZudProperty_Sharpness, 5},   {UVCZudProperty_WhiteBalance, 5000},
      {UVCZudProperty_AutoWhiteBalance, 0}, {UVCZudProperty_AbsoluteFocus, 500},
      {UVCZudProperty_AutoFocus, 0},   {UVCZudProperty_Exposure, 300},
      {UVCZudProperty_PowerLineFrequency, 2}, {UVCZudProperty_BacklightCompensation, 2},
      {UVCZudProperty_LowLightCompensation, 1},
  };
  for (const Case &c : standard) {
    ASSERT_EQ(camera->setProperty(c.id, c.value, true), 0) << "control " << c.id;
    int read = -12345;
    ASSERT_EQ(camera->getProperty(c.id, &read), 0) << "control " << c.id;
    EXPECT_EQ(read, c.value) << "control " << c.id;
  }
  for (const char *control : {"sel=14", "sel=15", "sel=11"})
    EXPECT_TRUE(journal().contains(QString("req=SET_CUR unit=1 ") + control))
        << control << ": pan, tilt and zoom reached the camera";

  // Each range is read with its control's own length and sign (the sample
  // camera's processing unit is unit 4).
  struct RangeCase { int id; const char *control; int length; int low, high, def; };
  const RangeCase ranges[] = {
      {UVCZudProperty_Contrast, "unit=4 sel=1 ", 2, 0, 2, 1},
      {UVCZudProperty_Brightness, "unit=4 sel=2 ", 2, -64, 64, 0},
      {UVCZudProperty_Sharpness, "unit=4 sel=8 ", 2, 0, 7, 3},
      {UVCZudProperty_Saturation, "unit=4 sel=7 ", 2, 0, 100, 64},
      {UVCZudProperty_BacklightCompensation, "unit=4 sel=1 ", 2, 0, 2, 1},
      {UVCZudProperty_WhiteBalance, "unit=4 sel=10 ", 2, 2800, 6500, 4600},
      {UVCZudProperty_AutoWhiteBalance, "unit=4 sel=11 ", 1, 0, 1, 1},
      {UVCZudProperty_Pan, "unit=1 sel=14 ", 4, -170, 170, 0},
      {UVCZudProperty_Tilt, "unit=1 sel=15 ", 4, -30, 90, 0},
      {UVCZudProperty_Zoom, "unit=1 sel=11 ", 2, 0, 100, 0},
      {UVCZudProperty_AbsoluteFocus, "unit=1 sel=6 ", 2, 0, 1023, 0},
      {UVCZudProperty_AutoFocus, "unit=1 sel=8 ", 1, 0, 1, 1},
      {UVCZudProperty_Exposure, "unit=1 sel=3 ", 1, 0, 1, 0},
  };
  for (const RangeCase &r : ranges) {
    SCOPED_TRACE(r.control);
    const int from = journal().size();
    int low = 0, high = 0, def = 0;
    ASSERT_EQ(camera->getPropertyRange(r.id, &low, &high, &def), 0);
    EXPECT_EQ(low, r.low);
    EXPECT_EQ(high, r.high);
    EXPECT_EQ(def, r.def);
    for (const char *request : {"GET_MIN", "GET_MAX", "GET_DEF"})
      EXPECT_TRUE(journal().mid(from).contains(QString("req=%1 %2intf=0 dir=in len=%3 ").arg(request, r.control).arg(r.length)))
          << request;
  }

  // Extension unit over UVC (extension 2 is unit 6 on this model).
  unsigned char move[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8] = {};
  ASSERT_EQ(camera->setExProperty(27, move, sizeof move, 2), 0);
  ASSERT_EQ(camera->getExProperty(27, back, sizeof back, 2), 0);
  EXPECT_EQ(0, memcmp(move, back, sizeof move));
  EXPECT_TRUE(journal().contains("req=SET_CUR unit=6 sel=27"));

  // The pan-tilt and zoom moves of the PTZ buttons (extension 1 is unit 5).
  unsigned char tiltUp[4] = {0, 1, 1, 1}, zoomIn[3] = {1, 0, 1};
  EXPECT_EQ(camera->setExProperty(27, tiltUp, sizeof tiltUp, 1), 0);
  EXPECT_EQ(camera->setExProperty(28, zoomIn, sizeof zoomIn, 1), 0);
  EXPECT_TRUE(journal().contains("req=SET_CUR unit=5 sel=27 intf=0 dir=out len=4 result=success"));
  EXPECT_TRUE(journal().contains("req=SET_CUR unit=5 sel=28 intf=0 dir=out len=3 result=success"));
  // Factory default (selector 26) and the remote binding (25) on extension 1,
  // the remote choice (21) on extension 2.
  unsigned char reset = 0x5b, binding = 1, remote = 1;
  EXPECT_EQ(camera->setExProperty(26, &reset, 1, 1), 0);
  EXPECT_EQ(camera->setExProperty(25, &binding, 1, 1), 0);
  EXPECT_EQ(camera->getExProperty(21, &remote, 1, 2), 0);

  // Extension 1, low selectors: carried as HID items.
  unsigned char item[2] = {0x12, 0x34}, itemBack[2] = {};
  ASSERT_EQ(camera->setExProperty(3, item, sizeof item, 1), 0);
  ASSERT_EQ(camera->getExProperty(3, itemBack, sizeof itemBack, 1), 0);
  EXPECT_EQ(0, memcmp(item, itemBack, sizeof item));
  EXPECT_TRUE(journal().contains("kind=hid"));

  // The generic command channel: a request out, the device's reply back.
  vuridev::sim::HidReplyRule zoom;
  zoom.match = QByteArray::fromHex("08f0");
  zoom.replies = {QByteArray::fromHex("09f0") + "{\"zoom\":50}"};
  ASSERT_TRUE(sim->addHidReply("ptz-camera", zoom));
  const char request[] = "{\"get\":\"zoom\"}";
  ASSERT_EQ(camera->setGenHidProperty2(8, 0xF0, const_cast<char *>(request), sizeof request, 500), 0);
  char reply[64] = {};
  ASSERT_EQ(camera->getGenHidProperty(9, 0xF0, reply, sizeof reply, 50, 0), 0);
  EXPECT_STREQ(reply + 1, "{\"zoom\":50}");
  EXPECT_EQ(camera->getGenHidProperty(9, 0xF0, nullptr, 8, 50, 0), -1);
}

TEST_F(DeviceLayer, DeviceFailuresAreReported) {
  master();
  UVCZud *camera = device(0);
  ASSERT_NE(camera, nullptr);
  const QString id = "ptz-camera";
  vuridev::sim::UvcFault stall;
  stall.selector = 11;
  stall.kind = vuridev::sim::FaultKind::Stall;
  ASSERT_TRUE(sim->injectUvcFault(id, stall));
  EXPECT_EQ(camera->setProperty(UVCZudProperty_Zoom, 10, true), -1);

  vuridev::sim::UvcFault silent;
  silent.selector = 14;
  silent.kind = vuridev::sim::FaultKind::NotResponding;
  silent.count = 3;
  ASSERT_TRUE(sim->injectUvcFault(id, silent));
  int pan = 0;
  EXPECT_EQ(camera->getProperty(UVCZudProperty_Pan, &pan), -1)
      << "three unanswered attempts are a failure, not a value of 0";
  EXPECT_EQ(camera->getProperty(UVCZudProperty_Pan, &pan), 0) << "the device answers again";

  unsigned char reply[8];
  EXPECT_EQ(camera->getExProperty(14, reply, sizeof reply, 10), -1) << "no such control";
  EXPECT_EQ(camera->setExProperty(1, reply, sizeof reply, 12), -1) << "no such extension";
}

TEST_F(DeviceLayer, FramesArriveAfterStartAndStopAfterStop) {
  master();
  UVCZud *camera = device(0);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->setVideoCallback(nullptr, 0), -1);
  ASSERT_EQ(camera->setVideoCallback(&countFrame, 0), 0);
  ASSERT_EQ(camera->startVideoStream(0, 640, 360), 0);
  ASSERT_TRUE(vuritest::waitFor([] { return frameLog.frames > 0; }));
  EXPECT_EQ(frameLog.width, 1920) << "captures at full HD whatever the caller asks";
  EXPECT_EQ(frameLog.channelId, 0);
  EXPECT_TRUE(frameLog.onGuiThread);

  const quint64 before = frameLog.checksum;
  ASSERT_EQ(camera->setProperty(UVCZudProperty_Pan, 120, true), 0);
  ASSERT_EQ(camera->setProperty(UVCZudProperty_Tilt, 40, true), 0);
  ASSERT_EQ(camera->setProperty(UVCZudProperty_Zoom, 60, true), 0);
  EXPECT_TRUE(vuritest::waitFor([&] { return frameLog.checksum != before; }))
      << "the camera's picture follows its pan, tilt and zoom";

  ASSERT_TRUE(sim->dropFrames("ptz-camera", 2));
  EXPECT_TRUE(vuritest::waitFor([] { return frameLog.placeholders >= 2; }));
  settle(300);
  EXPECT_EQ(frameLog.placeholders, 2) << "one placeholder a dropped frame";
  EXPECT_TRUE(frameLog.placeholderIsPicture) << "an opaque 504 x 280 picture, 4 bytes a pixel";

  ASSERT_EQ(camera->stopVideoStream(), 0);
  settle(100);
  const int stopped = frameLog.frames;
  settle(400);
  EXPECT_EQ(frameLog.frames, stopped);
}

TEST_F(DeviceLayer, HotPlugEmitsTheRemovalPathAndKeepsIndexBinding) {
  MacUVCZud *m = master();
  ASSERT_NE(device(0), nullptr);
  ASSERT_NE(device(1), nullptr);
  QStringList events;
  QObject::connect(m, &MacUVCZud::deviceChange, [&] { events << "change"; });
  QObject::connect(m, &MacUVCZud::deviceAdd, [&] { events << "add"; });
  QObject::connect(m, &MacUVCZud::deviceRemove, [&](QString name) { events << "remove " + name; });

  ASSERT_TRUE(sim->unplug("ptz-camera"));
  ASSERT_TRUE(vuritest::waitFor([&] { return events.contains("remove RH61 Pro3"); }))
      << events.join(", ").toStdString();
  settle();
  EXPECT_EQ(events.count("remove RH61 Pro3"), 1) << "the camera's HID interface adds no removal";
  EXPECT_LT(events.lastIndexOf("change"), events.size() - 1);
  EXPECT_EQ(events.at(events.indexOf("remove RH61 Pro3") - 1), "change");
  EXPECT_EQ(m->getDeviceList().size(), 2);
  EXPECT_EQ(device(0)->getDeviceInfo().deviceName, "ZIVU63") << "index 0 follows the list";

  events.clear();
  ASSERT_TRUE(sim->plug(sampleDevice("ptz-camera")));
  EXPECT_TRUE(vuritest::waitFor([&] { return events.contains("add"); })) << events.join(", ").toStdString();
  EXPECT_EQ(device(0)->getDeviceInfo().deviceName, "RH61 Pro3");
  EXPECT_EQ(device(1)->getDeviceInfo().deviceName, "ZIVU63");

  // The master takes an arriving camera, with its HID interface.
  EXPECT_EQ(m->getDeviceInfo().deviceName, "RH61 Pro3");
  unsigned char item[2] = {1, 2};
  EXPECT_EQ(m->setExProperty(3, item, sizeof item, 1), 0);
}

TEST_F(DeviceLayer, HotKeysReachTheMaster) {
  MacUVCZud *m = master();
  QList<QPair<int, bool>> keys;
  QObject::connect(m, &MacUVCZud::keyPressed, [&](int key, bool pressed) { keys.append({key, pressed}); });
  m->setKeyboardConnected(true);
  const uint32_t both = vuridev::modifier::kCommand | vuridev::modifier::kOption;
  ASSERT_TRUE(sim->simulateHotKey(87, both, true));  // keypad 5
  ASSERT_TRUE(sim->simulateHotKey(87, both, false));
  const QList<QPair<int, bool>> expected = {{kQtKeyControl, true}, {kQtKeyAlt, true},
                                            {'5', true},           {kQtKeyControl, false},
                                            {kQtKeyAlt, false},    {-1, true}};
  vuritest::waitFor([&] { return keys.size() >= expected.size(); });
  EXPECT_EQ(keys, expected);

  // Arrows repeat every 0.1 s while held.
  keys.clear();
  ASSERT_TRUE(sim->simulateHotKey(126, vuridev::modifier::kCommand, true));
  settle(350);
  ASSERT_TRUE(sim->simulateHotKey(126, vuridev::modifier::kCommand, false));
  settle(50);
  const int ups = keys.count({0x01000013, true});
  EXPECT_GE(ups, 2) << "one at once and more while held";
  EXPECT_LE(ups, 6);
  EXPECT_EQ(keys.count({kQtKeyControl, true}), ups);
  EXPECT_EQ(keys.last(), qMakePair(-1, true));

  m->setKeyboardConnected(false);
  EXPECT_FALSE(sim->simulateHotKey(87, both, true));
}

TEST_F(DeviceLayer, ARefusedHotKeyStopsTheRegistration) {
  MacUVCZud *m = master();
  sim->refuseHotKey(78, vuridev::modifier::kCommand);  // the seventh combination
  m->setKeyboardConnected(true);
  EXPECT_TRUE(sim->simulateHotKey(69, vuridev::modifier::kCommand, true)) << "the sixth stays";
  EXPECT_FALSE(sim->simulateHotKey(29, vuridev::modifier::kOption, true)) << "later ones are not tried";
}

TEST_F(DeviceLayer, VolumeThroughTheDefaultDevices) {
  MacUVCZud *m = master();
  EXPECT_EQ(m->getSpeakerVol(), 60);
  EXPECT_EQ(m->getMicVol(), 50);
  EXPECT_EQ(m->setSpeakerVol(30), 0);
  EXPECT_EQ(m->getSpeakerVol(), 30);
  EXPECT_EQ(m->getSpeakerMuteState(), 0);
  EXPECT_EQ(m->setSpeakerVol(0), 0);
  EXPECT_EQ(m->getSpeakerMuteState(), 1) << "a volume of 0 mutes";

  // The audio devices of one device, found by its serial number.
  EXPECT_EQ(m->getSpeakerVolWithSerialNumber("2311020002"), 50);
  EXPECT_EQ(m->getSpeakerVolWithSerialNumber("NO-SUCH-SERIAL"), 0);
}

TEST_F(DeviceLayer, AudioItemsOfTheSpeakerphone) {
  master();
  UVCZud *speakerphone = device(1);
  ASSERT_NE(speakerphone, nullptr);
  vuridev::sim::HidReplyRule address;
  address.match = QByteArray::fromHex("081129");
  QByteArray answer = QByteArray::fromHex("09112900") + "192.168.1.20";
  answer.append(QByteArray(68 - answer.size(), '\0'));
  address.replies = {answer};
  ASSERT_TRUE(sim->addHidReply("speakerphone", address));
  char text[64] = {};
  ASSERT_EQ(speakerphone->getUACHidProperty(41, text, sizeof text), 0);
  EXPECT_STREQ(text, "192.168.1.20");

  vuridev::sim::HidReplyRule partial;
  partial.match = QByteArray::fromHex("081129");
  QByteArray bad = QByteArray::fromHex("09112900") + "1.2.3";
  bad.append(QByteArray(68 - bad.size(), '\0'));
  partial.replies = {bad};
  ASSERT_TRUE(sim->addHidReply("speakerphone", partial));
  char untouched[64] = "unchanged";
  EXPECT_EQ(speakerphone->getUACHidProperty(41, untouched, sizeof untouched), -1)
      << "no valid address arrived";
  EXPECT_STREQ(untouched, "unchanged");

  // A camera that is not on the list of audio devices refuses.
  EXPECT_EQ(device(0)->getUACHidProperty(41, text, sizeof text), -1);
}

TEST_F(DeviceLayer, RemovingASpeakerphoneTakesTheHidPath) {
  MacUVCZud *m = master();
  ASSERT_NE(device(1), nullptr);
  QStringList events;
  QObject::connect(m, &MacUVCZud::deviceChange, [&] { events << "change"; });
  QObject::connect(m, &MacUVCZud::deviceRemove, [&](QString name) { events << "remove " + name; });
  ASSERT_TRUE(sim->unplug("speakerphone"));
  vuritest::waitFor([&] { return events.size() >= 2; });
  settle(200);
  EXPECT_EQ(events, QStringList({"change", "remove ZIVU63"}));
  const DeviceInfoList list = m->getDeviceList();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[1].deviceName, "Varerevi");
}

TEST_F(DeviceLayer, SpeakerphoneRecordingReportsItsLevel) {
  MacUVCZud *m = master();
  UVCZud *speakerphone = device(1);
  ASSERT_NE(speakerphone, nullptr);
  QList<int> levels;
  QObject::connect(m, &MacUVCZud::updateVolume, [&](int level) { levels << level; });
  EXPECT_EQ(speakerphone->startAudioPlaying(QString()), -1) << "nothing recorded yet";
  ASSERT_EQ(speakerphone->startAudioRecording(0, QString()), 0);
  ASSERT_TRUE(vuritest::waitFor([&] { return !levels.isEmpty(); }));
  settle(400);
  EXPECT_EQ(levels.last(), 1) << "a -12 dB tone is 10^(-12/20) x 5";
  EXPECT_EQ(speakerphone->startAudioPlaying(QString()), 1);

  int mute = 1;
  EXPECT_EQ(speakerphone->processMicMute(1, &mute), 1);
  mute = 0;
  EXPECT_EQ(speakerphone->processMicMute(0, &mute), 1);
  EXPECT_EQ(mute, 1);
}

int virtualFrames = 0;
void countVirtualFrame(unsigned char *data, int, int, int, int, int, int) { virtualFrames += data ? 1 : 0; }

TEST_F(DeviceLayer, UnpluggingTheCurrentCameraStopsTheVirtualStream) {
  ASSERT_TRUE(sim->plug(QJsonDocument::fromJson(R"({"id": "vcam", "kind": "virtualCamera",
      "name": "Vuri USB VZud", "modelId": "Vuri Model", "uniqueId": "095AB74F-ABAB-44E0-9A98-76095C13F959",
      "formats": [{"width": 1920, "height": 1080, "subtype": "420v", "fps": 30}]})")
                            .object()));
  MacUVCZud *m = master();
  ASSERT_EQ(m->setDevice(device(0)->getDeviceInfo().uniqueId), 0);
  ASSERT_EQ(m->setVZudCallback(&countVirtualFrame, 0), 0);
  m->startVirtualStream();
  QElapsedTimer waited;
  waited.start();
  while (virtualFrames < 3 && waited.elapsed() < 30000)
    settle(50);
  ASSERT_GE(virtualFrames, 3);

  ASSERT_TRUE(sim->unplug("ptz-camera"));
  settle();
  const int atRemoval = virtualFrames;
  settle(500);
  EXPECT_EQ(virtualFrames, atRemoval) << "the virtual camera no longer shows the camera that went";
}

TEST_F(DeviceLayer, AGoneDeviceAnswersFailureOnEveryRoute) {
  MacUVCZud *m = master();
  const DeviceInfoList list = m->getDeviceList();
  ASSERT_FALSE(list.isEmpty());
  ASSERT_EQ(m->setDevice(list[0].uniqueId), 0);
  int value = 0;
  ASSERT_EQ(m->getProperty(UVCZudProperty_Zoom, &value), 0);
  ASSERT_TRUE(m->findDevice());

  ASSERT_TRUE(sim->unplug("ptz-camera"));
  settle();
  unsigned char bytes[8] = {};
  char text[32] = "{}";
  EXPECT_FALSE(m->findDevice());
  EXPECT_EQ(m->getProperty(UVCZudProperty_Zoom, &value), -1);
  EXPECT_EQ(m->setProperty(UVCZudProperty_Pan, 10, true), -1);
  EXPECT_EQ(m->getExProperty(27, bytes, sizeof bytes, 2), -1);
  EXPECT_EQ(m->setExProperty(27, bytes, sizeof bytes, 2), -1);
  EXPECT_EQ(m->setExProperty(3, bytes, 2, 1), -1) << "HID item route";
  EXPECT_EQ(m->setGenHidProperty2(8, 0xF0, text, sizeof text, 500), -1);
  EXPECT_EQ(m->getGenHidProperty(9, 0xF0, text, sizeof text, 50, 0), -1);
  EXPECT_EQ(m->startVideoStream(0, 1920, 1080), -1);
}

TEST_F(DeviceLayer, InstancesAreSharedUntilReleased) {
  master();
  auto first = std::async(std::launch::async, [] { return device(2); });
  auto second = std::async(std::launch::async, [] { return device(2); });
  UVCZud *dongle = first.get();
  ASSERT_NE(dongle, nullptr);
  EXPECT_EQ(second.get(), dongle) << "one instance per index";
  EXPECT_EQ(dongle->getDeviceInfo().deviceName, "Varerevi");

  UVCZudManager *registry = UVCZudManager::getInstance();
  registry->releaseUVCZudInstance(3);  // empty slot
  registry->releaseUVCZudInstance(9);  // no such index
  registry->releaseUVCZudInstance(2);
  UVCZud *again = device(2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getDeviceInfo().deviceName, "Varerevi");

  EXPECT_EQ(registry->currentDeviceId, kMaster);
  EXPECT_FALSE(registry->firmwareUpdating);
  EXPECT_FALSE(registry->ptzMoving);
}

// Workers take leases while the GUI thread releases the index (a stream's
// end): a lease is taken on a live instance or not at all, and the
// instance it holds stays usable until it ends.
TEST_F(DeviceLayer, LeasesTakenWhileTheIndexIsReleasedHoldLiveInstances) {
  master();
  UVCZudManager *registry = UVCZudManager::getInstance();
  const QString dongle = device(2)->getDeviceInfo().uniqueId;
  ASSERT_FALSE(dongle.isEmpty());
  std::atomic<bool> done{false};
  std::atomic<int> leased{0}, wrong{0};
  // Several workers, so that one of them is often between finding the
  // instance and leasing it when the release comes.
  std::vector<std::future<void>> workers;
  for (int i = 0; i < 4; ++i)
    workers.push_back(std::async(std::launch::async, [&] {
      while (!done) {
        const UVCZudManager::Lease leases[] = {registry->leaseAt(2), registry->leaseOf(dongle)};
        for (const UVCZudManager::Lease &lease : leases) {
          if (!lease)
            continue;
          ++leased;
          if (lease->getDeviceInfo().uniqueId != dongle)
            ++wrong;
        }
      }
    }));
  QElapsedTimer releasing;
  releasing.start();
  while (releasing.elapsed() < 1500) {
    registry->releaseUVCZudInstance(2);
    QCoreApplication::processEvents();  // instances whose last lease ended on the worker
  }
  done = true;
  for (std::future<void> &worker : workers)
    worker.get();
  EXPECT_GT(leased, 0);
  EXPECT_EQ(wrong, 0);
  settle();
  EXPECT_EQ(device(2)->getDeviceInfo().uniqueId, dongle);
}

// Instances that workers create end on those workers (their last lease
// ends there once the GUI thread released the index) while the GUI thread
// takes removals and keeps matching a camera's HID interface: the removal
// callbacks, the instances' ends, the cameras they bind and the later
// passes of the match each hold what they use, and every device stays
// reachable.
TEST_F(DeviceLayer, InstancesEndingOnWorkersMeetRemovalsAndHidMatches) {
  MacUVCZud *m = master();
  // A second camera whose HID interface never comes: every back end bound
  // to it matches it again on the GUI thread for a second.
  QJsonObject withoutHid = sampleDevice("ptz-camera");
  withoutHid["id"] = "no-hid";
  withoutHid["locationId"] = "0x15000000";
  withoutHid["serialNumber"] = "2311090009";
  withoutHid.remove("hid");
  ASSERT_TRUE(sim->plug(withoutHid));
  ASSERT_TRUE(vuritest::waitFor([&] { return m->getDeviceList().size() == 4; }));
  const DeviceInfoList list = m->getDeviceList();
  ASSERT_EQ(list[1].serialNumber, "2311090009");
  ASSERT_EQ(list[3].deviceName, "Varerevi") << "the dongle is listed last: its removal moves no other";
  const QString camera = list[1].uniqueId, speakerphone = list[2].uniqueId, dongle = list[3].uniqueId;
  UVCZudManager *registry = UVCZudManager::getInstance();
  std::atomic<bool> done{false};
  std::atomic<int> leased{0}, wrong{0};
  std::vector<std::future<void>> workers;
  for (int i = 0; i < 4; ++i)
    workers.push_back(std::async(std::launch::async, [&] {
      while (!done)
        for (const QString &uniqueId : {camera, speakerphone}) {
          const UVCZudManager::Lease lease = registry->leaseOf(uniqueId);
          if (!lease)
            continue;
          ++leased;
          if (lease->getDeviceInfo().uniqueId != uniqueId)
            ++wrong;
        }
    }));
  QElapsedTimer churning, toggled;
  churning.start();
  toggled.start();
  bool plugged = true;
  while (churning.elapsed() < 2500) {
    registry->releaseUVCZudInstance(1);
    registry->releaseUVCZudInstance(2);
    if (toggled.elapsed() >= 10) {
      EXPECT_TRUE(plugged ? sim->unplug("link-dongle") : sim->plug(sampleDevice("link-dongle")));
      plugged = !plugged;
      toggled.restart();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  done = true;
  for (std::future<void> &worker : workers)
    worker.get();
  EXPECT_GT(leased, 0);
  EXPECT_EQ(wrong, 0);
  if (!plugged) {
    ASSERT_TRUE(sim->plug(sampleDevice("link-dongle")));
  }
  for (const QString &uniqueId : {camera, speakerphone, dongle})
    EXPECT_TRUE(vuritest::waitFor([&] {
      const UVCZudManager::Lease lease = registry->leaseOf(uniqueId);
      return lease && lease->getDeviceInfo().uniqueId == uniqueId;
    })) << uniqueId.toStdString();
}

// An instance stands for the device listed at its index when it was made,
// by unique id. One that follows its index elsewhere leaves a device's back
// end to the other instances that stand for it. Made in the moment after a
// device left, before the list it is named from has caught up (a HID-only
// device's removal is reported 100 ms late), it binds none and answers
// failure, not the device that took the place.
TEST_F(DeviceLayer, AnInstanceStandsOnlyForTheDeviceItWasMadeFor) {
  MacUVCZud *m = master();
  UVCZudManager *registry = UVCZudManager::getInstance();
  const DeviceInfoList list = m->getDeviceList();
  ASSERT_EQ(list.size(), 3);
  const QString dongle = list[2].uniqueId;
  QStringList removals;
  QObject::connect(m, &MacUVCZud::deviceRemove, [&](QString name) { removals << name; });

  // A worker holds the dongle's instance; index 1 comes to stand for the
  // dongle too when the speakerphone leaves, and then for a camera plugged in.
  UVCZudManager::Lease held = registry->leaseOf(dongle);
  ASSERT_TRUE(held);
  ASSERT_TRUE(sim->unplug("speakerphone"));
  ASSERT_TRUE(vuritest::waitFor([&] { return m->getDeviceList().size() == 2 && !removals.isEmpty(); }));
  EXPECT_EQ(device(1)->getDeviceInfo().uniqueId, dongle);
  QJsonObject second = sampleDevice("ptz-camera");
  second["id"] = "second";
  second["locationId"] = "0x15000000";
  second["serialNumber"] = "2311090009";
  ASSERT_TRUE(sim->plug(second));
  ASSERT_TRUE(vuritest::waitFor([&] { return m->getDeviceList().size() == 3; }));
  const QString camera = m->getDeviceList()[1].uniqueId;
  EXPECT_TRUE(vuritest::waitFor([&] { return device(1)->getDeviceInfo().uniqueId == camera; }));
  EXPECT_EQ(held->getDeviceInfo().uniqueId, dongle) << "the dongle's back end went with index 1";
  held.reset();

  // The HID-only device at index 2 leaves, and index 2's instance is made
  // before that is reported: the one listed after it is there at once.
  ASSERT_TRUE(sim->plug(sampleDevice("speakerphone")));
  ASSERT_TRUE(vuritest::waitFor([&] { return m->getDeviceList().size() == 4; }));
  settle();
  bool inTheMoment = false;
  for (int round = 0; round < 5 && !inTheMoment; ++round) {
    const DeviceInfo leaving = m->getDeviceList()[2];
    const QString id = leaving.deviceName == "Varerevi" ? "link-dongle" : "speakerphone";
    registry->releaseUVCZudInstance(2);
    removals.clear();
    ASSERT_TRUE(sim->unplug(id));
    ASSERT_TRUE(vuritest::waitFor([&] { return m->getDeviceList().size() == 3; }));
    // Nothing runs on this thread until the checks are made: the list the
    // instance is named from still holds the device unless its removal
    // came already.
    inTheMoment = removals.isEmpty();
    if (inTheMoment) {
      UVCZud *late = device(2);
      ASSERT_NE(late, nullptr);
      const QString bound = late->getDeviceInfo().uniqueId;
      EXPECT_TRUE(bound == "empty" || bound == leaving.uniqueId)
          << "the device listed after the one that left took its place: " << bound.toStdString();
      unsigned char item[4] = {};
      EXPECT_EQ(late->getUACHidProperty(1, item, sizeof item), -1);
    }
    ASSERT_TRUE(vuritest::waitFor([&] { return !removals.isEmpty(); }));
    ASSERT_TRUE(sim->plug(sampleDevice(id)));
    ASSERT_TRUE(vuritest::waitFor([&] { return m->getDeviceList().size() == 4; }));
    settle();
  }
  EXPECT_TRUE(inTheMoment) << "no round made the instance before the removal was reported";
}

// A binding made on a worker (a lease that finds the list moved re-binds
// the index's instance there; a lease on an index without one makes it
// there) leaves the capture sessions, which live on the GUI thread, to the
// GUI thread: a capture started there delivers, and a live capture goes on
// with the camera the instance binds now.
TEST_F(DeviceLayer, ABindingMadeOnAWorkerCapturesOnTheGuiThread) {
  MacUVCZud *m = master();
  UVCZudManager *registry = UVCZudManager::getInstance();
  QStringList removals;
  QObject::connect(m, &MacUVCZud::deviceRemove, [&](QString name) { removals << name; });
  const auto leasedOnAWorker = [&](int index) {
    return std::async(std::launch::async, [=] {
             const UVCZudManager::Lease lease = registry->leaseAt(index);
             return lease ? lease->getDeviceInfo().uniqueId : QString();
           }).get();
  };
  // Waits for pictures other than `picture`, which become it.
  const auto newPictures = [&](quint64 *picture) {
    frameLog = FrameLog{};
    EXPECT_TRUE(vuritest::waitFor([&] { return frameLog.frames >= 2 && frameLog.checksum != *picture; }));
    EXPECT_TRUE(frameLog.onGuiThread);
    *picture = frameLog.checksum;
  };
  // Two more cameras, each looking elsewhere, so that each one's pictures
  // are its own.
  for (const char *id : {"second", "third"}) {
    QJsonObject camera = sampleDevice("ptz-camera");
    const bool third = QLatin1String(id) == QLatin1String("third");
    camera["id"] = id;
    camera["locationId"] = third ? "0x16000000" : "0x15000000";
    camera["serialNumber"] = third ? "2311090010" : "2311090009";
    QJsonObject uvc = camera["uvc"].toObject();
    QJsonArray controls = uvc["controls"].toArray();
    for (QJsonValueRef control : controls)
      if (control.toObject()["role"] == "pan") {
        QJsonObject pan = control.toObject();
        pan["def"] = third ? 120 : -120;
        control = pan;
      }
    uvc["controls"] = controls;
    camera["uvc"] = uvc;
    ASSERT_TRUE(sim->plug(camera));
  }
  ASSERT_TRUE(vuritest::waitFor([&] { return m->getDeviceList().size() == 5; }));
  settle();
  const DeviceInfoList list = m->getDeviceList();

  // Made on a worker, captured on the GUI thread.
  registry->releaseUVCZudInstance(0);
  ASSERT_EQ(leasedOnAWorker(0), list[0].uniqueId);
  UVCZud *first = device(0);
  quint64 picture = 0;
  first->setVideoCallback(&countFrame, 0);
  ASSERT_EQ(first->startVideoStream(0, 1920, 1080), 0);
  newPictures(&picture);
  first->stopVideoStream();

  // Capturing the second camera at index 1 when the first camera leaves:
  // the index now stands for the third, and a worker's lease re-binds it.
  UVCZud *one = device(1);
  ASSERT_EQ(one->getDeviceInfo().uniqueId, list[1].uniqueId);
  one->setVideoCallback(&countFrame, 0);
  ASSERT_EQ(one->startVideoStream(0, 1920, 1080), 0);
  newPictures(&picture);
  ASSERT_TRUE(sim->unplug("ptz-camera"));
  ASSERT_TRUE(vuritest::waitFor([&] { return removals.contains("RH61 Pro3"); }));
  EXPECT_EQ(leasedOnAWorker(1), list[2].uniqueId);
  newPictures(&picture);
  one->stopVideoStream();
}

// An instance leased while its device is away keeps standing for it (a
// firmware update's poll holds one while the camera restarts): once the
// device is listed again, wherever in the list, the instance reaches it,
// whether the GUI thread or a worker asks first, and whether the other
// indexes' instances moved meanwhile or not.
TEST_F(DeviceLayer, ALeasedInstanceReachesItsDeviceOnceItIsBack) {
  MacUVCZud *m = master();
  UVCZudManager *registry = UVCZudManager::getInstance();
  const QString camera = m->getDeviceList()[0].uniqueId;
  QStringList removals;
  QObject::connect(m, &MacUVCZud::deviceRemove, [&](QString name) { removals << name; });
  UVCZudManager::Lease held = registry->leaseOf(camera);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->findDevice());
  const auto reaches = [&held] {
    int zoom = 0;
    return held->findDevice() && held->getProperty(UVCZudProperty_Zoom, &zoom) == 0;
  };
  const struct {
    const char *what;
    bool onAWorker, othersFollow;
  } rows[] = {
      {"asked on the GUI thread", false, false},
      {"asked on a worker", true, false},
      {"asked after index 0 stood for another device", false, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    removals.clear();
    ASSERT_TRUE(sim->unplug("ptz-camera"));
    ASSERT_TRUE(vuritest::waitFor([&] { return removals.contains("RH61 Pro3"); }));
    EXPECT_FALSE(held->findDevice());
    if (row.othersFollow) {
      EXPECT_NE(device(0)->getDeviceInfo().uniqueId, camera);
    }
    ASSERT_TRUE(sim->plug(sampleDevice("ptz-camera")));
    ASSERT_TRUE(vuritest::waitFor([&] {
      const DeviceInfoList list = m->getDeviceList();
      return std::any_of(list.begin(), list.end(), [&](const DeviceInfo &d) { return d.uniqueId == camera; });
    }));
    EXPECT_TRUE(row.onAWorker ? std::async(std::launch::async, reaches).get() : reaches());
    EXPECT_EQ(held->getDeviceInfo().uniqueId, camera);
  }
}

TEST_F(DeviceLayer, ACameraWithADashedUniqueIdIsKnownByItsLocation) {
  install(QString());
  MacUVCZud *m = master();
  QJsonObject camera = sampleDevice("ptz-camera");
  camera["id"] = "dashed";
  camera["locationId"] = "0x1420000";
  camera["uniqueId"] = "USB-01420-000-3f1a0b20-0000";
  ASSERT_TRUE(sim->plug(camera));
  settle();
  const DeviceInfoList list = m->getDeviceList();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].deviceName, "RH61 Pro3") << "vendor and product id come from the USB device";
  EXPECT_EQ(list[0].uniqueId, "0x14200003f1a0b20");
  UVCZud *instance = device(0);
  ASSERT_NE(instance, nullptr);
  unsigned char item[2] = {3, 4};
  EXPECT_EQ(instance->setExProperty(3, item, sizeof item, 1), 0) << "its HID interface was found";
}

// On an Intel MacBook Air every second frame of a camera is passed on (the
// store's rate of 30), of each camera alike: two cameras whose frames
// alternate both keep half of theirs.
TEST_F(DeviceLayer, TheMacBookAirThinningTakesEachCamerasOwnFrames) {
  QJsonObject second = sampleDevice("ptz-camera");
  second["id"] = "second";
  second["locationId"] = "0x15000000";
  second["serialNumber"] = "2311090009";
  ASSERT_TRUE(sim->plug(second));
  std::vector<std::shared_ptr<MacCamera>> cameras;
  for (const auto &capture : vuridev::deviceBackend().capture().devices())
    if (auto camera = MacCamera::create(capture, int(cameras.size())); camera && cameras.size() < 2)
      cameras.push_back(camera);
  ASSERT_EQ(cameras.size(), 2u);
  static int passed[2];
  passed[0] = passed[1] = 0;
  for (const auto &camera : cameras) {
    camera->setIsMacbookAirWithIntel(true);
    camera->setInitialFramesToSkip(0);
    camera->setVideoCallback([](unsigned char *, int, int, int, int, int channelId, int) { ++passed[channelId]; });
  }
  uint8_t pixels[4 * 2 * 4] = {};
  vuridev::VideoFrame frame;
  frame.width = 4;
  frame.height = 2;
  frame.planes[0] = pixels;
  frame.bytesPerRow[0] = 16;
  for (int i = 0; i < 20; ++i)
    for (const auto &camera : cameras)
      camera->captureOutput(frame);
  EXPECT_EQ(passed[0], 10);
  EXPECT_EQ(passed[1], 10);
}
