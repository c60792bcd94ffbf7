#include "AuditDiffBuilder.h"
#include "AuditTestFolder.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

bool isAuditHash(const QString &text)
{
    static const QRegularExpression hash(QStringLiteral("^[0-9A-F]{128}$"));
    return hash.match(text).hasMatch();
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QJsonObject withoutKey(QJsonObject o, const char *key)
{
    o.remove(QLatin1String(key));
    return o;
}

} // namespace

TEST(AuditWriter, SessionLifecycleWritesTheDocumentedFolder)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-03 14:07:09"));
    const QString session = m->createAuditFile(QStringLiteral("JV"), QStringLiteral("APP_VERSION"));
    ASSERT_EQ(session, folder.audit(QStringLiteral("2024-05/Vuri-240503-001")));

    const QJsonObject head = readJson(session + ".head");
    EXPECT_EQ(head.value("status").toString(), "CLOSE");
    EXPECT_EQ(head.value("log_count").toInt(-1), 0);
    EXPECT_EQ(head.value("signature").toString(), "");
    EXPECT_EQ(readJson(folder.audit("index_pending.json")).value("logIndex").toInt(-1), 0);
    EXPECT_EQ(modeOf(session + ".head"), 0600);
    EXPECT_EQ(modeOf(folder.paths.auditDir), 0700);
    EXPECT_EQ(modeOf(folder.audit("index_pending.json")), 0600);

    m->addAudit("Start application", "NULL", "NULL");
    m->setCustomTime(at("2024-05-03 14:08:00"));
    m->addAudit("Set password", "password = hunter2;mode=1", "pwd=old");
    EXPECT_EQ(readJson(folder.audit("index_pending.json")).value("logIndex").toInt(), 2);
    EXPECT_FALSE(readBytes(session + ".log").contains("hunter2"));
    EXPECT_EQ(modeOf(session + ".log"), 0600);
    ASSERT_TRUE(m->finalizeAudit());
    EXPECT_FALSE(m->finalizeAudit());

    for (const char *gone : {".head", ".log"})
        EXPECT_FALSE(QFile::exists(session + gone)) << gone;
    EXPECT_FALSE(QFile::exists(folder.audit("index_pending.json")));
    EXPECT_EQ(readBytes(session + ".sha256"), m->calcSHA256File(session + ".enc"));
    EXPECT_EQ(modeOf(session + ".enc"), 0600);

    const QList<QByteArray> plain = openSession(*m, session + ".enc").split('\n');
    ASSERT_EQ(plain.size(), 4); // header, two lines, trailing line feed
    const QJsonObject sealedHead = QJsonDocument::fromJson(plain[0]).object();
    const QJsonObject line1 = QJsonDocument::fromJson(plain[1]).object();
    const QJsonObject line2 = QJsonDocument::fromJson(plain[2]).object();
    EXPECT_EQ(sealedHead.value("log_count").toInt(), 2);
    EXPECT_EQ(sealedHead.value("final_hash"), line2.value("hash"));
    EXPECT_EQ(sealedHead.value("signature").toString(),
              m->calcSHA256Content(compactJson(withoutKey(sealedHead, "signature"))));
    EXPECT_EQ(line1.value("index").toInt(), 1);
    EXPECT_TRUE(line1.contains("prev_hash"));
    EXPECT_EQ(line1.value("prev_hash").toString(), "");
    EXPECT_EQ(line2.value("prev_hash"), line1.value("hash"));
    EXPECT_EQ(line2.value("value").toString(), "password = ***;mode=1");
    EXPECT_EQ(line2.value("oldValue").toString(), "pwd=***");
    EXPECT_EQ(line2.value("hash").toString(), m->calcSHA256Content(compactJson(withoutKey(line2, "hash"))));

    const QJsonObject monthIndex = readJson(folder.audit("2024-05/index-2405.json"));
    const QJsonObject entry = monthIndex.value("file_list").toArray().first().toObject();
    EXPECT_EQ(QStringList(entry.keys()),
              QStringList({"file", "hash", "login_time", "logout_time", "status", "user"}));
    EXPECT_EQ(entry.value("file").toString(), "Vuri-240503-001");
    EXPECT_EQ(entry.value("logout_time").toString(), "2024-05-03 14:08:00");
    EXPECT_EQ(readBytes(folder.audit("2024-05/index-2405.sha256")),
              m->calcSHA256File(folder.audit("2024-05/index-2405.json")));

    const QJsonObject root = readJson(folder.audit("index.json"));
    EXPECT_EQ(root.value("version").toString(), "1.0.0.1");
    EXPECT_FALSE(root.contains("anchor_hash"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{12}$").match(root.value("session").toString()).hasMatch());
    EXPECT_FALSE(root.value("folder_list").toArray().first().toObject().contains("prev_hash"));
    EXPECT_EQ(root.value("signature").toString(),
              m->calcSHA256Content(compactJson(withoutKey(root, "signature"))));

    const QJsonArray records = readJson(folder.audit("rotation_audit.json")).value("audit_records").toArray();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toObject().value("action").toString(), "SYSTEM_INIT");
    EXPECT_FALSE(records.first().toObject().contains("prev_hash"));
    for (const QString &hash : {entry.value("hash").toString(), root.value("final_hash").toString(),
                                line1.value("hash").toString(), QString::fromLatin1(readBytes(session + ".sha256"))})
        EXPECT_TRUE(isAuditHash(hash)) << hash.toStdString();
}

