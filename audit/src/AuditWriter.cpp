#include "AuditManager.h"

#include "AuditFiles.h"
#include "SodiumCryptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "RegularFile.h"

using namespace AuditFiles;

namespace {

QString pendingPath(const QString &auditDir)
{
    return auditDir + QStringLiteral("/index_pending.json");
}

QString monthIndexPath(const QString &monthDir)
{
    return monthDir + QLatin1Char('/') + monthIndexStem(QFileInfo(monthDir).fileName())
           + QStringLiteral(".json");
}

// Highest session counter of this product and day in a month index. Counters
// beyond 999 are recognised too, so the thousandth session gets a new name.
int highestCounter(const QString &indexPath, const QString &prefix)
{
    static const QRegularExpression counter(QStringLiteral("-(\\d{3,})$"));
    int highest = 0;
    const QJsonArray files = readJsonObject(indexPath).value(QStringLiteral("file_list")).toArray();
    for (const QJsonValue &item : files) {
        const QString file = item.toObject().value(QStringLiteral("file")).toString();
        if (!file.startsWith(prefix))
            continue;
        const QRegularExpressionMatch match = counter.match(file);
        if (match.hasMatch())
            highest = qMax(highest, match.captured(1).toInt());
    }
    return highest;
}

bool monthIndexLists(const QString &monthDir, const QString &file)
{
    const QJsonArray files =
        readJsonObject(monthIndexPath(monthDir)).value(QStringLiteral("file_list")).toArray();
    for (const QJsonValue &item : files) {
        if (item.toObject().value(QStringLiteral("file")).toString() == file)
            return true;
    }
    return false;
}

// The complete lines of a session log; a line torn by a crash (no line feed
// yet) was never committed and is left out.
QByteArray completeLines(const QByteArray &log)
{
    return log.left(log.lastIndexOf('\n') + 1);
}

} // namespace

QString AuditManager::createAuditFile(const QString &user, const QString &version)
{
    if (writeSuspended)
        return QString();
    adoptRecordedAddress();
    if (!currentFileName.isEmpty())
        finalizeAudit();
    recoverPendingAuditSessions();

    const QDateTime now = currentDateTime();
    const QString month = now.toString(QStringLiteral("yyyy-MM"));
    const QString day = now.toString(QStringLiteral("yyMMdd"));
    const QString monthDir = auditDir + QLatin1Char('/') + month;
    makePrivateDir(auditDir);
    makePrivateDir(monthDir);

    const QString prefix = productName + QLatin1Char('-') + day;
    int counter = highestCounter(monthIndexPath(monthDir), prefix) + 1;
    QString base;
    // A name whose files are still on disk (a session that could not be
    // committed) is never reused, so no sealed data is overwritten.
    for (;; ++counter) {
        base = prefix + QLatin1Char('-') + QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0'));
        const QString stem = monthDir + QLatin1Char('/') + base;
        if (!QFile::exists(stem + QStringLiteral(".enc")) && !QFile::exists(stem + QStringLiteral(".head"))
            && !QFile::exists(stem + QStringLiteral(".log")))
            break;
    }
    const QString stem = monthDir + QLatin1Char('/') + base;
    const QString loginTime = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    initHeader(user, version, loginTime);
    // The session exists only once its header is on disk.
    if (!writeAtomically(stem + QStringLiteral(".head"), compact(header))) {
        header = QJsonObject();
        return QString();
    }
    currentFileName = stem;
    headerFilePath = stem + QStringLiteral(".head");
    logFilePath = stem + QStringLiteral(".log");
    logIndex = 0;
    prevHash.clear();
    updateIndexFiles();
    sessionDate = now.date();
    return currentFileName;
}

