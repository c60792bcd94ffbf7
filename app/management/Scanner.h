#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

// The UDP pairing scanner: answers central managers that look for this
// program and accepts their invitations when they carry the access code.
// This build has no pairing service on the network, so it never receives
// an invitation; it keeps its code and id and follows the manager link.
class Scanner : public QObject {
  Q_OBJECT
public:
  explicit Scanner(QObject *parent = nullptr);

  void setAccessCode(const QString &code);
  void setUuid(const QString &id);
  QString uuid() const { return installationId; }
  // Whether an invitation carrying this code would be accepted; compared
  // in constant time, an empty code accepts nothing.
  bool acceptsCode(const QString &code) const;

signals:
  // An accepted invitation: address, port, info text, socket type.
  void connectWebSocket(QString address, int port, QString info, int socketType);

public slots:
  void onFirstInfoCompleted();
  void onWebSocketConnected(QHostAddress address);
  void onWebSocketDisconnected();

private:
  QString accessCode;
  QString installationId;
};
