// Access rules, logins and the JSON reply form.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <gtest/gtest.h>
#include <quarlo/httprequest.h>
#include <quarlo/refusallog.h>

#include "AgentConfig.h"
#include "AgentLogText.h"
#include "AppLog.h"
#include "IfIniSettings.h"
#include "LoginPacer.h"
#include "ZudAgent.h"

namespace {

const QString kKey = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

class Access : public ::testing::Test {
protected:
  Access() {
    agent.setUuid(kKey);
    agent.setHalmAllowed(true);
    agent.setHalmAccount("manager", "pw-1");
  }
  QString refusal(const QString &peer) {
    quarlo::HttpRequest request{QHostAddress(peer)};
    return agent.accessRefusal(request);
  }
  ZudAgent agent{AgentPorts{0, 0}};
};

TEST_F(Access, SessionStatePeerAndEventsDecideTheAnswer) {
  enum Event { LoginOk, LoginBad, PageSession, HalmIn, HalmOut };
  struct Step {
    Event event;
    const char *ip;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<std::pair<const char *, const char *>> answers; // peer -> refusal ("" admits)
  };
  const Case cases[] = {
      {"nobody logged in", {}, {{"127.0.0.1", ""}, {"::1", ""}, {"10.0.0.2", "NOT_LOGIN"}}},
      {"remote API session",
       {{LoginOk, "10.0.0.2"}},
       {{"10.0.0.2", ""}, {"127.0.0.1", "KICKED"}, {"10.0.0.3", "NOT_LOGIN"}}},
      {"web page takes over",
       {{LoginOk, "10.0.0.2"}, {PageSession, nullptr}},
       {{"127.0.0.1", ""}, {"10.0.0.2", "KICKED"}, {"10.0.0.9", "NOT_LOGIN"}}},
      {"addresses are compared whole",
       {{LoginOk, "10.0.0.12"}, {PageSession, nullptr}},
       {{"10.0.0.1", "NOT_LOGIN"}, {"10.0.0.12", "KICKED"}}},
      {"failed login from the session's address ends it",
       {{LoginOk, "10.0.0.2"}, {LoginBad, "10.0.0.2"}},
       {{"127.0.0.1", ""}, {"10.0.0.2", "KICKED"}}},
      {"failed login from elsewhere changes nothing",
       {{LoginOk, "10.0.0.2"}, {LoginBad, "10.0.0.7"}},
       {{"10.0.0.2", ""}, {"10.0.0.7", "NOT_LOGIN"}}},
      {"central manager", {{HalmIn, "10.0.0.3"}}, {{"10.0.0.3", ""}, {"10.0.0.4", "NOT_LOGIN"}}},
      {"central manager logged out", {{HalmIn, "10.0.0.3"}, {HalmOut, "10.0.0.3"}}, {{"10.0.0.3", "NOT_LOGIN"}}},
  };
  for (const Case &c : cases) {
    ZudAgent fresh{AgentPorts{0, 0}};
    fresh.setUuid(kKey);
    fresh.setHalmAllowed(true);
    fresh.setHalmAccount("manager", "pw-1");
    for (const Step &s : c.steps) {
      switch (s.event) {
      case LoginOk: EXPECT_TRUE(fresh.login(kKey, s.ip)); break;
      case LoginBad: EXPECT_FALSE(fresh.login("wrong", s.ip)); break;
      case PageSession: EXPECT_TRUE(fresh.checkSession("page-1")); break;
      case HalmIn: EXPECT_EQ(fresh.halmLogin("manager", "pw-1", s.ip), 0); break;
      case HalmOut: fresh.halmLogout(s.ip); break;
      }
    }
    for (const auto &answer : c.answers) {
      quarlo::HttpRequest request{QHostAddress(QString::fromLatin1(answer.first))};
      EXPECT_EQ(fresh.accessRefusal(request), QString::fromLatin1(answer.second)) << c.name << " / " << answer.first;
    }
  }
}

TEST_F(Access, AnotherPageCannotTakeALivePageSession) {
  EXPECT_TRUE(agent.checkSession("page-1"));
  EXPECT_FALSE(agent.checkSession("page-2"));
  EXPECT_TRUE(agent.checkSession("page-1"));
}

TEST_F(Access, CentralManagerLoginAnswers) {
  EXPECT_EQ(agent.halmLogin("manager", "", "10.0.0.3"), 1);
  EXPECT_EQ(agent.halmLogin("manager", "pw-2", "10.0.0.3"), 1);
  EXPECT_EQ(agent.halmLogin("other", "pw-1", "10.0.0.3"), 1);
  EXPECT_EQ(agent.halmLogin("manager", "pw-1", "10.0.0.3"), 0);
  EXPECT_TRUE(agent.IsHmLoggedIn());
  agent.setHalmAllowed(false);
  EXPECT_EQ(agent.halmLogin("manager", "pw-1", "10.0.0.3"), 2);
  EXPECT_FALSE(IfIniSettings().value("voda_app_info", "CONFIG", "allowHM", true).toBool());
}

TEST_F(Access, PasswordIsStoredEncryptedAndNeverHandedOut) {
  agent.setHalmAccount("manager", ZudAgent::kKeepPasswordMarker);
  EXPECT_EQ(agent.halmLogin("manager", "pw-1", "10.0.0.3"), 0) << "the marker keeps the password";
  QString account, password;
  agent.getHalmAccount(&account, &password);
  EXPECT_EQ(account, "manager");
  EXPECT_EQ(password, ZudAgent::kKeepPasswordMarker);
  QFile plist(appPropertyListPath());
  ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
  const QByteArray stored = plist.readAll();
  EXPECT_TRUE(stored.contains("hmacc=manager"));
  EXPECT_FALSE(stored.contains("pw-1"));
}

TEST(AccessStartup, TemporaryPasswordIsMigratedAndAllowsTheManager) {
  {
    QSettings plist(appPropertyListPath(), QSettings::NativeFormat);
    plist.setValue("hmacc", "manager");
    plist.setValue("hpw", "temp-pw");
  }
  ZudAgent agent{AgentPorts{0, 0}};
  agent.onFirstInfo();
  EXPECT_EQ(agent.halmLogin("manager", "temp-pw", "10.0.0.3"), 0);
  QSettings plist(appPropertyListPath(), QSettings::NativeFormat);
  EXPECT_FALSE(plist.contains("hpw"));
  EXPECT_NE(plist.value("hmpw").toString(), "temp-pw");
  EXPECT_TRUE(IfIniSettings().value("voda_app_info", "CONFIG", "allowHM").toBool());
}

// One checked guess per delay and address; a login inside its delay gets
// no check, only the delay's end as the time of its answer.
TEST(LoginPacing, TurnsFollowTheDelayOfEachAddress) {
  qint64 now = 1000000;
  LoginPacer pacer([&] { return now; });
  struct Step {
    qint64 at; // ms from the start
    const char *address;
    bool right; // the login checked (if it is) is right
    bool checked;
    int delayMs; // of the answer
  };
  const Step steps[] = {
      {0, "10.0.0.2", false, true, 100},
      {50, "10.0.0.2", true, false, 50}, // the right key inside the delay
      {99, "10.0.0.2", false, false, 1},
      {100, "10.0.0.2", false, true, 200}, // the next delay is twice as long
      {120, "10.0.0.3", false, true, 100}, // each address has its own
      {130, "::ffff:10.0.0.3", false, false, 90}, // IPv4 mapped into IPv6 is that address
      {300, "10.0.0.2", false, true, 400},
      {700, "10.0.0.2", true, true, 800},  // right: the delay it started is dropped
      {701, "10.0.0.2", false, true, 100}, // and the address starts afresh
      // One machine holds a whole IPv6 /64: its addresses are one.
      {1000, "2001:db8:1:2::5", false, true, 100},
      {1010, "2001:db8:1:2:ffff:1:2:3", true, false, 90},
      {1020, "2001:db8:1:3::5", false, true, 100},
      {1100, "2001:db8:1:2::9", false, true, 200},
      // This machine is one address too, and keeps its place.
      {2000, "127.0.0.1", false, true, 100},
      {2010, "::1", false, false, 90},
      {2020, "127.0.0.2", false, false, 80},
      {2100, "::1", true, true, 200},
      {2101, "127.0.0.1", false, true, 100},
  };
  for (const Step &step : steps) {
    now = 1000000 + step.at;
    const QHostAddress address(QString::fromLatin1(step.address));
    const LoginPacer::Turn turn = pacer.take(address);
    EXPECT_EQ(turn.check, step.checked) << step.at << " " << step.address;
    EXPECT_EQ(turn.delayMs, step.delayMs) << step.at << " " << step.address;
    if (turn.check && step.right)
      pacer.succeeded(address);
  }
}

TEST(LoginPacing, AFloodOfGuessesGetsOneCheckPerDelay) {
  qint64 now = 1000000;
  LoginPacer pacer([&] { return now; });
  // 450 guesses in 10 s: checked at 0, 0.1, 0.3, 0.7, 1.5, 3.1 and 6.3 s,
  // as the delay doubles to 6.4 s.
  QList<qint64> checks;
  int lastDelay = 0;
  for (int i = 0; i < 450; ++i) {
    now = 1000000 + i * 10000 / 450;
    const LoginPacer::Turn turn = pacer.take(QHostAddress("10.0.0.2"));
    if (!turn.check)
      continue;
    if (!checks.isEmpty()) {
      EXPECT_GE(now - checks.last(), lastDelay) << "two checks within one delay";
    }
    checks << now;
    lastDelay = turn.delayMs;
  }
  EXPECT_EQ(checks.size(), 7);
  EXPECT_EQ(lastDelay, LoginPacer::kMaxDelayMs);
}

// Guessers with many addresses, each sending in turn for 30 s: how many of
// their guesses are checked, per address and, for the manager's account,
// in all.
TEST(LoginPacing, ManyAddressesInTurnGetFewChecks) {
  struct Case {
    const char *name;
    int addresses;
    QString (*address)(int i);
    bool account; // guesses at the central-management account
    int maxChecked;
  };
  const Case cases[] = {
      {"one IPv6 /64", 2000, [](int i) { return QStringLiteral("2001:db8::%1:%2").arg(i / 256).arg(i % 256); },
       false, 10},
      {"IPv4 addresses at the manager's account", 2000,
       [](int i) { return QStringLiteral("10.9.%1.%2").arg(i / 256).arg(i % 256); }, true,
       LoginPacer::kFreeAccountGuesses + 30},
  };
  for (const Case &c : cases) {
    qint64 now = 1000000;
    LoginPacer pacer([&] { return now; });
    int checked = 0, sent = 0;
    QList<qint64> accountChecks;
    for (; now < 1000000 + 30000; now += 1) { // a login every millisecond
      const QHostAddress address(c.address(sent++ % c.addresses));
      if (!pacer.take(address).check)
        continue;
      if (c.account && !pacer.takeAccount())
        continue;
      ++checked;
      accountChecks << now;
    }
    EXPECT_LE(checked, c.maxChecked) << c.name << " of " << sent;
    EXPECT_GE(checked, c.account ? LoginPacer::kFreeAccountGuesses + 10 : 10) << c.name;
    if (c.account) {
      for (int i = LoginPacer::kFreeAccountGuesses; i < accountChecks.size(); ++i)
        EXPECT_GE(accountChecks[i] - accountChecks[i - 1], LoginPacer::kAccountPaceMs) << c.name << " " << i;
    }
  }
}

TEST(LoginPacing, TheManagersAccountIsPacedPastAFewWrongGuesses) {
  qint64 now = 1000000;
  LoginPacer pacer([&] { return now; });
  for (int i = 0; i < LoginPacer::kFreeAccountGuesses; ++i)
    EXPECT_TRUE(pacer.takeAccount()) << i;
  EXPECT_FALSE(pacer.takeAccount());
  now += LoginPacer::kAccountPaceMs - 1;
  EXPECT_FALSE(pacer.takeAccount());
  now += 1;
  EXPECT_TRUE(pacer.takeAccount());
  // The right password starts it afresh.
  pacer.accountSucceeded();
  for (int i = 0; i < LoginPacer::kFreeAccountGuesses; ++i)
    EXPECT_TRUE(pacer.takeAccount()) << i;
  EXPECT_FALSE(pacer.takeAccount());
  // So does a quiet spell.
  now += LoginPacer::kQuietMs;
  EXPECT_TRUE(pacer.takeAccount());
}

TEST(LoginPacing, TheTableForgetsOnlyQuietAddressesAndTheRestShareOneDelay) {
  qint64 now = 1000000;
  LoginPacer pacer([&] { return now; });
  const auto take = [&](const QString &address) { return pacer.take(QHostAddress(address)); };
  const auto other = [](int i) { return QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256); };
  take("10.0.0.2");
  now += 100;
  take("10.0.0.2"); // a second wrong login: the next delay would be 400 ms
  // Quiet long enough after its delay: forgotten, it starts afresh.
  now += 200 + LoginPacer::kQuietMs;
  EXPECT_EQ(take("10.0.0.3").delayMs, LoginPacer::kFirstDelayMs);
  EXPECT_EQ(pacer.addressCount(), 1);
  EXPECT_EQ(take("10.0.0.2").delayMs, LoginPacer::kFirstDelayMs);

