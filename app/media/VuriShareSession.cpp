#include "VuriShareSession.h"

#include "ShareThreads.h"
#include "VirtualDisplayManagerBridge.h"

#include <vuridevices/backend.h>

#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QReadWriteLock>
#include <QScreen>
#include <QThread>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <cstring>

namespace {

QReadWriteLock s_stampLock;
qint64 s_mirroringStart = 0;

const char kNoPasscode[] = "--qdxb--";

QString uniqueIdOf(const EXP_VELMO_DISCOVER_INFO_T &r) {
  return QString::fromLatin1(r.unique_id, int(strnlen(r.unique_id, sizeof r.unique_id)));
}
QString nameOf(const EXP_VELMO_DISCOVER_INFO_T &r) {
  return QString::fromLatin1(r.device_name, int(strnlen(r.device_name, sizeof r.device_name)));
}
QString ipOf(const EXP_VELMO_DISCOVER_INFO_T &r) {
  return QString::fromLatin1(r.ip_addr, int(strnlen(r.ip_addr, sizeof r.ip_addr)));
}

} // namespace

void VuriShareSession::registerFactory() {
  IfVuriShare::setFactory([](QObject *parent) -> IfVuriShare * { return new VuriShareSession(parent); });
}

qint64 VuriShareSession::mirroringStartStamp() {
  QReadLocker guard(&s_stampLock);
  return s_mirroringStart;
}

VuriShareSession::VuriShareSession(QObject *parent) : IfVuriShare(parent), hid_(nullptr) {
  bridge_ = VelmoManager::instance();
  vuridev::deviceBackend(); // made on this thread before the audio thread uses it
  sessionReset();

  connect(bridge_, &VelmoManager::handleMulticastDiscoverDataCB, this, &VuriShareSession::handleMulticastDiscoverDataCB);
  connect(bridge_, &VelmoManager::handleControlMsgDisconnectCB, this, &VuriShareSession::handleControlMsgDisconnectCB);
  connect(bridge_, &VelmoManager::handleControlMsgCmdReqStartMirrorReplyClientCB, this,
          &VuriShareSession::handleControlMsgCmdReqStartMirrorReplyClientCB);
  connect(bridge_, &VelmoManager::handleControlMsgCmdAckStartMirrorClientCB, this,
          &VuriShareSession::handleControlMsgCmdAckStartMirrorClientCB);
  connect(bridge_, &VelmoManager::handleControlMsgCmdReqRemoteStopMirrorClientCB, this,
          &VuriShareSession::handleControlMsgCmdReqRemoteStopMirrorClientCB);
  connect(bridge_, &VelmoManager::handleControlMsgCmdHidPluginClientCB, this,
          &VuriShareSession::handleControlMsgCmdHidPluginClientCB);
  connect(bridge_, &VelmoManager::handleControlMsgCmdHidUnplugClientCB, this,
          &VuriShareSession::handleControlMsgCmdHidUnplugClientCB);
  connect(bridge_, &VelmoManager::handleControlMsgCmdSplitScreenChangeClientCB, this,
          &VuriShareSession::handleControlMsgCmdSplitScreenChangeClientCB);
  connect(bridge_, &VelmoManager::handleControlMsgCmdSendPasscodeClientCB, this,
          &VuriShareSession::handleControlMsgCmdSendPasscodeClientCB);
  connect(bridge_, &VelmoManager::handleVideoMsgDisconnectCB, this, &VuriShareSession::handleVideoMsgDisconnectCB);
  connect(bridge_, &VelmoManager::handleAudioMsgDisconnectCB, this, &VuriShareSession::handleAudioMsgDisconnectCB);
  connect(bridge_, &VelmoManager::handleHidMsgConnectCB, this, &VuriShareSession::handleHidMsgConnectCB);
  connect(bridge_, &VelmoManager::handleHidMsgDisconnectCB, this, &VuriShareSession::handleHidMsgDisconnectCB);
  connect(bridge_, &VelmoManager::handleHidDataCB, &hid_, &HidHandler::handleHidDataCB);
  connect(this, &VuriShareSession::hidScreenInfo, &hid_,
          qOverload<QRect, int, int>(&HidHandler::setScreenInfo));
  VirtualDisplayManagerBridge *display = VirtualDisplayManagerBridge::instance();
  connect(display, &VirtualDisplayManagerBridge::screenConfigurationChanged, &hid_,
          qOverload<QRect, int, int>(&HidHandler::setScreenInfo));
  connect(display, &VirtualDisplayManagerBridge::screenConfigurationChanged, this,
          [this](QRect bounds, int, int) { handleScreenCoordinates(bounds); });

  // The watcher signals from its own thread; the session re-checks here.
  connect(&watcher_, &NetworkEventHandler::ipAddressChanged, this, &VuriShareSession::handleNetworkChanged,
          Qt::QueuedConnection);
  // The watch's first look comes before the session's own, so a change
  // between them is signalled and the session checks what it joined.
  watcher_.lookNow();
  initNetwork();
  watcher_.start();
}

