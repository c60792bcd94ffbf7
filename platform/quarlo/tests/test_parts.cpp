// The smaller parts of the kit: templates, the file logger, cookies, which
// peers are on this machine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QTemporaryDir>
#include <quarlo/filelogger.h>
#include <quarlo/httpcookie.h>
#include <quarlo/peerlocality.h>
#include <quarlo/templatecache.h>

TEST(Template, VariablesConditionsAndLoops) {
  quarlo::Template t(QStringLiteral("Hi {name}!{if admin} admin{else admin} user{end admin}"
                                    "{ifnot admin} (limited){end admin}"
                                    "{loop row}[{row.id}]{end row}"),
                     QStringLiteral("test"));
  EXPECT_EQ(t.setVariable("name", "Ann"), 1);
  EXPECT_EQ(t.setCondition("admin", false), 2);
  EXPECT_EQ(t.loop("row", 2), 1);
  t.setVariable("row0.id", "a");
  t.setVariable("row1.id", "b");
  EXPECT_EQ(QString(t), QStringLiteral("Hi Ann! user (limited)[a][b]"));
}

TEST(TemplateCache, PicksTheLocaleAndStaysInItsFolder) {
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + "/tpl");
  const auto write = [&](const QString &name, const QByteArray &text) {
    QFile f(dir.path() + "/" + name);
    f.open(QIODevice::WriteOnly);
    f.write(text);
  };
  write("tpl/page.tpl", "plain");
  write("tpl/page-de.tpl", "deutsch");
  write("outside.tpl", "outside");
  QSettings settings(dir.path() + "/httpSettings.ini", QSettings::IniFormat);
  settings.setValue("path", "tpl");
  quarlo::TemplateCache cache(&settings);
  EXPECT_EQ(QString(cache.getTemplate("page", "fr-FR,de;q=0.8")), QStringLiteral("deutsch"));
  EXPECT_EQ(QString(cache.getTemplate("page")), QStringLiteral("plain"));
  EXPECT_TRUE(cache.getTemplate("../outside").isEmpty());
}

TEST(FileLogger, WritesFormattedLinesAndRotates) {
  QTemporaryDir dir;
  QSettings settings(dir.path() + "/httpSettings.ini", QSettings::IniFormat);
  settings.setValue("fileName", "logs/kit.log");
  settings.setValue("minLevel", 1);
  settings.setValue("msgFormat", "{type} {msg}");
  settings.setValue("maxSize", 20);
  settings.setValue("maxBackups", 2);
  {
    quarlo::FileLogger logger(&settings);
    logger.installMsgHandler();
    qDebug("dropped below the level");
    qWarning("first warning line");
    qCritical("second critical line");
    qWarning("third");
  }
  const auto read = [&](const QString &name) {
    QFile f(dir.path() + "/logs/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  };
  EXPECT_EQ(read("kit.log.2"), QByteArray("WARNING first warning line\n"));
  EXPECT_EQ(read("kit.log.1"), QByteArray("CRITICAL second critical line\n"));
  EXPECT_EQ(read("kit.log"), QByteArray("WARNING third\n"));
}

TEST(HttpCookie, SetCookieText) {
  EXPECT_EQ(quarlo::HttpCookie("sessionid", "ab12", 3600, "/", QByteArray(), "example.org", false, true)
                .toByteArray(),
            QByteArray("sessionid=ab12; Domain=example.org; Max-Age=3600; Path=/; HttpOnly"));
}

TEST(PeerLocality, OnlyLoopbackPeersAreLocal) {
  const struct {
    const char *address;
    bool local;
  } rows[] = {
      {"127.0.0.1", true},         {"127.200.3.4", true},   {"::1", true},
      {"::ffff:127.0.0.1", true},  {"192.0.2.1", false},    {"10.0.0.5", false},
      {"::ffff:192.0.2.1", false}, {"fe80::1", false},      {"0.0.0.0", false},
      {"128.0.0.1", false},
  };
  for (const auto &row : rows)
    EXPECT_EQ(quarlo::isLocalPeer(QHostAddress(QString::fromLatin1(row.address))), row.local) << row.address;

  // A test's stand-in for another machine, in either form.
  quarlo::treatAsOtherMachines({QHostAddress("127.0.0.2")});
  EXPECT_FALSE(quarlo::isLocalPeer(QHostAddress("127.0.0.2")));
  EXPECT_FALSE(quarlo::isLocalPeer(QHostAddress("::ffff:127.0.0.2")));
  EXPECT_TRUE(quarlo::isLocalPeer(QHostAddress("127.0.0.1")));
  quarlo::treatAsOtherMachines({});
  EXPECT_TRUE(quarlo::isLocalPeer(QHostAddress("127.0.0.2")));
}