  // An address deep in its delay stays paced after more than the table's
  // worth of others.
  for (int i = 0; i < 7; ++i) {
    now += LoginPacer::kMaxDelayMs;
    take("10.0.0.4");
  }
  ASSERT_EQ(take("10.0.0.4").delayMs, LoginPacer::kMaxDelayMs);
  for (int i = 0; i < LoginPacer::kMaxAddresses + 76; ++i) {
    ++now;
    take(other(i));
  }
  EXPECT_EQ(pacer.addressCount(), LoginPacer::kMaxAddresses);
  EXPECT_FALSE(take("10.0.0.4").check) << "the right key inside its delay is not checked";

  // The addresses the full table does not hold share one delay.
  now += LoginPacer::kMaxDelayMs;
  const LoginPacer::Turn first = take("10.2.0.1");
  EXPECT_TRUE(first.check);
  EXPECT_FALSE(take("10.2.0.2").check);
  EXPECT_FALSE(take("2001:db8:7::1").check);
  now += first.delayMs;
  EXPECT_TRUE(take("10.2.0.3").check);
  EXPECT_GT(take("10.2.0.4").delayMs, first.delayMs) << "their delay doubles as one address's";
  // Those it holds keep their own, and this machine its own place.
  EXPECT_TRUE(take(other(LoginPacer::kMaxAddresses - 10)).check);
  EXPECT_TRUE(take("127.0.0.1").check);

