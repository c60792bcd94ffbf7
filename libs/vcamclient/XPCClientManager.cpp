#include "XPCClientManager.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <MessageChannel.h>
#include <ServiceRegistry.h>

#include "XPCServerProtocol.h"

using vuri::sys::FatalSignalNotice;
using vuri::sys::MessageChannel;
using vuri::sys::ServiceRegistry;
namespace op = vcamproto::server;
namespace cb = vcamproto::client;

namespace {

constexpr double kFirstDelay = 0.5;
constexpr double kLongestDelay = 8.0;

QString statusName(int status) {
  switch (status) {
  case 0:
    return QStringLiteral("SMAppServiceStatusNotRegistered");
  case 1:
    return QStringLiteral("SMAppServiceStatusEnabled");
  case 2:
    return QStringLiteral("SMAppServiceStatusRequiresApproval");
  case 3:
    return QStringLiteral("SMAppServiceStatusNotFound");
  default:
    return QStringLiteral("Empty");
  }
}

int intOf(const QJsonObject &message, const char *key) {
  return message.value(QLatin1String(key)).toInt();
}

QString textOf(const QJsonObject &message, const char *key) {
  return message.value(QLatin1String(key)).toString();
}

} // namespace

XPCClientManager::XPCClientManager(QObject *parent) : QObject(parent) {}

XPCClientManager::~XPCClientManager() = default;

XPCClientManager *XPCClientManager::sharedInstance() {
  static XPCClientManager *instance = new XPCClientManager;
  return instance;
}

bool XPCClientManager::isConnected() const { return channel && channel->isConnected(); }

// ---- connection ---------------------------------------------------------------

void XPCClientManager::registerClient() { privateRegisterClient(); }

void XPCClientManager::privateRegisterClient() {
  qDebug("%s - with: %s", "privateRegisterClient", qPrintable(bundleName_));
  if (isConnected()) {
    sendRegistration();
    return;
  }
  delete channel;
  channel = new MessageChannel(this);
  connect(channel, &MessageChannel::messageReceived, this, &XPCClientManager::onMessage);
  connect(channel, &MessageChannel::disconnected, this, &XPCClientManager::onDisconnected);
  if (!channel->connectToService(QString::fromLatin1(serviceLabel), 1000)) {
    // A registered service that does not run is started now, as the system
    // does when a client connects; the next attempt then finds it.
    ServiceRegistry::startOnDemand(QString::fromLatin1(serviceLabel));
    attemptReconnect();
    return;
  }
  reconnectDelay_ = kFirstDelay;
  clientIdentifier_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  qDebug("%s - connection and listener resumed (%s): %s", "privateRegisterClient",
         qPrintable(bundleName_), qPrintable(clientIdentifier_));
  sendRegistration();
}

void XPCClientManager::sendRegistration() {
  send({{QStringLiteral("op"), QLatin1String(op::kRegisterClient)},
        {QStringLiteral("identifier"), clientIdentifier_},
        {QStringLiteral("name"), bundleName_}});
  prepareFatalSignalNotice();
  emit didConnect();
}

void XPCClientManager::setFatalSignalTexts(const QStringList &texts) {
  fatalSignalTexts = texts;
  if (isConnected())
    prepareFatalSignalNotice();
}

void XPCClientManager::prepareFatalSignalNotice() {
  // Broadcasts under this connection's identifier, which the service knows
  // as the registered client's.
  QByteArray bytes;
  for (const QString &text : qAsConst(fatalSignalTexts))
    bytes += MessageChannel::encode(textBroadcast(text));
  if (bytes.isEmpty() ||
      !FatalSignalNotice::prepare(vuri::sys::serviceSocketPath(QString::fromLatin1(serviceLabel)), bytes))
    FatalSignalNotice::clear();
}

void XPCClientManager::flush(int timeoutMs) {
  if (isConnected())
    channel->flush(timeoutMs);
}

void XPCClientManager::onDisconnected() {
  qDebug("%s invalidation", "XPCClientManager");
  pendingReplies.clear();
  emit didDisconnect();
  attemptReconnect();
}

