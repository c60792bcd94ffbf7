// The virtual-camera stream of network cameras, the compositions and the
// camera feature modes: what each command answers, what it stores in
// "voda_app_info", and what a network camera (a fake RTSP peer on the
// loopback) is asked.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QVector>
#include <atomic>
#include <memory>

#include "CoreWorld.h"
#include "IfIniSettings.h"
#include "StreamCredentials.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {

const QString sn = QString::fromLatin1(CoreWorld::kCameraSerial);

// A network camera that refuses every account: answers each RTSP request
// with 401 and keeps the request lines and the decoded Basic credentials.
// It serves on a thread of its own, as the stream test blocks the GUI thread.
class RefusingRtspPeer {
public:
  RefusingRtspPeer() : thread(QThread::create([this] { serve(); })) {
    thread->start();
    ready.acquire();
  }
  ~RefusingRtspPeer() {
    stop = true;
    thread->wait();
  }
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
  QStringList credentials() const {
    QMutexLocker locker(&lock);
    return seenCredentials;
  }
  QStringList requestLines() const {
    QMutexLocker locker(&lock);
    return seenLines;
  }

private:
  void serve() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port = server.serverPort();
    ready.release();
    while (!stop) {
      if (!server.waitForNewConnection(20))
        continue;
      std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
      QByteArray buffer;
      while (!stop && (socket->waitForReadyRead(20) || socket->state() == QAbstractSocket::ConnectedState)) {
        buffer += socket->readAll();
        for (int end; (end = buffer.indexOf("\r\n\r\n")) >= 0; buffer.remove(0, end + 4))
          answer(socket.get(), buffer.left(end));
      }
    }
  }
  void answer(QTcpSocket *socket, const QByteArray &request) {
    QByteArray cseq;
    const QList<QByteArray> lines = request.split('\n');
    {
      QMutexLocker locker(&lock);
      seenLines << QString::fromUtf8(lines.first().trimmed());
      for (const QByteArray &line : lines) {
        if (line.startsWith("CSeq:"))
          cseq = line.mid(5).trimmed();
        if (line.startsWith("Authorization: Basic "))
          seenCredentials << QString::fromUtf8(QByteArray::fromBase64(line.mid(21).trimmed()));
      }
    }
    socket->write("RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq + "\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
    socket->waitForBytesWritten(1000);
  }

  std::unique_ptr<QThread> thread;
  QSemaphore ready;
  std::atomic<bool> stop{false};
  quint16 port = 0;
  mutable QMutex lock;
  QStringList seenCredentials;
  QStringList seenLines;
};

// A loopback address on which nothing listens.
QString refusingHost() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
}

QString stored(const QString &group) {
  return IfIniSettings().value(QStringLiteral("voda_app_info"), group, QStringLiteral("Params"), QString()).toString();
}

void store(const QString &group, const QString &value) {
  IfIniSettings().setValue(QStringLiteral("voda_app_info"), group, QStringLiteral("Params"), value);
}

// The stored virtual stream as it reads back, passwords decrypted.
QString storedStream() { return virtualStreamPasswords(stored(QStringLiteral("VSParam")), PasswordForm::Opened); }

// A second executor of the camera window, built over the given stored
// virtual stream, with its replies recorded.
struct FreshExecutor {
  explicit FreshExecutor(const QString &streamParams) {
    // The world first: its own executor must not see the stored stream.
    UiCamera *camera = CoreWorld::get().camera;
    store(QStringLiteral("VSParam"), virtualStreamPasswords(streamParams, PasswordForm::Sealed));
    store(QStringLiteral("SGParam"), QString());
    executor.reset(new UiCMSManager(camera));
    QObject::connect(executor.get(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent),
                     [this](int cmd, const QString &text) { replies.append({cmd, text}); });
  }
  std::unique_ptr<UiCMSManager> executor;
  QList<QPair<int, QString>> replies;
};

