#pragma once

// A firmware file sent to the local web server as the web page uploads it:
// one multipart POST part, from a thread of its own.
#include <QHostAddress>
#include <QTcpSocket>

#include "qtwait.h"

inline vuritest::HttpReply uploadFirmware(quint16 port, const QByteArray &target, const QByteArray &part,
                                          const QByteArray &data) {
  return vuritest::onHandlerThread<vuritest::HttpReply>([&] {
    const QByteArray boundary = "----razozatestboundary";
    const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part +
                            "\"; filename=\"fw.dat\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data +
                            "\r\n--" + boundary + "--\r\n";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(3000);
    socket.write("POST " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: "
                 "multipart/form-data; boundary=" + boundary + "\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return vuritest::readReply(socket, 12000);
  }, 30000);
}
