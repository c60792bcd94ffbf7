// The central-management link of this build: targets are built as the
// manager expects them, the access code never reaches the log, and no
// check or send claims a success it did not have.
#include <QHostInfo>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Updater.h"
#include "WebSocketClient.h"

TEST(AgentManagementLink, TargetsPerSocketTypeWithoutLoggingTheAccessCode) {
  struct Case {
    int socketType;
    bool app2;
    const char *path;
  };
  const Case cases[] = {{1, false, "/AgentSocket"}, {1, true, "/AgentSocket"},
                        {2, true, "/App2Socket"},   {2, false, "/AccidentSocket"}};
  for (const Case &c : cases) {
    LogCapture log;
    WebSocketClient link;
    link.setAccessCode("code-5150");
    link.setSocketType(c.socketType);
    link.open("127.0.0.1", 9100, c.app2);
    const QUrl target = link.target();
    EXPECT_EQ(target.toString(QUrl::RemoveQuery), QString("ws://127.0.0.1:9100") + c.path);
    const QUrlQuery query(target);
    EXPECT_EQ(query.queryItemValue("AccessCode"), c.socketType == 1 ? "code-5150" : "");
    EXPECT_EQ(query.queryItemValue("LoginName"), c.socketType == 1 ? QHostInfo::localHostName() : "");
    EXPECT_TRUE(log.contains("[agent]WebSocket server:"));
    EXPECT_FALSE(log.contains("code-5150"));
    EXPECT_EQ(link.state(), 0);
  }
}

TEST(AgentManagementLink, NothingConnectsAndNoListIsReportedFetched) {
  WebSocketClient link;
  link.open("127.0.0.1", 9101, true);
  link.sendKeepAlive();
  EXPECT_FALSE(link.isAlive());
  EXPECT_EQ(link.state(), 0);

  Updater apps(4), packages(3);
  QString version = "kept", path = "kept";
  int state = 7;
  QList<OtaFirmwareEntry> list{{"KD", "RH61", "1.0", "", ""}};
  EXPECT_FALSE(apps.checkAppUpdate(&version, &path));
  EXPECT_FALSE(apps.getOtaFirmwareList(&list));
  EXPECT_FALSE(packages.checkZezPackageUpdate(&version, &path, &state));
  EXPECT_EQ(version, "kept");
  EXPECT_EQ(path, "kept");
  EXPECT_EQ(state, 7);
  EXPECT_EQ(list.size(), 1);
}