TEST(StreamCredentials, EscapingAddressesAndStoredPasswords) {
  EXPECT_EQ(escapeRtspCredential("p@ss/w?rd"), "p%40ss%2Fw%3Frd");
  EXPECT_EQ(escapeRtspCredential("a%b:c#d"), "a%25b%3Ac%23d") << "FFmpeg decodes %, and : # end the user part";
  EXPECT_EQ(escapeRtspCredential("plain"), "plain");
  EXPECT_EQ(rtspStreamAddress("10.0.0.5", "admin", ""), "rtsp://10.0.0.5/live_st1");
  EXPECT_EQ(rtspStreamAddress("10.0.0.5", "ad:min", "p@ss"), "rtsp://ad%3Amin:p%40ss@10.0.0.5/live_st1");
  EXPECT_EQ(streamAddressForLog("rtsp://admin:p%40ss@10.0.0.5/live_st1"), "rtsp://10.0.0.5/live_st1");
  EXPECT_EQ(streamAddressForLog("rtsp://admin:p@ss@10.0.0.5/live_st1"), "rtsp://10.0.0.5/live_st1");
  EXPECT_EQ(streamAddressForLog("rtsp://10.0.0.5/a@b"), "rtsp://10.0.0.5/a@b");

  const QString params = "Cam|10.0.0.1|admin|secret|ZIVU81|10.0.0.2|root|other";
  EXPECT_EQ(virtualStreamPasswords(params, PasswordForm::Masked), "Cam|10.0.0.1|admin|***|ZIVU81|10.0.0.2|root|***");
  const QString sealed = virtualStreamPasswords(params, PasswordForm::Sealed);
  EXPECT_FALSE(sealed.contains("secret") || sealed.contains("other"));
  EXPECT_EQ(sealed.split('|').size(), 8);
  EXPECT_EQ(virtualStreamPasswords(sealed, PasswordForm::Opened), params);
  EXPECT_EQ(virtualStreamPasswords("Cam|10.0.0.1|admin|", PasswordForm::Sealed), "Cam|10.0.0.1|admin|");

  const QString sd = "1," + sn + "::,10.0.0.1:admin:secret,10.0.0.2:admin:,NONE";
  EXPECT_EQ(sdPasswords(sd, PasswordForm::Masked), "1," + sn + "::,10.0.0.1:admin:***,10.0.0.2:admin:,NONE");
  EXPECT_EQ(sdPasswords(sdPasswords(sd, PasswordForm::Sealed), PasswordForm::Opened), sd);
}

TEST(VirtualStream, StartAnswersFromTheFirstCameraAndStoresNothingOnFailure) {
  CoreWorld &w = CoreWorld::get();
  RefusingRtspPeer peer;
  const QString nobody = refusingHost();
  struct Case {
    QString args;
    QString answer;
    QStringList credentials; // what the peer was sent
    bool stored = false;     // the start is kept for the next launch
  };
  const Case cases[] = {
      // Credentials reach the camera decoded, whatever they hold.
      {"RH61|" + peer.host() + "|admin|p@ss/w%rd:x#y", "WRONG_ACCOUNT", {"admin:p@ss/w%rd:x#y"}},
      // No password: the address carries no account.
      {"RH61|" + peer.host() + "|admin|", "WRONG_ACCOUNT", {}},
      {"RH61|" + nobody + "|admin|pw", "INVALID_IP", {}},
      {"RH61", "INVALID_IP", {}},
      // A speakerphone's start is its virtual speaker's, which always
      // answers OK; no stream is tested.
      {"ZIVU81|" + peer.host() + "|admin|pw", "OK", {}, true},
      // A second camera's "@" and "/" do not move it to another host; it
      // takes the first one's account when it has none. Only the first
      // camera decides the answer.
      {"RH61|" + nobody + "|admin|pw|RH61|" + peer.host() + "|root|a@b/c", "INVALID_IP", {"root:a@b/c"}},
      {"RH61|" + nobody + "|admin|pw|RH61|" + peer.host(), "INVALID_IP", {"admin:pw"}},
  };
  for (const Case &c : cases) {
    store(QStringLiteral("VSParam"), "left over");
    const int before = peer.credentials().size();
    EXPECT_EQ(w.ask(ZudAgent::CMD_START_VC, c.args), c.answer) << c.args.toStdString();
    EXPECT_EQ(peer.credentials().mid(before), c.credentials) << c.args.toStdString();
    if (c.stored)
      EXPECT_TRUE(stored(QStringLiteral("VSParam")).startsWith(c.args.section('|', 0, 2))) << c.args.toStdString();
    else
      EXPECT_EQ(stored(QStringLiteral("VSParam")), "") << c.args.toStdString();
  }
  for (const QString &line : peer.requestLines())
    EXPECT_TRUE(line.contains(peer.host() + "/live_st1 RTSP/1.0")) << line.toStdString();
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_MODE, QString()), "0");
}

