#pragma once

// The real local web server over CoreWorld: the HTTP server with its PTZ
// repeat thread, on a port the system chooses, answering from the
// application core of the test devices.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "CoreWorld.h"
#include "HttpServer.h"
#include "PtzThread.h"

class WebWorld {
public:
  // host: the listener's address ("127.0.0.1", or "" for every address).
  static WebWorld &get() { return listeningOn("127.0.0.1"); }
  // The world, its server listening on `host` when this builds it. Named
  // apart from get(): a target given as a literal must reach the GET below.
  static WebWorld &listeningOn(const char *host) {
    static WebWorld *world = new WebWorld(host);
    return *world;
  }

  // One GET from a thread of its own on loopback, with the web UI's Host.
  vuritest::HttpReply get(const QByteArray &target, int readTimeoutMs = 12000) {
    return vuritest::httpGet(server->port(0), target, "localhost", readTimeoutMs);
  }
  static QJsonObject json(const vuritest::HttpReply &reply) {
    return QJsonDocument::fromJson(reply.body).object();
  }

  CoreWorld &core;
  PtzThread *ptzThread = nullptr;
  HttpServer *server = nullptr;

private:
  explicit WebWorld(const char *host) : core(CoreWorld::get()) {
    QFile file(QDir::home().filePath("httpSettings.ini"));
    file.open(QIODevice::WriteOnly);
    // Uploads as large as the shipped settings allow.
    file.write(QByteArray("[listener]\nhost=") + host + "\nhttpPort=0\nhttpsPort=0\nmaxMultiPartSize=200000000\n");
    file.close();
    ptzThread = new PtzThread;
    ptzThread->start();
    server = new HttpServer(ptzThread, file.fileName());
    QObject::connect(core.agent, &ZudAgent::receiveVideoToWeb, server, &HttpServer::onReceiveVideo);
    QObject::connect(core.agent, &ZudAgent::receiveImageToWeb, server, &HttpServer::onReceiveImage);
    // As the program's agent wires it: a stream the web stopped asking for ends.
    QObject::connect(core.agent, &ZudAgent::stopVideo, core.agent, &ZudAgent::onStopVideo, Qt::QueuedConnection);
    // The agent learns the camera list from the executor.
    core.agent->sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, QString(), 0, 0);
    CoreWorld::waitFor([&] { return !core.agent->getCurrentUvcId().isEmpty(); }, 30000);
  }
};
