#include "AuditManager.h"

#include "AuditFiles.h"
#include "SodiumCryptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

using namespace AuditFiles;

const QStringList AuditManager::KEEP_FILES = {QStringLiteral("rotation_audit.json"),
                                              QStringLiteral("rotation_audit.sha256"),
                                              QStringLiteral("verify_result.ini")};

namespace {

const QString RootVersion = QStringLiteral("1.0.0.1");
constexpr int KeptMonths = 3;

QString hashText(const QByteArray &hash)
{
    return QString::fromLatin1(hash.constData());
}

} // namespace

AuditManager::AuditManager(const QString &productName, const QByteArray &keyMaterial,
                           const AuditPaths &paths, QObject *parent)
    : QObject(parent)
    , productName(productName)
    , keyMaterial(keyMaterial)
    , cryptor(SodiumCryptor::getInstance())
{
    generateKey(cryptor->getMacAddress());
    auditDir = paths.auditDir;
    verifyLogDir = paths.verifyLogDir;
    outputDir = paths.outputDir;
    backupDir = paths.backupDir;
    // Keys follow the folder, not the machine, once the folder records its address.
    adoptRecordedAddress();
    for (const QString &dir : {auditDir, verifyLogDir, outputDir})
        makePrivateDir(dir);
}

void AuditManager::generateKey(const QByteArray &address)
{
    // The root index records the address the keys come from, so remember it.
    hardwareAddress = address;
    const int end = address.indexOf('\0');
    const QString context = QString::fromUtf8(end < 0 ? address : address.left(end));
    signingKey = cryptor->generateKey(keyMaterial, context, SignKey);
    encryptionKey = cryptor->generateKey(keyMaterial, context, EncryptKey);
}

QByteArray AuditManager::recordedAddress() const
{
    bool ok = false;
    const QJsonObject root = readJsonObject(auditDir + QStringLiteral("/index.json"), &ok);
    if (!ok)
        return QByteArray();
    return QByteArray::fromHex(root.value(QStringLiteral("session")).toString().toUtf8());
}

void AuditManager::adoptRecordedAddress()
{
    const QByteArray address = recordedAddress();
    if (!address.isEmpty())
        generateKey(address);
}

void AuditManager::setCustomMode(bool on)
{
    customMode = on;
    if (!on)
        customTime = QDateTime();
}

void AuditManager::setCustomTime(const QDateTime &time)
{
    customTime = time;
}

QDateTime AuditManager::currentDateTime() const
{
    return customMode && customTime.isValid() ? customTime : QDateTime::currentDateTime();
}

