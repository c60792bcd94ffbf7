#include "AuditTestFolder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>

namespace {

QJsonObject runChecker(const QString &auditDir, int *exitCode)
{
    QProcess p;
    p.start(QStringLiteral(AUDIT_PYTHON),
            {QStringLiteral(AUDIT_CHECKER), auditDir, QString::fromLatin1(AuditTestFolder::KeyMaterial),
             QStringLiteral(AUDIT_SIGN_LABEL)});
    p.waitForFinished(60000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        ADD_FAILURE() << err.toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

// 1000 records over several sessions, months and a retention drop verify
// with our code and with the independent checker.
TEST(AuditIndependentCheck, ThousandRecordsVerifyWithBothCheckers)
{
    AuditTestFolder folder;
    auto m = folder.manager(at("2024-02-27 08:00:00"));
    const char *days[] = {"2024-02-27 08:00:00", "2024-03-31 23:59:00", "2024-04-15 08:00:00",
                          "2024-05-01 08:00:00", "2024-05-01 09:00:00"};
    int written = 0;
    for (const char *day : days) {
        m->setCustomTime(at(day));
        ASSERT_FALSE(m->createAuditFile("JV", "APP_VERSION").isEmpty());
        for (int i = 0; i < 200; ++i) {
            // The March session runs over midnight into April.
            if (i == 100)
                m->setCustomTime(at(day).addSecs(120));
            m->addAudit(QStringLiteral("Set option %1").arg(i),
                        QStringLiteral("value \"%1\", ü €").arg(i), QStringLiteral("old\\%1").arg(i));
            ++written;
        }
        ASSERT_TRUE(m->finalizeAudit());
    }
    ASSERT_EQ(written, 1000);
    EXPECT_EQ(m->verifyAuditFile(), int(Succeeded));

    int code = 0;
    const QJsonObject summary = runChecker(folder.paths.auditDir, &code);
    EXPECT_EQ(code, 0) << QJsonDocument(summary).toJson().toStdString();
    EXPECT_EQ(summary.value("faults").toArray().size(), 0);
    EXPECT_EQ(summary.value("months").toInt(), 3); // February was dropped by the retention
    // February's 200 lines left with its folder; the March session was split
    // at midnight, so five sessions remain in March, April and May.
    EXPECT_EQ(summary.value("lines").toInt(), 800);
    EXPECT_EQ(summary.value("sessions").toInt(), 5);

    // The checker is not blind: one changed character is found.
    const QString rotation = folder.audit("rotation_audit.json");
    QByteArray bytes = readBytes(rotation);
    bytes.replace("SYSTEM_INIT", "SYSTEM_INJT");
    writeBytes(rotation, bytes);
    runChecker(folder.paths.auditDir, &code);
    EXPECT_EQ(code, 1);
}