TEST(AuditWriter, SessionNamesCountPerProductAndDay)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-03 09:00:00"));
    EXPECT_TRUE(m->createAuditFile("JV", "v").endsWith("Vuri-240503-001"));
    EXPECT_TRUE(m->createAuditFile("JV", "v").endsWith("Vuri-240503-002"));
    ASSERT_TRUE(m->finalizeAudit());
    auto other = folder.manager(at("2024-05-03 10:00:00"), QStringLiteral("Other"));
    EXPECT_TRUE(other->createAuditFile("JV", "v").endsWith("Other-240503-001"));
    ASSERT_TRUE(other->finalizeAudit());
    EXPECT_EQ(readJson(folder.audit("2024-05/index-2405.json")).value("file_count").toInt(), 3);
}

TEST(AuditWriter, DayAndMonthRolloverKeepEverySessionListedAndVerifiable)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-31 23:59:50"));
    ASSERT_FALSE(m->createAuditFile("JV", "APP_VERSION").isEmpty());
    m->addAudit("before midnight", "a", "b");
    m->setCustomTime(at("2024-06-01 00:00:05"));
    m->addAudit("after midnight", "c", "d");

    // The May session was sealed and listed in its own month's index.
    const QJsonArray may = readJson(folder.audit("2024-05/index-2405.json")).value("file_list").toArray();
    ASSERT_EQ(may.size(), 1);
    EXPECT_EQ(may.first().toObject().value("file").toString(), "Vuri-240531-001");
    EXPECT_TRUE(QFile::exists(folder.audit("2024-05/Vuri-240531-001.enc")));
    const QJsonObject pending = readJson(folder.audit("index_pending.json"));
    EXPECT_EQ(pending.value("file").toString(), "Vuri-240601-001");
    EXPECT_EQ(pending.value("logIndex").toInt(), 1);

    // A session opened in June and closed in July stays in June's index.
    m->setCustomTime(at("2024-07-01 08:00:00"));
    ASSERT_TRUE(m->finalizeAudit());
    EXPECT_EQ(readJson(folder.audit("2024-06/index-2406.json")).value("file_count").toInt(), 1);
    EXPECT_FALSE(QDir(folder.audit("2024-07")).exists());
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));
}

TEST(AuditWriter, RetentionKeepsThreeMonthsAndAnchorsTheChain)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-01-10 10:00:00"));
    for (const char *time : {"2024-01-10 10:00:00", "2024-02-10 10:00:00", "2024-03-10 10:00:00"}) {
        m->setCustomTime(at(time));
        ASSERT_FALSE(m->createAuditFile("JV", "v").isEmpty());
        ASSERT_TRUE(m->finalizeAudit());
    }
    const QString dropped =
        readJson(folder.audit("index.json")).value("folder_list").toArray().first().toObject().value("hash").toString();
    m->setCustomTime(at("2024-04-10 10:00:00"));
    ASSERT_FALSE(m->createAuditFile("JV", "v").isEmpty());
    ASSERT_TRUE(m->finalizeAudit());

    EXPECT_FALSE(QDir(folder.audit("2024-01")).exists());
    const QJsonObject root = readJson(folder.audit("index.json"));
    const QJsonArray months = root.value("folder_list").toArray();
    ASSERT_EQ(months.size(), 3);
    EXPECT_EQ(months.first().toObject().value("month").toString(), "2024-02");
    EXPECT_EQ(root.value("anchor_hash").toString(), dropped);
    EXPECT_EQ(months.first().toObject().value("prev_hash").toString(), dropped);

    const QJsonArray records = readJson(folder.audit("rotation_audit.json")).value("audit_records").toArray();
    const QJsonObject purge = records.at(records.size() - 2).toObject();
    EXPECT_EQ(purge.value("action").toString(), "ARCHIVE_AND_PURGE");
    EXPECT_EQ(purge.value("details").toString(),
              QStringLiteral("Data retention cleanup completed successfully: data older than 3 months was "
                             "removed (%1).")
                  .arg(folder.audit("2024-01")));
    EXPECT_EQ(records.last().toObject().value("action").toString(), "SYSTEM_INIT");
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));
}