void AuditManager::initHeader(const QString &user, const QString &version, const QString &loginTime)
{
    header = QJsonObject();
    header.insert(QStringLiteral("user"), user);
    header.insert(QStringLiteral("version"), version);
    header.insert(QStringLiteral("login_time"), loginTime);
    header.insert(QStringLiteral("log_count"), 0);
    header.insert(QStringLiteral("final_hash"), QString());
    header.insert(QStringLiteral("status"), QStringLiteral("CLOSE"));
    header.insert(QStringLiteral("signature"), QString());
}

void AuditManager::updateIndexFiles()
{
    pendingEntry = QJsonObject();
    pendingEntry.insert(QStringLiteral("file"), QFileInfo(currentFileName).fileName());
    pendingEntry.insert(QStringLiteral("user"), header.value(QStringLiteral("user")));
    pendingEntry.insert(QStringLiteral("login_time"), header.value(QStringLiteral("login_time")));
    pendingEntry.insert(QStringLiteral("version"), header.value(QStringLiteral("version")));
    pendingEntry.insert(QStringLiteral("currentFileName"), currentFileName);
    pendingEntry.insert(QStringLiteral("headerFilePath"), headerFilePath);
    pendingEntry.insert(QStringLiteral("logFilePath"), logFilePath);
    pendingEntry.insert(QStringLiteral("logIndex"), logIndex);
    pendingEntry.insert(QStringLiteral("prevHash"), QString::fromLatin1(prevHash));
    writeAtomically(pendingPath(auditDir), compact(pendingEntry));
}

void AuditManager::addAudit(const QString &action, const QString &value, const QString &oldValue)
{
    if (writeSuspended || logFilePath.isEmpty())
        return;
    if (sessionDate.isValid() && currentDateTime().date() != sessionDate) {
        const QString user = header.value(QStringLiteral("user")).toString();
        const QString version = header.value(QStringLiteral("version")).toString();
        createAuditFile(user, version);
        if (logFilePath.isEmpty())
            return;
    }

    QJsonObject line;
    line.insert(QStringLiteral("index"), logIndex + 1);
    line.insert(QStringLiteral("timestamp"), getNowTime());
    line.insert(QStringLiteral("action"), action);
    line.insert(QStringLiteral("value"), maskSensitiveFields(value));
    line.insert(QStringLiteral("oldValue"), maskSensitiveFields(oldValue));
    line.insert(QStringLiteral("prev_hash"), QString::fromLatin1(prevHash));
    const QByteArray hash = calcSHA256Content(compact(line));
    line.insert(QStringLiteral("hash"), QString::fromLatin1(hash));
    if (!appendPrivately(logFilePath, compact(line) + '\n'))
        return;

    logIndex += 1;
    prevHash = hash;
    pendingEntry.insert(QStringLiteral("logIndex"), logIndex);
    pendingEntry.insert(QStringLiteral("prevHash"), QString::fromLatin1(prevHash));
    writeAtomically(pendingPath(auditDir), compact(pendingEntry));
}

QString AuditManager::maskSensitiveFields(const QString &text)
{
    // key=value pairs, JSON members and the password of a URL's user info.
    static const QRegularExpression assignment(
        QStringLiteral("(?i)\\b(password|pwd)(\\s*=\\s*)([^;]*)"));
    static const QRegularExpression jsonMember(
        QStringLiteral("(?i)(\"(?:password|pwd)\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)(\")"));
    static const QRegularExpression urlUserInfo(
        QStringLiteral("(?i)(\\b[a-z][a-z0-9+.-]*://[^\\s:/@]*:)([^\\s/@]*)(@)"));

    QString result = text;
    result.replace(assignment, QStringLiteral("\\1\\2***"));
    result.replace(jsonMember, QStringLiteral("\\1***\\3"));
    result.replace(urlUserInfo, QStringLiteral("\\1***\\3"));
    return result;
}

