#include "requestlog.h"

#include <QDebug>

namespace quarlo {
namespace {

bool isPolled(const QByteArray &target) {
  return target.contains("/video?action=show") || target.contains("/video?action=getpeoplecount") ||
         target.contains("/list?action=listchanged");
}

bool looksSecret(QByteArray name) {
  name = QByteArray::fromPercentEncoding(name).toLower();
  // "code": the screen-share receiver's code the user types in.
  static const char *const kWords[] = {"key", "pass", "pw", "token", "secret", "code"};
  for (const char *word : kWords)
    if (name.contains(word))
      return true;
  return false;
}

} // namespace

QByteArray maskSecrets(const QByteArray &target) {
  const int query = target.indexOf('?');
  if (query < 0)
    return target;
  QList<QByteArray> pairs = target.mid(query + 1).split('&');
  for (QByteArray &pair : pairs) {
    const int eq = pair.indexOf('=');
    if (eq > 0 && looksSecret(pair.left(eq)))
      pair = pair.left(eq + 1) + "***";
  }
  return target.left(query + 1) + pairs.join('&');
}

void logRequestLine(const QHostAddress &peer, const QByteArray &method, const QByteArray &target,
                    const QByteArray &version) {
  if (isPolled(target))
    return;
  const QByteArray line = (method + ' ' + maskSecrets(target) + ' ' + version).trimmed();
  qDebug("[agent]HttpRequest: from %s: %s", qPrintable(peer.toString()), line.constData());
}

} // namespace quarlo
