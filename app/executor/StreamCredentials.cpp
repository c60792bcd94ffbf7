#include "StreamCredentials.h"

#include <QStringList>

#include "StringCipher.h"

QString escapeRtspCredential(const QString &text) {
  static const QString reserved = QStringLiteral("%:/?#@");
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (reserved.contains(c))
      out += QLatin1Char('%') + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString rtspStreamAddress(const QString &host, const QString &user, const QString &password) {
  if (password.isEmpty())
    return QStringLiteral("rtsp://%1/live_st1").arg(host);
  return QStringLiteral("rtsp://%1:%2@%3/live_st1")
      .arg(escapeRtspCredential(user), escapeRtspCredential(password), host);
}

QString streamAddressForLog(const QString &url) {
  // Where FFmpeg looks for the account: up to the last "@" before the path.
  const int scheme = url.indexOf(QLatin1String("://"));
  const int hostStart = scheme < 0 ? 0 : scheme + 3;
  int pathStart = url.size();
  for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const int at = url.indexOf(end, hostStart);
    if (at >= 0)
      pathStart = qMin(pathStart, at);
  }
  const int account = url.lastIndexOf(QLatin1Char('@'), pathStart - 1);
  if (account < hostStart)
    return url;
  return url.left(hostStart) + url.mid(account + 1);
}

namespace {

QString convert(const QString &password, PasswordForm form) {
  if (password.isEmpty())
    return password;
  switch (form) {
  case PasswordForm::Sealed:
    return StringCipher(settingsCipherKey()).encrypt(password);
  case PasswordForm::Opened:
    return StringCipher(settingsCipherKey()).decrypt(password);
  case PasswordForm::Masked:
    break;
  }
  return QStringLiteral("***");
}

} // namespace

QString virtualStreamPasswords(const QString &params, PasswordForm form) {
  QStringList fields = params.split(QLatin1Char('|'));
  for (int i : {3, 7})
    if (i < fields.size())
      fields[i] = convert(fields[i], form);
  return fields.join(QLatin1Char('|'));
}

QString sdPasswords(const QString &params, PasswordForm form) {
  QStringList fields = params.split(QLatin1Char(','));
  for (int i = 1; i < fields.size(); ++i) {
    QStringList parts = fields[i].split(QLatin1Char(':'));
    if (parts.size() == 3) {
      parts[2] = convert(parts[2], form);
      fields[i] = parts.join(QLatin1Char(':'));
    }
  }
  return fields.join(QLatin1Char(','));
}
