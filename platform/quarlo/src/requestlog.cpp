#include "requestlog.h"

#include <QDebug>
#include <quarlo/refusallog.h>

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

QByteArray loggedRequestLine(const QByteArray &method, const QByteArray &target, const QByteArray &version) {
  return (method + ' ' + maskSecrets(target) + ' ' + version).trimmed();
}

void logRequestLine(const QHostAddress &peer, const QByteArray &target, const QByteArray &line) {
  if (isPolled(target))
    return;
  qDebug("[agent]HttpRequest: from %s: %s", qPrintable(peer.toString()), line.constData());
}

void noteRefusedRequest(RefusalLog &refusals, const QHostAddress &peer, const QByteArray &line,
                        const QByteArray &word) {
  // The kind leaves the peer and the line out: one count per peer and word.
  refusals.note(peer, "[agent]HttpRequest: refused requests with " + word,
                "[agent]HttpRequest: from " + peer.toString().toLatin1() + ": " + line + ", refused with " + word);
}

} // namespace quarlo
