#include "AuditCsv.h"
#include "AuditTestFolder.h"
#include "SodiumCryptor.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QSettings>

#include <functional>

namespace {

void editJson(const QString &path, const std::function<void(QJsonObject &)> &edit)
{
    QJsonObject o = readJson(path);
    edit(o);
    writeBytes(path, QJsonDocument(o).toJson());
}

// Two months of sessions; April is an older month, May the current one.
class VerifyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto m = folder.manager(at("2024-04-10 09:00:00"));
        writeSession(*m, "2024-04-10 09:00:00", 2);
        writeSession(*m, "2024-05-02 09:00:00", 3);
        writeSession(*m, "2024-05-03 09:00:00", 1);
    }

    static void writeSession(AuditManager &m, const char *time, int lines)
    {
        m.setCustomTime(at(time));
        ASSERT_FALSE(m.createAuditFile("JV", "APP_VERSION").isEmpty());
        for (int i = 0; i < lines; ++i)
            m.addAudit(QStringLiteral("action %1").arg(i), "new, \"quoted\"", "old");
        ASSERT_TRUE(m.finalizeAudit());
    }

    std::unique_ptr<AuditManager> checker(const QByteArray &material = AuditTestFolder::KeyMaterial)
    {
        return folder.manager(at("2024-05-20 12:00:00"), QStringLiteral("Vuri"), material);
    }

    QString report(const AuditManager &m) const { return QString::fromUtf8(readBytes(m.lastReportFile())); }

    static QString row(const char *level, const char *type, const QString &target, const QString &text)
    {
        return QStringLiteral(",%1,%2,%3,%4\n")
            .arg(QLatin1String(level), QLatin1String(type), target, AuditCsv::escapeField(text));
    }

    AuditTestFolder folder;
};

struct TamperCase
{
    const char *name;
    std::function<void(AuditTestFolder &)> tamper;
    int level;
    const char *rowLevel;
    const char *rowType;
    const char *target;
    const char *description;
};

} // namespace

TEST_F(VerifyFixture, CleanFolderVerifiesAndRecordsTheResult)
{
    auto m = checker();
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));
    const QString text = report(*m);
    EXPECT_TRUE(text.startsWith("ID,Level,Type,Target,Description\n1,INFO,FLOW,index.json,Verification started\n"));
    EXPECT_FALSE(text.contains(",ERROR,")) << text.toStdString();
    EXPECT_TRUE(text.contains(row("INFO", "FLOW", "index-2404.json", "Verification finished")));

    VerifyResult result, check;
    QString file;
    QDateTime when, last;
    VerifyProcessState state;
    m->getVerifyResult(result, file, when, state, check, last);
    EXPECT_EQ(result, Succeeded);
    EXPECT_EQ(file, m->lastReportFile());
    EXPECT_EQ(when, at("2024-05-20 12:00:00"));
    EXPECT_EQ(state, Unprocessed);
    const QJsonArray records = readJson(folder.audit("rotation_audit.json")).value("audit_records").toArray();
    EXPECT_EQ(records.last().toObject().value("details").toString(), "Verification succeeded.");
}

