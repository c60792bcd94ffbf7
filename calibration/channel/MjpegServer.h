#pragma once

// One camera's live stream on 127.0.0.1: any request line of two words or
// more gets an endless multipart reply with one JPEG part per frame; a
// connection that sends 8 KB without one, in one line or many, is ended. A
// client whose backlog grows too large loses frames instead of making the
// server queue them. Connections that send nothing, or their request line
// a byte at a time, hold few places, for a short while, and never lock a
// viewer out.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <quarlo/connectiongate.h>
#include <quarlo/requestline.h>

class QTcpSocket;

class MjpegSocketHandler : public QObject {
    Q_OBJECT
public:
    // refusals: where a connection ended without a request is logged.
    MjpegSocketHandler(QTcpSocket *socket, quarlo::RefusalLog *refusals, QObject *parent = nullptr);

    // Sends one part, or drops the frame (not a whole JPEG, or the client's
    // backlog is over its limit).
    void sendFrame(const QByteArray &frame);
    bool isStreaming() const;
    quint64 droppedFrames() const { return mDropped; }

    // Backlog a client may have before frames are dropped: twice the frame,
    // at least 512 KiB, at most 4 MiB.
    static qint64 backlogLimit(int frameBytes);

signals:
    void handshakeDone();

private:
    void processHttpRequest();

    QTcpSocket *mSocket;
    bool mHandshakeDone = false;
    quarlo::RequestLineReader mRequestReader; // to the end of its request line
    quarlo::RefusalLog *mRefusals;
    quint64 mDropped = 0;
};

class MjpegServer : public quarlo::ConnectionGate {
    Q_OBJECT
public:
    // Connections open at a time, streaming or not. A newcomer past them
    // ends the oldest that has not sent its request; with every one
    // streaming, it gets "503 too many connections" and is closed.
    static constexpr int kMaxConnections = 16;
    // Time a connection has from its start to send its request line.
    static constexpr int kRequestTimeoutMs = 10000;
    // What a connection may send up to the end of its request line, every
    // line before it and their ends counted; one that sends more is ended.
    static constexpr int kMaxBytesBeforeRequest = quarlo::maxRequestLineBytes;
    // What a connection's socket takes in ahead of its handler; past it,
    // TCP holds the peer back. Room for the request and its header lines.
    static constexpr qint64 kReadBufferBytes = 16 * 1024;

    // Listens on 127.0.0.1 at port (0: the system chooses); isListening()
    // tells whether that worked.
    explicit MjpegServer(quint16 port, QObject *parent = nullptr);

    void sendFrame(const QByteArray &jpeg);
    int clientCount() const { return mClients.size(); }

private:
    QList<QPointer<MjpegSocketHandler>> mClients;
};