VuriShareSession::~VuriShareSession() {
  if (state_ >= CONNECTING && state_ <= RECONNECTING) {
    stop();
    state_ = DISCOVERING;
  }
  // In any other state the discovery client may still run; the next session
  // could not start its own.
  if (multicastRunning_) {
    ExpVelmoMulticastClientStop();
    multicastRunning_ = false;
  }
  // Tasks still in the pool post their results to us: let them end first.
  for (QFuture<void> &f : tasks_)
    f.waitForFinished();
  videoThread_->requestStop();
  audioThread_->requestStop();
  videoThread_->wait();
  audioThread_->wait();
  watcher_.stop();
  if (!watcher_.wait(3000)) {
    watcher_.terminate(); // stuck in a Wi-Fi query
    watcher_.wait();
  }
}

void VuriShareSession::primarySize(int &w, int &h) const {
  QScreen *s = QGuiApplication::primaryScreen();
  w = s ? s->geometry().width() : 1920;
  h = s ? s->geometry().height() : 1080;
}

void VuriShareSession::sessionReset() {
  receivers_.clear();
  joinedInterfaces_.clear();
  pluggedHid_.clear();
  multicastRunning_ = false;
  hidRunning_ = false;
  mirroring_ = false;
  selection_ = -1;
  missCounters_.clear();
  controlCount_ = videoCount_ = audioCount_ = hidCount_ = 0;
  primarySize(width_, height_);
  fps_ = 30;
  videoThread_ = new VideoThread(this);
  audioThread_ = new AudioThread(this);
  connect(audioThread_, &AudioThread::resetAudioThread, this, &VuriShareSession::restartAudioThread);
  for (QTimer *t : {&controlTimer_, &videoTimer_, &audioTimer_, &hidTimer_}) {
    t->setInterval(1000);
    t->setSingleShot(true);
  }
  connect(&controlTimer_, &QTimer::timeout, this, &VuriShareSession::reconnectControlClient);
  connect(&videoTimer_, &QTimer::timeout, this, &VuriShareSession::reconnectVideoClient);
  connect(&audioTimer_, &QTimer::timeout, this, &VuriShareSession::reconnectAudioClient);
  connect(&hidTimer_, &QTimer::timeout, this, &VuriShareSession::reconnectHidClient);
  remoteStopFilterId_.clear();
  remoteStopFilterTimer_.setInterval(10000);
  // A coarse timer may fire half a second early; the filter must hold 10 s.
  remoteStopFilterTimer_.setTimerType(Qt::PreciseTimer);
  remoteStopFilterTimer_.setSingleShot(true);
  connect(&remoteStopFilterTimer_, &QTimer::timeout, this, &VuriShareSession::handleRemoteStopFilterTimeout);
  discoverTimer_.setInterval(5000);
  discoverTimer_.setSingleShot(true);
  connect(&discoverTimer_, &QTimer::timeout, this, &VuriShareSession::discoverServer);
  if (QScreen *s = QGuiApplication::primaryScreen())
    connect(s, &QScreen::geometryChanged, this, &VuriShareSession::resolutionChanged);
  connect(this, &VuriShareSession::taskConcurrentResult, this, &VuriShareSession::handleTaskConcurrentResult,
          Qt::QueuedConnection);
  state_ = DISCOVERING;
}

// ---- discovery ----

