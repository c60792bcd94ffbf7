#pragma once

#include <QObject>
#include <QString>
#include <atomic>

class QTcpSocket;

// Mirrors application log lines to a log host: one TCP connection, opened
// once at construction, carrying each line's UTF-8 bytes unchanged but with
// secrets masked. Lines handed over while the connection is not up are
// dropped, and a lost connection is never reopened. The wire has no
// encryption, so the host is meant to be a loopback or trusted collector.
//
// send() may be called from any thread; the lines are written in order on
// the thread that created the sender.
class IfRemoteLog : public QObject {
  Q_OBJECT
public:
  static constexpr quint16 kDefaultPort = 88;

  // An empty host gives a sender that never connects.
  IfRemoteLog(const QString &host, QObject *parent, quint16 port = kDefaultPort);
  ~IfRemoteLog() override;

  void send(const QString &line);
  bool isConnected() const { return connected; }

public slots:
  void onConnected();
  void onDisConnected();

private:
  void write(const QByteArray &bytes);

  QTcpSocket *socket;
  std::atomic<bool> connected{false};
};