void XPCClientManager::attemptReconnect() {
  if (reconnectPending)
    return;
  double delay = reconnectDelay_;
  if (delay <= 0)
    delay = kFirstDelay;
  if (delay > kLongestDelay)
    delay = kLongestDelay;
  reconnectPending = true;
  QTimer::singleShot(int(delay * 1000), this, [this] {
    reconnectPending = false;
    qDebug("[VuriXPC %s] attemptReconnect", qPrintable(bundleName_));
    if (channel) {
      channel->disconnect(this);
      channel->disconnectFromService();
    }
    privateRegisterClient();
  });
  reconnectDelay_ = qMin(2 * delay, kLongestDelay);
}

// ---- call-backs -----------------------------------------------------------------

void XPCClientManager::onMessage(const QJsonObject &message, const QByteArray &payload) {
  const QString method = textOf(message, "op");
  const XPCClientReceiver &r = receiver_;
  if (method == QLatin1String(op::kReply)) {
    const auto reply = pendingReplies.take(intOf(message, "id"));
    if (reply)
      reply(message);
  } else if (method == QLatin1String(cb::kReceiveMessage)) {
    if (r.message)
      r.message(textOf(message, "text"));
  } else if (method == QLatin1String(cb::kReceiveCoordinates)) {
    if (r.coordinates)
      r.coordinates(message.value(QStringLiteral("coordinates")).toObject());
  } else if (method == QLatin1String(cb::kReceiveFrameData)) {
    if (r.frameData)
      r.frameData(payload, intOf(message, "rowBytes"));
  } else if (method == QLatin1String(cb::kReceiveNV12)) {
    if (r.nv12FrameData)
      r.nv12FrameData(payload);
  } else if (method == QLatin1String(cb::kReceiveNV12MultiStream)) {
    if (r.nv12MultiStreamFrameData)
      r.nv12MultiStreamFrameData(payload, textOf(message, "device"));
  } else if (method == QLatin1String(cb::kReceiveYUV)) {
    if (r.yuvFrameData)
      r.yuvFrameData(payload, intOf(message, "width"), intOf(message, "height"));
  } else if (method == QLatin1String(cb::kReceiveRtsp)) {
    if (r.rtspFrameData)
      r.rtspFrameData(payload, intOf(message, "width"), intOf(message, "height"),
                      intOf(message, "lineSizeY"), intOf(message, "lineSizeUV"));
  } else if (method == QLatin1String(cb::kReceiveMultiRtsp)) {
    if (r.multiRtspFrameData)
      r.multiRtspFrameData(payload, intOf(message, "width"), intOf(message, "height"),
                           intOf(message, "lineSizeY"), intOf(message, "lineSizeUV"),
                           textOf(message, "url"));
  } else if (method == QLatin1String(cb::kReceiveSmartDirect)) {
    if (r.smartDirectFrameData)
      r.smartDirectFrameData(payload, intOf(message, "width"), intOf(message, "height"),
                             intOf(message, "lineSizeY"), intOf(message, "lineSizeUV"));
  } else if (method == QLatin1String(cb::kReceiveOpenUVCCamera)) {
    if (r.openUVCCamera)
      r.openUVCCamera();
  } else if (method == QLatin1String(cb::kReceiveOpenUVCCameraByUniqueID)) {
    if (r.openUVCCameraByUniqueID)
      r.openUVCCameraByUniqueID(textOf(message, "uniqueId"));
  } else if (method == QLatin1String(cb::kReceiveOpeningCameraByClient)) {
    if (r.openingCameraByClient)
      r.openingCameraByClient(textOf(message, "client"));
  } else if (method == QLatin1String(cb::kReceiveServerDisconnect)) {
    if (r.serverDisconnect)
      r.serverDisconnect();
  } else if (method == QLatin1String(cb::kReceiveDefaultOutputObjectId)) {
    if (r.defaultOutputObjectId)
      r.defaultOutputObjectId(quint32(message.value(QStringLiteral("objectId")).toDouble()));
  }
}

// ---- registration with the service registry ----------------------------------

bool XPCClientManager::registerSMAppService() {
  const QString label = QString::fromLatin1(serviceLabel);
  const ServiceRegistry::Status before = ServiceRegistry::status(label);
  bool ok = false;
  QString error = QStringLiteral("None");
  if (before != ServiceRegistry::RequiresApproval && before <= ServiceRegistry::NotFound) {
    ok = ServiceRegistry::registerService(label);
    if (!ok)
      error = QStringLiteral("Unspecified error %1").arg(int(ServiceRegistry::status(label)));
    qDebug("%s - isRegistered: %d to register to SMAppService %s, status: %ld",
           "registerSMAppService", ok ? 1 : 0, serviceLabel, long(ServiceRegistry::status(label)));
  }
  setServiceCurrentStatusMessage(ServiceRegistry::status(label), error);
  return ok;
}

