// Access rules, logins and the JSON reply form.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <gtest/gtest.h>
#include <quarlo/httprequest.h>

#include "AgentConfig.h"
#include "AppLog.h"
#include "IfIniSettings.h"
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
