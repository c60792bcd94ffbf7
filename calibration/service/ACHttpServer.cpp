#include "ACHttpServer.h"

#include "CgiResponseBuilder.h"
#include "UiZivuACAutoManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kPagePrefix = QStringLiteral("/VuriAC/");
const QString kPageFile = QStringLiteral("VuriAC.html");

QByteArray jsonBody(const QString &text) { return text.toUtf8(); }

QByteArray baseReply(const QString &reason)
{
    return jsonBody(CgiResponseBuilder::toJson(CgiResponseBuilder::baseObject(false, reason)));
}

bool readInt(const QUrlQuery &query, const QString &key, int *value)
{
    bool ok = false;
    *value = query.queryItemValue(key, QUrl::FullyDecoded).trimmed().toInt(&ok, 10);
    return ok;
}

QByteArray statusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "OK";
    }
}

} // namespace

// The request line and the two header fields the server checks.
struct ACHttpServer::Request {
    QByteArray line;
    QByteArray host;
    QByteArray origin;
};

ACHttpServer::ACHttpServer(UiZivuACAutoManager *manager, QObject *parent)
    : QObject(parent), mManager(manager)
{
    // A connection past the bound is told so before it is closed, as the
    // main program's web server does.
    mServer.setRefusal(quarlo::httpOverloadReply());
    connect(&mServer, &quarlo::ConnectionGate::admitted, this, &ACHttpServer::onNewConnection);
}

bool ACHttpServer::start(quint16 port)
{
    if (mServer.isListening())
        return true;
    if (!mServer.listen(QHostAddress::LocalHost, port)) {
        qWarning() << "[VuriACApp] HTTP server listen failed:" << mServer.errorString();
        return false;
    }
    qInfo() << "[VuriACApp] HTTP server listening on port" << mServer.serverPort();
    return true;
}

QString ACHttpServer::docRoot() const
{
    if (!mDocRoot.isEmpty())
        return QDir(mDocRoot).absolutePath();
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../Resources/etc/docroot/VuriAC"));
}

QByteArray ACHttpServer::contentTypeForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "application/javascript; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("json"))
        return "application/json; charset=utf-8";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("ico"))
        return "image/x-icon";
    return "application/octet-stream";
}

void ACHttpServer::onNewConnection(QTcpSocket *socket)
{
    // The gate closes a connection that sends no whole request in time.
    connect(socket, &QTcpSocket::readyRead, this, &ACHttpServer::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void ACHttpServer::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket->property("answered").toBool())
        return;
    // The whole head is needed: the Host and Origin fields decide whether a
    // browser page of another site may use the service.
    const QByteArray buffered = socket->peek(kMaxRequestHeadBytes + 1);
    const bool complete = buffered.contains("\r\n\r\n") || buffered.contains("\n\n");
    if (!complete) {
        if (buffered.size() > kMaxRequestHeadBytes) {
            socket->setProperty("answered", true);
            writeResponse(socket, 400, "application/json", baseReply(QStringLiteral("ERROR_BAD_REQUEST")));
        }
        return;
    }
    Request request;
    request.line = socket->readLine().trimmed();
    while (socket->canReadLine()) {
        const QByteArray header = socket->readLine();
        if (header == "\r\n" || header == "\n")
            break;
        const int colon = header.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = header.left(colon).trimmed().toLower();
        if (name == "host")
            request.host = header.mid(colon + 1).trimmed();
        else if (name == "origin")
            request.origin = header.mid(colon + 1).trimmed();
    }
    socket->setProperty("answered", true);
    handleRequest(socket, request);
}

QByteArray ACHttpServer::allowedOrigin(const QByteArray &origin) const
{
    const QByteArray own = QByteArray::number(mServer.serverPort());
    const QList<QByteArray> allowed = {
        "http://127.0.0.1:" + own, "http://localhost:" + own,
        // The main program's web UI drives the service too.
        "http://127.0.0.1:36680", "http://localhost:36680"};
    return allowed.contains(origin) ? origin : QByteArray();
}

bool ACHttpServer::hostAllowed(const QByteArray &host) const
{
    if (host.isEmpty())
        return true;
    const QByteArray own = QByteArray::number(mServer.serverPort());
    return host == "127.0.0.1:" + own || host == "localhost:" + own || host == "127.0.0.1" ||
           host == "localhost";
}

