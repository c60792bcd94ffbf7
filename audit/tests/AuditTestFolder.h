#pragma once

#include "AuditManager.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

// A private audit configuration under the test's HOME, with the audit clock
// of every manager it makes fixed to a given time.
class AuditTestFolder
{
public:
    static inline const QByteArray KeyMaterial = "test-session-secret";

    AuditTestFolder()
        : root(QDir::homePath() + QStringLiteral("/audit-XXXXXX"))
    {
        paths.auditDir = root.filePath(QStringLiteral("Audit/Data"));
        paths.verifyLogDir = root.filePath(QStringLiteral("Audit/VerifyLog"));
        paths.outputDir = root.filePath(QStringLiteral("Audit/Export"));
        paths.backupDir = root.filePath(QStringLiteral("Audit/Backup"));
    }

    std::unique_ptr<AuditManager> manager(const QDateTime &clock,
                                          const QString &product = QStringLiteral("Vuri"),
                                          const QByteArray &material = KeyMaterial) const
    {
        auto m = std::make_unique<AuditManager>(product, material, paths);
        m->setCustomMode(true);
        m->setCustomTime(clock);
        return m;
    }

    QString audit(const QString &relative) const { return paths.auditDir + QLatin1Char('/') + relative; }

    QTemporaryDir root;
    AuditPaths paths;
};

inline QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

inline QByteArray compactJson(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The plain text of a sealed session, opened with the manager's keys.
inline QByteArray openSession(const AuditManager &m, const QString &encPath)
{
    QTemporaryFile out;
    if (!out.open() || !m.decryptAuditFile(encPath, out.fileName()))
        return QByteArray();
    return readBytes(out.fileName());
}

inline bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &e : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + e.fileName();
        if (e.isDir() ? !copyTree(e.absoluteFilePath(), target) : !QFile::copy(e.absoluteFilePath(), target))
            return false;
    }
    return true;
}
