// API access rules, the three kinds of login and the JSON reply form.
#include <QDebug>
#include <QJsonDocument>
#include <QSettings>
#include <openssl/crypto.h>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "AgentConfig.h"
#include "RegularFile.h"
#include "ZudAgent.h"

const QString ZudAgent::kKeepPasswordMarker = QStringLiteral("ECCzxurgoeWprytphdc");

namespace {

const char kAppInfo[] = "voda_app_info";
const char kConfig[] = "CONFIG";
const char kAllowHM[] = "allowHM";

QString localTime() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")); }

// Compares secrets in time that does not depend on where they differ.
bool sameSecret(const QString &a, const QString &b) {
  const QByteArray x = a.toUtf8();
  const QByteArray y = b.toUtf8();
  return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), x.size()) == 0;
}

// The host part of a Host header: "localhost:36680" -> "localhost".
QByteArray hostName(const QByteArray &hostHeader) {
  if (hostHeader.startsWith('['))
    return hostHeader.left(hostHeader.indexOf(']') + 1);
  const int colon = hostHeader.lastIndexOf(':');
  return (colon < 0 ? hostHeader : hostHeader.left(colon)).toLower();
}

} // namespace

QString ZudAgent::makeJsonReply(const QString &reason, bool result, const QString &name1,
                                const QJsonValue &value1, const QString &name2, const QJsonValue &value2,
                                const QString &name3, const QJsonValue &value3, const QString &name4,
                                const QJsonValue &value4, const QString &name5, const QJsonValue &value5) {
  QJsonObject reply{{QStringLiteral("Key"), localTime()},
                    {QStringLiteral("Reason"), reason},
                    {QStringLiteral("Result"), result}};
  const std::pair<const QString *, const QJsonValue *> extras[] = {
      {&name1, &value1}, {&name2, &value2}, {&name3, &value3}, {&name4, &value4}, {&name5, &value5}};
  for (const auto &extra : extras) {
    if (!extra.first->isEmpty())
      reply.insert(*extra.first, *extra.second);
  }
  const QByteArray json = QJsonDocument(reply).toJson(QJsonDocument::Indented);
  const QString text = QString::fromUtf8(json);
  const int nul = text.indexOf(QChar(0));
  return nul < 0 ? text : text.left(nul);
}

QString ZudAgent::getBusyReply() const {
  return busy ? makeJsonReply(QStringLiteral("UPDATING"), false) : QString();
}

bool ZudAgent::isLocalPeer(const QHostAddress &peer) {
  const QString text = peer.toString();
  return text == QLatin1String("127.0.0.1") || peer.isLoopback() || text == QLatin1String("localhost");
}

void ZudAgent::refuse(quarlo::HttpResponse &response, const QString &word) {
  const QString reply = makeJsonReply(word, false);
  response.setHeader("Content-Type", "application/json");
  response.write(reply.toLocal8Bit(), false);
  // Logged in summary per peer with the request, not reply by reply: a
  // flood of refused requests must not push the rest out of the log.
  response.markRefusal(word.toLatin1());
}

QString ZudAgent::accessRefusal(const quarlo::HttpRequest &request) {
  QMutexLocker lock(&accessLock);
  const QHostAddress peer = request.getPeerAddress();
  const QString text = peer.toString();
  if (isLocalPeer(peer)) {
    // A page of another site that reaches us through a rebound name is not
    // the local web UI, whatever address it comes from.
    const QByteArray host = request.getHeader("Host");
    if (!host.isEmpty()) {
      const QByteArray name = hostName(host);
      if (name != "localhost" && name != "127.0.0.1" && name != "[::1]")
        return QStringLiteral("NOT_LOGIN");
    }
    if (sessionState == 2)
      return QStringLiteral("KICKED");
    sessionIp.clear();
    return QString();
  }
  if (sessionState == 2 && text == sessionIp)
    return QString();
  if (halmIps.contains(text))
    return QString();
  return loggedInIps.contains(text) ? QStringLiteral("KICKED") : QStringLiteral("NOT_LOGIN");
}

bool ZudAgent::checkAccess(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  const QString word = accessRefusal(request);
  if (word.isEmpty())
    return true;
  refuse(response, word);
  return false;
}

void ZudAgent::setUuid(const QString &id) {
  QMutexLocker lock(&stateLock);
  installationId = id;
}

bool ZudAgent::login(const QString &key, const QString &peerIp) {
  QString id;
  {
    QMutexLocker lock(&stateLock);
    id = installationId;
  }
  QMutexLocker lock(&accessLock);
  if (!id.isEmpty() && sameSecret(key, id)) {
    qDebug() << "[agent]IP" << peerIp << "login is ok!";
    sessionState = 2;
    sessionIp = peerIp;
    loggedInIps.insert(peerIp);
    return true;
  }
  if (sessionIp == peerIp) {
    qDebug() << "[agent]IP" << peerIp << "logout!";
    sessionState = 0;
    sessionIp.clear();
  }
  qDebug() << "[agent]IP" << peerIp << "login is failed!";
  return false;
}

