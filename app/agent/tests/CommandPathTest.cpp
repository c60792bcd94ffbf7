// The command path against a fake core: reply matching under concurrency,
// time-outs, the busy filter and the special routes.
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include "FakeCore.h"
#include "TestSupport.h"
#include "ZudAgent.h"

namespace {

class CommandPath : public ::testing::Test {
protected:
  ZudAgent agent{AgentPorts{0, 0}};
  FakeCore core{&agent};

  // Sends from a handler thread, the way the web API does.
  QString sendFromHandler(int cmd, const QString &args, int pollMs, int timeoutMs) {
    return onHandlerThread<QString>([&] { return agent.sendCmd(cmd, args, pollMs, timeoutMs); });
  }
};

TEST_F(CommandPath, ConcurrentRequestsEachGetTheirOwnReply) {
  core.answer(ZudAgent::CMD_GET_APP_INFO, QStringLiteral("app:%1"), 300);
  core.answer(ZudAgent::CMD_GET_SPEAKER_VAL, QStringLiteral("vol:%1"));
  core.answer(ZudAgent::CMD_GET_ZUD_INFO, QStringLiteral("info:%1"), 100);
  core.answer(ZudAgent::CMD_GET_NETWORK, QStringLiteral("net:%1"), 50);

  struct Request {
    int cmd;
    QString args;
    QString reply;
  };
  QList<Request> requests = {{ZudAgent::CMD_GET_APP_INFO, "a", {}},  {ZudAgent::CMD_GET_SPEAKER_VAL, "b", {}},
                             {ZudAgent::CMD_GET_ZUD_INFO, "c1", {}}, {ZudAgent::CMD_GET_ZUD_INFO, "c2", {}},
                             {ZudAgent::CMD_GET_NETWORK, "d", {}},   {ZudAgent::CMD_GET_SPEAKER_VAL, "e", {}}};
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (Request &r : requests) {
    threads.emplace_back([&] {
      r.reply = agent.sendCmd(r.cmd, r.args, 1, 3000);
      ++done;
    });
    QThread::msleep(5); // keeps the order of sends of one command known
  }
  EXPECT_TRUE(waitFor([&] { return done == requests.size(); }));
  for (auto &t : threads)
    t.join();
  const QStringList expected = {"app:a", "vol:b", "info:c1", "info:c2", "net:d", "vol:e"};
  for (int i = 0; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].reply, expected[i]) << "request " << i;
}

// The core carries a calibration step out without answering it: the
// calibration party answers, from its own thread, while the core still
// holds the request. The answer reaches the request; it used to be lost and
// the request timed out.
TEST_F(CommandPath, AnotherPartysAnswerReachesARequestTheCoreHoldsUnanswered) {
  const int cmd = ZudAgent::CMD_GET_CALIBRATION_RESULT;
  std::optional<ZudAgent::ReplyScope> carriedOut;
  QObject::connect(&agent, &ZudAgent::sendCmdToManager, &core, [&](int sent, const QString &) {
    if (sent == cmd)
      carriedOut.emplace(&agent, cmd);
  });
  QString reply;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    reply = agent.sendCmd(cmd, QStringLiteral("SN1"), 1, 3000);
    done = true;
  });
  EXPECT_TRUE(waitFor([&] { return carriedOut.has_value(); }));
  std::thread([&] { agent.receiveCmdFromManager(cmd, QStringLiteral("SN1,/picture.jpg")); }).join();
  carriedOut.reset();
  EXPECT_TRUE(waitFor([&] { return done.load(); }));
  sender.join();
  EXPECT_EQ(reply, "SN1,/picture.jpg");
}

TEST_F(CommandPath, RepliesTimeOutsAndEmptyAnswers) {
  struct Case {
    const char *name;
    int cmd;
    const char *reply; // nullptr: the core never answers
    int timeoutMs;
    QString expected;
    bool waitsFullTimeout;
  };
  const Case cases[] = {
      {"silent core", ZudAgent::CMD_GET_APP_INFO, nullptr, 300, "", true},
      {"reply not stored for this command", ZudAgent::CMD_SET_HOTKEY, "x", 300, "", true},
      {"empty option read ends the wait", ZudAgent::CMD_GET_USB_COMMAND_RANGE, "", 3000, "ERROR_WITH_NORESULT", false},
      // Nothing else comes for a request the core answered: no waiting out
      // the time-out for it.
      {"empty reply ends the wait with nothing", ZudAgent::CMD_GET_SPEAKER_VAL, "", 3000, "", false},
      {"empty camera state ends the wait with nothing", ZudAgent::CMD_GET_ZUD_INFO, "", 10000, "", false},
      {"network reply", ZudAgent::CMD_GET_NETWORK, "id,1,10.0.0.9,m,g,d", 3000, "id,1,10.0.0.9,m,g,d", false},
  };
  for (const Case &c : cases) {
    if (c.reply)
      core.answer(c.cmd, QString::fromLatin1(c.reply));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(sendFromHandler(c.cmd, "id", 1, c.timeoutMs), c.expected) << c.name;
    if (c.waitsFullTimeout)
      EXPECT_GE(timer.elapsed(), c.timeoutMs - 5) << c.name;
    else
      EXPECT_LT(timer.elapsed(), 1000) << c.name;
  }
}

