#include "SharedVirtualSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <PropertyList.h>
#include <RegularFile.h>
#include <StringCipher.h>

#include "DeviceLayerServices.h"
#include "VirtualZudSettings.h"
#include "SysLog.h"

namespace sharedvirtualsettings {
namespace {

namespace plist = vuri::sys::plist;

// The password the RTSP assistant shares with the program; earlier installs
// used this default, so it stays the default.
QString urlPassword() {
  const QSettings settings(vuri::sys::regularFileOrNowhere(vuri::sys::userSettingsFile(QStringLiteral("Vuri"), QStringLiteral("Razoza"))),
                   QSettings::NativeFormat);
  return settings.value(QStringLiteral("VirtualCamera/UrlPassword"), QStringLiteral("Kilo5082"))
      .toString();
}

StringCipher urlCipher() {
  return StringCipher(
      QCryptographicHash::hash(urlPassword().toUtf8(), QCryptographicHash::Sha256));
}

// Network addresses may carry a login: logs and the diagnostic store keep
// them without it.
QVariant redacted(const QVariant &value) {
  switch (value.type()) {
  case QVariant::Map: {
    QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it)
      it.value() = redacted(it.value());
    return map;
  }
  case QVariant::List:
  case QVariant::StringList: {
    QVariantList list;
    for (const QVariant &item : value.toList())
      list.append(redacted(item));
    return list;
  }
  case QVariant::String: {
    const QUrl url(value.toString());
    if (!url.isValid() || url.userInfo().isEmpty())
      return value;
    QUrl shown = url;
    shown.setUserInfo(QStringLiteral("***"));
    return shown.toString();
  }
  default:
    return value;
  }
}


// Only the program's user reads and writes the store (the privileged service
// gets it through the service text), so it is kept private to that user: a
// store others could change would let them pick what the assistant opens.
bool makeFolder(const QString &folder) {
  if (QFileInfo::exists(folder))
    return true;
  if (!QDir().mkpath(folder))
    return false;
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return true;
}

bool writeFile(const QString &path, const QVariantMap &dict) {
  if (!plist::save(path, dict))
    return false;
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

}  // namespace

QString filePath() { return sharedVirtualZudSettingsPath(); }

QVariantMap load() { return plist::load(filePath()); }

void modify(const QVariantMap &keyValues) {
  const QString path = filePath();
  const QString folder = QFileInfo(path).absolutePath();
  const QString description = describeForLog(keyValues);
  devicelayer::addDiagnosticMessage(devicelayer::MessageService,
                                    QStringLiteral("modifyPlistOfVirtualSetting"), description);
  sysLog("%s: documents: %s, file: %s, \nset keyValues: %s", "modifyPlistOfVirtualSetting",
         LOGSTR(folder), LOGSTR(path), LOGSTR(description));
  if (!makeFolder(folder)) {
    sysLog("%s created failed!", LOGSTR(folder));
    return;
  }

  QVariantMap merged = plist::load(path);
  for (auto it = keyValues.begin(); it != keyValues.end(); ++it) {
    const QVariant stored = merged.value(it.key());
    if (stored.type() == QVariant::Map && it.value().type() == QVariant::Map) {
      QVariantMap dict = stored.toMap();
      const QVariantMap update = it.value().toMap();
      for (auto entry = update.begin(); entry != update.end(); ++entry)
        dict.insert(entry.key(), entry.value());
      merged.insert(it.key(), dict);
    } else if (it.key() == QLatin1String(kRtspUrl)) {
      merged.insert(it.key(), encryptUrl(it.value().toString()));
    } else {
      merged.insert(it.key(), it.value());
    }
  }
  sysLog("New virtualCamera settings: %s", LOGSTR(describeForLog(merged)));

  if (!writeFile(path, merged)) {
    sysLog("%s: writing %s failed, trying once more", "modifyPlistOfVirtualSetting",
           LOGSTR(path));
    writeFile(path, merged);
  }

  const QByteArray xml = plist::toXml(merged);
  if (xml.isEmpty()) {
    sysLog("%s Error converting NSDictionary to NSData: %s", "modifyPlistOfVirtualSetting",
           "the dictionary holds a value a property list cannot keep");
    return;
  }
  devicelayer::vcamBroadcastMessage(path + QLatin1Char('=') + QString::fromLatin1(xml.toBase64()));
  // The address itself is never logged: only whether it reads back.
  const QString storedUrl = merged.value(kRtspUrl).toString();
  sysLog("Encrypt url: %s", LOGSTR(storedUrl));
  sysLog("Back the url: %s", LOGSTR(describeForLog(decryptUrl(storedUrl))));
}

bool smartDirectorFlag(const char *key) {
  return load().value(kSmartDirectorSetting).toMap().value(key).toBool();
}

QStringList smartDirectorList(const char *key) {
  return load().value(kSmartDirectorSetting).toMap().value(key).toStringList();
}

QString encryptUrl(const QString &url) { return urlCipher().encrypt(url); }

QString decryptUrl(const QString &stored) { return urlCipher().decrypt(stored); }

QString describeForLog(const QVariant &value) {
  const QVariant shown = redacted(value);
  if (shown.type() == QVariant::String)
    return shown.toString();
  return QString::fromUtf8(QJsonDocument::fromVariant(shown).toJson(QJsonDocument::Compact));
}

}  // namespace sharedvirtualsettings
