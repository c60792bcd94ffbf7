#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class SodiumCryptor;

// The four folders of the audit configuration ("audit.ini", group "Paths").
struct AuditPaths
{
    QString auditDir;     // "AuditDir": the audit folder itself
    QString verifyLogDir; // "VerifyLogDir": verification reports
    QString outputDir;    // "OutputDir": exports
    QString backupDir;    // "BackupDir": archives of a damaged folder
};

enum VerifyResult { Succeeded = 0, GeneralError = 1, CriticalError = 2 };

enum VerifyProcessState { NotVerified = 0, Unprocessed = 1, Processed = 2 };

// One audit line found by a search.
struct LogEntry
{
    QString timestamp;
    QString user;
    QString file;
    int index = 0;
    QString action;
    QString value;
    QString oldValue;
};

// One search criterion: keywords as typed, all or any of them must occur.
struct AuditSearchField
{
    QString text;
    bool matchAll = false;
};

// The tamper-evident audit log: encrypted, signed and hash-chained sessions
// in month folders, month and root indexes, a rotation log, verification,
// start-up recovery, search and export. One thread at a time per instance.
class AuditManager : public QObject
{
    Q_OBJECT

public:
    // Throws what SodiumCryptor::getInstance throws.
    AuditManager(const QString &productName, const QByteArray &keyMaterial,
                 const AuditPaths &paths, QObject *parent = nullptr);

    // Start-up check: verifies when due and archives a critically damaged
    // folder; returns a VerifyResult value.
    int checkAndRecoverAudit(int days);

    // Writing. createAuditFile returns the new session's path without
    // extension, empty when none was opened.
    QString createAuditFile(const QString &user, const QString &version);
    void addAudit(const QString &action, const QString &value, const QString &oldValue);
    bool finalizeAudit();
    static QString maskSensitiveFields(const QString &text);

    // Verification and its recorded outcome ("verify_result.ini").
    int verifyAuditFile();
    void getVerifyResult(VerifyResult &result, QString &reportFile, QDateTime &verifyTime,
                         VerifyProcessState &processState, VerifyResult &checkResult,
                         QDateTime &lastCheckTime) const;
    void markVerifyResultProcessed();
    void setVerifyCheckPassed();
    bool decryptAuditFile(const QString &sessionPath, const QString &outputPath) const;
    bool verifyAuditIntegrity(const QString &plainSessionPath) const;
    QString lastReportFile() const { return reportFilePath; }

    // Archive of the whole folder into backup/audit_MM_dd_yy_HHmmss.
    bool copyAuditDirectory(const QString &destination, bool purge);

    // Search and export over a date-time range (both ends inclusive).
    bool searchAuditFile(const QDateTime &start, const QDateTime &end,
                         const AuditSearchField &user, const AuditSearchField &action,
                         const AuditSearchField &value, const AuditSearchField &oldValue);
    const QList<LogEntry> &searchResults() const { return results; }
    bool exportAuditFile(const QString &outputFolder, const QDateTime &start,
                         const QDateTime &end);
    static QStringList parseKeywords(const QString &text);
    static bool matchKeywords(const QString &text, const QString &keywords, bool matchAll);

    // Audit clock: a fixed custom time replaces the system time while the
    // custom mode is on and the time is valid.
    void setCustomMode(bool on);
    void setCustomTime(const QDateTime &time);
    QDateTime currentDateTime() const;
    QString getNowTime() const;
    QString getMonthFolderName() const;
    QString getMonthShort() const;
    QString getDayShort() const;

    // The audit hash (128 upper-case hex characters) under the signing key.
    QByteArray calcSHA256Content(const QByteArray &bytes) const;
    QByteArray calcSHA256File(const QString &path) const;

    // Replaces both keys with those of the given hardware address.
    void generateKey(const QByteArray &address);

    bool isWriteSuspended() const { return writeSuspended; }

    static const QStringList KEEP_FILES;

private:
    bool createHashFile(const QString &path) const;
    void commitIndexFiles(const QJsonObject &entry, const QString &month);
    bool addRotationAudit(const QString &user, const QString &action, const QString &details);
    QByteArray recordedAddress() const;
    void adoptRecordedAddress();

    void initHeader(const QString &user, const QString &version, const QString &loginTime);
    void updateIndexFiles();
    void recoverPendingAuditSessions();
    bool sealSession();
    void clearSession();

    void initReportFile();
    void reportStatus(const QString &level, const QString &type, const QString &target,
                      const QString &description);
    bool verifySingleFile(const QString &path) const;
    bool verifyIndexIntegrity(const QJsonObject &index, const QString &path,
                              const QString &listKey, const QString &countKey,
                              const QString &itemKey);
    bool verifyEncryptedAuditIntegrity(const QString &path);
    bool verifyRotationAudit();

    template<typename Visit>
    bool walkSessions(const QDateTime &start, const QDateTime &end, Visit visit);
    void filterLogs(const QByteArray &plain, const QString &file, const QDateTime &start,
                    const QDateTime &end, const AuditSearchField &user,
                    const AuditSearchField &action, const AuditSearchField &value,
                    const AuditSearchField &oldValue);

    bool writeSuspended = false;
    QString productName;
    QByteArray keyMaterial;
    QString auditDir;
    QString verifyLogDir;
    QString outputDir;
    QString backupDir;
    QDate sessionDate;
    QString currentFileName;
    QString headerFilePath;
    QString logFilePath;
    QJsonObject pendingEntry;
    QJsonObject header;
    int logIndex = 0;
    QByteArray prevHash;
    QList<LogEntry> results;
    int reportRowCount = 0;
    QString reportFilePath;
    QByteArray hardwareAddress;
    QByteArray encryptionKey;
    QByteArray signingKey;
    SodiumCryptor *cryptor = nullptr;
    bool customMode = false;
    QDateTime customTime;
};