TEST(VirtualStream, StopKeepsTheOtherKindOfAStoredPair) {
  struct Case {
    QString storedPair;
    QString stopArgs;
    QString kept;
  };
  const QString camFirst = "CamA|10.0.0.1|u1|p1|ZIVU81 B|10.0.0.2|u2|p2";
  const QString deviceFirst = "ZIVU81 A|10.0.0.1|u1|p1|CamB|10.0.0.2|u2|p2";
  // Stopping the camera keeps the virtual device, stopping the device keeps
  // the camera; the kept one keeps its own account and no second device
  // follows it.
  const Case cases[] = {
      {camFirst, "", "ZIVU81 B|10.0.0.2|u2|p2|||admin|"},
      {camFirst, "ZIVU81", ""},
      {deviceFirst, "ZIVU81", "ZIVU81 A|10.0.0.1|u1|p1|||admin|"},
      {deviceFirst, "rtsp", "ZIVU81 A|10.0.0.1|u1|p1|||admin|"},
      // A second device without an account started with the first one's.
      {"ZIVU81 A|10.0.0.1|u1|p1|ZIVU81 B|10.0.0.2", "ZIVU81", "ZIVU81 B|10.0.0.2|u1|p1|||admin|"},
      {"CamA|10.0.0.1|u1|p1|CamB|10.0.0.2|u2|p2", "", ""},
      {"CamA|10.0.0.1|u1|p1", "", ""},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    FreshExecutor fresh(c.storedPair);
    fresh.executor->onCmdProcedure(ZudAgent::CMD_STOP_VC, c.stopArgs);
    EXPECT_TRUE(fresh.replies.isEmpty());
    EXPECT_EQ(storedStream(), c.kept) << c.storedPair.toStdString() << " / " << c.stopArgs.toStdString();
    if (!c.kept.isEmpty()) {
      EXPECT_NE(stored(QStringLiteral("VSParam")).section('|', 3, 3), c.kept.section('|', 3, 3))
          << "the password is stored encrypted";
    }
  }
}

TEST(VirtualStream, AStoredStreamIsTriedSixTimesAfterStart) {
  RefusingRtspPeer peer;
  // Built back to back, so both run their tries at the same time.
  FreshExecutor refused("RH61|" + peer.host() + "|admin|se@cret");
  FreshExecutor unreachable("RH61|" + refusingHost() + "|admin|pw");
  EXPECT_TRUE(refused.replies.isEmpty()) << "the first try waits 200 ms";
  CoreWorld::waitFor([&] { return refused.replies.size() >= 6 && unreachable.replies.size() >= 6; });
  CoreWorld::waitFor([] { return false; }, 600); // no seventh try
  const auto sixTimes = [](const auto &item) { return QVector<std::decay_t<decltype(item)>>(6, item).toList(); };
  EXPECT_EQ(refused.replies, sixTimes(qMakePair(int(ZudAgent::CMD_START_VC), QStringLiteral("WRONG_ACCOUNT"))));
  EXPECT_EQ(unreachable.replies, sixTimes(qMakePair(int(ZudAgent::CMD_START_VC), QStringLiteral("INVALID_IP"))));
  EXPECT_EQ(peer.credentials(), sixTimes(QStringLiteral("admin:se@cret"))) << "the stored password is decrypted";
  EXPECT_EQ(stored(QStringLiteral("VSParam")), "") << "a failed start forgets the stream";
}

struct ModeCase {
  int cmd;
  QString args;
  QList<QPair<int, QString>> replies;
};

