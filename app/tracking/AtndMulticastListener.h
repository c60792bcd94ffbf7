#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QUdpSocket;

// Receives the camera-control notices an ATND1061 microphone sends to a
// multicast group. Only datagrams whose sender is the microphone itself are
// handed on: anyone on the segment can send to a group, and a forged notice
// would move the cameras. Lives on the thread that creates it.
class AtndMulticastListener : public QObject {
  Q_OBJECT
public:
  explicit AtndMulticastListener(QObject *parent = nullptr);
  ~AtndMulticastListener() override;

  // Joins group on port for notices from microphoneHost (an address or a
  // host name). A group that is not a multicast address, a port outside
  // 1..65535 or a socket that cannot join ends in failed().
  void join(const QString &group, int port, const QString &microphoneHost);
  void leave();
  bool isJoined() const { return socket != nullptr; }

signals:
  // One datagram's text.
  void message(QString text);
  // Why the listener could not join; it has left again. Queued, so that a
  // receiver may stop the listener from its slot.
  void failed(QString reason);

private:
  void readDatagrams();
  void fail(const QString &reason);

  QUdpSocket *socket = nullptr;
  QHostAddress groupAddress;
  QList<QHostAddress> senders;
  int lookupId = -1;
};