QStringList VuriShareSession::listLocalIPv4Addresses() {
  QStringList out;
  for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces()) {
    const auto flags = itf.flags();
    if (!(flags & QNetworkInterface::IsRunning) || !(flags & QNetworkInterface::CanMulticast))
      continue;
    for (const QNetworkAddressEntry &e : itf.addressEntries()) {
      const QHostAddress a = e.ip();
      if (a.protocol() == QAbstractSocket::IPv4Protocol && a.toString() != QLatin1String("127.0.0.1"))
        out << a.toString();
    }
  }
  return out;
}

void VuriShareSession::initNetwork() {
  const QStringList addresses = listLocalIPv4Addresses();
  if (addresses.isEmpty()) {
    networkMode_ = 0;
    return;
  }
  networkMode_ = 1;
  startDiscovery(addresses);
}

void VuriShareSession::startMulticastClients(const QStringList &addresses) {
  if (multicastRunning_)
    return;
  for (const QString &a : addresses) {
    const QByteArray local = a.toLocal8Bit();
    if (!multicastRunning_) {
      if (ExpVelmoMulticastClientStart(local.constData()) == 0) {
        joinedInterfaces_ << a;
        multicastRunning_ = true;
      }
    } else if (ExpVelmoMulticastClientAddIfToMulticastGroup(local.constData()) == 0) {
      joinedInterfaces_ << a;
    }
  }
}

void VuriShareSession::startDiscovery(const QStringList &addresses) {
  startMulticastClients(addresses);
  if (selection_ == -1) {
    state_ = DISCOVERING;
    if (!discoverTimer_.isActive() && multicastRunning_)
      discoveryRound();
  } else if (state_ == CONNECTING || state_ == WAITING || state_ == CONNECTED) {
    // A share in progress lost its network: win the receiver back.
    state_ = RECONNECTING;
    mirroring_ = true;
    reconnectControlClient();
  }
}

void VuriShareSession::handleNetworkChanged() {
  const QStringList addresses = listLocalIPv4Addresses();
  qDebug() << "network changed, addresses:" << addresses.size();
  if (addresses.isEmpty()) {
    stop();
    networkMode_ = 0;
    return;
  }
  if (networkMode_ == 0) {
    networkMode_ = 1;
    startDiscovery(addresses);
    return;
  }
  bool differs = addresses.size() != joinedInterfaces_.size();
  for (const QString &a : addresses)
    differs = differs || !joinedInterfaces_.contains(a);
  if (!differs)
    return;
  // Discovery joins the groups on the addresses there are now.
  discoverTimer_.stop();
  stopMulticast();
  joinedInterfaces_.clear();
  startDiscovery(addresses);
}

void VuriShareSession::discoverServer() {
  if (multicastRunning_ && selection_ == -1)
    discoveryRound();
}

void VuriShareSession::discoveryRound() {
  ageReceivers();
  ExpVelmoMulticastDiscoverDataSend();
  discoverTimer_.start();
}

void VuriShareSession::ageReceivers() {
  for (int i = receivers_.size() - 1; i >= 0; --i) {
    const QString id = uniqueIdOf(receivers_[i]);
    const int missed = missCounters_.value(id, 0);
    if (missed < 2) {
      missCounters_[id] = missed + 1;
    } else {
      receivers_.removeAt(i);
      missCounters_.remove(id);
    }
  }
}

void VuriShareSession::sortReceivers() {
  std::sort(receivers_.begin(), receivers_.end(),
            [](const EXP_VELMO_DISCOVER_INFO_T &a, const EXP_VELMO_DISCOVER_INFO_T &b) {
              const QString na = nameOf(a), nb = nameOf(b);
              if (na != nb)
                return na < nb;
              return uniqueIdOf(a) < uniqueIdOf(b);
            });
}

void VuriShareSession::handleMulticastDiscoverDataCB(EXP_VELMO_DISCOVER_INFO_T info) {
  const QString id = uniqueIdOf(info);
  if (!remoteStopFilterId_.isEmpty() && remoteStopFilterId_ == id) {
    ++filteredReplies_;
    return;
  }
  for (EXP_VELMO_DISCOVER_INFO_T &r : receivers_) {
    if (uniqueIdOf(r) == id) {
      const bool renamed = nameOf(r) != nameOf(info);
      r = info;
      if (renamed)
        sortReceivers();
      missCounters_[id] = 0;
      return;
    }
  }
  receivers_.append(info);
  missCounters_[id] = 0;
  sortReceivers();
}

