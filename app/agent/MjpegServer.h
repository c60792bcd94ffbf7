#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <quarlo/requestline.h>

class QTcpSocket;
class QTimer;
namespace quarlo {
class RefusalLog;
}

// One client connection of an MjpegServer: answers the client's request
// line with the stream header and then writes one multipart part per frame.
class MjpegSocketHandler : public QObject {
  Q_OBJECT
public:
  // refusals: where a connection ended without a request is logged.
  MjpegSocketHandler(qintptr socketDescriptor, quarlo::RefusalLog *refusals, QObject *parent);

  // Trims frame after its last end-of-image marker and writes it; a frame
  // that is not a whole JPEG is dropped. While the client has not taken the
  // previous frame, the newest one waits in its place and goes out once that
  // one has drained: a slow client is at most one frame behind.
  void sendFrame(QByteArray &frame);
  void sendHttpHeader();
  bool isConnected() const;
  // Closes the connection; frames the client has not taken are discarded.
  void disconnectClient();
  qintptr descriptor() const { return socketDescriptor; }

signals:
  void handshakeDone();
  void disconnected(MjpegSocketHandler *handler);

public slots:
  void processHttpRequest();
  void onDisconnected();

private:
  void logError(const char *what) const;
  // The connection ends without having asked for a stream.
  void endUnanswered(const char *why);
  void writePending();

  QTcpSocket *socket;
  qintptr socketDescriptor;
  bool streaming = false; // its request was answered with the stream header
  QTimer *requestDeadline = nullptr; // ends the connection without a request
  quarlo::RequestLineReader requestReader; // to the end of its request line
  quarlo::RefusalLog *refusals;
  // The newest frame's part, held while the previous one drains.
  QByteArray pending;
};

// Serves one live camera stream as an endless multipart response of JPEG
// pictures on 127.0.0.1. At most one client receives the stream: a client
// that completes its request takes it over from all earlier ones. Of the
// connections that have not sent their request yet, the newest few are
// kept: each newcomer past them ends the oldest, and each is ended once its
// time is up, so connections that send nothing or send slowly hold few
// descriptors and never lock a viewer out.
class MjpegServer : public QTcpServer {
  Q_OBJECT
public:
  // Port 0 lets the system choose; serverPort() tells which.
  MjpegServer(quint16 port, QObject *parent = nullptr);

  // Hands one JPEG to every streaming client. GUI thread only.
  void sendFrame(QByteArray frame);
  int clientCount() const { return clients.size(); }
  // Connections that have not completed their request, at most.
  static constexpr int maxUnanswered = 8;
  // Time a connection has from its start to send its whole request line.
  static constexpr int requestTimeoutMs = 10000;
  // What a connection may send up to the end of its request line, every
  // line before it and their ends counted; one that sends more is ended.
  static constexpr int maxBytesBeforeRequest = quarlo::maxRequestLineBytes;
  // What a connection's socket takes in ahead of its handler; past it, TCP
  // holds the peer back. Room for the request and its header lines.
  static constexpr qint64 readBufferBytes = 16 * 1024;
  int unansweredCount() const { return unanswered.size(); }
  // Ends every client's stream (the stream it watches has ended).
  void disconnectClients();

protected:
  void incomingConnection(qintptr socketDescriptor) override;

public slots:
  void handleClientHandshake();
  void handleClientDisconnect(MjpegSocketHandler *handler);

private:
  QList<MjpegSocketHandler *> clients;
  QList<MjpegSocketHandler *> unanswered; // oldest first
  // Connections ended without a stream, logged in summary: a flood of them
  // must not fill the log.
  quarlo::RefusalLog *refusals;
  quint16 port;
};
