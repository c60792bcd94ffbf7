#include "MjpegServer.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>
#include <quarlo/refusallog.h>
#include <quarlo/requestline.h>

namespace {

constexpr qint64 kMinBacklog = 512 * 1024;
constexpr qint64 kMaxBacklog = 4 * 1024 * 1024;
constexpr int kEndSearchBytes = 1024;
constexpr quint64 kDropLogEvery = 300;

// Length up to and with the last FF D9 in the frame's tail, or 0.
int pictureEnd(const QByteArray &frame)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame.constData());
    const int lowest = qMax(2, frame.size() - kEndSearchBytes);
    for (int end = frame.size(); end >= lowest; --end) {
        if (bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9)
            return end;
    }
    return 0;
}

} // namespace

MjpegSocketHandler::MjpegSocketHandler(QTcpSocket *socket, quarlo::RefusalLog *refusals, QObject *parent)
    : QObject(parent), mSocket(socket), mRequestReader(MjpegServer::kMaxBytesBeforeRequest), mRefusals(refusals)
{
    mSocket->setParent(this);
    mSocket->setReadBufferSize(MjpegServer::kReadBufferBytes);
    connect(mSocket, &QTcpSocket::readyRead, this, &MjpegSocketHandler::processHttpRequest);
    connect(mSocket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

qint64 MjpegSocketHandler::backlogLimit(int frameBytes)
{
    return qMin(kMaxBacklog, qMax(kMinBacklog, 2 * qint64(frameBytes)));
}

bool MjpegSocketHandler::isStreaming() const
{
    return mHandshakeDone && mSocket->state() == QAbstractSocket::ConnectedState;
}

void MjpegSocketHandler::processHttpRequest()
{
    if (mHandshakeDone) {
        mSocket->readAll();
        return;
    }
    // A viewer's request line comes within its first 8 KB.
    QByteArray line;
    switch (mRequestReader.read(mSocket, &line)) {
    case quarlo::RequestLineReader::Result::Incomplete:
        return;
    case quarlo::RequestLineReader::Result::TooLong:
        mRefusals->note(mSocket->peerAddress(), "MjpegServer(" + QByteArray::number(mSocket->localPort()) +
                                                    "): connections closed, no request line in the first 8 KB");
        mSocket->abort();
        return;
    case quarlo::RequestLineReader::Result::Request:
        break;
    }
    while (mSocket->canReadLine()) {
        const QByteArray header = mSocket->readLine();
        if (header == "\r\n" || header == "\n")
            break;
    }
    // No cross-origin header: an <img> shows the stream without one, and a
    // page of another site must not read the camera's pixels.
    mSocket->write("HTTP/1.0 200 OK\r\n"
                   "Server: ZaZozadUzaror\r\n"
                   "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
                   "Access-Control-Allow-Headers: Content-Type\r\n"
                   "Cache-Control: no-cache, no-store, must-revalidate\r\n"
                   "Pragma: no-cache\r\n"
                   "Expires: 0\r\n"
                   "Content-Type: multipart/x-mixed-replace; boundary=zizizezizivaruz\r\n"
                   "\r\n");
    mHandshakeDone = true;
    emit handshakeDone();
}

void MjpegSocketHandler::sendFrame(const QByteArray &frame)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame.constData());
    if (frame.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        qDebug().noquote() << "\x1b[91mMjpegSocketHandler(" << mSocket->localPort() << "), invalid jpegData (bad SOI)!\x1b[0m";
        return;
    }
    const int end = pictureEnd(frame);
    if (end == 0) {
        qDebug().noquote() << "\x1b[91mMjpegSocketHandler(" << mSocket->localPort() << "), invalid jpegData (missing EOI)!\x1b[0m";
        return;
    }
    const qint64 backlog = mSocket->bytesToWrite();
    const qint64 limit = backlogLimit(end);
    if (backlog > limit) {
        if (++mDropped % kDropLogEvery == 0)
            qDebug().noquote() << "\x1b[91mMjpegSocketHandler(" << mSocket->localPort() << "):socket:"
                               << mSocket->socketDescriptor() << ", dropped frames:" << mDropped
                               << ", bytesToWrite:" << backlog << ", limit:" << limit << "\x1b[0m";
        return;
    }
    mSocket->write("--zizizezizivaruz\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(end) +
                   "\r\n\r\n");
    mSocket->write(frame.constData(), end);
    mSocket->write("\r\n");
    mSocket->flush();
}

MjpegServer::MjpegServer(quint16 port, QObject *parent)
    : quarlo::ConnectionGate(kMaxConnections, kRequestTimeoutMs, "MjpegServer", parent)
{
    setWhenFull(WhenFull::EndOldestUnanswered);
    // With every place streaming, a newcomer is told why it gets nothing.
    setRefusal(quarlo::httpOverloadReply());
    connect(this, &ConnectionGate::admitted, this,
            [this](QTcpSocket *socket) {
                mClients.removeAll(nullptr);
                mClients.append(new MjpegSocketHandler(socket, refusalLog(), this));
            });
    if (listen(QHostAddress::LocalHost, port))
        qDebug() << "MjpegServer: listening on port" << serverPort();
    else
        qWarning() << "MjpegServer: listen failed on port" << port << errorString();
}

void MjpegServer::sendFrame(const QByteArray &jpeg)
{
    mClients.removeAll(nullptr);
    const auto clients = mClients;
    for (const auto &client : clients) {
        if (client && client->isStreaming())
            client->sendFrame(jpeg);
    }
}
