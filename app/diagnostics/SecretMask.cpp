#include "SecretMask.h"

#include <QRegularExpression>

namespace {

const QString kSecretKeys = QStringLiteral("password|passwd|pwd|secret|api_secret|apikey|api_key|token|accesscode");

} // namespace

QString maskSecrets(const QString &text) {
  // JSON first, so its quotes are not taken for part of a plain value.
  static const QRegularExpression json(
      QStringLiteral("(\"(?:%1)\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)(\")").arg(kSecretKeys),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression plain(
      QStringLiteral("\\b((?:%1)\\s*[=:]\\s*)(?!\\*\\*\\*)([^\\s&;,\"]+)").arg(kSecretKeys),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression userInfo(QStringLiteral("([a-zA-Z][a-zA-Z0-9+.-]*://[^/\\s:@]*:)([^@/\\s]*)(@)"));
  QString masked = text;
  masked.replace(json, QStringLiteral("\\1***\\3"));
  masked.replace(plain, QStringLiteral("\\1***"));
  masked.replace(userInfo, QStringLiteral("\\1***\\3"));
  return masked;
}
