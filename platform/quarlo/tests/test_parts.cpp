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
#include <quarlo/refusallog.h>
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

namespace {

QStringList loggedLines;
void keepLine(QtMsgType, const QMessageLogContext &, const QString &message) { loggedLines << message; }

} // namespace

// A flood of refusals writes a line per peer and kind and interval, and the
// count, whatever its size and the number of its peers.
TEST(RefusalLog, AFloodIsLoggedInSummaryPerPeer) {
  loggedLines.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keepLine);
  qint64 now = 1000000;
  const QByteArray kind = "[agent]HttpListener: Too many incoming connections";
  const QString every = QString::number(quarlo::RefusalLog::intervalMs / 1000);
  {
    quarlo::RefusalLog log(nullptr, [&] { return now; });
    for (int i = 0; i < 240000; ++i)
      log.note(QHostAddress(i % 2 ? "10.0.0.2" : "::ffff:10.0.0.2"), kind);
    log.note(QHostAddress("10.0.0.3"), kind, "first of 10.0.0.3");
    log.note(QHostAddress("10.0.0.3"), "another kind");
    EXPECT_EQ(loggedLines, QStringList({kind, "first of 10.0.0.3", "another kind"}));
    loggedLines.clear();
    // The interval's end tells the counts; a peer still refused stays
    // counted, one refused no more is forgotten.
    now += quarlo::RefusalLog::intervalMs;
    log.note(QHostAddress("10.0.0.2"), kind);
    EXPECT_EQ(loggedLines, QStringList({kind + ": 239999 more from 10.0.0.2 in the last " + every + " s"}));
    loggedLines.clear();
    now += 1000;
    log.flush();
    EXPECT_EQ(loggedLines, QStringList({kind + ": 1 more from 10.0.0.2 in the last 1 s"}));
    log.flush();
    loggedLines.clear();
    log.note(QHostAddress("10.0.0.2"), kind);
    log.note(QHostAddress("10.0.0.3"), kind);
    EXPECT_EQ(loggedLines, QStringList({kind, kind}));
    loggedLines.clear();

    // Peers past the table's bound are counted together.
    for (int i = 0; i < quarlo::RefusalLog::maxPeers + 100; ++i)
      for (int j = 0; j < 3; ++j)
        log.note(QHostAddress(QStringLiteral("192.0.2.%1").arg(i)), "kind");
    EXPECT_EQ(loggedLines.size(), quarlo::RefusalLog::maxPeers - 2 + 1);
    loggedLines.clear();
    log.flush();
    EXPECT_TRUE(loggedLines.contains(
        QStringLiteral("kind: %1 more from other peers in the last 0 s").arg((100 + 2) * 3 - 1)))
        << loggedLines.join('\n').toStdString();
    EXPECT_EQ(loggedLines.filter("kind: 2 more from 192.0.2.").size(), quarlo::RefusalLog::maxPeers - 2);
    loggedLines.clear();
    log.note(QHostAddress("10.0.0.4"), "kind");
  }
  // What is still counted goes out with the log.
  EXPECT_EQ(loggedLines, QStringList({"kind"}));
  qInstallMessageHandler(previous);
}