QString VuriShareSession::getReceiverList() {
  QString text;
  for (const EXP_VELMO_DISCOVER_INFO_T &r : receivers_)
    text += QStringLiteral("%1,%2,").arg(nameOf(r), ipOf(r));
  text.chop(1);
  return text;
}

// ---- user operations ----

QString VuriShareSession::getStatus() {
  switch (networkMode_) {
  case 2:
    // The web UI shows the receiver's code from here until it is confirmed;
    // it stays out of every log line.
    return QStringLiteral("CONNECTING_CODE,") + passcode_;
  case 1:
    switch (state_) {
    case CONNECTING: return QStringLiteral("CONNECTING");
    case WAITING: return QStringLiteral("WAITING");
    case CONNECTED: return QStringLiteral("CONNECTED");
    case RECONNECTING: return QStringLiteral("RECONNECTING");
    case FAILED: return QStringLiteral("FAILED");
    default: return QStringLiteral("DISCOVERING");
    }
  case 0: return QStringLiteral("NO_NETWORK");
  default: return QStringLiteral("Unknown");
  }
}

void VuriShareSession::selectReceiver(const QString &ip) {
  selection_ = -1;
  for (int i = 0; i < receivers_.size(); ++i) {
    if (ipOf(receivers_[i]) == ip) {
      selection_ = i;
      break;
    }
  }
  if (discoverTimer_.isActive())
    discoverTimer_.stop();
  if (!receivers_.isEmpty() && selectionValid())
    connectToSelected();
}

bool VuriShareSession::confirmPasscode(const QString &code) {
  if (!passcode_.isEmpty() && code == passcode_) {
    requestMirroring();
    return true;
  }
  networkMode_ = 1;
  cancelClicked();
  return false;
}

void VuriShareSession::disconnectClicked() {
  stopMirroring();
  restartDiscovery();
}

void VuriShareSession::cancelClicked() {
  if (state_ == CONNECTING || state_ == WAITING) {
    if (mirroring_) {
      stopMirroring();
    } else if (state_ == CONNECTING || controlConnected_) {
      controlConnected_ = false;
      ExpVelmoControlClientStop();
      controlTimer_.stop();
    }
  } else if (state_ == RECONNECTING) {
    stopMirroring();
  }
  networkMode_ = networkMode_ == 2 ? 1 : networkMode_;
  passcode_.clear();
  restartDiscovery();
}

void VuriShareSession::reconnectClicked() {
  if (!receivers_.isEmpty() && selectionValid())
    connectToSelected();
}

void VuriShareSession::stopVideo() {
  if (!videoRunning_)
    return;
  videoThread_->requestStop();
  ExpVelmoVideoClientStop();
  videoRunning_ = false;
}

void VuriShareSession::stopAudio() {
  if (!audioRunning_)
    return;
  audioThread_->requestStop();
  ExpVelmoAudioClientStop();
  audioRunning_ = false;
}

void VuriShareSession::stopHid() {
  if (!hidRunning_)
    return;
  ExpVelmoHidClientStop();
  hidRunning_ = false;
}

void VuriShareSession::stop() {
  discoverTimer_.stop();
  stopMirroring();
  stopMulticast();
}

void VuriShareSession::stopMulticast() {
  if (!multicastRunning_)
    return;
  ExpVelmoMulticastClientStop();
  multicastRunning_ = false;
  joinedInterfaces_.clear();
}

// ---- internal steps ----

void VuriShareSession::connectToSelected() {
  state_ = CONNECTING;
  runTask(0);
}

void VuriShareSession::requestMirroring() {
  networkMode_ = 1;
  passcode_.clear();
  if (state_ != RECONNECTING)
    state_ = WAITING;
  runTask(1);
}

void VuriShareSession::startMirroring() {
  mirroring_ = true;
  {
    QWriteLocker guard(&s_stampLock);
    s_mirroringStart = QDateTime::currentMSecsSinceEpoch();
  }
  VirtualDisplayManagerBridge::instance()->createVirtualDisplay();
  runTask(2);
  runTask(3);
}