TEST(AuditWriter, MaskingHidesSecretsAndKeepsTheRest)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"user=a;PassWord = s3cret ;mode=2", "user=a;PassWord = ***;mode=2"},
        {"pwd=x", "pwd=***"},
        {"password=a;pwd=b", "password=***;pwd=***"},
        {"mypassword=visible", "mypassword=visible"},
        {"{\"password\":\"p\\\"q\",\"user\":\"u\"}", "{\"password\":\"***\",\"user\":\"u\"}"},
        {"rtsp://admin:secret@10.0.0.5/live_st1", "rtsp://admin:***@10.0.0.5/live_st1"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuditManager::maskSensitiveFields(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(AuditWriter, ActionTextIsNeverMasked)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-03 09:00:00"));
    const QString session = m->createAuditFile("JV", "v");
    m->addAudit("password=shown", "pwd=hidden", "");
    const QJsonObject line = QJsonDocument::fromJson(readBytes(session + ".log").trimmed()).object();
    EXPECT_EQ(line.value("action").toString(), "password=shown");
    EXPECT_EQ(line.value("value").toString(), "pwd=***");
}

TEST(AuditDiffBuilder, BuildsChangeTexts)
{
    AuditDiffBuilder diff;
    diff.appendDiff("zoom", "2", "2", false);
    EXPECT_FALSE(diff.hasChanges());
    diff.appendDiff("password", "a", "b", true);
    diff.appendDiff("pan", "10", "5", false);
    EXPECT_TRUE(diff.hasChanges());
    EXPECT_EQ(diff.getNewValue(), "; password=***; pan=10");
    EXPECT_EQ(diff.getOldValue(), "; password=***; pan=5");
    diff.reset("n", "o");
    EXPECT_FALSE(diff.hasChanges());
    EXPECT_EQ(diff.getNewValue(), "n");
}

TEST(AuditClock, CustomTimeOverridesOnlyWhileOnAndValid)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-03 14:07:09"));
    EXPECT_EQ(m->getNowTime(), "2024-05-03 14:07:09");
    EXPECT_EQ(m->getMonthFolderName(), "2024-05");
    EXPECT_EQ(m->getMonthShort(), "2405");
    EXPECT_EQ(m->getDayShort(), "240503");
    m->setCustomMode(false);
    m->setCustomMode(true);
    EXPECT_NE(m->currentDateTime().date().year(), 2024);
}

// A session that cannot be sealed keeps its plain files and its pending
// index, so nothing recorded is lost and the close can be retried.
TEST(AuditWriter, FailedSealKeepsThePlainSession)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-03 09:00:00"));
    const QString session = m->createAuditFile("JV", "v");
    m->addAudit("kept", "1", "");
    ASSERT_TRUE(QDir().mkpath(session + ".enc")); // the sealed file cannot be written
    EXPECT_FALSE(m->finalizeAudit());
    EXPECT_TRUE(QFile::exists(session + ".head"));
    EXPECT_TRUE(readBytes(session + ".log").contains("kept"));
    EXPECT_TRUE(QFile::exists(folder.audit("index_pending.json")));
    EXPECT_FALSE(QFile::exists(folder.audit("2024-05/index-2405.json")));

    ASSERT_TRUE(QDir(session + ".enc").removeRecursively());
    m->addAudit("after", "2", "");
    ASSERT_TRUE(m->finalizeAudit());
    const QList<QByteArray> rows = openSession(*m, session + ".enc").split('\n');
    EXPECT_EQ(QJsonDocument::fromJson(rows.first()).object().value("log_count").toInt(), 2);
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));
}

TEST(AuditWriter, EmptySessionSealsTheHeaderAndOneLineFeed)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-03 09:00:00"));
    const QString session = m->createAuditFile("JV", "v");
    ASSERT_TRUE(m->finalizeAudit());
    const QByteArray plain = openSession(*m, session + ".enc");
    ASSERT_TRUE(plain.endsWith("}\n"));
    EXPECT_EQ(plain.count('\n'), 1);
    const QJsonObject head = QJsonDocument::fromJson(plain).object();
    EXPECT_EQ(head.value("log_count").toInt(-1), 0);
    EXPECT_EQ(head.value("final_hash").toString("x"), "");

    // The plain-text check reads a decrypted session without complaint.
    const QString plainPath = folder.root.filePath("plain.txt");
    writeBytes(plainPath, plain);
    EXPECT_TRUE(m->verifyAuditIntegrity(plainPath));
    writeBytes(plainPath, "not json\n");
    EXPECT_FALSE(m->verifyAuditIntegrity(plainPath));
}
