#include "AuditManager.h"

#include "AuditFiles.h"
#include "SodiumCryptor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "RegularFile.h"

using namespace AuditFiles;

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

bool matches(const AuditSearchField &field, const QString &text)
{
    return field.text.isEmpty() || AuditManager::matchKeywords(text, field.text, field.matchAll);
}

} // namespace

// Calls visit(month, session file name) for every session that can hold
// lines of the range; false when the log holds no data to look at.
template<typename Visit>
bool AuditManager::walkSessions(const QDateTime &start, const QDateTime &end, Visit visit)
{
    bool ok = false;
    const QJsonObject root = readJsonObject(auditDir + QStringLiteral("/index.json"), &ok);
    if (!ok)
        return false;
    adoptRecordedAddress();
    const QJsonArray folders = root.value(QStringLiteral("folder_list")).toArray();
    if (folders.isEmpty())
        return false;

    // Every session is listed in the month it was opened, so the months of
    // the range are exactly those that can hold its sessions. (The time a
    // month was added to the root index says nothing about the sessions
    // opened in it before that moment.)
    const QString firstMonth = start.toString(QStringLiteral("yyyy-MM"));
    const QString lastMonth = end.toString(QStringLiteral("yyyy-MM"));
    for (const QJsonValue &folder : folders) {
        const QString month = folder.toObject().value(QStringLiteral("month")).toString();
        if (month < firstMonth || month > lastMonth)
            continue;
        const QString monthDir = auditDir + QLatin1Char('/') + month;
        const QJsonArray files =
            readJsonObject(monthDir + QLatin1Char('/') + monthIndexStem(month) + QStringLiteral(".json"))
                .value(QStringLiteral("file_list"))
                .toArray();
        for (const QJsonValue &value : files) {
            const QJsonObject item = value.toObject();
            if (QDateTime::fromString(item.value(QStringLiteral("login_time")).toString(), TimeFormat) > end)
                break;
            visit(month, item.value(QStringLiteral("file")).toString());
        }
    }
    return true;
}

bool AuditManager::searchAuditFile(const QDateTime &start, const QDateTime &end,
                                   const AuditSearchField &user, const AuditSearchField &action,
                                   const AuditSearchField &value, const AuditSearchField &oldValue)
{
    results.clear();
    if (end < start)
        return false;
    // Sessions are decrypted in memory only: no plain copy reaches the disk.
    return walkSessions(start, end, [&](const QString &month, const QString &file) {
        QFile sealed(auditDir + QLatin1Char('/') + month + QLatin1Char('/') + file + QStringLiteral(".enc"));
        if (!vuri::sys::openRegularFile(sealed, QIODevice::ReadOnly))
            return;
        filterLogs(cryptor->decrypt_easy(sealed.readAll(), encryptionKey), file, start, end, user,
                   action, value, oldValue);
    });
}

void AuditManager::filterLogs(const QByteArray &plain, const QString &file, const QDateTime &start,
                              const QDateTime &end, const AuditSearchField &user,
                              const AuditSearchField &action, const AuditSearchField &value,
                              const AuditSearchField &oldValue)
{
    if (plain.isEmpty())
        return;
    const QList<QByteArray> lines = plain.split('\n');
    QByteArray headText = lines.first().trimmed();
    headText = headText.mid(qMax(0, headText.indexOf('{')));
    QJsonParseError error;
    const QJsonDocument headDoc = QJsonDocument::fromJson(headText, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QString sessionUser = headDoc.object().value(QStringLiteral("user")).toString();
    const QDateTime login = QDateTime::fromString(
        headDoc.object().value(QStringLiteral("login_time")).toString(), TimeFormat);
    if (!matches(user, sessionUser) || !login.isValid() || login < start || login > end)
        return;

    for (int i = 1; i < lines.size(); ++i) {
        const QJsonDocument doc = QJsonDocument::fromJson(lines.at(i));
        if (doc.isNull())
            continue;
        const QJsonObject line = doc.object();
        const QDateTime time =
            QDateTime::fromString(line.value(QStringLiteral("timestamp")).toString(), TimeFormat);
        if (!time.isValid() || time < start || time > end
            || !matches(action, line.value(QStringLiteral("action")).toString())
            || !matches(oldValue, line.value(QStringLiteral("oldValue")).toString())
            || !matches(value, line.value(QStringLiteral("value")).toString()))
            continue;
        LogEntry entry;
        entry.timestamp = line.value(QStringLiteral("timestamp")).toString();
        entry.user = sessionUser;
        entry.file = file;
        entry.index = line.value(QStringLiteral("index")).toInt();
        entry.action = line.value(QStringLiteral("action")).toString();
        entry.value = line.value(QStringLiteral("value")).toString();
        entry.oldValue = line.value(QStringLiteral("oldValue")).toString();
        results.append(entry);
    }
}

bool AuditManager::exportAuditFile(const QString &outputFolder, const QDateTime &start,
                                   const QDateTime &end)
{
    if (end < start || !QFile::exists(auditDir + QStringLiteral("/index.json")))
        return false;
    // The caller's folder is never emptied: each month gets its own subfolder
    // inside it and only the exported session files are replaced.
    makePrivateDir(outputFolder);
    const QDir out(outputFolder);
    return walkSessions(start, end, [&](const QString &month, const QString &file) {
        makePrivateDir(out.filePath(month));
        decryptAuditFile(auditDir + QLatin1Char('/') + month + QLatin1Char('/') + file + QStringLiteral(".enc"),
                         out.filePath(month) + QLatin1Char('/') + file + QStringLiteral(".log"));
    });
}

QStringList AuditManager::parseKeywords(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\"([^\"]+)\"|(\\S+)"));
    QStringList keywords;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString phrase = match.captured(1);
        keywords << (phrase.isEmpty() ? match.captured(2) : phrase);
    }
    return keywords;
}

bool AuditManager::matchKeywords(const QString &text, const QString &keywords, bool matchAll)
{
    const QStringList words = parseKeywords(keywords.trimmed());
    if (words.isEmpty())
        return true;
    for (const QString &word : words) {
        const bool found = text.contains(word, Qt::CaseInsensitive);
        if (matchAll && !found)
            return false;
        if (!matchAll && found)
            return true;
    }
    return matchAll;
}
