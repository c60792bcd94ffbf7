#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// One client connection of an MjpegServer: answers the client's request
// line with the stream header and then writes one multipart part per frame.
class MjpegSocketHandler : public QObject {
  Q_OBJECT
public:
  MjpegSocketHandler(qintptr socketDescriptor, QObject *parent);

  // Trims frame after its last end-of-image marker and writes it; a frame
  // that is not a whole JPEG is dropped. A frame is also dropped while the
  // client has not taken the previous ones, so a slow client never makes
  // the server buffer more than a couple of frames.
  void sendFrame(QByteArray &frame);
  void sendHttpHeader();
  bool isConnected() const;
  // Closes the connection; frames the client has not taken are discarded.
  void disconnectClient();
  qintptr descriptor() const { return socketDescriptor; }

  // Bytes of unsent frames a client may have before new frames are dropped.
  static constexpr qint64 kMaxPendingBytes = 2 * 1024 * 1024;

signals:
  void handshakeDone();
  void disconnected(MjpegSocketHandler *handler);

public slots:
  void processHttpRequest();
  void onDisconnected();

private:
  void logFrameError(const char *what) const;

  QTcpSocket *socket;
  qintptr socketDescriptor;
};

// Serves one live camera stream as an endless multipart response of JPEG
// pictures on 127.0.0.1. At most one client receives the stream: a client
// that completes its request takes it over from all earlier ones.
class MjpegServer : public QTcpServer {
  Q_OBJECT
public:
  // Port 0 lets the system choose; serverPort() tells which.
  MjpegServer(quint16 port, QObject *parent = nullptr);

  // Hands one JPEG to every streaming client. GUI thread only.
  void sendFrame(QByteArray frame);
  int clientCount() const { return clients.size(); }

protected:
  void incomingConnection(qintptr socketDescriptor) override;

public slots:
  void handleClientHandshake();
  void handleClientDisconnect(MjpegSocketHandler *handler);

private:
  QList<MjpegSocketHandler *> clients;
  quint16 port;
};
