#include "AuditTestFolder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSettings>

namespace {

void setResult(const AuditTestFolder &f, int state, int code, const char *time)
{
    QSettings s(f.audit("verify_result.ini"), QSettings::IniFormat);
    s.setValue("verifyAudit/ProcessState", state);
    s.setValue("verifyAudit/ResultCode", code);
    s.setValue("verifyAudit/VerifyDateTime", time);
}

QDateTime verifiedAt(const AuditManager &m)
{
    VerifyResult result, check;
    QString file;
    QDateTime when, last;
    VerifyProcessState state;
    m.getVerifyResult(result, file, when, state, check, last);
    return when;
}

QStringList rotationDetails(const AuditTestFolder &f)
{
    QStringList out;
    for (const QJsonValue &r : readJson(f.audit("rotation_audit.json")).value("audit_records").toArray())
        out << r.toObject().value("action").toString() + ": " + r.toObject().value("details").toString();
    return out;
}

std::unique_ptr<AuditManager> seeded(AuditTestFolder &f, const char *time)
{
    auto m = f.manager(at(time));
    m->createAuditFile("JV", "APP_VERSION");
    m->addAudit("Start application", "NULL", "NULL");
    m->finalizeAudit();
    return m;
}

} // namespace

TEST(AuditStartupCheck, DecidesWhenToVerifyByStateAndCalendarDays)
{
    const struct {
        const char *name;
        int state;
        int code;
        const char *verified;
        bool expectVerify;
        int expectResult;
    } cases[] = {
        {"processed six calendar days ago", 2, 0, "2024-05-14 00:00:01", false, 0},
        {"processed seven calendar days ago", 2, 0, "2024-05-13 23:59:59", true, 0},
        {"verified in the future", 2, 0, "2024-06-01 10:00:00", false, 0},
        {"unprocessed level 1 from yesterday", 1, 1, "2024-05-19 10:00:00", false, 1},
        {"unprocessed level 2 from today", 1, 2, "2024-05-20 10:00:00", true, 0},
        // A state outside the enumeration says nothing about the last run.
        {"unknown state", 7, 2, "2024-01-01 10:00:00", true, 0},
    };
    for (const auto &c : cases) {
        AuditTestFolder folder;
        auto m = seeded(folder, "2024-05-20 08:00:00");
        setResult(folder, c.state, c.code, c.verified);
        m->setCustomTime(at("2024-05-20 09:00:00"));
        EXPECT_EQ(m->checkAndRecoverAudit(7), c.expectResult) << c.name;
        EXPECT_EQ(verifiedAt(*m) == at("2024-05-20 09:00:00"), c.expectVerify) << c.name;
        if (c.state == 1 || c.state == 2) {
            EXPECT_EQ(QSettings(folder.audit("verify_result.ini"), QSettings::IniFormat)
                          .value("verifyAudit/ProcessState").toInt(), 2) << c.name;
        }
        EXPECT_FALSE(m->isWriteSuspended());
    }
}

TEST(AuditStartupCheck, CriticalFolderIsArchivedPurgedAndStartsAfresh)
{
    AuditTestFolder folder;
    seeded(folder, "2024-05-03 14:07:09");
    QFile::remove(folder.audit("index.json"));
    QFile::remove(folder.audit("index.sha256"));
    QFile::copy(folder.audit("rotation_audit.json"), folder.audit(".hidden"));

    auto m = folder.manager(at("2024-05-03 15:00:00"));
    EXPECT_EQ(m->checkAndRecoverAudit(7), int(Succeeded));
    const QString archive = folder.paths.backupDir + "/audit_05_03_24_150000";
    EXPECT_TRUE(QFile::exists(archive + "/2024-05/Vuri-240503-001.enc"));
    EXPECT_FALSE(QFile::exists(archive + "/.hidden"));
    QStringList left = QDir(folder.paths.auditDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({"rotation_audit.json", "rotation_audit.sha256", "verify_result.ini"}));
    EXPECT_TRUE(QFile::exists(folder.audit(".hidden")));
    EXPECT_TRUE(rotationDetails(folder).last().startsWith("ARCHIVE_AND_PURGE: Archive completed successfully"));

    // The next session starts a consistent new log that verifies.
    ASSERT_FALSE(m->createAuditFile("JV", "APP_VERSION").isEmpty());
    ASSERT_TRUE(m->finalizeAudit());
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));
}

TEST(AuditStartupCheck, BackupInsideTheAuditFolderSuspendsWriting)
{
    AuditTestFolder folder;
    seeded(folder, "2024-05-03 14:07:09");
    QFile::remove(folder.audit("index.json"));
    folder.paths.backupDir = folder.audit("Backup");
    auto m = folder.manager(at("2024-05-03 15:00:00"));
    EXPECT_EQ(m->checkAndRecoverAudit(7), int(CriticalError));
    EXPECT_TRUE(m->isWriteSuspended());
    const QStringList details = rotationDetails(folder);
    EXPECT_EQ(details.mid(details.size() - 3),
              QStringList({"ARCHIVE_FAILED: Backup failed: Destination directory is inside source directory.",
                           "VERIFICATION: Critical error detected: Unable to rebuild the logging system.",
                           "VERIFICATION: Write operations have been suspended temporarily."}));
    EXPECT_TRUE(m->createAuditFile("JV", "APP_VERSION").isEmpty());
    EXPECT_FALSE(m->finalizeAudit());
}

TEST(AuditStartupCheck, SiblingFolderWithTheSamePrefixIsAValidBackup)
{
    AuditTestFolder folder;
    seeded(folder, "2024-05-03 14:07:09");
    auto m = folder.manager(at("2024-05-03 15:00:00"));
    EXPECT_TRUE(m->copyAuditDirectory(folder.paths.auditDir + "2", false));
    EXPECT_TRUE(QFile::exists(folder.paths.auditDir + "2/audit_05_03_24_150000/index.json"));
    EXPECT_TRUE(QFile::exists(folder.audit("index.json")));
}

TEST(AuditStartupCheck, AcknowledgementClearsTheWarningUntilTheNextFault)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-03 10:00:00"));
    m->setVerifyCheckPassed(); // no result file yet: nothing is created
    EXPECT_FALSE(QFile::exists(folder.audit("verify_result.ini")));
    // A rotation log whose sidecar is left without it: Level 1.
    ASSERT_TRUE(QDir().mkpath(folder.paths.auditDir));
    ASSERT_TRUE(writeBytes(folder.audit("rotation_audit.sha256"), "00"));
    EXPECT_EQ(m->verifyAuditFile(), int(GeneralError));
    QSettings ini(folder.audit("verify_result.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("verifyAudit/checkResultCode").toInt(), 1);
    m->setCustomTime(at("2024-05-03 11:00:00"));
    m->setVerifyCheckPassed();
    ini.sync();
    EXPECT_EQ(ini.value("verifyAudit/checkResultCode").toInt(), 0);
    EXPECT_EQ(ini.value("verifyAudit/ResultCode").toInt(), 1);
    EXPECT_EQ(ini.value("verifyAudit/LastCheckDateTime").toString(), "2024-05-03 11:00:00");
    seeded(folder, "2024-05-03 12:00:00");
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));
    ini.sync();
    EXPECT_EQ(ini.value("verifyAudit/checkResultCode").toInt(), 0);
}