void ACHttpServer::handleRequest(QTcpSocket *socket, const Request &request)
{
    const QList<QByteArray> parts = request.line.split(' ');
    if (parts.size() < 2) {
        writeResponse(socket, 400, "application/json", baseReply(QStringLiteral("ERROR_BAD_REQUEST")));
        return;
    }
    // A page of another site (or a rebound host name) must not steer the
    // cameras or read the replies.
    const QByteArray origin = allowedOrigin(request.origin);
    if ((!request.origin.isEmpty() && origin.isEmpty()) || !hostAllowed(request.host)) {
        writeResponse(socket, 403, "application/json", baseReply(QStringLiteral("ERROR_FORBIDDEN")));
        return;
    }
    const QByteArray method = parts.at(0).toUpper();
    if (method == "OPTIONS") {
        writeResponse(socket, 200, "text/plain", QByteArray(), origin);
        return;
    }
    if (method != "GET") {
        writeResponse(socket, 405, "application/json", baseReply(QStringLiteral("ERROR_METHOD_NOT_ALLOWED")),
                      origin);
        return;
    }
    const QUrl url(QString::fromUtf8(parts.at(1)), QUrl::TolerantMode);
    const QUrlQuery query(url);
    const QString path = url.path(QUrl::FullyDecoded);
    if (path == QLatin1String("/") || path == QLatin1String("/VuriAC") || path.startsWith(kPagePrefix)) {
        ensureControllerInitialized();
        serveStaticFile(socket, path, origin);
        return;
    }

    QString action = query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
    if (action.isEmpty())
        action = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    action = action.toLower();
    if (action != QLatin1String("getappstatus") && action != QLatin1String("closeapp") &&
        action != QLatin1String("getlang"))
        ensureControllerInitialized();
    QString zud = query.queryItemValue(QStringLiteral("camidx"), QUrl::FullyDecoded);
    if (zud.isEmpty())
        zud = query.queryItemValue(QStringLiteral("zud"), QUrl::FullyDecoded);
    zud = zud.toLower();

    QString reply;
    if (action == QLatin1String("debuggetptz")) {
        reply = mManager ? mManager->debugGetPTZResponse(zud)
                         : CgiResponseBuilder::toJson(CgiResponseBuilder::baseObject(false, QStringLiteral("ERROR_NO_CONTROLLER")));
    } else if (action == QLatin1String("debugsetptzratio")) {
        int pan = 0, tilt = 0, zoom = 0, framing = 1;
        bool ok = readInt(query, QStringLiteral("pan"), &pan) && readInt(query, QStringLiteral("tilt"), &tilt) &&
                  readInt(query, QStringLiteral("zoom"), &zoom);
        if (!query.queryItemValue(QStringLiteral("framing")).isEmpty())
            ok = ok && readInt(query, QStringLiteral("framing"), &framing);
        reply = ok && mManager ? mManager->debugSetPTZRatioResponse(zud, pan, tilt, zoom, framing)
                               : CgiResponseBuilder::toJson(CgiResponseBuilder::baseObject(false, QStringLiteral("ERROR_BAD_PARAMETER")));
    } else {
        reply = mManager ? mManager->handleCommand(action, zud)
                         : CgiResponseBuilder::toJson(CgiResponseBuilder::baseObject(false, QStringLiteral("ERROR_NO_CONTROLLER")));
    }
    writeResponse(socket, 200, "application/json", jsonBody(reply), origin);
}

void ACHttpServer::writeResponse(QTcpSocket *socket, int status, const QByteArray &contentType,
                                 const QByteArray &body, const QByteArray &allowedOrigin)
{
    // Only the service's own page and the main program's web UI may read
    // replies from a browser; other clients send no origin.
    const QByteArray origin =
        allowedOrigin.isEmpty() ? "http://127.0.0.1:" + QByteArray::number(mServer.serverPort()) : allowedOrigin;
    QByteArray head;
    head += "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Access-Control-Allow-Origin: " + origin + "\r\n";
    head += "Access-Control-Allow-Methods: GET, OPTIONS\r\n";
    head += "Access-Control-Allow-Headers: Content-Type\r\n";
    head += "Cache-Control: no-cache, no-store\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    socket->flush();
    socket->disconnectFromHost();
}

bool ACHttpServer::ensureControllerInitialized()
{
    if (!mManager)
        return false;
    if (mManager->initialize())
        return true;
    qWarning() << "[VuriACApp] camera initialization failed; HTTP request will still be handled";
    return false;
}

void ACHttpServer::serveStaticFile(QTcpSocket *socket, const QString &path, const QByteArray &origin)
{
    QString name;
    if (path == QLatin1String("/") || path == QLatin1String("/VuriAC") || path == kPagePrefix)
        name = kPageFile;
    else if (path.startsWith(kPagePrefix))
        name = path.mid(kPagePrefix.size());
    else
        return writeResponse(socket, 404, "text/plain", "Not Found", origin);

    name = QUrl::fromPercentEncoding(name.toUtf8()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = kPageFile;
    if (name.contains(QLatin1String("..")))
        return writeResponse(socket, 403, "text/plain", "Forbidden", origin);

    const QString root = docRoot();
    QString filePath = QDir(root).absoluteFilePath(name);
    if (QFileInfo(filePath).isDir())
        filePath = QDir(filePath).absoluteFilePath(kPageFile);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo file(filePath);
    const QString canonicalFile = file.canonicalFilePath();
    // A link may lead anywhere: the resolved file must lie inside the root
    // folder itself (a sibling folder that only shares the root's name as a
    // prefix does not count).
    if (canonicalRoot.isEmpty() || canonicalFile.isEmpty() ||
        !canonicalFile.startsWith(canonicalRoot + QLatin1Char('/')) || !file.isFile())
        return writeResponse(socket, 404, "text/plain", "Not Found", origin);

    QFile content(canonicalFile);
    if (!content.open(QIODevice::ReadOnly))
        return writeResponse(socket, 404, "text/plain", "Not Found", origin);
    writeResponse(socket, 200, contentTypeForPath(canonicalFile), content.readAll(), origin);
}
