// The central-management link's targets: built as the manager expects
// them, with the access code out of the log.
#include <QHostInfo>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "TestSupport.h"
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
  }
}