void VuriShareSession::stopMirroring() {
  for (QTimer *t : {&controlTimer_, &videoTimer_, &audioTimer_, &hidTimer_})
    t->stop();
  stopVideo();
  stopAudio();
  stopHid();
  pluggedHid_.clear();
  mirroring_ = false;
  if (controlConnected_) {
    ExpVelmoControlClientStop();
    controlConnected_ = false;
  }
  controlCount_ = videoCount_ = audioCount_ = hidCount_ = 0;
}

void VuriShareSession::restartDiscovery() {
  selection_ = -1;
  state_ = DISCOVERING;
  if (!discoverTimer_.isActive() && multicastRunning_)
    discoveryRound();
}

void VuriShareSession::applyScreenSettings() {
  const QRect bounds = VirtualDisplayManagerBridge::instance()->getVirtualDisplayBounds();
  if (videoRunning_) {
    videoThread_->setCaptureParams(bounds.right() - bounds.left() + 1, bounds.bottom() - bounds.top() + 1, width_,
                                   height_, fps_);
    videoThread_->resetEncoderIfSizeChanged();
  }
  if (hidRunning_)
    emit hidScreenInfo(bounds, width_, height_);
}

void VuriShareSession::runTask(int code) {
  // The address is copied now: the list may change while the task runs.
  const QByteArray ip = selectionValid() ? QByteArray(receivers_[selection_].ip_addr,
                                                      int(strnlen(receivers_[selection_].ip_addr,
                                                                  sizeof receivers_[selection_].ip_addr)))
                                         : QByteArray();
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](const QFuture<void> &f) { return f.isFinished(); }),
               tasks_.end());
  tasks_ << QtConcurrent::run([this, code, ip] {
    const int r = task(code, ip);
    if (r != INT_MIN)
      emit taskConcurrentResult(code, r);
  });
}

// Runs on a pool thread; INT_MIN means "ended without reporting".
int VuriShareSession::task(int code, const QByteArray &ip) {
  switch (code) {
  case 0:
  case 5:
    return ExpVelmoControlClientStart(ip.constData());
  case 1: {
    if (!controlConnected_)
      return INT_MIN;
    ExpVelmoControlClientSendSetDeviceCapCmd();
    QThread::msleep(1000);
    if (!controlConnected_)
      return INT_MIN;
    return ExpVelmoControlClientSendReqStartMirrorCmd();
  }
  case 2:
    return controlConnected_ ? ExpVelmoVideoClientStart(ip.constData()) : INT_MIN;
  case 3:
    return controlConnected_ ? ExpVelmoAudioClientStart(ip.constData()) : INT_MIN;
  case 4:
    return controlConnected_ ? ExpVelmoHidClientStart(ip.constData()) : INT_MIN;
  case 6:
    return ExpVelmoVideoClientStart(ip.constData());
  case 7:
    return ExpVelmoAudioClientStart(ip.constData());
  case 8:
    return ExpVelmoHidClientStart(ip.constData());
  default:
    return -1;
  }
}

void VuriShareSession::startVideoThread() {
  int sw, sh;
  primarySize(sw, sh);
  videoThread_->setCaptureParams(sw, sh, width_, height_, fps_);
  if (videoThread_->isRunning()) {
    // The previous run is still winding down: start again once it ended.
    connect(videoThread_, &QThread::finished, this, &VuriShareSession::restartVideoThread, Qt::UniqueConnection);
    return;
  }
  videoThread_->startCapture();
}

void VuriShareSession::becomeConnectedIfBoth() {
  if (videoRunning_ && audioRunning_ && state_ != CONNECTED)
    state_ = CONNECTED;
}

