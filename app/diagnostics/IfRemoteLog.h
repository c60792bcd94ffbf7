#pragma once

#include <QObject>
#include <QString>

// Mirrors log lines to a remote log receiver. This build has no sender: it
// never connects, so send() drops every line.
class IfRemoteLog : public QObject {
  Q_OBJECT
public:
  IfRemoteLog(const QString &host, QObject *parent);

  // Sends the line when connected; otherwise does nothing.
  void send(const QString &line);
  bool isConnected() const { return connected; }

private:
  bool connected = false;
};