  // Quiet addresses make room again.
  now += LoginPacer::kQuietMs + LoginPacer::kMaxDelayMs;
  const LoginPacer::Turn fresh = take("10.2.0.2");
  EXPECT_TRUE(fresh.check);
  EXPECT_EQ(fresh.delayMs, LoginPacer::kFirstDelayMs);
  EXPECT_EQ(pacer.addressCount(), 1);
}

// A flood of refused connections, logged as the web server logs them,
// leaves the failed logins before it in the agent log, and tells its count.
TEST(RefusalLogging, AFloodLeavesTheFailedLoginsInTheAgentLog) {
  const QtMessageHandler previous = qInstallMessageHandler(appMessageHandler);
  ZudAgent agent{AgentPorts{0, 0}};
  agent.setUuid(kKey);
  EXPECT_FALSE(agent.login("wrong", "10.0.0.7"));
  const int before = agentLogText().size();
  qint64 now = 1000000;
  {
    quarlo::RefusalLog refusals(nullptr, [&] { return now; });
    for (int i = 0; i < 240000; ++i)
      refusals.note(QHostAddress(QStringLiteral("10.0.%1.%2").arg(i % 2).arg(8)),
                    "[agent]HttpListener: Too many incoming connections");
    now += quarlo::RefusalLog::intervalMs;
  }
  qInstallMessageHandler(previous);
  const QByteArray log = agentLogText();
  EXPECT_TRUE(log.contains("IP \"10.0.0.7\" login is failed!")) << log.right(2000).constData();
  EXPECT_TRUE(log.contains("HttpListener: Too many incoming connections: 119999 more from 10.0.0.8 in the last 60 s"));
  EXPECT_TRUE(log.contains("HttpListener: Too many incoming connections: 119999 more from 10.0.1.8 in the last 60 s"));
  EXPECT_LT(log.size() - before, 1024) << "a line per refusal";
}

TEST(JsonReply, HoldsTheFixedMembersAndTheGivenOnes) {
  const QString text = ZudAgent::makeJsonReply("OK", true, "Value", 5, "", "ignored", "List", "a", "List", "b");
  const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
  EXPECT_EQ(reply.keys(), QStringList({"Key", "List", "Reason", "Result", "Value"}));
  EXPECT_EQ(reply.value("Reason").toString(), "OK");
  EXPECT_TRUE(reply.value("Result").toBool());
  EXPECT_EQ(reply.value("Value").toInt(), 5);
  EXPECT_EQ(reply.value("List").toString(), "b");
  EXPECT_EQ(reply.value("Key").toString().size(), 15);
  EXPECT_TRUE(text.contains("\n    \"Reason\": \"OK\",\n"));
}

} // namespace