bool AuditManager::sealSession()
{
    header.insert(QStringLiteral("log_count"), logIndex);
    header.insert(QStringLiteral("final_hash"), QString::fromLatin1(prevHash));
    header.remove(QStringLiteral("signature"));
    header.insert(QStringLiteral("signature"),
                  QString::fromLatin1(calcSHA256Content(compact(header))));

    QByteArray log;
    QFile logFile(logFilePath);
    if (vuri::sys::openRegularFile(logFile, QIODevice::ReadOnly))
        log = logFile.readAll();
    const QByteArray sealed =
        cryptor->encrypt_easy(compact(header) + '\n' + log, encryptionKey, true);
    const QString encPath = currentFileName + QStringLiteral(".enc");
    return !sealed.isEmpty() && writeAtomically(encPath, sealed) && createHashFile(encPath);
}

bool AuditManager::finalizeAudit()
{
    if (writeSuspended || currentFileName.isEmpty())
        return false;
    // The plain files stay until the sealed session and its index entry are
    // safely on disk; a failure here leaves the session for the recovery.
    if (!sealSession())
        return false;

    if (!pendingEntry.isEmpty()) {
        QJsonObject entry = pendingEntry;
        entry.insert(QStringLiteral("logout_time"), getNowTime());
        entry.insert(QStringLiteral("status"), header.value(QStringLiteral("status")));
        for (const char *key : {"currentFileName", "headerFilePath", "logFilePath", "logIndex",
                                "prevHash", "version"})
            entry.remove(QLatin1String(key));
        commitIndexFiles(entry, QFileInfo(currentFileName).dir().dirName());
    }
    QFile::remove(pendingPath(auditDir));
    QFile::remove(headerFilePath);
    QFile::remove(logFilePath);
    clearSession();
    return true;
}

void AuditManager::clearSession()
{
    currentFileName.clear();
    headerFilePath.clear();
    logFilePath.clear();
    pendingEntry = QJsonObject();
    header = QJsonObject();
    logIndex = 0;
    prevHash.clear();
}

void AuditManager::recoverPendingAuditSessions()
{
    bool ok = false;
    const QJsonObject pending = readJsonObject(pendingPath(auditDir), &ok);
    if (!ok)
        return;
    currentFileName = pending.value(QStringLiteral("currentFileName")).toString();
    headerFilePath = pending.value(QStringLiteral("headerFilePath")).toString();
    logFilePath = pending.value(QStringLiteral("logFilePath")).toString();
    const QString monthDir = QFileInfo(currentFileName).dir().path();

    // A crash after the commit but before the clean-up: only tidy up.
    if (QFile::exists(currentFileName + QStringLiteral(".enc"))
        && monthIndexLists(monthDir, pending.value(QStringLiteral("file")).toString())) {
        QFile::remove(pendingPath(auditDir));
        QFile::remove(headerFilePath);
        QFile::remove(logFilePath);
        clearSession();
        return;
    }

    // The header states what the log really holds: a line written just
    // before the crash counts even when the pending index missed it.
    QFile logFile(logFilePath);
    QByteArray log;
    if (vuri::sys::openRegularFile(logFile, QIODevice::ReadOnly))
        log = logFile.readAll();
    logFile.close();
    const QByteArray complete = completeLines(log);
    if (complete.size() != log.size())
        writeAtomically(logFilePath, complete);
    logIndex = 0;
    prevHash.clear();
    for (const QByteArray &raw : complete.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        ++logIndex;
        prevHash = QJsonDocument::fromJson(line).object().value(QStringLiteral("hash")).toString().toLatin1();
    }

    header = QJsonObject();
    header.insert(QStringLiteral("user"), pending.value(QStringLiteral("user")).toString());
    header.insert(QStringLiteral("version"), pending.value(QStringLiteral("version")).toString());
    header.insert(QStringLiteral("login_time"), pending.value(QStringLiteral("login_time")).toString());
    header.insert(QStringLiteral("status"), QStringLiteral("CRASH"));
    pendingEntry = pending;
    if (!finalizeAudit())
        clearSession();
}
