#include "VelmoManager.h"

#include <QDebug>
#include <QUuid>

#include <atomic>
#include <cstring>

namespace {

// Written once, before any callback is registered; read by the callbacks on
// the library's threads.
std::atomic<VelmoManager *> s_manager{nullptr};
int s_discoverInfoTypeId = 0;

QString local8(const char *text) { return text ? QString::fromLocal8Bit(text) : QString(); }
QString latin1(const char *text) { return text ? QString::fromLatin1(text) : QString(); }
const char *safe(const char *text) { return text ? text : ""; }

void onDiscoverData(EXP_VELMO_DISCOVER_INFO_T info) {
  // The record's passcode stays out of the log.
  qDebug("======>[Client] discover_data version(%d) unique id(%.32s) device name(%.32s) ipVer(%d) "
         "ip(%.34s) port(%u), passcode(****)",
         info.version, info.unique_id, info.device_name, info.ip_version, info.ip_addr, info.port);
  if (VelmoManager *m = s_manager.load())
    emit m->handleMulticastDiscoverDataCB(info);
}

void onControlConnect(int index, const char *text) {
  qDebug("======>[Client] idx(%d):%s connect success", index, safe(text));
}

void onControlDisconnect(int index, const char *reason) {
  qDebug("======>[Client] idx(%d) disconnect:%s ", index, safe(reason));
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgDisconnectCB();
}

void onStartMirrorReply(const char *ack, const char *reason) {
  qDebug("======>[Client] req_start_mirror_ack:%s reason:%s ", safe(ack), safe(reason));
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgCmdReqStartMirrorReplyClientCB(local8(ack));
}

void onAckStartMirror(const char *ack, const char *reason, int split, int w, int h, int fps) {
  qDebug("======>[Client] ack_start_mirror_ack:%s reason:%s split_screen:%d %dx%d@%d", safe(ack),
         safe(reason), split, w, h, fps);
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgCmdAckStartMirrorClientCB(local8(ack), w, h, fps);
}

void onRemoteStop(const char *reason) {
  qDebug("======>[Client] req_remote_stop_mirror reason:%s ", safe(reason));
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgCmdReqRemoteStopMirrorClientCB();
}

void onHidPlugin(const char *type, const char *descriptor) {
  qDebug("======>[Client] hid_plugin type:%s dev_desc:%s ", safe(type), safe(descriptor));
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgCmdHidPluginClientCB(latin1(type));
}

void onHidUnplug(const char *type) {
  qDebug("======>[Client] hid_unplug type:%s ", safe(type));
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgCmdHidUnplugClientCB(latin1(type));
}

void onSplitScreen(int split, int w, int h, int fps) {
  qDebug("======>[Client] split_screen_change:%d %dx%d@%d ", split, w, h, fps);
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgCmdSplitScreenChangeClientCB(split, w, h, fps);
}

void onPasscode(const char *passcode) {
  // The code is what the user must type: never logged.
  qDebug("======>[Client] send_passcode:****");
  if (VelmoManager *m = s_manager.load())
    emit m->handleControlMsgCmdSendPasscodeClientCB(local8(passcode));
}

void onVideoConnect(int index) { qDebug("======>[Client] idx(%d) video connect ", index); }
void onVideoDisconnect(int index) {
  qDebug("======>[Client] idx(%d) video disconnect ", index);
  if (VelmoManager *m = s_manager.load())
    emit m->handleVideoMsgDisconnectCB();
}
void onAudioConnect(int index) { qDebug("======>[Client] idx(%d) audio connect ", index); }
void onAudioDisconnect(int index) {
  qDebug("======>[Client] idx(%d) audio disconnect ", index);
  if (VelmoManager *m = s_manager.load())
    emit m->handleAudioMsgDisconnectCB();
}
void onHidConnect(int index) {
  qDebug("======>[Client] idx(%d) HID connect ", index);
  if (VelmoManager *m = s_manager.load())
    emit m->handleHidMsgConnectCB(index);
}
void onHidDisconnect(int index) {
  qDebug("======>[Client] idx(%d) HID disconnect ", index);
  if (VelmoManager *m = s_manager.load())
    emit m->handleHidMsgDisconnectCB(index);
}

void onHidData(int, uint8_t kind, uint8_t hidType, uint32_t count, const char *data, uint32_t len) {
  if (kind != 2)
    return;
  VelmoManager *m = s_manager.load();
  if (!m)
    return;
  // The library's bytes live only during the call; the receiver owns the copy.
  uchar *copy = new uchar[len];
  if (len > 0 && data)
    std::memcpy(copy, data, len);
  emit m->handleHidDataCB(int(hidType), int(count), copy, int(len));
}

} // namespace

VelmoManager *VelmoManager::instance() {
  if (!s_manager.load())
    new VelmoManager(); // lives until the process ends
  return s_manager.load();
}

VelmoManager::VelmoManager() : QObject(nullptr) {
  s_manager.store(this);
  init();
}

void VelmoManager::init() {
  ExpVelmoSystemStart();
  if (s_discoverInfoTypeId == 0)
    s_discoverInfoTypeId = qRegisterMetaType<EXP_VELMO_DISCOVER_INFO_T>("EXP_VELMO_DISCOVER_INFO_T");

  ExpVelmoMulticastDiscoverDataCBFuncSet(onDiscoverData);
  ExpVelmoControlMsgConnectCBFuncSet(onControlConnect);
  ExpVelmoControlMsgDisconnectCBFuncSet(onControlDisconnect);
  ExpVelmoControlMsgCmdReqStartMirrorReplyClientCBFuncSet(onStartMirrorReply);
  ExpVelmoControlMsgCmdAckStartMirrorClientCBFuncSet(onAckStartMirror);
  ExpVelmoControlMsgCmdReqRemoteStopMirrorClientCBFuncSet(onRemoteStop);
  ExpVelmoControlMsgCmdHidPluginClientCBFuncSet(onHidPlugin);
  ExpVelmoControlMsgCmdHidUnplugClientCBFuncSet(onHidUnplug);
  ExpVelmoControlMsgCmdSplitScreenChangeClientCBFuncSet(onSplitScreen);
  ExpVelmoControlMsgCmdSendPasscodeClientCBFuncSet(onPasscode);
  ExpVelmoVideoMsgConnectCBFuncSet(onVideoConnect);
  ExpVelmoVideoMsgDisconnectCBFuncSet(onVideoDisconnect);
  ExpVelmoAudioMsgConnectCBFuncSet(onAudioConnect);
  ExpVelmoAudioMsgDisconnectCBFuncSet(onAudioDisconnect);
  ExpVelmoHidMsgConnectCBFuncSet(onHidConnect);
  ExpVelmoHidMsgDisconnectCBFuncSet(onHidDisconnect);
  ExpVelmoHidDataCBFuncSet(onHidData);

  const QByteArray uniqueId = QUuid::createUuid().toString().toLocal8Bit();
  const QByteArray deviceName = (QStringLiteral("VuriShare") + QStringLiteral("_MACOS")).toLocal8Bit();
  ExpVelmoControlSetUniqueId(uniqueId.constData());
  ExpVelmoControlSetDeviceName(deviceName.constData());
  ExpVelmoControlSetHidSupport(1);
  ExpVelmoControlSetHidFormat(2);
}

void VelmoManager::stopAll() {
  ExpVelmoMulticastClientStop();
  ExpVelmoControlClientStop();
  ExpVelmoVideoClientStop();
  ExpVelmoAudioClientStop();
  ExpVelmoHidClientStop();
  ExpVelmoSystemStop();
}