bool ZudAgent::checkSession(const QString &sessionId) {
  QMutexLocker lock(&accessLock);
  if (lastWebRequest.isNull())
    lastWebRequest.touch();
  const qint64 age = lastWebRequest.ageSecs();
  qDebug() << "[agent]current session:" << webSessionId << "connected time:"
           << lastWebRequest.at.toString(QStringLiteral("MM-dd HH:mm:ss"))
           << "current time:" << QDateTime::currentDateTime().toString(QStringLiteral("MM-dd HH:mm:ss"));
  if (!webSessionId.isEmpty() && webSessionId != sessionId && age < 11)
    return false;
  webSessionId = sessionId;
  lastWebRequest.touch();
  if (sessionState == 1)
    return true;
  if (sessionState == 2)
    qDebug() << "[agent]VuriPTZ is kicked!";
  sessionState = 1;
  sessionIp.clear();
  return true;
}

bool ZudAgent::isHalmAllowed() const {
  QMutexLocker lock(&accessLock);
  return halmAllowed;
}

void ZudAgent::setHalmAllowed(bool allow) {
  {
    QMutexLocker lock(&accessLock);
    halmAllowed = allow;
  }
  iniSettings.setValue(kAppInfo, kConfig, kAllowHM, allow);
}

void ZudAgent::setHalmAccount(const QString &account, const QString &password) {
  if (account.isEmpty() || password.isEmpty()) {
    qDebug() << "[agent]HM account or password is empty!";
    return;
  }
  QString storedPassword;
  {
    QMutexLocker lock(&accessLock);
    halmAccount = account;
    if (password != kKeepPasswordMarker)
      halmPassword = password;
    storedPassword = halmPassword;
  }
  QSettings plist(vuri::sys::regularFileOrNowhere(appPropertyListPath()), QSettings::NativeFormat);
  plist.setValue(QStringLiteral("hmacc"), account);
  plist.setValue(QStringLiteral("hmpw"), cipher.encrypt(storedPassword));
  qDebug() << "[agent]HM account and password set successfully!";
}

void ZudAgent::getHalmAccount(QString *account, QString *password) const {
  QMutexLocker lock(&accessLock);
  if (account)
    *account = halmAccount;
  if (password)
    *password = halmPassword.isEmpty() ? QString() : kKeepPasswordMarker;
}

int ZudAgent::halmLogin(const QString &account, const QString &password, const QString &peerIp) {
  QMutexLocker lock(&accessLock);
  if (!halmAllowed) {
    qDebug() << "[agent]HM login failed, HM login is not allowed!";
    return 2;
  }
  if (account.isEmpty() || password.isEmpty()) {
    qDebug() << "[agent]HM login failed, account or password is empty!";
    return 1;
  }
  const bool accountOk = sameSecret(account, halmAccount);
  const bool passwordOk = sameSecret(password, halmPassword);
  if (!accountOk || !passwordOk)
    return 1;
  qDebug() << "[agent]HM IP" << peerIp << "login!";
  halmIps.insert(peerIp);
  return 0;
}

void ZudAgent::halmLogout(const QString &peerIp) {
  QMutexLocker lock(&accessLock);
  if (halmIps.remove(peerIp))
    qDebug() << "[agent]HM IP" << peerIp << "logout!";
}

int ZudAgent::halmPasswordLength() const {
  QMutexLocker lock(&accessLock);
  return halmPassword.size();
}

QString ZudAgent::getInstallationKey() const {
  QMutexLocker lock(&stateLock);
  return installationId;
}

bool ZudAgent::IsHmLoggedIn() const {
  QMutexLocker lock(&accessLock);
  const bool loggedIn = !halmIps.isEmpty();
  qDebug() << "[agent]IsHmLoggedIn() called, active HM IPs:" << halmIps.values() << "isHmLogin:"
           << (loggedIn ? "true" : "false");
  return loggedIn;
}

void ZudAgent::loadHalmAccount() {
  QSettings plist(vuri::sys::regularFileOrNowhere(appPropertyListPath()), QSettings::NativeFormat);
  QString account = plist.value(QStringLiteral("hmacc")).toString();
  QString password = cipher.decrypt(plist.value(QStringLiteral("hmpw")).toString());
  const QString temporary = plist.value(QStringLiteral("hpw")).toString();
  const bool migrated = !temporary.isEmpty();
  if (migrated) {
    password = temporary;
    plist.remove(QStringLiteral("hpw"));
    plist.setValue(QStringLiteral("hmpw"), cipher.encrypt(password));
    qDebug() << "[agent]HM temporary password load successfully!";
  }
  qDebug() << (!account.isEmpty() && !password.isEmpty() ? "[agent]HM account and password load successfully!"
                                                          : "[agent]HM account or password is empty!");
  bool allowed = iniSettings.exists(kAppInfo) && iniSettings.value(kAppInfo, kConfig, kAllowHM, false).toBool();
  if (migrated) {
    allowed = true;
    iniSettings.setValue(kAppInfo, kConfig, kAllowHM, true);
  }
  QMutexLocker lock(&accessLock);
  halmAccount = account;
  halmPassword = password;
  halmAllowed = allowed;
}