bool XPCClientManager::unregisterSMAppService() {
  const QString label = QString::fromLatin1(serviceLabel);
  const bool ok = ServiceRegistry::unregisterService(label);
  QString error = QStringLiteral("None");
  if (ok) {
    qDebug("%s successfully.", "unregisterSMAppService");
  } else {
    error = QStringLiteral("The service was not registered.");
    qDebug("%s failed with error: %s", "unregisterSMAppService", qPrintable(error));
  }
  setServiceCurrentStatusMessage(ServiceRegistry::status(label), error);
  return ok;
}

void XPCClientManager::setServiceCurrentStatusMessage(int status, const QString &error) {
  statusMessage = QStringLiteral("Status: %1, Error: %2").arg(statusName(status), error);
}

// Installing is registering the service with the registry; a failed
// attempt is tried once more.
bool XPCClientManager::installHelperWithAuth() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (registerSMAppService())
      return true;
    qWarning("VuriVirtualCameraXPC job bless error: %s", qPrintable(statusMessage));
  }
  return false;
}

bool XPCClientManager::authorizationCreate() {
  qWarning("Failed to create AuthorizationRef, return code %i", -1);
  return false;
}

// ---- version check ------------------------------------------------------------

QString XPCClientManager::expectedHelperVersionFromApp() {
  // The service is built and shipped with the program: the version the
  // program expects is the one of the service built beside it.
  return QString::fromLatin1(vcamproto::kServiceVersion);
}

void XPCClientManager::ensureHelperIsCurrentWithLabel(const QString &label,
                                                      std::function<void(bool, QString)> done) {
  const QString expected = expectedHelperVersionFromApp();
  qDebug("[VuriJV] expected version: %s", qPrintable(expected));
  ensureHelperIsCurrentWithExpectedVersion(expected, label, std::move(done));
}

void XPCClientManager::ensureHelperIsCurrentWithExpectedVersion(
    const QString &expected, const QString &label, std::function<void(bool, QString)> done) {
  if (!isConnected()) {
    qDebug("%s - no server connection; will attempt reconnect and retry in 0.5s",
           "ensureHelperIsCurrentWithExpectedVersion");
    QPointer<XPCClientManager> self(this);
    QTimer::singleShot(500, this, [self, expected, label, done] {
      if (self)
        self->ensureHelperIsCurrentWithExpectedVersion(expected, label, done);
    });
    return;
  }
  request({{QStringLiteral("op"), QLatin1String(op::kGetHelperVersion)}},
          [this, expected, label, done](const QJsonObject &reply) {
            QString running = reply.value(QStringLiteral("version")).toString();
            if (running.isEmpty())
              running = QStringLiteral("0");
            if (running == expected) {
              if (done)
                done(false, running);
              return;
            }
            qDebug("Helper version mismatch. running=%s expected=%s", qPrintable(running),
                   qPrintable(expected));
            request({{QStringLiteral("op"), QLatin1String(op::kPrepareForUpdateAndExit)}},
                    [this, label, done, running](const QJsonObject &) {
                      QTimer::singleShot(600, this, [this, label, done, running] {
                        kickstartHelperLabel(label);
                        if (done)
                          done(true, running);
                      });
                    });
          });
}

void XPCClientManager::kickstartHelperLabel(const QString &label) {
  if (label.isEmpty())
    return;
  if (!ServiceRegistry::kickstart(label))
    qDebug("%s exception: %s", "kickstartHelperLabel", "the service could not be started");
}

// ---- forwarding ------------------------------------------------------------------

bool XPCClientManager::send(const QJsonObject &message, const QByteArray &payload) {
  return isConnected() && channel->send(message, payload);
}

bool XPCClientManager::sendFrame(QJsonObject message, const QByteArray &frame) {
  if (!isConnected() || channel->bytesPending() > vcamproto::kMaxPendingFrameBytes)
    return false; // the service is behind: this frame is dropped, a newer one follows
  message.insert(QStringLiteral("client"), clientIdentifier_);
  return channel->send(message, frame);
}

