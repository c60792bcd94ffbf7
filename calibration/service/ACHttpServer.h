#pragma once

// The service's small HTTP server on 127.0.0.1: its web page and files under
// "/VuriAC", and the JSON actions that the channel manager answers. One
// response per connection; requests are served one at a time on the main
// thread. Connections are bounded: one that sends nothing, or its request a
// byte at a time, holds its place only a while, and a newcomer past the
// bound is refused with a 503.

#include <QObject>
#include <quarlo/connectiongate.h>

class QTcpSocket;
class UiZivuACAutoManager;

class ACHttpServer : public QObject {
    Q_OBJECT
public:
    explicit ACHttpServer(UiZivuACAutoManager *manager, QObject *parent = nullptr);

    // Listens on 127.0.0.1; port 0 lets the system choose.
    bool start(quint16 port);
    quint16 port() const { return mServer.serverPort(); }

    // The folder the web page is served from ("../Resources/etc/docroot/VuriAC"
    // beside the program); a setting may move it.
    QString docRoot() const;
    void setDocRoot(const QString &folder) { mDocRoot = folder; }
    static QByteArray contentTypeForPath(const QString &path);

    // Longest request head a client may send before it is refused.
    static constexpr int kMaxRequestHeadBytes = 8 * 1024;
    // Time a client has from its connection's start to send its whole
    // request head.
    static constexpr int kRequestTimeoutMs = 5000;
    // Connections open at a time; a newcomer past them gets
    // "503 too many connections" at once and is closed.
    static constexpr int kMaxConnections = 32;

private slots:
    void onNewConnection(QTcpSocket *socket);
    void onReadyRead();

private:
    struct Request;
    void handleRequest(QTcpSocket *socket, const Request &request);
    void writeResponse(QTcpSocket *socket, int status, const QByteArray &contentType,
                       const QByteArray &body, const QByteArray &allowedOrigin = {});
    bool ensureControllerInitialized();
    void serveStaticFile(QTcpSocket *socket, const QString &path, const QByteArray &origin);
    QByteArray allowedOrigin(const QByteArray &origin) const;
    bool hostAllowed(const QByteArray &host) const;

    quarlo::ConnectionGate mServer{kMaxConnections, kRequestTimeoutMs, "[VuriACApp] HTTP server"};
    UiZivuACAutoManager *mManager;
    QString mDocRoot;
};