TEST(FeatureModes, StartsAnswerStopsSucceedAndTheCameraOptionsAreKept) {
  CoreWorld &w = CoreWorld::get();
  using Replies = QList<QPair<int, QString>>;
  const QString vertices = R"({"Vertices":[{"x":10,"y":20},{"x":1900,"y":20},{"x":1900,"y":1060},{"x":10,"y":1060}]})";
  // Keystone start: the camera, its switch and its polygon (the default one).
  const QString keystone = w.ask(ZudAgent::CMD_START_ZEZ, sn);
  EXPECT_TRUE(keystone.startsWith(sn + ",0,")) << keystone.toStdString();
  EXPECT_TRUE(keystone.contains("\"x\": 660")) << keystone.toStdString();
  const ModeCase cases[] = {
      {ZudAgent::CMD_STOP_ZEZ, sn, Replies{}},
      {ZudAgent::CMD_START_ZEZ_VIDEO, "auto", Replies{{606, "OK"}}},
      {ZudAgent::CMD_STOP_ZEZ_VIDEO, "auto", Replies{{606, "OK"}}},
      {ZudAgent::CMD_START_SG_VIDEO, "", Replies{{610, "OK"}}},
      {ZudAgent::CMD_STOP_SG_VIDEO, "", Replies{{610, "OK"}}},
      {ZudAgent::CMD_START_ZAV2, "1", Replies{{616, "OK"}}},
      {ZudAgent::CMD_STOP_ZAV2, "1", Replies{}},
      {ZudAgent::CMD_SET_ZAV2_MODE, "2", Replies{{618, "OK"}}},
      {ZudAgent::CMD_STOP_VC, "", Replies{}},
      {ZudAgent::CMD_START_VC_VIDEO, "", Replies{{602, "OK"}}},
      {ZudAgent::CMD_STOP_VC_VIDEO, "", Replies{}},
      // The camera's keystone switch and polygon and its gallery layout.
      {ZudAgent::CMD_SET_ZEZ_MODE, sn + ",1", Replies{{813, "OK"}}},
      {ZudAgent::CMD_SET_ZEZ_MODE, sn + ",on", Replies{{813, "FAIL"}}},
      {ZudAgent::CMD_SET_ZEZ_MODE, "NOSUCH,1", Replies{{813, "FAIL"}}},
      {ZudAgent::CMD_SET_ZEZ_VERTICES, sn + ",save," + vertices, Replies{{814, "OK"}}},
      // A polygon can be applied without saving; an unreadable one is
      // neither applied nor saved.
      {ZudAgent::CMD_SET_ZEZ_VERTICES, sn + ",apply," + vertices, Replies{{814, "OK"}}},
      {ZudAgent::CMD_SET_ZEZ_VERTICES, sn + ",save,{garbage", Replies{{814, "FAIL"}}},
      {ZudAgent::CMD_SET_ZEZ_VERTICES, sn + ",save", Replies{{814, "FAIL"}}},
      {ZudAgent::CMD_SET_ZEZ_VERTICES, sn, Replies{{814, "FAIL"}}},
      {ZudAgent::CMD_SET_SG_LAYOUT, sn + ",2", Replies{{818, "OK"}}},
      {ZudAgent::CMD_SET_SG_LAYOUT, sn + ",1}", Replies{{818, "FAIL"}}},
      {ZudAgent::CMD_SET_SG_LAYOUT, "NOSUCH,1", Replies{{818, "FAIL"}}},
      // The auto-scan answers from its own stages: the full frame is no scan.
      {ZudAgent::CMD_ZEZ_AUTOSCAN, "Start", Replies{{816, "3072"}}},
      {ZudAgent::CMD_ZEZ_AUTOSCAN, "start", Replies{{816, "0"}}},
      {ZudAgent::CMD_ZEZ_AUTOSCAN, "Stop", Replies{{816, "0"}}},
      {ZudAgent::CMD_ZEZ_AUTOSCAN_STATUS, "Stage1", Replies{{817, "ScanZEZVerticesFailed"}}},
      {ZudAgent::CMD_ZEZ_SUPPORT, "", Replies{{815, "KSCVGANotSupport"}}},
  };
  for (const ModeCase &c : cases)
    EXPECT_EQ(w.run(c.cmd, c.args), c.replies) << c.cmd << " " << c.args.toStdString();
  EXPECT_EQ(w.camera->zav2ModeNumber(), 2);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_OPTIONSTR_COMMAND, sn + ",HIDO,sys_keystone_en"), "1");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_OPTIONSTR_COMMAND, sn + ",HIDO,sys_sg_mode"), "2");

  // The saved polygon is the agent's current camera's vertices at once; an
  // unreadable one changed nothing.
  const QString current = w.agent->getCurrentUvcId();
  w.agent->setCurrentUvcId(sn);
  const QJsonArray read =
      QJsonDocument::fromJson(w.camera->GetZEZVertices().toUtf8()).object().value("Vertices").toArray();
  EXPECT_EQ(read, QJsonDocument::fromJson(vertices.toUtf8()).object().value("Vertices").toArray());
  w.agent->setCurrentUvcId("NOSUCH");
  EXPECT_EQ(w.camera->GetZEZVertices(), "");
  w.agent->setCurrentUvcId(current);
  w.settle();

  // With neither a gallery nor keystone correction running, the layout and
  // the switch stay with the camera: the window marks no mode (a marked one
  // would keep a stop of stream 0 from ending its capture), and the mode
  // query names none.
  EXPECT_EQ(w.camera->zezModeNumber(), 0);
  EXPECT_EQ(w.camera->galleryModeNumber(), 0);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_MODE, QString()), "0");
}