int XPCClientManager::request(const QJsonObject &message,
                              std::function<void(const QJsonObject &)> onReply) {
  const int id = nextRequestId++;
  QJsonObject withId = message;
  withId.insert(QStringLiteral("id"), id);
  if (send(withId))
    pendingReplies.insert(id, std::move(onReply));
  return id;
}

QJsonObject XPCClientManager::textBroadcast(const QString &text) const {
  return {{QStringLiteral("op"), QLatin1String(op::kBroadcast)},
          {QStringLiteral("text"), text},
          {QStringLiteral("client"), clientIdentifier_}};
}

void XPCClientManager::broadcastMessage(const QString &text) { send(textBroadcast(text)); }

void XPCClientManager::broadcastCoordinates(const QJsonObject &coordinates) {
  send({{QStringLiteral("op"), QLatin1String(op::kBroadcastCoordinates)},
        {QStringLiteral("coordinates"), coordinates},
        {QStringLiteral("client"), clientIdentifier_}});
}

void XPCClientManager::broadcastFrameData(const QByteArray &frame, int rowBytes) {
  sendFrame({{QStringLiteral("op"), QLatin1String(op::kBroadcastFrameData)},
             {QStringLiteral("rowBytes"), rowBytes}},
            frame);
}

void XPCClientManager::broadcastNV12PlannarFrameData(const QByteArray &frame) {
  sendFrame({{QStringLiteral("op"), QLatin1String(op::kBroadcastNV12)}}, frame);
}

void XPCClientManager::broadcastNV12PlannarFrameForMultiStream(const QByteArray &frame,
                                                              const QString &serial) {
  sendFrame({{QStringLiteral("op"), QLatin1String(op::kBroadcastNV12MultiStream)},
             {QStringLiteral("device"), serial}},
            frame);
}

void XPCClientManager::broadcastYUVFrameData(const QByteArray &frame, int width, int height) {
  sendFrame({{QStringLiteral("op"), QLatin1String(op::kBroadcastYUV)},
             {QStringLiteral("width"), width},
             {QStringLiteral("height"), height}},
            frame);
}

void XPCClientManager::broadcastRtspFrameData(const QByteArray &frame, int width, int height,
                                              int lineSizeY, int lineSizeUV) {
  sendFrame({{QStringLiteral("op"), QLatin1String(op::kBroadcastRtsp)},
             {QStringLiteral("width"), width},
             {QStringLiteral("height"), height},
             {QStringLiteral("lineSizeY"), lineSizeY},
             {QStringLiteral("lineSizeUV"), lineSizeUV}},
            frame);
}

void XPCClientManager::broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height,
                                                   int lineSizeY, int lineSizeUV,
                                                   const QString &url) {
  sendFrame({{QStringLiteral("op"), QLatin1String(op::kBroadcastMultiRtsp)},
             {QStringLiteral("width"), width},
             {QStringLiteral("height"), height},
             {QStringLiteral("lineSizeY"), lineSizeY},
             {QStringLiteral("lineSizeUV"), lineSizeUV},
             {QStringLiteral("url"), url}},
            frame);
}

void XPCClientManager::broadcastSmartDirectorFrameData(const QByteArray &frame, int width,
                                                       int height, int lineSizeY, int lineSizeUV) {
  sendFrame({{QStringLiteral("op"), QLatin1String(op::kBroadcastSmartDirect)},
             {QStringLiteral("width"), width},
             {QStringLiteral("height"), height},
             {QStringLiteral("lineSizeY"), lineSizeY},
             {QStringLiteral("lineSizeUV"), lineSizeUV}},
            frame);
}

void XPCClientManager::notifyServerCameraOpen() {
  send({{QStringLiteral("op"), QLatin1String(op::kNotifyServerCameraOn)},
        {QStringLiteral("client"), clientIdentifier_}});
}

void XPCClientManager::broadcastClientWillDisconnect() {
  send({{QStringLiteral("op"), QLatin1String(op::kDisconnectFromClient)},
        {QStringLiteral("client"), clientIdentifier_}});
}

void XPCClientManager::broadcastDefaultOutput(quint32 objectId) {
  send({{QStringLiteral("op"), QLatin1String(op::kBroadcastDefaultOutput)},
        {QStringLiteral("objectId"), double(objectId)}});
}
