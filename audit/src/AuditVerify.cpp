#include "AuditManager.h"

#include "AuditCsv.h"
#include "AuditFiles.h"
#include "SodiumCryptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDebug>
#include <QSettings>

#include "RegularFile.h"

using namespace AuditFiles;

namespace {

const QString Info = QStringLiteral("INFO");
const QString Error = QStringLiteral("ERROR");
const QString Flow = QStringLiteral("FLOW");
const QString FileType = QStringLiteral("FILE");
const QString Crypto = QStringLiteral("CRYPTO");
const QString Data = QStringLiteral("DATA");
const QString Chain = QStringLiteral("CHAIN");
const QString RootName = QStringLiteral("index.json");
const QString Started = QStringLiteral("Verification started");
const QString Finished = QStringLiteral("Verification finished");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString Group = QStringLiteral("verifyAudit/");

QString resultText(int result)
{
    switch (result) {
    case Succeeded:
        return QStringLiteral("Verification succeeded.");
    case GeneralError:
        return QStringLiteral("Verification error detected (Level 1: General error).");
    default:
        return QStringLiteral("Verification error detected (Level 2: Critical error).");
    }
}

QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

bool isVerifyResult(int value)
{
    return value >= Succeeded && value <= CriticalError;
}

bool isProcessState(int value)
{
    return value >= NotVerified && value <= Processed;
}

QString verifyResultPath(const QString &auditDir)
{
    return auditDir + QStringLiteral("/verify_result.ini");
}

} // namespace

void AuditManager::initReportFile()
{
    reportRowCount = 0;
    if (verifyLogDir.isEmpty())
        return;
    makePrivateDir(verifyLogDir);
    reportFilePath = verifyLogDir + QStringLiteral("/VerifyReport_")
                     + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                     + QStringLiteral(".csv");
    writeAtomically(reportFilePath, "ID,Level,Type,Target,Description\n");
}

void AuditManager::reportStatus(const QString &level, const QString &type, const QString &target,
                                const QString &description)
{
    if (reportFilePath.isEmpty() || !QFile::exists(reportFilePath))
        return;
    const QStringList fields = {QString::number(reportRowCount + 1), level, type, target, description};
    QStringList escaped;
    for (const QString &field : fields)
        escaped << AuditCsv::escapeField(field);
    if (appendPrivately(reportFilePath, escaped.join(QLatin1Char(',')).toUtf8() + '\n'))
        ++reportRowCount;
}

bool AuditManager::verifySingleFile(const QString &path) const
{
    QFile sidecar(sidecarPath(path));
    if (!QFile::exists(path) || !vuri::sys::openRegularFile(sidecar, QIODevice::ReadOnly))
        return false;
    const QByteArray expected = sidecar.readAll().trimmed().toUpper();
    const QByteArray actual = calcSHA256File(path);
    return !actual.isEmpty() && actual == expected;
}

bool AuditManager::verifyIndexIntegrity(const QJsonObject &index, const QString &path,
                                        const QString &listKey, const QString &countKey,
                                        const QString &itemKey)
{
    const QString target = QFileInfo(path).fileName();
    bool ok = true;
    if (QString::fromLatin1(calcSHA256Content(compact(without(index, QStringLiteral("signature")))))
        != index.value(QStringLiteral("signature")).toString()) {
        reportStatus(Error, Crypto, target, QStringLiteral("Index signature mismatch (Tampering detected)"));
        ok = false;
    }
    const QJsonArray items = index.value(listKey).toArray();
    const int stored = index.value(countKey).toInt();
    if (stored != items.size()) {
        reportStatus(Error, Data, target,
                     QStringLiteral("Item count mismatch: expected %1, found %2").arg(stored).arg(items.size()));
        ok = false;
    }
    QString expected = index.value(QStringLiteral("anchor_hash")).toString();
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        const QString name = item.value(itemKey).toString();
        if (item.value(QStringLiteral("prev_hash")).toString() != expected) {
            reportStatus(Error, Chain, target,
                         QStringLiteral("Continuity broken at item: %1 (Expected prev_hash: %2)")
                             .arg(name, expected));
            ok = false;
        }
        QJsonObject copy = without(item, QStringLiteral("hash"));
        if (copy.value(QStringLiteral("prev_hash")).isNull()
            || copy.value(QStringLiteral("prev_hash")).isUndefined())
            copy.remove(QStringLiteral("prev_hash"));
        const QString hash = item.value(QStringLiteral("hash")).toString();
        if (QString::fromLatin1(calcSHA256Content(compact(copy))) != hash) {
            reportStatus(Error, Data, target, QStringLiteral("Content hash mismatch for item: %1").arg(name));
            ok = false;
        }
        expected = hash;
    }
    return ok;
}

