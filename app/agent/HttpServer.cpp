#include "HttpServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <atomic>
#include <quarlo/httplistener.h>
#include <quarlo/httpsessionstore.h>
#include <quarlo/staticfilecontroller.h>
#include <quarlo/templatecache.h>

#include "AgentConfig.h"
#include "RequestMapper.h"

namespace {

std::atomic<quarlo::StaticFileController *> theStaticFiles{nullptr};

QSettings *groupSettings(const QString &file, const char *group, QObject *parent) {
  auto *settings = new QSettings(file, QSettings::IniFormat, parent);
  settings->beginGroup(QLatin1String(group));
  return settings;
}

} // namespace

QString HttpServer::findConfigFile() {
  const QString file = agentConfigFile();
  if (!file.isEmpty()) {
    qDebug("[agent]Using config file %s", qPrintable(file));
    return file;
  }
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/etc");
  qWarning("%s/%s not found", qPrintable(folder), "httpSettings.ini");
  qFatal("Cannot find config file %s", "httpSettings.ini");
  return QString();
}

quarlo::StaticFileController *HttpServer::staticFiles() { return theStaticFiles; }

HttpServer::HttpServer(PtzThread *ptzThread, const QString &configFile) : QObject(nullptr) {
  const QString file = configFile.isEmpty() ? findConfigFile() : configFile;
  new quarlo::TemplateCache(groupSettings(file, "templates", this), this);
  new quarlo::HttpSessionStore(groupSettings(file, "sessions", this), this);
  theStaticFiles = new quarlo::StaticFileController(groupSettings(file, "docroot", this), this);
  requestMapper = new RequestMapper(this, ptzThread);
  const QSettings *listenerSettings = groupSettings(file, "listener", this);
  acceptThread.setObjectName(QStringLiteral("HttpListener"));
  acceptThread.start();
  acceptor = new QObject;
  acceptor->moveToThread(&acceptThread);
  QMetaObject::invokeMethod(acceptor, [this, listenerSettings] {
    for (int index = 0; index < 2; ++index)
      listeners[index] = new quarlo::HttpListener(listenerSettings, requestMapper, nullptr, index);
  }, Qt::BlockingQueuedConnection);
}

HttpServer::~HttpServer() {
  // The connection handlers use the mapper: they go first, on the thread the
  // listeners live in.
  QMetaObject::invokeMethod(acceptor, [this] {
    for (quarlo::HttpListener *&listener : listeners) {
      delete listener;
      listener = nullptr;
    }
  }, Qt::BlockingQueuedConnection);
  acceptThread.quit();
  acceptThread.wait();
  delete acceptor;
  quarlo::StaticFileController *mine = findChild<quarlo::StaticFileController *>();
  theStaticFiles.compare_exchange_strong(mine, nullptr);
}

quint16 HttpServer::port(int listenerIndex) const {
  const quarlo::HttpListener *listener = listeners[listenerIndex == 1 ? 1 : 0];
  return listener && listener->isListening() ? listener->serverPort() : 0;
}

void HttpServer::onReceiveVideo(QString cameraId, int stream, char *data, int size, int force) {
  requestMapper->setStreamFrame(cameraId, stream, data, size, force);
}

void HttpServer::onReceiveImage(QString cameraId, int buffer, int presetId, char *data, int size) {
  requestMapper->setPresetImage(cameraId, buffer, presetId, data, size);
}
