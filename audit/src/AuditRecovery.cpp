#include "AuditManager.h"

#include "AuditFiles.h"

#include <QDir>
#include <QFileInfo>

using namespace AuditFiles;

int AuditManager::checkAndRecoverAudit(int days)
{
    // A session left open by a crash is sealed as "CRASH" first, so the
    // verification sees a crash and not a folder with unlisted data.
    adoptRecordedAddress();
    recoverPendingAuditSessions();

    VerifyResult result;
    QString reportFile;
    QDateTime verifyTime;
    VerifyProcessState state;
    VerifyResult checkResult;
    QDateTime lastCheck;
    getVerifyResult(result, reportFile, verifyTime, state, checkResult, lastCheck);

    // Calendar days: midnights passed, not 24-hour periods.
    const bool stale = !verifyTime.isValid()
                       || verifyTime.date().daysTo(currentDateTime().date()) >= days;
    bool verify = false;
    int skipped = 0;
    switch (state) {
    case NotVerified:
        verify = true;
        break;
    case Unprocessed:
        verify = result == CriticalError || stale;
        skipped = result;
        break;
    case Processed:
        verify = stale;
        break;
    default:
        break;
    }

    const int verified = verify ? verifyAuditFile() : skipped;
    if (verified == CriticalError) {
        if (!copyAuditDirectory(backupDir, true)) {
            addRotationAudit(QString(), QStringLiteral("VERIFICATION"),
                             QStringLiteral("Critical error detected: Unable to rebuild the logging system."));
            writeSuspended = true;
            addRotationAudit(QString(), QStringLiteral("VERIFICATION"),
                             QStringLiteral("Write operations have been suspended temporarily."));
            return CriticalError;
        }
        markVerifyResultProcessed();
        writeSuspended = false;
        return Succeeded;
    }
    markVerifyResultProcessed();
    writeSuspended = false;
    return verified;
}

bool AuditManager::copyAuditDirectory(const QString &destination, bool purge)
{
    const QString source = QDir::cleanPath(QFileInfo(auditDir).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    // Whole path components are compared: a sibling such as Data2 beside
    // Data is a valid destination.
    if (target.compare(source, Qt::CaseInsensitive) == 0
        || target.startsWith(source + QLatin1Char('/'), Qt::CaseInsensitive)) {
        addRotationAudit(QString(), QStringLiteral("ARCHIVE_FAILED"),
                         QStringLiteral("Backup failed: Destination directory is inside source directory."));
        return false;
    }
    QDir().mkpath(target);
    const QString archive = QDir::toNativeSeparators(
        target + QStringLiteral("/audit_")
        + currentDateTime().toString(QStringLiteral("MM_dd_yy_HHmmss")));
    makePrivateDir(archive);

    QString error;
    const bool ok = copyDirectoryRecursively(auditDir, archive, &error);
    if (ok && purge) {
        const QFileInfoList entries =
            QDir(auditDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        for (const QFileInfo &entry : entries) {
            if (KEEP_FILES.contains(entry.fileName()))
                continue;
            if (entry.isDir())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }
    addRotationAudit(QString(), QStringLiteral("ARCHIVE_AND_PURGE"),
                     ok ? QStringLiteral("Archive completed successfully: all audit logs were copied "
                                         "and are safe to be purged from the source.")
                        : QStringLiteral("Archive failed: %1").arg(error));
    return ok;
}
