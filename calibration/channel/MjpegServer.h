#pragma once

// One camera's live stream on 127.0.0.1: any request line of two words or
// more gets an endless multipart reply with one JPEG part per frame. A
// client whose backlog grows too large loses frames instead of making the
// server queue them.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

class MjpegSocketHandler : public QObject {
    Q_OBJECT
public:
    explicit MjpegSocketHandler(QTcpSocket *socket, QObject *parent = nullptr);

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
    quint64 mDropped = 0;
};

class MjpegServer : public QTcpServer {
    Q_OBJECT
public:
    // Listens on 127.0.0.1 at port (0: the system chooses); isListening()
    // tells whether that worked.
    explicit MjpegServer(quint16 port, QObject *parent = nullptr);

    void sendFrame(const QByteArray &jpeg);
    int clientCount() const { return mClients.size(); }

private:
    void onNewConnection();

    QList<QPointer<MjpegSocketHandler>> mClients;
};
