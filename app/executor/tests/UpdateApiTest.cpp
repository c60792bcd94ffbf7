// A firmware file uploaded through "/update" goes from the web server
// through the agent, the executor and the camera window to the firmware
// dialog, which writes it into the simulated camera; "getstatus" follows it
// to its end and the tray's Quit is enabled again.
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include "CoreWorld.h"
#include "FirmwareUpload.h"
#include "HttpServer.h"
#include "PtzThread.h"
#include "WebWorld.h"

namespace {

using Reply = vuritest::HttpReply;

class UpdateApi : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    WebWorld &web = WebWorld::get();
    ptzThread = web.ptzThread;
    server = web.server;
  }

  static Reply get(const QByteArray &target) { return vuritest::httpGet(server->port(0), target, "localhost", 12000); }

  // A multipart upload of one file part, as the web page sends it.
  static Reply upload(const QByteArray &target, const QByteArray &part, const QByteArray &data) {
    return uploadFirmware(server->port(0), target, part, data);
  }

  static PtzThread *ptzThread;
  static HttpServer *server;
};
PtzThread *UpdateApi::ptzThread = nullptr;
HttpServer *UpdateApi::server = nullptr;

TEST_F(UpdateApi, ManualUploadIsWrittenIntoTheCameraAndQuitComesBack) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_EQ(w.agent->getCurrentUvcId(), "2311040004");
  QByteArray firmware;
  for (int i = 0; i < 3000; ++i)
    firmware.append(i % 100 == 0 ? '\0' : char(i * 13 + 1));

  const Reply started = upload("/update?action=fwmanualupdate&filename=1.0.2006.1.dat", "fwFile", firmware);
  EXPECT_TRUE(started.body.contains("\"Result\": true")) << started.body.toStdString();
  // The upload disabled Quit; the running update keeps it so.
  EXPECT_TRUE(CoreWorld::waitFor([&] { return w.camera->remoteIspState() == 1; }));

  QStringList seen;
  const bool ended = CoreWorld::waitFor(
      [&] {
        const QByteArray body = get("/update?action=getstatus").body;
        for (const char *word : {"Success", "Fail", "WriteFailed", "WrongFW", "CantDowngrade"})
          if (body.contains(QByteArray("\"") + word + "\""))
            return seen << QString::fromLatin1(word), true;
        CoreWorld::waitFor([] { return false; }, 300);
        return false;
      },
      90000);
  ASSERT_TRUE(ended);
  EXPECT_EQ(seen.last(), "Success");
  EXPECT_TRUE(w.sim->ispFiles("isp-camera").count("1.0.2006.1.dat") == 1);
  EXPECT_TRUE(w.sim->ispFiles("isp-camera")["1.0.2006.1.dat"] == firmware);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return w.camera->remoteIspState() == 0; })) << "Quit enabled again";
}

// A manual upload to a camera that answers nothing (its version unread)
// ends "Fail": nothing reached the camera, and the file is not called wrong.
TEST_F(UpdateApi, AManualUploadToASilentCameraEndsFail) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_EQ(w.agent->getCurrentUvcId(), "2311040004");
  ASSERT_TRUE(w.sim->setSilent("isp-camera", true));
  QByteArray firmware(3000, '\x21');
  const Reply started = upload("/update?action=fwmanualupdate&filename=1.0.2006.3.dat", "fwFile", firmware);
  EXPECT_TRUE(started.body.contains("\"Result\": true")) << started.body.toStdString();
  QString word;
  EXPECT_TRUE(CoreWorld::waitFor(
      [&] {
        const QByteArray body = get("/update?action=getstatus").body;
        for (const char *final : {"Success", "Fail", "WriteFailed", "WrongFW", "CantDowngrade"})
          if (body.contains(QByteArray("\"") + final + "\""))
            return word = QString::fromLatin1(final), true;
        CoreWorld::waitFor([] { return false; }, 300);
        return false;
      },
      90000));
  EXPECT_EQ(word, "Fail");
  w.sim->setSilent("isp-camera", false);
  EXPECT_TRUE(w.sim->ispFiles("isp-camera").count("1.0.2006.3.dat") == 0);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return w.camera->remoteIspState() == 0; })) << "Quit enabled again";
}