// Each kind of damage gives the level and the report row it is known by.
TEST_F(VerifyFixture, TamperTable)
{
    const QString may = "2024-05/";
    const TamperCase cases[] = {
        {"flipped byte in a session",
         [&](AuditTestFolder &f) {
             QByteArray enc = readBytes(f.audit(may + "Vuri-240502-001.enc"));
             enc[60] = enc.at(60) == 'A' ? 'B' : 'A';
             writeBytes(f.audit(may + "Vuri-240502-001.enc"), enc);
         },
         GeneralError, "ERROR", "CRYPTO", "Vuri-240502-001.enc", "Decryption failed (Possible key mismatch)"},
        {"deleted session sidecar",
         [&](AuditTestFolder &f) { QFile::remove(f.audit(may + "Vuri-240502-001.sha256")); },
         GeneralError, "ERROR", "FILE", "Vuri-240502-001.enc", "External SHA256 file mismatch"},
        {"deleted sidecar of the current month index",
         [&](AuditTestFolder &f) { QFile::remove(f.audit(may + "index-2405.sha256")); },
         CriticalError, "ERROR", "FILE", "index-2405.json", "Month index file not found or hash mismatch"},
        {"deleted sidecar of an older month index",
         [&](AuditTestFolder &f) { QFile::remove(f.audit("2024-04/index-2404.sha256")); },
         GeneralError, "ERROR", "FILE", "index-2404.json", "Month index file not found or hash mismatch"},
        {"edited rotation record count",
         [&](AuditTestFolder &f) {
             editJson(f.audit("rotation_audit.json"), [](QJsonObject &o) { o["record_count"] = 9; });
         },
         GeneralError, "ERROR", "DATA", "rotation_audit.json", "Count mismatch: expected 9, got 2"},
        {"dropped rotation record",
         [&](AuditTestFolder &f) {
             editJson(f.audit("rotation_audit.json"), [](QJsonObject &o) {
                 QJsonArray records = o["audit_records"].toArray();
                 records.removeFirst();
                 o["audit_records"] = records;
             });
         },
         GeneralError, "ERROR", "DATA", "rotation_audit.json", "Count mismatch: expected 2, got 1"},
        {"edited rotation record",
         [&](AuditTestFolder &f) {
             editJson(f.audit("rotation_audit.json"), [](QJsonObject &o) {
                 QJsonArray records = o["audit_records"].toArray();
                 QJsonObject first = records.first().toObject();
                 first["user"] = "mallory";
                 records.replace(0, first);
                 o["audit_records"] = records;
             });
         },
         GeneralError, "ERROR", "DATA", "rotation_audit.json", "Content hash mismatch at index 0"},
        {"deleted root index",
         [&](AuditTestFolder &f) { QFile::remove(f.audit("index.json")); },
         CriticalError, "ERROR", "FILE", "index.json", "Root index.json missing but audit data exists"},
        {"changed recorded address",
         [&](AuditTestFolder &f) {
             editJson(f.audit("index.json"), [](QJsonObject &o) { o["session"] = "303132333435"; });
         },
         CriticalError, "ERROR", "FILE", "index.json", "Root index.json or .sha256 corrupted"},
    };
    const QString pristine = folder.root.filePath("pristine");
    ASSERT_TRUE(copyTree(folder.paths.auditDir, pristine));
    for (const TamperCase &c : cases) {
        QDir(folder.paths.auditDir).removeRecursively();
        ASSERT_TRUE(copyTree(pristine, folder.paths.auditDir));
        c.tamper(folder);
        auto m = checker();
        EXPECT_EQ(m->verifyAuditFile(), c.level) << c.name;
        const QString text = report(*m);
        EXPECT_TRUE(text.contains(row(c.rowLevel, c.rowType, c.target, c.description)))
            << c.name << "\n" << text.toStdString();
    }
}

TEST_F(VerifyFixture, WrongKeyMaterialFailsEverySignatureAndSession)
{
    auto m = checker("another secret");
    EXPECT_EQ(m->verifyAuditFile(), int(CriticalError));
    const QString text = report(*m);
    EXPECT_TRUE(text.contains(row("ERROR", "CRYPTO", "index.json", "Index signature mismatch (Tampering detected)")));
    EXPECT_TRUE(text.contains(row("ERROR", "FILE", "rotation_audit.json", "External .sha256 mismatch or missing")));
}

// A line changed and resealed with the right key: the content hash of that
// line fails, the chain (which follows the stored hashes) does not.
TEST_F(VerifyFixture, ResealedEditedLineIsFoundByItsHash)
{
    const QString enc = folder.audit("2024-05/Vuri-240502-001.enc");
    auto m = checker();
    QByteArray plain = openSession(*m, enc);
    ASSERT_TRUE(plain.contains("action 1"));
    plain.replace("action 1", "action X");
    const QByteArray address = QByteArray::fromHex(readJson(folder.audit("index.json")).value("session").toString().toLatin1());
    const QString context = QString::fromUtf8(address.left(address.indexOf('\0') < 0 ? address.size() : address.indexOf('\0')));
    SodiumCryptor *c = SodiumCryptor::getInstance();
    const QByteArray key = c->generateKey(AuditTestFolder::KeyMaterial, context, EncryptKey);
    ASSERT_TRUE(writeBytes(enc, c->encrypt_easy(plain, key, true)));

    EXPECT_EQ(m->verifyAuditFile(), int(GeneralError));
    const QString text = report(*m);
    EXPECT_TRUE(text.contains(row("ERROR", "FILE", "Vuri-240502-001.enc", "External SHA256 file mismatch")));
    EXPECT_TRUE(text.contains(row("ERROR", "DATA", "Vuri-240502-001.enc", "Log content hash mismatch at index: 1")));
    EXPECT_FALSE(text.contains("Log chain broken"));
    EXPECT_FALSE(text.contains("Final log hash"));
}