TEST(FeatureModes, GalleryAndSdStoreTheirArguments) {
  CoreWorld &w = CoreWorld::get();
  // The answer: the serial number and the gallery layout the camera reads.
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_SG, sn + ",1"), sn + ",0");
  EXPECT_EQ(stored(QStringLiteral("SGParam")), sn + ",1") << "the gallery is started again at the next start";
  EXPECT_TRUE(w.run(ZudAgent::CMD_STOP_SG, sn).isEmpty());
  EXPECT_EQ(stored(QStringLiteral("SGParam")), "");

  const QString sd = "1," + sn + "::,127.0.0.1:admin:secret";
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_SD, sd), "OK");
  EXPECT_FALSE(stored(QStringLiteral("SDParam")).contains("secret"));
  EXPECT_EQ(sdPasswords(stored(QStringLiteral("SDParam")), PasswordForm::Opened), sd);
  EXPECT_TRUE(w.run(ZudAgent::CMD_STOP_SD, sd).isEmpty());
  EXPECT_EQ(stored(QStringLiteral("SDParam")), "");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_MODE, QString()), "0");
}

int masterStatus() {
  return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex)->getMacRazozaStatus();
}

// A mode start or a mode's setting that the silent camera never answers
// fails with its failure word and leaves the mode query and the master's
// status as they were: with no mode running, or with the mode it would
// have changed running.
TEST(FeatureModes, WhatTheSilentCameraMissedChangesNoMode) {
  CoreWorld &w = CoreWorld::get();
  const struct {
    const char *what;
    int running;      // the mode started first (0: none)
    int cmd;
    QString args;
    int stop;         // the running mode's stop
    const char *sent; // the option the request writes, as the journal shows it
  } rows[] = {
      {"a gallery start", 0, ZudAgent::CMD_START_SG, sn, ZudAgent::CMD_STOP_SG, "736d5f67616c6c6572795f656e"},
      {"a gallery start while a gallery runs", ZudAgent::CMD_START_SG, ZudAgent::CMD_START_SG, sn,
       ZudAgent::CMD_STOP_SG, "736d5f67616c6c6572795f656e"},
      {"the gallery's layout", ZudAgent::CMD_START_SG, ZudAgent::CMD_SET_SG_LAYOUT, sn + ",1", ZudAgent::CMD_STOP_SG,
       "7379735f73675f6d6f6465"},
      {"the keystone mode", ZudAgent::CMD_START_ZEZ, ZudAgent::CMD_SET_ZEZ_MODE, sn + ",1", ZudAgent::CMD_STOP_ZEZ,
       "7379735f6b657973746f6e655f656e"},
  };
  // The camera's head gallery and manual keystone mode, so the settings
  // below would change what the mode query says.
  ASSERT_EQ(w.ask(ZudAgent::CMD_SET_SG_LAYOUT, sn + ",0"), "OK");
  ASSERT_EQ(w.ask(ZudAgent::CMD_SET_ZEZ_MODE, sn + ",0"), "OK");
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    if (r.running != 0) {
      ASSERT_NE(w.ask(r.running, sn), "FAIL");
    }
    const std::string mode = w.ask(ZudAgent::CMD_GET_ZUD_MODE, QString()).toStdString();
    const int status = masterStatus();
    ASSERT_TRUE(w.sim->setSilent(QStringLiteral("ptz-camera"), true));
    w.newTransfers();
    EXPECT_EQ(w.ask(r.cmd, r.args).toStdString(), "FAIL");
    EXPECT_FALSE(w.newTransfers().filter(QStringLiteral("dev=ptz-camera ")).filter(QLatin1String(r.sent)).isEmpty())
        << "the write reached the camera";
    EXPECT_EQ(masterStatus(), status);
    w.sim->setSilent(QStringLiteral("ptz-camera"), false);
    EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_MODE, QString()).toStdString(), mode);
    w.run(r.stop, sn);
  }
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_MODE, QString()), "0");
  EXPECT_EQ(masterStatus(), MacStatus_None);
}