bool AuditManager::verifyEncryptedAuditIntegrity(const QString &path)
{
    const QString target = QFileInfo(path).fileName();
    bool faulty = false;
    auto fault = [&](const QString &type, const QString &description) {
        reportStatus(Error, type, target, description);
        faulty = true;
    };
    if (!verifySingleFile(path))
        fault(FileType, QStringLiteral("External SHA256 file mismatch"));

    // The decrypted session is checked in memory: no plain copy of it ever
    // reaches the disk.
    QByteArray plain;
    QFile file(path);
    if (vuri::sys::openRegularFile(file, QIODevice::ReadOnly))
        plain = cryptor->decrypt_easy(file.readAll(), encryptionKey);
    if (plain.isEmpty()) {
        fault(Crypto, QStringLiteral("Decryption failed (Possible key mismatch)"));
    } else {
        const QList<QByteArray> lines = plain.split('\n');
        const QJsonObject head = QJsonDocument::fromJson(lines.first().trimmed()).object();
        if (QString::fromLatin1(calcSHA256Content(compact(without(head, QStringLiteral("signature")))))
            != head.value(QStringLiteral("signature")).toString())
            fault(Crypto, QStringLiteral("Audit header signature mismatch"));
        int counted = 0;
        QString previous;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray text = lines.at(i).trimmed();
            if (text.isEmpty())
                continue;
            const QJsonObject line = QJsonDocument::fromJson(text).object();
            if (line.value(QStringLiteral("prev_hash")).toString() != previous)
                fault(Chain, QStringLiteral("Log chain broken at index: %1").arg(counted));
            const QString hash = line.value(QStringLiteral("hash")).toString();
            if (QString::fromLatin1(calcSHA256Content(compact(without(line, QStringLiteral("hash"))))) != hash)
                fault(Data, QStringLiteral("Log content hash mismatch at index: %1").arg(counted));
            previous = hash;
            ++counted;
        }
        const int stored = head.value(QStringLiteral("log_count")).toInt();
        if (stored != counted)
            fault(Data, QStringLiteral("Log count mismatch: expected %1, got %2").arg(stored).arg(counted));
        if (head.value(QStringLiteral("final_hash")).toString() != previous)
            fault(Chain, QStringLiteral("Final log hash does not match header record"));
    }
    if (faulty)
        reportStatus(Info, Flow, target, QStringLiteral("Audit file verification completed with errors"));
    return !faulty;
}

bool AuditManager::verifyRotationAudit()
{
    const QString target = QStringLiteral("rotation_audit.json");
    const QString path = auditDir + QLatin1Char('/') + target;
    bool ok = true;
    auto fault = [&](const QString &type, const QString &description) {
        reportStatus(Error, type, target, description);
        ok = false;
    };
    reportStatus(Info, Flow, target, Started);
    if (!verifySingleFile(path))
        fault(FileType, QStringLiteral("External .sha256 mismatch or missing"));
    QFile file(path);
    if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly)) {
        fault(FileType, QStringLiteral("Cannot open file for reading"));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        fault(Data, QStringLiteral("Invalid JSON format"));
        return false;
    }
    const QJsonObject root = doc.object();
    if (QString::fromLatin1(calcSHA256Content(compact(without(root, QStringLiteral("signature")))))
        != root.value(QStringLiteral("signature")).toString())
        fault(Crypto, QStringLiteral("Root signature mismatch (Tampering detected)"));
    const QJsonArray records = root.value(QStringLiteral("audit_records")).toArray();
    const int stored = root.value(QStringLiteral("record_count")).toInt();
    if (stored != records.size())
        fault(Data, QStringLiteral("Count mismatch: expected %1, got %2").arg(stored).arg(records.size()));
    QString expected;
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject record = records.at(i).toObject();
        const QString hash = record.value(QStringLiteral("hash")).toString();
        const QString prev = record.value(QStringLiteral("prev_hash")).toString();
        QJsonObject copy = without(record, QStringLiteral("hash"));
        if (copy.value(QStringLiteral("prev_hash")).isNull()
            || copy.value(QStringLiteral("prev_hash")).isUndefined())
            copy.remove(QStringLiteral("prev_hash"));
        if (!prev.isEmpty() && prev != expected)
            fault(Chain, QStringLiteral("Continuity broken at index %1 (Expected prev_hash: %2)")
                             .arg(i)
                             .arg(expected));
        if (QString::fromLatin1(calcSHA256Content(compact(copy))) != hash)
            fault(Data, QStringLiteral("Content hash mismatch at index %1").arg(i));
        expected = hash;
    }
    if (root.value(QStringLiteral("final_hash")).toString() != expected)
        fault(Chain, QStringLiteral("Final hash does not match root record"));
    reportStatus(Info, Flow, target, Finished);
    return ok;
}