// A fresh install: nothing to verify is no fault, and the rotation log
// starts with the successful verification.
TEST(AuditVerify, EmptyFolderIsNotInitializedAndVerifies)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-05-20 12:00:00"));
    EXPECT_EQ(m->checkAndRecoverAudit(7), int(Succeeded));
    const QString text = QString::fromUtf8(readBytes(m->lastReportFile()));
    EXPECT_TRUE(text.contains(",INFO,FLOW,index.json,Root index missing in clean directory (Not Initialized)\n"));
    EXPECT_TRUE(text.contains(",INFO,FLOW,rotation_audit.json,Rotation log missing in clean directory (Not Initialized)\n"));
    EXPECT_FALSE(text.contains(",ERROR,")) << text.toStdString();
    const QSettings ini(folder.audit("verify_result.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("verifyAudit/ResultCode").toInt(), int(Succeeded));
    EXPECT_EQ(ini.value("verifyAudit/checkResultCode").toInt(), int(Succeeded));
    const QJsonArray records = readJson(folder.audit("rotation_audit.json")).value("audit_records").toArray();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.last().toObject().value("details").toString(), "Verification succeeded.");
    // The next verification finds the rotation log it started, and it is sound.
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));
}

// The rotation log may only be absent while the folder holds nothing else.
TEST_F(VerifyFixture, MissingRotationLogBesideAuditDataIsAnError)
{
    const struct
    {
        const char *name;
        bool removeRoot;
        int level;
    } cases[] = {
        {"root index present", false, GeneralError},
        {"root index gone, months left", true, CriticalError},
    };
    const QString pristine = folder.root.filePath("pristine");
    ASSERT_TRUE(copyTree(folder.paths.auditDir, pristine));
    for (const auto &c : cases) {
        QDir(folder.paths.auditDir).removeRecursively();
        ASSERT_TRUE(copyTree(pristine, folder.paths.auditDir));
        ASSERT_TRUE(QFile::remove(folder.audit("rotation_audit.json")));
        ASSERT_TRUE(QFile::remove(folder.audit("rotation_audit.sha256")));
        if (c.removeRoot) {
            ASSERT_TRUE(QFile::remove(folder.audit("index.json")));
        }
        auto m = checker();
        EXPECT_EQ(m->verifyAuditFile(), c.level) << c.name;
        const QString text = report(*m);
        EXPECT_TRUE(text.contains(row("ERROR", "FILE", "rotation_audit.json", "Cannot open file for reading")))
            << c.name << "\n" << text.toStdString();
        const QSettings ini(folder.audit("verify_result.ini"), QSettings::IniFormat);
        EXPECT_EQ(ini.value("verifyAudit/ResultCode").toInt(), c.level) << c.name;
    }
}

// A damaged or hand-edited result file: values outside the enumerations are
// never taken as they stand; the start-up check verifies again.
TEST(AuditVerify, DamagedResultFileReadsAsNotVerified)
{
    const struct
    {
        const char *result;
        const char *state;
        const char *check;
        VerifyResult wantResult;
        VerifyProcessState wantState;
        VerifyResult wantCheck;
    } cases[] = {
        {"1", "2", "1", GeneralError, Processed, GeneralError},
        {"1", "7", "0", Succeeded, NotVerified, Succeeded},
        {"1", "-1", "0", Succeeded, NotVerified, Succeeded},
        {"9", "2", "0", Succeeded, NotVerified, Succeeded},
        {"-3", "1", "0", Succeeded, NotVerified, Succeeded},
        {"0", "2", "3", Succeeded, Processed, GeneralError},
        {"0", "2", "-1", Succeeded, Processed, GeneralError},
        {"0", "2147483648", "0", Succeeded, NotVerified, Succeeded},
        {"x", "y", "z", Succeeded, NotVerified, Succeeded},
    };
    for (const auto &c : cases) {
        AuditTestFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.paths.auditDir));
        const QString recent = at("2024-05-19 12:00:00").toString("yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(writeBytes(folder.audit("verify_result.ini"),
                               QStringLiteral("[verifyAudit]\nResultCode=%1\nProcessState=%2\n"
                                              "checkResultCode=%3\nVerifyDateTime=%4\n")
                                   .arg(c.result, c.state, c.check, recent)
                                   .toUtf8()));
        auto m = folder.manager(at("2024-05-20 12:00:00"));
        VerifyResult result, check;
        QString file;
        QDateTime when, last;
        VerifyProcessState state;
        m->getVerifyResult(result, file, when, state, check, last);
        const std::string name = std::string(c.result) + "/" + c.state + "/" + c.check;
        EXPECT_EQ(result, c.wantResult) << name;
        EXPECT_EQ(state, c.wantState) << name;
        EXPECT_EQ(check, c.wantCheck) << name;

        // Only an unknown state makes the start-up check verify (a fresh
        // verification leaves a report); a known one a day old does not.
        m->checkAndRecoverAudit(7);
        EXPECT_EQ(!m->lastReportFile().isEmpty(), c.wantState == NotVerified) << name;
    }
}
