#include "AuditTestFolder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>

#include <signal.h>

namespace {

QStringList sealedLines(const AuditManager &m, const QString &enc)
{
    QStringList values;
    const QList<QByteArray> rows = openSession(m, enc).split('\n');
    for (int i = 1; i < rows.size(); ++i) {
        if (!rows.at(i).isEmpty())
            values << QJsonDocument::fromJson(rows.at(i)).object().value("value").toString();
    }
    return values;
}

} // namespace

// A writer killed while it writes: the next start seals the session as a
// crash and every record reported as written is there and verifies.
TEST(AuditCrash, KilledWriterLosesNoCommittedRecord)
{
    AuditTestFolder folder;
    QProcess writer;
    writer.start(QStringLiteral(AUDIT_CRASH_WRITER),
                 {folder.paths.auditDir, folder.paths.verifyLogDir, QString::fromLatin1(AuditTestFolder::KeyMaterial)});
    ASSERT_TRUE(writer.waitForStarted());
    int reported = 0;
    while (reported < 300 && writer.waitForReadyRead(10000)) {
        while (writer.canReadLine())
            reported = writer.readLine().trimmed().toInt();
    }
    ASSERT_GE(reported, 300);
    ::kill(pid_t(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished());
    for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            reported = line.trimmed().toInt();
    }

    AuditManager m(QStringLiteral("Vuri"), AuditTestFolder::KeyMaterial, folder.paths);
    EXPECT_EQ(m.checkAndRecoverAudit(7), int(Succeeded));
    EXPECT_FALSE(QFile::exists(folder.audit("index_pending.json")));
    const QString month = QDir(folder.paths.auditDir).entryList({"20*"}, QDir::Dirs).value(0);
    const QJsonObject entry = readJson(folder.audit(month + "/index-" + month.mid(2, 2) + month.mid(5, 2) + ".json"))
                                  .value("file_list").toArray().first().toObject();
    EXPECT_EQ(entry.value("status").toString(), "CRASH");
    const QStringList values = sealedLines(m, folder.audit(month + "/" + entry.value("file").toString() + ".enc"));
    ASSERT_GE(values.size(), reported);
    for (int i = 0; i < values.size(); ++i)
        ASSERT_EQ(values.at(i), QString::number(i + 1));
}

// A crash just after a line was written and before the pending index was
// rewritten, with a torn line after it: recovered as a crash, not tampering.
TEST(AuditCrash, RecoveryCountsTheLinesTheLogReallyHolds)
{
    AuditTestFolder folder;
    QJsonObject stalePending;
    QString session;
    {
        auto m = folder.manager(at("2024-05-03 10:00:00"));
        session = m->createAuditFile("JV", "APP_VERSION");
        m->addAudit("one", "1", "");
        m->addAudit("two", "2", "");
        stalePending = readJson(folder.audit("index_pending.json"));
        m->addAudit("three", "3", "");
    } // the process "dies" with the session open
    writeBytes(folder.audit("index_pending.json"), compactJson(stalePending));
    QFile log(session + ".log");
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("{\"action\":\"fou");
    log.close();

    auto m = folder.manager(at("2024-05-03 11:00:00"));
    EXPECT_EQ(m->checkAndRecoverAudit(7), int(Succeeded));
    const QList<QByteArray> rows = openSession(*m, session + ".enc").split('\n');
    const QJsonObject head = QJsonDocument::fromJson(rows.first()).object();
    EXPECT_EQ(head.value("status").toString(), "CRASH");
    EXPECT_EQ(head.value("log_count").toInt(), 3);
    EXPECT_EQ(head.value("final_hash"), QJsonDocument::fromJson(rows.at(3)).object().value("hash"));
    EXPECT_EQ(rows.size(), 5); // header, three lines, trailing line feed
    const QJsonObject entry =
        readJson(folder.audit("2024-05/index-2405.json")).value("file_list").toArray().first().toObject();
    EXPECT_EQ(entry.value("logout_time").toString(), "2024-05-03 11:00:00");

    // The next session of the day takes the next name.
    EXPECT_TRUE(m->createAuditFile("JV", "APP_VERSION").endsWith("Vuri-240503-002"));
}
