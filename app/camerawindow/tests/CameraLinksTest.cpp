// The camera window's part in talker tracking, over a simulated RH64 and
// ZIVU81: the links it builds from the devices' options and what it does
// with the link engine's preset and move triggers (seen in the journal).
#include <QDir>
#include <algorithm>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <opencv2/core.hpp>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "DeviceWork.h"
#include "GLWidget.h"
#include "IfCamera.h"
#include "MarkerScene.h"
#include "PTZLink.h"
#include "UiCamera.h"
#include "ZudAgent.h"
#include "qtwait.h"

namespace {

const QString kCamera = QStringLiteral("2311040004");
const QString kSpeakerphone = QStringLiteral("2311050005");

class CameraLinks : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QFile file(QStringLiteral(TALKER_DEVICES));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Nothing answers on this address: the speakerphone's link stays unconnected.
    const QByteArray world = file.readAll().replace("@ZIVU81_ADDRESS@", "127.0.0.1");
    QString error;
    auto backend = vuridev::sim::SimBackend::fromJson(world, &error);
    ASSERT_TRUE(backend) << error.toStdString();
    journalPath = QDir::home().filePath("links-journal.log");
    backend->setJournalPath(journalPath);
    vuridev::setDeviceBackend(std::move(backend));
    new ZudAgent(AgentPorts{0, 0});
  }

  void SetUp() override {
    window = std::make_unique<UiCamera>(nullptr, true);
    ASSERT_TRUE(vuritest::waitFor([&] { return window->devices().size() == 2; }, 30000));
    // A device's HID interface announces itself a moment after the device
    // is listed (later still on a loaded machine): the tests write options
    // over it once both devices answer.
    ASSERT_TRUE(vuritest::waitFor(
        [&] {
          return window->getOptionStrCommand(kCamera, "HIDO", "ip_mode") != "ERROR" &&
                 window->getOptionStrCommand(kSpeakerphone, "HIDO", "ado_tracking_speed") != "ERROR";
        },
        30000));
    newTransfers();
  }

  void setOption(const QString &serial, const QString &name, const QString &value) {
    ASSERT_EQ(window->cameraFacade()->setUSBCmd("HIDO", name, value, QString(), window->findCameraBySerial(serial)), 0)
        << name.toStdString();
  }

  // The speakerphone's link as a reload hands it to the engine; the
  // speakerphone is read on its own worker, never on the GUI thread.
  Link reloaded(bool changeDual = false) {
    journalLines();
    bool done = false;
    window->reloadSpeakerphoneLinks(changeDual, [&] { done = true; });
    EXPECT_TRUE(vuritest::waitFor([&] { return done; }, 30000));
    const QStringList onMain = journalLines().filter("dev=zivu81 ").filter("thread=main");
    EXPECT_TRUE(onMain.isEmpty()) << onMain.mid(0, 3).join('\n').toStdString();
    return window->speakerphoneLinks().value(0);
  }

  // A camera's own links as the window reads them, on the camera's worker.
  QList<Link> cameraLinks(const QString &serial) {
    journalLines();
    std::optional<QList<Link>> links;
    window->askPTZLinkList(serial, [&](QList<Link> read) { links = read; });
    EXPECT_TRUE(vuritest::waitFor([&] { return links.has_value(); }, 30000));
    const QStringList onMain = journalLines().filter("thread=main");
    EXPECT_TRUE(onMain.isEmpty()) << onMain.mid(0, 3).join('\n').toStdString();
    return links.value_or(QList<Link>());
  }

  // The journal's lines since the last call.
  QStringList journalLines() {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    file.seek(seenLines);
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    seenLines = file.pos();
    return lines;
  }

  // The camera's requests once `count` of them are out.
  QStringList transfersOnceOut(int count) {
    QStringList out;
    vuritest::waitFor(
        [&] {
          out += newTransfers();
          return out.size() >= count;
        },
        30000);
    return out;
  }

  // The camera's requests out since the last call, "unit=.. sel=.. data=..".
  QStringList newTransfers() {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    file.seek(seen);
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    seen = file.pos();
    QStringList out;
    for (const QString &line : lines)
      if (line.contains("dev=rh64") && line.contains("req=SET_CUR"))
        out << line.section(' ', 4, 5) + " data=" + line.section("data=", 1).section(' ', 0, 0);
    return out;
  }

  static QString journalPath;
  qint64 seen = 0;
  qint64 seenLines = 0;
  std::unique_ptr<UiCamera> window;
};