// Each mode's stop sets back the master's status its start set: the
// corrected video the status before it (the gallery's or keystone
// correction's, where one runs), the others none. The dual-camera mode's
// stop does so also while a calibration keeps its previews.
TEST(FeatureModes, AStopSetsBackTheStatusItsStartSet) {
  CoreWorld &w = CoreWorld::get();
  const QJsonObject dualSpeakerphone = QJsonDocument::fromJson(R"({"id": "zivu81", "kind": "speakerphone",
    "productId": 2912, "locationId": "0x14600000", "serialNumber": "2311050008", "name": "ZIVU81",
    "manufacturer": "Vuri", "hid": {"product": "ZIVU81", "options": {"sys_selected_camera": "2311010001",
    "sys_sec_zud_sn": "", "sys_dual_zud_en": 0}}})").object();
  const auto listed = [&](int count) {
    return CoreWorld::waitFor([&] { return w.camera->devices().size() == count; });
  };
  const int devices = w.camera->devices().size();
  const struct {
    const char *mode;
    std::function<void()> before, after; // the mode running around it, and its end
    int start;
    QString startArgs;
    int stop;
    QString stopArgs;
    int during, back;
  } rows[] = {
      {"keystone correction", {}, {}, ZudAgent::CMD_START_ZEZ, sn, ZudAgent::CMD_STOP_ZEZ, sn,
       MacStatus_KeystoneCorrection, MacStatus_None},
      {"the gallery", {}, {}, ZudAgent::CMD_START_SG, sn, ZudAgent::CMD_STOP_SG, sn, MacStatus_SmartGallery,
       MacStatus_None},
      {"the SD composition", {}, {}, ZudAgent::CMD_START_SD, "1," + sn + "::", ZudAgent::CMD_STOP_SD, "1",
       MacStatus_MultiEquipment, MacStatus_None},
      {"the corrected video", {}, {}, ZudAgent::CMD_START_ZEZ_VIDEO, "auto", ZudAgent::CMD_STOP_ZEZ_VIDEO, "",
       MacStatus_KeystoneCorrection, MacStatus_None},
      {"the corrected video over the gallery", [&] { ASSERT_NE(w.ask(ZudAgent::CMD_START_SG, sn), "FAIL"); },
       [&] { w.run(ZudAgent::CMD_STOP_SG, sn); }, ZudAgent::CMD_START_ZEZ_VIDEO, "auto",
       ZudAgent::CMD_STOP_ZEZ_VIDEO, "", MacStatus_KeystoneCorrection, MacStatus_SmartGallery},
      {"the corrected video over keystone correction", [&] { ASSERT_NE(w.ask(ZudAgent::CMD_START_ZEZ, sn), "FAIL"); },
       [&] { w.run(ZudAgent::CMD_STOP_ZEZ, sn); }, ZudAgent::CMD_START_ZEZ_VIDEO, "", ZudAgent::CMD_STOP_ZEZ_VIDEO,
       "", MacStatus_KeystoneCorrection, MacStatus_KeystoneCorrection},
      {"the dual-camera mode while a calibration runs",
       [&] {
         ASSERT_TRUE(w.sim->plug(dualSpeakerphone));
         ASSERT_TRUE(listed(devices + 1));
         // The plugged speakerphone's link reloads (asked again while it
         // tells no microphone address) set the dual-camera mode as its
         // link says: a start made before the last of them is undone by it.
         ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->linkReloadsDone(); }, 60000));
         w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("true"));
       },
       [&] {
         w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
         ASSERT_TRUE(w.sim->unplug(QStringLiteral("zivu81")));
         ASSERT_TRUE(listed(devices));
       },
       ZudAgent::CMD_START_ZAV2, "1", ZudAgent::CMD_STOP_ZAV2, "0", MacStatus_ZAV2, MacStatus_None},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.mode);
    ASSERT_EQ(masterStatus(), MacStatus_None);
    if (r.before)
      r.before();
    w.run(r.start, r.startArgs);
    EXPECT_TRUE(CoreWorld::waitFor([&] { return masterStatus() == r.during; }));
    w.run(r.stop, r.stopArgs);
    EXPECT_EQ(masterStatus(), r.back);
    if (r.after)
      r.after();
    w.settle();
  }
  EXPECT_EQ(masterStatus(), MacStatus_None);
}

} // namespace