void VuriShareSession::handleTaskConcurrentResult(int code, int result) {
  const bool ok = result == 0;
  switch (code) {
  case 0:
    if (!ok && !controlConnected_)
      restartDiscovery();
    break;
  case 2:
  case 6:
    if ((code == 2 && !controlConnected_) || (code == 6 && !mirroring_)) {
      ExpVelmoVideoClientStop();
      break;
    }
    if (ok) {
      if (code == 6)
        videoCount_ = 0;
      videoRunning_ = true;
      startVideoThread();
      becomeConnectedIfBoth();
    } else if (!videoRunning_ && !videoTimer_.isActive()) {
      videoTimer_.start();
    }
    break;
  case 3:
  case 7:
    if ((code == 3 && !controlConnected_) || (code == 7 && !mirroring_)) {
      ExpVelmoAudioClientStop();
      break;
    }
    if (ok) {
      if (code == 7)
        audioCount_ = 0;
      audioRunning_ = true;
      if (audioThread_->isRunning())
        connect(audioThread_, &QThread::finished, this, &VuriShareSession::restartAudioThread,
                Qt::UniqueConnection);
      else
        audioThread_->startCapture();
      becomeConnectedIfBoth();
    } else if (!audioRunning_ && !audioTimer_.isActive()) {
      audioTimer_.start();
    }
    break;
  case 4:
  case 8:
    if ((code == 4 && !controlConnected_) || (code == 8 && !mirroring_)) {
      ExpVelmoHidClientStop();
      pluggedHid_.clear();
      break;
    }
    if (ok) {
      if (code == 8)
        hidCount_ = 0;
      hidRunning_ = true;
    } else if (!hidRunning_ && !hidTimer_.isActive()) {
      hidTimer_.start();
    }
    break;
  case 5:
    if (!mirroring_) {
      ExpVelmoControlClientStop();
      break;
    }
    if (ok)
      controlCount_ = 0;
    else if (!controlConnected_)
      controlTimer_.start();
    break;
  default:
    break;
  }
}

// ---- library events ----

void VuriShareSession::handleControlMsgCmdSendPasscodeClientCB(QString code) {
  controlConnected_ = true;
  if (!selectionValid()) {
    controlConnected_ = false;
    ExpVelmoControlClientStop();
    controlTimer_.stop();
    return;
  }
  if (state_ == RECONNECTING || code == QLatin1String(kNoPasscode)) {
    requestMirroring();
    return;
  }
  passcode_ = code;
  networkMode_ = 2;
}

void VuriShareSession::handleControlMsgCmdReqStartMirrorReplyClientCB(QString ack) {
  if (!controlConnected_)
    return;
  if (ack == QLatin1String("allow")) {
    primarySize(width_, height_);
    fps_ = 30;
    startMirroring();
  } else if (ack == QLatin1String("deny")) {
    controlConnected_ = false;
    ExpVelmoControlClientStop();
    controlTimer_.stop();
    state_ = FAILED;
  }
}

void VuriShareSession::handleControlMsgCmdAckStartMirrorClientCB(QString ack, int w, int h, int fps) {
  if (!controlConnected_)
    return;
  if (ack == QLatin1String("allow")) {
    width_ = w;
    height_ = h;
    fps_ = fps;
    startMirroring();
  } else if (ack == QLatin1String("deny")) {
    controlConnected_ = false;
    ExpVelmoControlClientStop();
    controlTimer_.stop();
    state_ = FAILED;
  }
}

void VuriShareSession::handleControlMsgDisconnectCB() {
  for (QTimer *t : {&videoTimer_, &audioTimer_, &hidTimer_})
    t->stop();
  stopVideo();
  stopAudio();
  stopHid();
  pluggedHid_.clear();
  if (controlConnected_) {
    ExpVelmoControlClientStop();
    controlConnected_ = false;
    if (mirroring_)
      scheduleReconnect(controlTimer_);
  }
}

void VuriShareSession::scheduleReconnect(QTimer &timer) {
  if (!timer.isActive())
    timer.start();
  if (state_ == CONNECTED)
    state_ = RECONNECTING;
}

void VuriShareSession::handleVideoMsgDisconnectCB() {
  stopVideo();
  if (controlConnected_ && mirroring_)
    scheduleReconnect(videoTimer_);
}

void VuriShareSession::handleAudioMsgDisconnectCB() {
  stopAudio();
  if (controlConnected_ && mirroring_)
    scheduleReconnect(audioTimer_);
}

void VuriShareSession::handleHidMsgDisconnectCB(int) {
  stopHid();
  if (controlConnected_ && mirroring_ && !hidTimer_.isActive())
    hidTimer_.start();
}