TEST_F(CommandPath, TimeOutIsLoggedAndALateReplyGoesToNobody) {
  LogCapture log;
  core.answer(ZudAgent::CMD_GET_ZUD_INFO, QStringLiteral("info:%1"), 400);
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_GET_ZUD_INFO, "first", 1, 150), "");
  EXPECT_TRUE(log.contains("command CMD_GET_ZUD_INFO is timeout!( 150 msec)"));
  // The core answers in order: the first (late) reply comes before the second.
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_GET_ZUD_INFO, "second", 1, 3000), "info:second");
}

TEST_F(CommandPath, EachReplyIsLoggedOnceWhoeverWritesTheLine) {
  LogCapture log;
  core.answer(ZudAgent::CMD_GET_NETWORK, QStringLiteral("net:%1"));       // woken sender logs it
  core.answer(ZudAgent::CMD_GET_USB_COMMAND, QStringLiteral(""));         // the core's thread logs it
  core.answer(ZudAgent::CMD_GET_ZUD_INFO, QStringLiteral("info:%1"), 2000); // late: nobody waits
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_GET_NETWORK, "a", 1, 3000), "net:a");
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_GET_USB_COMMAND, "b", 1, 3000), "ERROR_WITH_NORESULT");
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_GET_ZUD_INFO, "c", 1, 50), "");
  EXPECT_TRUE(waitFor([&] { return log.contains("[agent]recv: CMD_GET_ZUD_INFO;info:c"); }));
  agent.receiveCmdFromManager(ZudAgent::CMD_SET_HOTKEY, QStringLiteral("nobody waits")); // not a stored reply
  for (const char *line : {"[agent]recv: CMD_GET_NETWORK;net:a", "[agent]recv: CMD_GET_USB_COMMAND;",
                           "[agent]recv: CMD_GET_ZUD_INFO;info:c", "[agent]recv: CMD_SET_HOTKEY;nobody waits"})
    EXPECT_EQ(log.lines().count(QString::fromLatin1(line)), 1) << line << "\n"
                                                               << log.lines().join('\n').toStdString();
}

TEST_F(CommandPath, BusyFilterLetsOnlyTheUpdateSafeCommandsThrough) {
  for (int cmd : {ZudAgent::CMD_GET_SPEAKER_VAL, ZudAgent::CMD_GET_ZUD_INFO, ZudAgent::CMD_CLOSE_CHROMIUM_BROWSER})
    core.answer(cmd, QStringLiteral("ok"));
  struct Case {
    const char *state;
    bool busy;
  };
  for (const Case c : {Case{"BUSY", true}, Case{"UPDATING", true}, Case{"", true}, Case{"READY", false}}) {
    agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, QString::fromLatin1(c.state));
    EXPECT_EQ(agent.getBusyReply().isEmpty(), !c.busy) << c.state;
    core.clear();
    EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_GET_SPEAKER_VAL, "", 1, 200), c.busy ? "" : "ok") << c.state;
    EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_GET_ZUD_INFO, "", 1, 200), "ok") << c.state;
    EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_CLOSE_CHROMIUM_BROWSER, "", 1, 200), "ok") << c.state;
    EXPECT_EQ(core.argsOf(ZudAgent::CMD_GET_SPEAKER_VAL).size(), c.busy ? 0 : 1) << c.state;
  }
}

TEST_F(CommandPath, AnUpdateStartedByTheCentralManagerKeepsCommandsFlowing) {
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("cam1", "RH61 Pro"));
  core.answer(ZudAgent::CMD_GET_ZUD_UPDATE_PROPORTION, ",20,40,40");
  core.answer(ZudAgent::CMD_GET_SPEAKER_VAL, QStringLiteral("7"));
  agent.sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, "", 0, 3000);
  EXPECT_EQ(agent.runZudFwUpdate("cam1", "", true), "OK");
  agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "BUSY");
  EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_GET_SPEAKER_VAL, "", 1, 200), "7");
}

TEST_F(CommandPath, ClosingFunctionWaitsEvenWhenSentAsFireAndForget) {
  core.answer(ZudAgent::CMD_SET_USB_COMMAND, QStringLiteral("done"), 200);
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_SET_USB_COMMAND, "id,5,sys_close_func", 0, 3000), "done");
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_SET_USB_COMMAND, "id,sys_close_func", 0, 3000), "");
}

TEST_F(CommandPath, GuiThreadSendIsAnsweredInsideTheEmit) {
  core.answer(ZudAgent::CMD_GET_APP_INFO, QStringLiteral("v1.2"));
  EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_GET_APP_INFO, "", 0, 3000), "v1.2");
}