QString AuditManager::getNowTime() const
{
    return currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString AuditManager::getMonthFolderName() const
{
    return currentDateTime().toString(QStringLiteral("yyyy-MM"));
}

QString AuditManager::getMonthShort() const
{
    return currentDateTime().toString(QStringLiteral("yyMM"));
}

QString AuditManager::getDayShort() const
{
    return currentDateTime().toString(QStringLiteral("yyMMdd"));
}

QByteArray AuditManager::calcSHA256Content(const QByteArray &bytes) const
{
    QByteArray hex;
    if (!cryptor->hmacSha256Content(bytes, signingKey, hex))
        return QByteArray();
    return hex.toHex().toUpper();
}

QByteArray AuditManager::calcSHA256File(const QString &path) const
{
    QByteArray hex;
    if (!cryptor->hmacSha256File(path, signingKey, hex))
        return QByteArray();
    return hex.toHex().toUpper();
}

bool AuditManager::createHashFile(const QString &path) const
{
    const QByteArray hash = calcSHA256File(path);
    return !hash.isEmpty() && writeAtomically(sidecarPath(path), hash);
}


void AuditManager::commitIndexFiles(const QJsonObject &entry, const QString &month)
{
    // The entry goes into the month folder that holds the session's files, so
    // a session closed after a month or day change stays findable.
    const QString monthDir = auditDir + QLatin1Char('/') + month;
    makePrivateDir(monthDir);
    const QString monthIndexPath = monthDir + QLatin1Char('/') + monthIndexStem(month)
                                   + QStringLiteral(".json");

    QJsonArray files = readJsonObject(monthIndexPath).value(QStringLiteral("file_list")).toArray();
    const QString previousFile =
        files.isEmpty() ? QString() : files.last().toObject().value(QStringLiteral("hash")).toString();
    QJsonObject item = entry;
    if (!previousFile.isEmpty())
        item.insert(QStringLiteral("prev_hash"), previousFile);
    const QString itemHash = hashText(calcSHA256Content(compact(item)));
    item.insert(QStringLiteral("hash"), itemHash);
    files.append(item);

    QJsonObject monthDoc;
    monthDoc.insert(QStringLiteral("month"), month);
    monthDoc.insert(QStringLiteral("create_time"), getNowTime());
    monthDoc.insert(QStringLiteral("file_count"), files.size());
    monthDoc.insert(QStringLiteral("file_list"), files);
    monthDoc.insert(QStringLiteral("final_hash"), itemHash);
    monthDoc.insert(QStringLiteral("signature"), hashText(calcSHA256Content(compact(monthDoc))));
    if (writeAtomically(monthIndexPath, indented(monthDoc)))
        createHashFile(monthIndexPath);

    const QString rootPath = auditDir + QStringLiteral("/index.json");
    bool rootExisted = false;
    const QJsonObject oldRoot = readJsonObject(rootPath, &rootExisted);
    QJsonArray folders = oldRoot.value(QStringLiteral("folder_list")).toArray();
    for (const QJsonValue &folder : folders) {
        if (folder.toObject().value(QStringLiteral("month")).toString() == month)
            return;
    }

    const QString previousFolder =
        folders.isEmpty() ? QString()
                          : folders.last().toObject().value(QStringLiteral("hash")).toString();
    QJsonObject folderItem;
    folderItem.insert(QStringLiteral("month"), month);
    folderItem.insert(QStringLiteral("timestamp"), getNowTime());
    if (!previousFolder.isEmpty())
        folderItem.insert(QStringLiteral("prev_hash"), previousFolder);
    const QString folderHash = hashText(calcSHA256Content(compact(folderItem)));
    folderItem.insert(QStringLiteral("hash"), folderHash);
    folders.append(folderItem);

    QString anchor = rootExisted ? oldRoot.value(QStringLiteral("anchor_hash")).toString() : QString();
    while (folders.size() > KeptMonths) {
        const QJsonObject oldest = folders.first().toObject();
        const QString path = auditDir + QLatin1Char('/') + oldest.value(QStringLiteral("month")).toString();
        if (!QDir(path).removeRecursively()) {
            // The element stays listed and the anchor unchanged, so the chain
            // still verifies; the next new month tries again.
            addRotationAudit(QString(), QStringLiteral("ARCHIVE_AND_PURGE"),
                             QStringLiteral("Data retention cleanup failed: unable to remove data "
                                            "older than %1 months (%2).")
                                 .arg(KeptMonths)
                                 .arg(path));
            break;
        }
        anchor = oldest.value(QStringLiteral("hash")).toString();
        folders.removeFirst();
        addRotationAudit(QString(), QStringLiteral("ARCHIVE_AND_PURGE"),
                         QStringLiteral("Data retention cleanup completed successfully: data older "
                                        "than %1 months was removed (%2).")
                             .arg(KeptMonths)
                             .arg(path));
    }

    auto keptText = [&](const QString &key, const QString &fallback) {
        const QJsonValue value = oldRoot.value(key);
        return rootExisted && value.isString() ? value.toString() : fallback;
    };
    QJsonObject root;
    root.insert(QStringLiteral("product_name"), productName);
    root.insert(QStringLiteral("session"), QString::fromLatin1(hardwareAddress.toHex().toUpper()));
    root.insert(QStringLiteral("version"), keptText(QStringLiteral("version"), RootVersion));
    root.insert(QStringLiteral("create_time"), keptText(QStringLiteral("create_time"), getNowTime()));
    root.insert(QStringLiteral("folder_count"), folders.size());
    root.insert(QStringLiteral("folder_list"), folders);
    root.insert(QStringLiteral("final_hash"), folderHash);
    if (!anchor.isEmpty())
        root.insert(QStringLiteral("anchor_hash"), anchor);
    root.insert(QStringLiteral("signature"), hashText(calcSHA256Content(compact(root))));
    if (writeAtomically(rootPath, indented(root)))
        createHashFile(rootPath);

    addRotationAudit(entry.value(QStringLiteral("user")).toString(), QStringLiteral("SYSTEM_INIT"),
                     QStringLiteral("Initial deployment of audit system."));
}

bool AuditManager::addRotationAudit(const QString &user, const QString &action,
                                    const QString &details)
{
    const QString path = auditDir + QStringLiteral("/rotation_audit.json");
    QJsonObject doc = readJsonObject(path);
    QJsonArray records = doc.value(QStringLiteral("audit_records")).toArray();
    const QString previous = doc.value(QStringLiteral("final_hash")).toString();
    makePrivateDir(auditDir);

    QJsonObject record;
    record.insert(QStringLiteral("timestamp"), getNowTime());
    if (!previous.isEmpty())
        record.insert(QStringLiteral("prev_hash"), previous);
    record.insert(QStringLiteral("user"), user);
    record.insert(QStringLiteral("action"), action);
    record.insert(QStringLiteral("details"), details);
    const QString recordHash = hashText(calcSHA256Content(compact(record)));
    record.insert(QStringLiteral("hash"), recordHash);
    records.append(record);

    doc.insert(QStringLiteral("audit_records"), records);
    doc.insert(QStringLiteral("record_count"), records.size());
    doc.insert(QStringLiteral("final_hash"), recordHash);
    doc.remove(QStringLiteral("signature"));
    doc.insert(QStringLiteral("signature"), hashText(calcSHA256Content(compact(doc))));
    return writeAtomically(path, indented(doc)) && createHashFile(path);
}
