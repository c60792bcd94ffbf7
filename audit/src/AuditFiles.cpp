#include "AuditFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>

#include "RegularFile.h"

namespace {

constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions PrivateDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

namespace AuditFiles {

bool makePrivateDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (!QDir(path).exists() && !QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, PrivateDir);
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    // Written beside the target and renamed over it: a crash leaves the old
    // or the new content. No sync to disk: the writer must survive a killed
    // process, and a sync per recorded action would cost more than the rest
    // of the record together.
    // Hidden, so a copy left by a killed process is neither audit data nor archived.
    // Something other than a file in the target's place is not replaced.
    if (!vuri::sys::isRegularOrAbsent(path))
        return false;
    const QFileInfo target(path);
    const QString temporary =
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp");
    {
        QFile file(temporary);
        if (!vuri::sys::openRegularFile(file, QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.setPermissions(PrivateFile);
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.remove();
            return false;
        }
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool appendPrivately(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    const bool existed = file.exists();
    if (!vuri::sys::openRegularFile(file, QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (!existed)
        file.setPermissions(PrivateFile);
    const bool written = file.write(bytes) == bytes.size();
    return file.flush() && written;
}

QJsonObject readJsonObject(const QString &path, bool *ok)
{
    QFile file(path);
    QJsonDocument doc;
    if (vuri::sys::openRegularFile(file, QIODevice::ReadOnly))
        doc = QJsonDocument::fromJson(file.readAll());
    if (ok)
        *ok = doc.isObject();
    return doc.object();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray indented(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString monthIndexStem(const QString &month)
{
    return QStringLiteral("index-") + month.mid(2, 2) + month.mid(5, 2);
}

QString sidecarPath(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
           + QStringLiteral(".sha256");
}

} // namespace AuditFiles

bool copyDirectoryRecursively(const QString &source, const QString &destination, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QDir sourceDir(source);
    if (!sourceDir.exists())
        return fail(QStringLiteral("Source directory does not exist: %1").arg(source));
    if (!QDir(destination).exists() && !QDir().mkpath(destination))
        return fail(QStringLiteral("Unable to create destination directory: %1").arg(destination));
    const QFileInfoList entries =
        sourceDir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = destination + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!copyDirectoryRecursively(entry.absoluteFilePath(), target, error))
                return false;
            continue;
        }
        if (QFile::exists(target) && !QFile::remove(target))
            return fail(QStringLiteral("Unable to replace existing file: %1").arg(target));
        if (!QFile::copy(entry.absoluteFilePath(), target))
            return fail(QStringLiteral("Unable to copy %1 to %2").arg(entry.absoluteFilePath(), target));
    }
    return true;
}