// The address watch after a factory default asks for the network from the
// GUI thread every second; a camera that answers it empty must not freeze the
// core for the whole time-out each time.
TEST_F(CommandPath, AnEmptyAnswerInsideTheEmitEndsAGuiThreadWait) {
  core.answer(ZudAgent::CMD_GET_NETWORK, QString());
  core.answer(ZudAgent::CMD_GET_SPEAKER_VAL, QString());
  for (int cmd : {ZudAgent::CMD_GET_NETWORK, ZudAgent::CMD_GET_SPEAKER_VAL}) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(agent.sendCmd(cmd, "id", 1, 60000), "") << cmd;
    EXPECT_LT(timer.elapsed(), 30000) << cmd << ": waited for a reply that cannot come";
  }
  // A real answer still arrives.
  core.answer(ZudAgent::CMD_GET_NETWORK, QStringLiteral("id,1,10.0.0.9,m,g,d"));
  EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_GET_NETWORK, "id", 1, 3000), "id,1,10.0.0.9,m,g,d");
}

// The core answers a device's command once the device's worker has run,
// after the emit: a send from the agent's own (GUI) thread waits for
// nothing and takes the reply as a queued call, each its own, or the empty
// text after its time-out.
TEST_F(CommandPath, AGuiThreadSendAnsweredLaterGetsItsReplyWithoutWaiting) {
  core.answer(ZudAgent::CMD_GET_MIC_MUTE, QStringLiteral("%1,1"), 300);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_GET_MIC_MUTE, "a", 1, 3000), "");
  // Waiting without an event loop would last the 3-s time-out; with one, it
  // would have taken the reply.
  EXPECT_LT(timer.elapsed(), 1500) << "the GUI thread waited for a reply that comes through its own event loop";

  QStringList replies;
  agent.sendCmdThen(ZudAgent::CMD_GET_MIC_MUTE, "b", 3000, [&](const QString &reply) { replies << reply; });
  agent.sendCmdThen(ZudAgent::CMD_GET_MIC_MUTE, "c", 3000, [&](const QString &reply) { replies << reply; });
  EXPECT_TRUE(replies.isEmpty()) << "answered inside the send";
  ASSERT_TRUE(waitFor([&] { return replies.size() == 2; }));
  EXPECT_EQ(replies, QStringList({"b,1", "c,1"}));

  // No reply: the empty text once its time has passed, nothing after it.
  QStringList late;
  agent.sendCmdThen(ZudAgent::CMD_GET_SPEAKER_MUTE, "d", 200, [&](const QString &reply) { late << reply; });
  ASSERT_TRUE(waitFor([&] { return late.size() == 1; }));
  EXPECT_EQ(late.first(), "");
  emit core.sendCmdToAgent(ZudAgent::CMD_GET_SPEAKER_MUTE, QStringLiteral("d,0"));
  waitFor([] { return false; }, 200);
  EXPECT_EQ(late.size(), 1);
}

TEST_F(CommandPath, PairingRequestGoesToThePairingLinkNotTheCore) {
  QString pairText;
  QObject::connect(&agent, &ZudAgent::ConnectToHalmanager, &agent, [&](const QString &text) {
    pairText = text;
    QMetaObject::invokeMethod(&agent, [&] { agent.receiveCmdFromManager(900, "SendRequestCompleted"); },
                              Qt::QueuedConnection);
  });
  EXPECT_EQ(sendFromHandler(ZudAgent::CMD_CONNECT_HALMANAGER, "{\"IP\":\"1.2.3.4\"}", 1, 3000),
            "SendRequestCompleted");
  EXPECT_EQ(pairText, "{\"IP\":\"1.2.3.4\"}");
  EXPECT_TRUE(core.received().isEmpty());
}

TEST(CommandPathAlone, WithoutACoreNothingIsWaitedFor) {
  ZudAgent agent{AgentPorts{0, 0}};
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(agent.sendCmd(ZudAgent::CMD_GET_APP_INFO, "", 1, 3000), "");
  EXPECT_LT(timer.elapsed(), 1500) << "waited for the time-out";
}

TEST(CommandNames, EnumeratorNameOrUnknown) {
  EXPECT_EQ(ZudAgent::cmdName(ZudAgent::CMD_EXIT_APP), "CMD_EXIT_APP");
  EXPECT_EQ(ZudAgent::cmdName(112), "CMD_GET_NETWORK");
  EXPECT_EQ(ZudAgent::cmdName(26), "Unknown(26)");
}

TEST_F(CommandPath, CredentialsInCommandTextsStayOutOfTheLog) {
  LogCapture log;
  agent.sendCmd(ZudAgent::CMD_START_VC, "10.0.0.8,admin,s3cretPw", 0, 3000);
  agent.sendCmd(ZudAgent::CMD_SET_ADD_PTZLINK, "{\"CameraPassword\":\"s3cretPw\"}", 0, 3000);
  agent.sendCmd(ZudAgent::CMD_GET_APP_INFO, "visible%arg", 0, 3000);
  EXPECT_FALSE(log.contains("s3cretPw"));
  EXPECT_TRUE(log.contains("[agent]send: CMD_START_VC;"));
  EXPECT_TRUE(log.contains("[agent]send: CMD_GET_APP_INFO;visible%arg"));
}

} // namespace