QString CameraLinks::journalPath;

TEST_F(CameraLinks, SpeakerphoneLinkFromItsOptions) {
  // The reloads the device list asked for, a moment after each change, are done.
  ASSERT_TRUE(vuritest::waitFor([&] { return !window->speakerphoneLinks().isEmpty(); }, 30000));
  ASSERT_TRUE(vuritest::waitFor([&] { return window->linkReloadsDone(); }, 30000));
  reloaded();
  QSignalSpy micPos(window.get(), &UiCamera::setMicPos);
  setOption(kSpeakerphone, "sys_pos_mic1", "120|-40|30");
  setOption(kSpeakerphone, "sys_pos_mic2", "5|6");
  Link link = reloaded();
  EXPECT_EQ(link.ID, "ZIVU81");
  EXPECT_EQ(link.CameraID, kSpeakerphone);
  EXPECT_EQ(link.DeviceIndex, 1);
  EXPECT_EQ(link.MicrophoneIP, "127.0.0.1");
  EXPECT_EQ(link.MicrophoneModel, "ZIVU81");
  EXPECT_EQ(link.LinkType, "USB");
  EXPECT_EQ(link.CameraIP, "192.168.1.168");
  EXPECT_EQ(link.LinkEnable, 1) << "the RH64 keeps no microphone of its own";
  EXPECT_EQ(link.SelectedCamera, kCamera);
  EXPECT_EQ(window->linkedCamera(), kCamera);
  EXPECT_EQ(link.MainRefMic, 1);
  EXPECT_EQ(link.Presets, QList<int>({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(QList<int>({link.Mic1X, link.Mic1Y, link.Mic1Z}), QList<int>({120, -40, 30}));
  EXPECT_EQ(QList<int>({link.Mic2X, link.Mic2Y, link.Mic2Z}), QList<int>({0, 0, 0})) << "two numbers are no position";
  ASSERT_EQ(micPos.size(), 1);
  EXPECT_EQ(micPos[0], QList<QVariant>({0, 120, -40, 30}));

  const int returnTimes[] = {0, 15, 30, 40, 50, 60, 0};
  for (int interval = 0; interval <= 6; ++interval) {
    setOption(kSpeakerphone, "ado_tracking_interval", QString::number(interval));
    EXPECT_EQ(reloaded().ReturnToPreset0Time, returnTimes[interval]) << interval;
  }
  // A microphone of the RH64's own turns the speakerphone's tracking off.
  setOption(kCamera, "edge_set2_model", "3");
  EXPECT_EQ(reloaded().LinkEnable, 0);
}

TEST_F(CameraLinks, CameraKeepsUpToTwoLinksOfItsOwn) {
  EXPECT_TRUE(cameraLinks(kCamera).isEmpty()) << "both links set to no microphone";
  setOption(kCamera, "edge_set1_model", "1");
  QList<Link> links = cameraLinks(kCamera);
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links[0].ID, "LinkListSet1");
  EXPECT_EQ(links[0].MicrophoneModel, "Sennheiser (TCC2)");
  EXPECT_EQ(links[0].MicrophoneIP, "10.0.0.5");
  EXPECT_EQ(links[0].LinkName, "Ceiling");
  EXPECT_EQ(links[0].PresetTriggerTime, 2);
  EXPECT_EQ(links[0].ReturnToPreset0Time, 30);
  EXPECT_EQ(links[0].Presets, QList<int>({0, 0, 4, 0, 0, 0, 0, 0}));
  // 13 = 1101: link 1 over IP and on, link 2 over IP and off.
  EXPECT_EQ(links[0].LinkType, "IP");
  EXPECT_EQ(links[0].LinkEnable, 1);

  setOption(kCamera, "edge_set2_model", "42");
  links = cameraLinks(kCamera);
  ASSERT_EQ(links.size(), 2);
  EXPECT_EQ(links[1].ID, "LinkListSet2");
  EXPECT_EQ(links[1].MicrophoneModel, "Sennheiser (TCC2)") << "an unknown code keeps link 1's model";
  EXPECT_EQ(links[1].MicrophoneIP, "10.0.0.6");
  EXPECT_EQ(links[1].Presets, QList<int>({2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(links[1].LinkType, "IP");
  EXPECT_EQ(links[1].LinkEnable, 0);
  setOption(kCamera, "preset_link_set", "0");
  links = cameraLinks(kCamera);
  EXPECT_EQ(links[0].LinkType, "USB");
  EXPECT_EQ(links[0].LinkEnable, 0);

  EXPECT_TRUE(cameraLinks(kSpeakerphone).isEmpty()) << "no link address of its own";
}

TEST_F(CameraLinks, TriggersRecallPresetsAndMoveTheCamera) {
  QSignalSpy notices(window.get(), &UiCamera::setPTZNotify);
  // Recalls and moves are made on the camera's worker (a transfer made on
  // the GUI thread would end "thread=main").
  window->onPTZLinkTriggerGoPreset(4, kCamera);
  EXPECT_EQ(transfersOnceOut(1), QStringList({"unit=5 sel=18 data=010400"}));
  EXPECT_TRUE(notices.isEmpty());
  window->onPTZLinkTriggerGoPreset(0, kCamera);
  EXPECT_EQ(transfersOnceOut(1), QStringList({"unit=5 sel=18 data=010000"}));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.takeFirst(), QList<QVariant>({-1.0f, -1.0f, -1.0f}));
  window->onPTZLinkTriggerGoPreset(3, "NOSUCH");
  EXPECT_TRUE(newTransfers().isEmpty());

  window->onPTZLinkTriggerGoPTZ(30, 11, 90, kCamera, kCamera, 0, true, 1, false);
  EXPECT_EQ(transfersOnceOut(1), QStringList({"unit=9 sel=5 data=1e0000000b0000005a00000000000000"}));
  EXPECT_EQ(window->speakingCamera(), kCamera);
  EXPECT_EQ(window->zav2ModeNumber(), 1);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.takeFirst(), QList<QVariant>({30.0f, 11.0f, 90.0f}));
  // Only the speaking camera changed: nothing moves.
  window->onPTZLinkTriggerGoPTZ(-20, 5, 40, kCamera, kSpeakerphone, 0, false, 2, true);
  EXPECT_TRUE(newTransfers().isEmpty());
  EXPECT_EQ(window->speakingCamera(), kSpeakerphone);
  EXPECT_EQ(window->zav2ModeNumber(), 2);
  window->onPTZLinkTriggerGoPTZ(10, 10, 10, "NOSUCH", "NOSUCH", 0, true, 1, false);
  EXPECT_TRUE(newTransfers().isEmpty());
}

TEST_F(CameraLinks, SpeakerphoneTalkerReportOverUsbReachesTheEngine) {
  // A talker report as the speakerphone keeps it, each microphone a JSON text
  // of its own; only microphone 2 hears anyone. It is kept short: a reply
  // whose text fills the report's text window is taken for a preset state.
  const QJsonObject mic{{"x", 120}, {"y", -40}, {"z", 30}, {"vollv", 60}, {"zud", 1}};
  const QJsonObject report{
      {"spkphone1", QString::fromUtf8(QJsonDocument(mic).toJson(QJsonDocument::Compact))}};
  setOption(kSpeakerphone, "ado_coord", QJsonDocument(report).toJson(QJsonDocument::Compact));
  QSignalSpy talker(window.get(), &UiCamera::setCoordinate);
  // The speakerphone's link reads its talker reports over USB.
  window->onReloadPTZLink(QString(), false);
  ASSERT_TRUE(vuritest::waitFor([&] { return !talker.isEmpty(); }, 30000));
  EXPECT_EQ(talker.first(), QList<QVariant>({1, 120, -40, 30}));
}

TEST_F(CameraLinks, APictureForTheFirstPresetBufferPausesTheTalkerPolling) {
  // The speakerphone's talker reports are read over USB.
  window->onReloadPTZLink(QString(), false);
  PTZLink *engine = PTZLink::getInstance(nullptr);
  ASSERT_TRUE(vuritest::waitFor([&] { return engine->isUSBMicTracking(); }, 30000));
  // Later pictures leave the polling alone; the first buffer's pauses it
  // (the picture worker resumes it once idle, through the event loop).
  ASSERT_NE(window->fetchPresetImage(kCamera, 1, 1), 0);
  EXPECT_TRUE(engine->isUSBMicTracking());
  ASSERT_NE(window->fetchPresetImage(kCamera, 1, 0), 0);
  EXPECT_FALSE(engine->isUSBMicTracking());
  EXPECT_TRUE(vuritest::waitFor([&] { return engine->isUSBMicTracking(); }, 30000)) << "resumed when idle";
}

TEST_F(CameraLinks, TheEngineAsksTheCamerasThroughTheWindow) {
  // Each question is asked on the camera's worker and answered later, once.
  using Ask = void (UiCamera::*)(const QString &, std::function<void(int)>);
  struct Row {
    const char *question;
    Ask ask; // null: the video use
    QString serial;
    int expected;
  };
  const Row rows[] = {{"video used", nullptr, kCamera, 1}, // the camera's status word says so
                      {"video used, unknown", nullptr, "NOSUCH", 0},
                      {"framing", &UiCamera::askFramingState, kCamera, 0},
                      {"tracking level", &UiCamera::askTrackingLevel, kCamera, 0},
                      {"tracking level, unknown", &UiCamera::askTrackingLevel, "NOSUCH", 0}};
  for (const Row &row : rows) {
    journalLines();
    QList<int> answers;
    if (row.ask)
      (window.get()->*row.ask)(row.serial, [&](int value) { answers << value; });
    else
      window->askVideoUsed(row.serial, [&](bool used) { answers << (used ? 1 : 0); });
    ASSERT_TRUE(vuritest::waitFor([&] { return !answers.isEmpty(); }, 30000)) << row.question;
    vuritest::waitFor([&] { return devicework::idle(); }, 30000);
    EXPECT_EQ(answers, QList<int>({row.expected})) << row.question;
    const QStringList lines = journalLines();
    EXPECT_TRUE(lines.filter("thread=main").isEmpty()) << row.question;
    if (row.serial == kCamera) {
      EXPECT_FALSE(lines.filter("dev=rh64 ").isEmpty()) << row.question << ": asked of the camera";
    }
  }
}

} // namespace

namespace {

TEST_F(CameraLinks, DualCameraModeShowsTheTalkersCamera) {
  ASSERT_NE(window->previewWidget(), nullptr);
  // The speakerphone names the RH64 as its first camera; with no talker yet
  // that camera is shown.
  EXPECT_EQ(window->startZAV2(true, 1), 0);
  // The speakerphones' camera choice is read on their workers first.
  EXPECT_TRUE(vuritest::waitFor([&] { return window->isZav2On(); }));
  EXPECT_TRUE(window->previewWidget()->isZav2TimerRunning());
  EXPECT_EQ(window->previewWidget()->zav2Mode(), 1);
  EXPECT_EQ(window->speakingCamera(), kCamera);
  EXPECT_EQ(window->zav2ChannelNumber(), window->findCameraBySerial(kCamera));

  // Another camera speaks without a move: it is shown at once, in the
  // layout the link engine asks for.
  window->onPTZLinkTriggerGoPTZ(-20, 5, 40, kCamera, kSpeakerphone, 0, false, 2, true);
  EXPECT_EQ(window->zav2ChannelNumber(), window->findCameraBySerial(kSpeakerphone));
  EXPECT_EQ(window->previewWidget()->zav2Mode(), 2);
  // A talker on no listed camera leaves the channel as it is.
  window->onPTZLinkTriggerGoPTZ(-20, 5, 40, kCamera, "NOSUCH", 0, false, 1, true);
  EXPECT_EQ(window->zav2ChannelNumber(), window->findCameraBySerial(kSpeakerphone));

  window->setZAV2Mode(2);
  EXPECT_EQ(window->zav2ModeNumber(), 2);
  EXPECT_EQ(window->previewWidget()->zav2Mode(), 2);

  EXPECT_EQ(window->startZAV2(false, 0), 0);
  EXPECT_FALSE(window->isZav2On());
  EXPECT_FALSE(window->previewWidget()->isZav2TimerRunning());
}

} // namespace

namespace {

TEST_F(CameraLinks, DualCameraModePassesTheTalkersPictureOn) {
  GLWidget *preview = window->previewWidget();
  ASSERT_NE(preview, nullptr);
  QSignalSpy pictures(preview, &GLWidget::virtualCameraFrame);
  // The speakerphone's own switch keeps the mode on when its link is
  // rebuilt a moment after the device list.
  setOption(kSpeakerphone, "sys_dual_zud_en", "1");
  ASSERT_EQ(window->startZAV2(true, 1), 0);
  // The speaking camera's frames, once the switch has settled, pass on
  // whole: 1920 x 1080 pixels of four bytes.
  ASSERT_TRUE(vuritest::waitFor([&] { return !pictures.isEmpty(); }, 30000));
  const QByteArray picture = pictures.first().at(0).toByteArray();
  ASSERT_EQ(picture.size(), GLWidget::ModeFrameBytes);
  EXPECT_TRUE(std::any_of(picture.cbegin(), picture.cend(), [](char c) { return c != 0; })) << "a black picture";
  EXPECT_EQ(preview->currentImage().size(), QSize(1920, 1080));
  // The dual layout asked for lasts one frame; then one camera again.
  window->setZAV2Mode(2);
  EXPECT_TRUE(vuritest::waitFor([&] { return preview->zav2Mode() == 1 && window->zav2ModeNumber() == 1; }, 30000));
  EXPECT_TRUE(window->isZav2On());

  setOption(kSpeakerphone, "sys_dual_zud_en", "0");
  EXPECT_EQ(window->startZAV2(false, 0), 0);
}

} // namespace

namespace {

// The analyser's result lines ("slotACResult: iId= <frame number> ...") the
// calibration logs while a test runs.
QMutex resultLock;
QStringList resultLines;
QtMessageHandler earlierHandler = nullptr;
void keepResultLines(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (text.startsWith(QLatin1String("slotACResult: iId="))) {
    QMutexLocker lock(&resultLock);
    resultLines << text;
  }
  if (earlierHandler)
    earlierHandler(type, context, text);
}

// A camera frame of the window's 32-bit layout (A R G B) showing a code
// centred at x, 1920 x 1080.
std::vector<unsigned char> codeFrame(double x) {
  cv::Mat bgr = scene::background();
  scene::paint(bgr, scene::Marker{"Vuri desk 1"}, scene::Placement{{x, 540}, 1400}, scene::logo());
  cv::Mat argb(bgr.size(), CV_8UC4);
  const cv::Mat alpha(bgr.size(), CV_8UC1, cv::Scalar(255));
  const cv::Mat in[] = {alpha, bgr};
  const int order[] = {0, 0, 3, 1, 2, 2, 1, 3};
  cv::mixChannels(in, 2, &argb, 1, order, 4);
  return std::vector<unsigned char>(argb.data, argb.data + argb.total() * 4);
}

TEST_F(CameraLinks, CalibrationTakesOnlyTheLinkedCamerasFrames) {
  // A second camera beside the one the speakerphone drives.
  const QString other = QStringLiteral("2311040099");
  QFile file(QStringLiteral(TALKER_DEVICES));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject camera = QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray().at(0).toObject();
  camera["id"] = "second";
  camera["serialNumber"] = other;
  camera["locationId"] = "0x14600000";
  auto *world = dynamic_cast<vuridev::sim::SimBackend *>(&vuridev::deviceBackend());
  ASSERT_NE(world, nullptr);
  QString error;
  ASSERT_TRUE(world->plug(camera, &error)) << error.toStdString();
  ASSERT_TRUE(vuritest::waitFor([&] { return window->devices().size() == 3; }, 30000));
  reloaded();
  ASSERT_EQ(window->linkedCamera(), kCamera);

  earlierHandler = qInstallMessageHandler(keepResultLines);
  window->startZivuAC(true);
  // Sixteen frames of a camera streamed to the agent: two of them are every
  // eighth. The camera's own frames wait in the event loop meanwhile.
  const auto stream = [&](const QString &serial, const std::vector<unsigned char> &frame) {
    ASSERT_TRUE(window->startVideo(serial, 1000, true, 1920, 1080, 0));
    const int channel = window->findCameraBySerial(serial);
    for (int i = 0; i < 16; ++i) {
      QThread::msleep(2);
      UiCamera::videoCallback(const_cast<unsigned char *>(frame.data()), 1920, 1080, 1920 * 4, 0, channel, 0);
    }
  };
  stream(other, codeFrame(1400));
  stream(kCamera, codeFrame(600));
  window->startVideo(kCamera, 1000, false, 0, 0, 0);

  // The analyser reports the linked camera's code, found in the second
  // frame it was handed (the first, number 0, it never analyses).
  const auto codeX = [&] {
    const QStringList status = window->getZivuACStatus().split(',');
    return status.size() == 10 ? (status[2].toInt() + status[4].toInt()) / 2 : 0;
  };
  ASSERT_TRUE(vuritest::waitFor([&] { return std::abs(codeX() - 600) < 100; }, 30000))
      << window->getZivuACStatus().toStdString();
  qInstallMessageHandler(earlierHandler);
  QMutexLocker lock(&resultLock);
  ASSERT_FALSE(resultLines.isEmpty());
  EXPECT_TRUE(resultLines.last().startsWith("slotACResult: iId= 1 ")) << resultLines.join('|').toStdString();
  window->startZivuAC(false);
}

} // namespace