void VuriShareSession::handleHidMsgConnectCB(int) {
  if (controlConnected_)
    emit hidScreenInfo(VirtualDisplayManagerBridge::instance()->getVirtualDisplayBounds(), width_, height_);
}

void VuriShareSession::reconnectControlClient() {
  if (!mirroring_)
    return;
  if (videoThread_->isRunning() || audioThread_->isRunning()) {
    controlTimer_.start();
    return;
  }
  if (controlCount_ > 2) {
    stopMirroring();
    state_ = FAILED;
    receivers_.clear();
    missCounters_.clear();
    return;
  }
  ++controlCount_;
  runTask(5);
}

void VuriShareSession::reconnectMediaClient(bool running, QTimer &timer, int &count, int task) {
  if (!controlConnected_ || !mirroring_)
    return;
  // A channel whose thread still runs is tried again on the next tick.
  if (running) {
    timer.start();
    return;
  }
  ++count;
  runTask(task);
}

void VuriShareSession::reconnectVideoClient() { reconnectMediaClient(videoThread_->isRunning(), videoTimer_, videoCount_, 6); }

void VuriShareSession::reconnectAudioClient() { reconnectMediaClient(audioThread_->isRunning(), audioTimer_, audioCount_, 7); }

void VuriShareSession::reconnectHidClient() {
  if (!controlConnected_ || !mirroring_)
    return;
  ++hidCount_;
  runTask(8);
}

void VuriShareSession::handleControlMsgCmdReqRemoteStopMirrorClientCB() {
  const QString id = selectionValid() ? uniqueIdOf(receivers_[selection_]) : QString();
  for (QTimer *t : {&controlTimer_, &videoTimer_, &audioTimer_, &hidTimer_})
    t->stop();
  stopVideo();
  stopAudio();
  stopHid();
  pluggedHid_.clear();
  mirroring_ = false;
  if (controlConnected_) {
    ExpVelmoControlClientStop();
    controlConnected_ = false;
  }
  state_ = FAILED;
  receivers_.clear();
  missCounters_.clear();
  if (!id.isEmpty()) {
    remoteStopFilterId_ = id;
    remoteStopFilterTimer_.start();
  } else {
    remoteStopFilterId_.clear();
    remoteStopFilterTimer_.stop();
  }
}

void VuriShareSession::handleRemoteStopFilterTimeout() { remoteStopFilterId_.clear(); }

void VuriShareSession::handleControlMsgCmdSplitScreenChangeClientCB(int, int w, int h, int fps) {
  if (!mirroring_)
    return;
  width_ = w;
  height_ = h;
  fps_ = fps;
  applyScreenSettings();
}

void VuriShareSession::resolutionChanged() {
  if (mirroring_)
    applyScreenSettings();
}

void VuriShareSession::handleScreenCoordinates(QRect r) {
  if (r == lastVirtualDisplayRect_)
    return;
  qDebug() << "VuriVDisplay coordinates changed, old:" << lastVirtualDisplayRect_ << ", new:" << r;
  lastVirtualDisplayRect_ = r;
  if (mirroring_)
    applyScreenSettings();
}

void VuriShareSession::handleControlMsgCmdHidPluginClientCB(QString type) {
  if (!mirroring_)
    return;
  pluggedHid_ << type;
  if (pluggedHid_.size() == 1)
    runTask(4);
}

void VuriShareSession::handleControlMsgCmdHidUnplugClientCB(QString type) {
  if (!mirroring_)
    return;
  pluggedHid_.removeOne(type);
  if (pluggedHid_.isEmpty()) {
    hidTimer_.stop();
    stopHid();
  }
}

void VuriShareSession::restartVideoThread() {
  disconnect(videoThread_, &QThread::finished, this, &VuriShareSession::restartVideoThread);
  if (videoRunning_) {
    int sw, sh;
    primarySize(sw, sh);
    videoThread_->setCaptureParams(sw, sh, width_, height_, fps_);
    videoThread_->startCapture();
  }
}

void VuriShareSession::restartAudioThread() {
  disconnect(audioThread_, &QThread::finished, this, &VuriShareSession::restartAudioThread);
  qDebug() << "restartAudioThread";
  if (audioRunning_)
    audioThread_->startCapture();
  else
    qDebug() << "restartAudioThread, audio client not started";
}
