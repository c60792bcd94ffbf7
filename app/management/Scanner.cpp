#include "Scanner.h"

#include <QDebug>

Scanner::Scanner(QObject *parent) : QObject(parent) {}

void Scanner::setAccessCode(const QString &code) { accessCode = code; }

void Scanner::setUuid(const QString &id) { installationId = id; }

bool Scanner::acceptsCode(const QString &code) const {
  const QByteArray expected = accessCode.toUtf8();
  const QByteArray given = code.toUtf8();
  if (expected.isEmpty() || expected.size() != given.size())
    return false;
  unsigned char difference = 0;
  for (int i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return difference == 0;
}

void Scanner::onFirstInfoCompleted() {
  qDebug() << "[agent]pairing scanner: no pairing service in this build, invitations are not received";
}

// While a manager is linked a real scanner stops answering searches; this
// one answers none either way.
void Scanner::onWebSocketConnected(QHostAddress address) {
  qDebug() << "[agent]pairing scanner: manager linked from" << address.toString();
}

void Scanner::onWebSocketDisconnected() { qDebug() << "[agent]pairing scanner: manager unlinked"; }
