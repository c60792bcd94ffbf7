// The demo program: document root and JSON handler from its settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "testserver.h"

TEST(DemoServer, ServesDocrootAndJsonFromItsSettings) {
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + "/etc/www");
  QFile page(dir.path() + "/etc/www/index.html");
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html></html>");
  page.close();
  QFile ini(dir.path() + "/etc/httpSettings.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[listener]\nhost=127.0.0.1\nhttpPort=0\n[docroot]\npath=www\n");
  ini.close();

  QProcess server;
  server.start(QUARLO_DEMO_SERVER, {ini.fileName()});
  ASSERT_TRUE(server.waitForReadyRead(30000));
  const QList<QByteArray> words = server.readLine().trimmed().split(' ');
  ASSERT_EQ(words.size(), 3);
  const QString base = "http://127.0.0.1:" + QString::fromLatin1(words.at(1));

  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{content_type}", base + "/api?action=ping"}),
            QByteArray("application/json"));
  EXPECT_TRUE(curl({base + "/api?action=ping"}).contains("\"Key\": \"ping\""));
  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{content_type}", base + "/index.html"}),
            QByteArray("text/html; charset=UTF-8"));
  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", "--path-as-is", base + "/../httpSettings.ini"}),
            QByteArray("403"));
  server.kill();
  server.waitForFinished(3000);
}