int AuditManager::verifyAuditFile()
{
    int result = Succeeded;
    initReportFile();
    const QString currentMonth = getMonthFolderName();
    reportStatus(Info, Flow, RootName, Started);
    adoptRecordedAddress();

    const QString rootPath = auditDir + QLatin1Char('/') + RootName;
    bool cleanFolder = false;
    if (QFile::exists(rootPath)) {
        if (!verifySingleFile(rootPath)) {
            reportStatus(Error, FileType, RootName, QStringLiteral("Root index.json or .sha256 corrupted"));
            result = CriticalError;
        }
    } else {
        const QFileInfoList entries =
            QDir(auditDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        bool holdsData = false;
        for (const QFileInfo &entry : entries) {
            if (entry.absoluteFilePath() == QFileInfo(reportFilePath).absoluteFilePath()
                || KEEP_FILES.contains(entry.fileName()))
                continue;
            holdsData = true;
        }
        if (holdsData) {
            reportStatus(Error, FileType, RootName, QStringLiteral("Root index.json missing but audit data exists"));
            result = CriticalError;
        } else {
            reportStatus(Info, Flow, RootName,
                         QStringLiteral("Root index missing in clean directory (Not Initialized)"));
            cleanFolder = true;
        }
    }

    QFile rootFile(rootPath);
    if (vuri::sys::openRegularFile(rootFile, QIODevice::ReadOnly)) {
        const QJsonObject root = QJsonDocument::fromJson(rootFile.readAll()).object();
        if (!verifyIndexIntegrity(root, rootPath, QStringLiteral("folder_list"),
                                  QStringLiteral("folder_count"), QStringLiteral("month")))
            result = CriticalError;
        const QJsonArray folders = root.value(QStringLiteral("folder_list")).toArray();
        for (const QJsonValue &folder : folders) {
            const QString month = folder.toObject().value(QStringLiteral("month")).toString();
            const int level = month == currentMonth ? CriticalError : GeneralError;
            const QString monthDir = auditDir + QLatin1Char('/') + month;
            const QString indexName = monthIndexStem(month) + QStringLiteral(".json");
            const QString indexPath = monthDir + QLatin1Char('/') + indexName;
            reportStatus(Info, Flow, indexName, Started);
            if (verifySingleFile(indexPath)) {
                const QJsonObject index = readJsonObject(indexPath);
                if (!verifyIndexIntegrity(index, indexPath, QStringLiteral("file_list"),
                                          QStringLiteral("file_count"), QStringLiteral("file")))
                    result = qMax(result, level);
                const QJsonArray files = index.value(QStringLiteral("file_list")).toArray();
                for (const QJsonValue &file : files) {
                    const QString session = monthDir + QLatin1Char('/')
                                            + file.toObject().value(QStringLiteral("file")).toString()
                                            + QStringLiteral(".enc");
                    if (!verifyEncryptedAuditIntegrity(session))
                        result = qMax<int>(result, GeneralError);
                }
            } else {
                reportStatus(Error, FileType, indexName,
                             QStringLiteral("Month index file not found or hash mismatch"));
                result = qMax(result, level);
            }
            reportStatus(Info, Flow, indexName, Finished);
        }
    }
    reportStatus(Info, Flow, RootName, Finished);

    // A fresh install has no rotation log until this verification records
    // its result; that is no fault. Missing beside audit data, it is one.
    const QString rotationPath = auditDir + QStringLiteral("/rotation_audit.json");
    bool rotationOk = true;
    if (cleanFolder && !QFile::exists(rotationPath) && !QFile::exists(sidecarPath(rotationPath)))
        reportStatus(Info, Flow, QStringLiteral("rotation_audit.json"),
                     QStringLiteral("Rotation log missing in clean directory (Not Initialized)"));
    else
        rotationOk = verifyRotationAudit();
    const int finalResult = result == Succeeded && !rotationOk ? int(GeneralError) : result;
    addRotationAudit(QString(), QStringLiteral("VERIFICATION"), resultText(finalResult));

    QSettings settings(vuri::sys::regularFileOrNowhere(verifyResultPath(auditDir)), QSettings::IniFormat);
    settings.setValue(Group + QStringLiteral("ResultCode"), finalResult);
    settings.setValue(Group + QStringLiteral("ReportFile"), reportFilePath);
    settings.setValue(Group + QStringLiteral("VerifyDateTime"), getNowTime());
    settings.setValue(Group + QStringLiteral("ProcessState"), int(Unprocessed));
    if (finalResult > settings.value(Group + QStringLiteral("checkResultCode"), 0).toInt())
        settings.setValue(Group + QStringLiteral("checkResultCode"), finalResult);
    settings.sync();
    QFile::setPermissions(verifyResultPath(auditDir), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return finalResult;
}

void AuditManager::getVerifyResult(VerifyResult &result, QString &reportFile, QDateTime &verifyTime,
                                   VerifyProcessState &processState, VerifyResult &checkResult,
                                   QDateTime &lastCheckTime) const
{
    const QString path = verifyResultPath(auditDir);
    if (!QFile::exists(path)) {
        result = Succeeded;
        reportFile.clear();
        verifyTime = QDateTime();
        processState = NotVerified;
        checkResult = Succeeded;
        lastCheckTime = QDateTime();
        return;
    }
    const QSettings settings(vuri::sys::regularFileOrNowhere(path), QSettings::IniFormat);
    const int resultCode = settings.value(Group + QStringLiteral("ResultCode"), 0).toInt();
    const int stateCode = settings.value(Group + QStringLiteral("ProcessState"), 0).toInt();
    const int checkCode = settings.value(Group + QStringLiteral("checkResultCode"), 0).toInt();
    reportFile = settings.value(Group + QStringLiteral("ReportFile")).toString();
    verifyTime = QDateTime::fromString(settings.value(Group + QStringLiteral("VerifyDateTime")).toString(),
                                       TimeFormat);
    // The file can be damaged or edited by hand. A state or result outside
    // the enumerations means nothing is known about the last run: it reads as
    // not verified, so the next start verifies again. An unknown check result
    // keeps the viewer's warning rather than hiding it.
    if (isVerifyResult(resultCode) && isProcessState(stateCode)) {
        result = VerifyResult(resultCode);
        processState = VerifyProcessState(stateCode);
    } else {
        result = Succeeded;
        processState = NotVerified;
    }
    checkResult = isVerifyResult(checkCode) ? VerifyResult(checkCode) : GeneralError;
    lastCheckTime = QDateTime::fromString(
        settings.value(Group + QStringLiteral("LastCheckDateTime")).toString(), TimeFormat);
}

void AuditManager::markVerifyResultProcessed()
{
    const QString path = verifyResultPath(auditDir);
    if (!QFile::exists(path))
        return;
    QSettings settings(vuri::sys::regularFileOrNowhere(path), QSettings::IniFormat);
    settings.setValue(Group + QStringLiteral("ProcessState"), int(Processed));
    settings.sync();
}

void AuditManager::setVerifyCheckPassed()
{
    const QString path = verifyResultPath(auditDir);
    if (!QFile::exists(path))
        return;
    QSettings settings(vuri::sys::regularFileOrNowhere(path), QSettings::IniFormat);
    settings.setValue(Group + QStringLiteral("LastCheckDateTime"), getNowTime());
    settings.setValue(Group + QStringLiteral("checkResultCode"), 0);
    settings.sync();
}

bool AuditManager::decryptAuditFile(const QString &sessionPath, const QString &outputPath) const
{
    QFile file(sessionPath);
    if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly))
        return false;
    const QByteArray plain = cryptor->decrypt_easy(file.readAll(), encryptionKey);
    return !plain.isEmpty() && writeAtomically(outputPath, plain);
}