// The tray follows the camera window's remoteISP: 1 disables Quit, 0
// enables it again. Each upload is followed by a refused firmware upload,
// whose 1 and 0 show that every command of the one before has arrived.
TEST_F(UpdateApi, OnlyFirmwareUploadsHoldQuitAndGiveItBack) {
  CoreWorld &w = CoreWorld::get();
  QByteArray firmware;
  for (int i = 0; i < 3000; ++i)
    firmware.append(char(i * 13 + 1));
  const QByteArray fence = "/update?action=hmispmanual&devid=2311040004&filename=.hidden";
  // A named pipe under an upload's name is not written through: the upload
  // fails at once, and the next one under another name goes on.
  ASSERT_TRUE(QDir().mkpath(ZudAgent::firmwareUploadFolder()));
  const QByteArray pipe = QFile::encodeName(ZudAgent::firmwareUploadFolder() + "pipe.dat");
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  struct Case {
    const char *target, *part;
    QByteArray reply;      // a part of the answer
    QList<int> quitStates; // what the upload does to Quit, repeats left out
  } cases[] = {
      {"/update?action=fwmanualupdate&filename=pipe.dat", "fwFile", "\"Reason\": \"Fail\"", {1, 0}},
      {"/update?action=fwmanualupdate&filename=1.0.2006.2.dat", "fwFile", "\"Result\": true", {1, 0}},
      {"/update?action=fwmanualupdate&filename=../../evil.dat", "fwFile", "\"Reason\": \"Fail\"", {1, 0}},
      {"/update?action=fwmanualupdate&filename=", "fwFile", "\"Reason\": \"Fail\"", {1, 0}},
      {"/update?action=hmispmanual&devid=2311040004&filename=.hidden", "fwfile", "ERROR_UPLOAD_FILE", {1, 0}},
      {"/list?action=getappstate", "fwFile", "\"State\"", {}},
      {"/web/upload.html", "fwFile", "", {}},
  };
  for (const Case &c : cases) {
    QSignalSpy states(w.camera, &UiCamera::remoteISP);
    const auto seen = [&] {
      QList<int> out;
      for (const QList<QVariant> &signal : states)
        if (out.isEmpty() || out.last() != signal.first().toInt())
          out << signal.first().toInt();
      return out;
    };
    ::alarm(60); // an upload that waits on the pipe ends the test by the alarm
    const Reply reply = upload(c.target, c.part, firmware);
    ::alarm(0);
    EXPECT_TRUE(reply.body.contains(c.reply)) << c.target << reply.body.toStdString();
    // A started update holds Quit until it ends.
    EXPECT_TRUE(CoreWorld::waitFor([&] { return seen() == c.quitStates; }, 90000))
        << c.target << ": " << seen().size() << " changes of Quit";
    EXPECT_TRUE(upload(fence, "fwfile", "data").body.contains("ERROR_UPLOAD_FILE"));
    EXPECT_TRUE(CoreWorld::waitFor([&] { return seen() == c.quitStates + QList<int>{1, 0}; })) << c.target;
    EXPECT_EQ(w.camera->remoteIspState(), 0) << c.target;
  }
  EXPECT_FALSE(QFile::exists(QDir::homePath() + "/evil.dat"));
  struct stat info {};
  EXPECT_TRUE(::lstat(pipe.constData(), &info) == 0 && S_ISFIFO(info.st_mode));
  ::unlink(pipe.constData());
  // Every action is answered; none is left to a later build.
  for (const char *action : {"getstatus", "hmgetispstatus", "getswstatus", "getkscstatus", "getstatustest"}) {
    const Reply reply = get(QByteArray("/update?action=") + action);
    EXPECT_EQ(reply.status, 200) << action;
    EXPECT_FALSE(reply.body.contains("NOT_IMPLEMENTED")) << action;
  }
  EXPECT_TRUE(get("/update?action=getstatustest").body.contains("\"Status\": \"Idle\""));
  EXPECT_TRUE(get("/update?action=checkupdate").body.contains("\"Result\": true"));
}

} // namespace