bool AuditManager::verifyAuditIntegrity(const QString &plainSessionPath) const
{
    QFile file(plainSessionPath);
    if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly) || file.size() == 0)
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QByteArray headText = lines.first().trimmed();
    const QJsonDocument headDoc = QJsonDocument::fromJson(headText);
    if (!headDoc.isObject()) {
        qWarning() << "Invalid header JSON at line 1:" << headText;
        return false;
    }
    const QJsonObject head = headDoc.object();
    if (head.isEmpty())
        return false;
    const int stored = head.value(QStringLiteral("log_count")).toInt();
    const QString finalHash = head.value(QStringLiteral("final_hash")).toString();
    int lineNumber = 1;
    int valid = 0;
    QString previous;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray text = lines.at(i).trimmed();
        if (text.isEmpty())
            continue;
        ++lineNumber;
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        if (!doc.isObject()) {
            qWarning() << "Invalid JSON format at line" << lineNumber << ":" << text;
            continue;
        }
        const QJsonObject line = doc.object();
        if (!previous.isEmpty() && line.value(QStringLiteral("prev_hash")).toString() != previous)
            qWarning() << "Invalid prev_hash chain at line" << lineNumber << ":" << text;
        previous = line.value(QStringLiteral("hash")).toString();
        ++valid;
    }
    if (valid != stored)
        qWarning() << "Log count mismatch in" << plainSessionPath << "(expected" << stored
                   << ", actual" << valid << ")";
    if (!finalHash.isEmpty() && finalHash.compare(previous, Qt::CaseInsensitive) != 0)
        qWarning() << "Invalid final_hash in" << plainSessionPath;
    if (QString::fromLatin1(calcSHA256Content(compact(without(head, QStringLiteral("signature")))))
            .compare(head.value(QStringLiteral("signature")).toString(), Qt::CaseInsensitive)
        != 0)
        qWarning() << "Invalid signature in" << plainSessionPath;
    return true;
}
