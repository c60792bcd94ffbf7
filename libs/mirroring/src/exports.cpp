// The interface of velmo.h: thin forwarders that log the call and return the
// module's result.
#include "log.h"

#include <velmo/velmo_modules.h>

namespace {

int32_t logged(const char *name, int32_t rc)
{
    velmo::logLine(false, name, 0, "Finish! s32ret=%d ", rc);
    return rc;
}

int32_t setControlCb(const char *name, int32_t role, int32_t kind, VelmoControlCb cb)
{
    return logged(name, VelmoControlCBFuncSet(role, kind, cb));
}

template <typename Fn> VelmoControlCb generic(Fn cb) { return reinterpret_cast<VelmoControlCb>(cb); }

int32_t sendCmd(const char *name, int32_t index, VelmoControlCmd cmd, const void *v1 = nullptr,
                const void *v2 = nullptr, const void *v3 = nullptr)
{
    if (index < 0)
        return logged(name, -1);
    return logged(name, VelmoControlSessionCmdSend(uint32_t(index), cmd, 0, v1, v2, v3));
}

#define CONTROL_CB(fn, role, kind)                                                                 \
    setControlCb(__func__, role, kind, generic(fn))

} // namespace

int32_t ExpVelmoSystemStart(void) { return logged(__func__, 0); }
int32_t ExpVelmoSystemStop(void) { return logged(__func__, 0); }

int32_t ExpVelmoControlSetUniqueId(const char *id) { return VelmoSystemInfoSystemUniqueIdSet(id); }
const char *ExpVelmoControlGetUniqueId(void) { return VelmoSystemInfoSystemUniqueIdGet(); }
int32_t ExpVelmoControlSetDeviceName(const char *name) { return VelmoSystemInfoSystemDeviceNameSet(name); }
const char *ExpVelmoControlGetDeviceName(void) { return VelmoSystemInfoSystemDeviceNameGet(); }
int32_t ExpVelmoControlSetPasscode(const char *passcode) { return VelmoSystemInfoSystemPasscodeSet(passcode); }
const char *ExpVelmoControlGetPasscode(void) { return VelmoSystemInfoSystemPasscodeGet(); }
uint32_t ExpVelmoControlGetControlPort(void) { return VelmoSystemInfoSystemControlPortGet(); }
int32_t ExpVelmoControlSetHidFormat(int32_t format) { return VelmoSystemInfoSystemHidFormatSet(format); }
int32_t ExpVelmoControlSetHidSupport(int32_t support) { return VelmoSystemInfoSystemHidSupportSet(support); }

int32_t ExpVelmoMulticastDiscoverDataCBFuncSet(VelmoDiscoverDataCb cb)
{
    return logged(__func__, VelmoMulticastCBFuncSet(VELMO_ROLE_CLIENT, 0, cb));
}
int32_t ExpVelmoMulticastClientStart(const char *localIpv4)
{
    return logged(__func__, VelmoMulticastStart(VELMO_ROLE_CLIENT, localIpv4));
}
int32_t ExpVelmoMulticastClientAddIfToMulticastGroup(const char *localIpv4)
{
    return logged(__func__, VelmoMulticastClientAddIfToMulticastGroup(localIpv4));
}
int32_t ExpVelmoMulticastDiscoverDataSend(void) { return VelmoMulticastPktSend(); }
int32_t ExpVelmoMulticastClientStop(void) { return logged(__func__, VelmoMulticastStop()); }
int32_t ExpVelmoMulticastServerStart(const char *localIpv4)
{
    return logged(__func__, VelmoMulticastStart(VELMO_ROLE_SERVER, localIpv4));
}
int32_t ExpVelmoMulticastServerAddIfToMulticastGroup(const char *localIpv4)
{
    return logged(__func__, VelmoMulticastServerAddIfToMulticastGroup(localIpv4));
}
int32_t ExpVelmoMulticastServerStop(void) { return logged(__func__, VelmoMulticastStop()); }

int32_t ExpVelmoControlClientStart(const char *receiverIpv4)
{
    velmo::logLine(false, __func__, 0, "Start VELMO Control Client - connect to (%s) ",
                   receiverIpv4 ? receiverIpv4 : "");
    return logged(__func__, VelmoControlStart(VELMO_ROLE_CLIENT, receiverIpv4));
}
int32_t ExpVelmoControlClientStop(void) { return logged(__func__, VelmoControlStop()); }
int32_t ExpVelmoControlClientSendKeepAliveCmd(void) { return sendCmd(__func__, 0, VELMO_CMD_KEEP_ALIVE); }
int32_t ExpVelmoControlClientSendSetDeviceCapCmd(void)
{
    return sendCmd(__func__, 0, VELMO_CMD_SET_DEVICE_CAP);
}
int32_t ExpVelmoControlClientSendReqStartMirrorCmd(void)
{
    return sendCmd(__func__, 0, VELMO_CMD_REQ_START_MIRROR);
}
int32_t ExpVelmoControlClientSendReqStopMirrorCmd(void)
{
    return sendCmd(__func__, 0, VELMO_CMD_REQ_STOP_MIRROR);
}
int32_t ExpVelmoControlClientSendVideoRotateCmd(const int32_t *angle)
{
    return sendCmd(__func__, 0, VELMO_CMD_VIDEO_ROTATE, angle);
}

int32_t ExpVelmoControlServerStart(void) { return logged(__func__, VelmoControlStart(VELMO_ROLE_SERVER, nullptr)); }
int32_t ExpVelmoControlServerStop(void) { return logged(__func__, VelmoControlStop()); }
int32_t ExpVelmoControlServerStopRemoteSession(int32_t index)
{
    return logged(__func__, index < 0 ? -1 : VelmoControlServerStopRemoteByIndex(uint32_t(index)));
}
int32_t ExpVelmoControlServerSendAckStartMirrorCmd(int32_t index, const char *ack, const char *reason,
                                                   const int32_t *splitScreen)
{
    return sendCmd(__func__, index, VELMO_CMD_ACK_START_MIRROR, ack, reason, splitScreen);
}
int32_t ExpVelmoControlServerSendReqRemoteStopMirrorCmd(int32_t index, const char *reason)
{
    return sendCmd(__func__, index, VELMO_CMD_REQ_REMOTE_STOP_MIRROR, reason);
}
int32_t ExpVelmoControlServerSendHidPluginCmd(int32_t index, const char *hidType,
                                              const char *deviceDescriptor)
{
    return sendCmd(__func__, index, VELMO_CMD_HID_PLUGIN, hidType, deviceDescriptor);
}
int32_t ExpVelmoControlServerSendHidUnplugCmd(int32_t index, const char *hidType)
{
    return sendCmd(__func__, index, VELMO_CMD_HID_UNPLUG, hidType);
}
int32_t ExpVelmoControlServerSendSplitScreenChangeCmd(int32_t index, const int32_t *splitScreen)
{
    return sendCmd(__func__, index, VELMO_CMD_SPLIT_SCREEN_CHANGE, splitScreen);
}
int32_t ExpVelmoControlServerSendPasscodeCmd(int32_t index)
{
    return sendCmd(__func__, index, VELMO_CMD_SEND_PASSCODE);
}

int32_t ExpVelmoControlMsgConnectCBFuncSet(VelmoControlConnectCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_ANY, VELMO_MSG_CONNECT);
}
int32_t ExpVelmoControlMsgDisconnectCBFuncSet(VelmoControlDisconnectCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_ANY, VELMO_MSG_DISCONNECT);
}
int32_t ExpVelmoControlMsgCmdKeepAliveServerCBFuncSet(VelmoControlKeepAliveCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_SERVER, VELMO_MSG_KEEP_ALIVE);
}
int32_t ExpVelmoControlMsgCmdSetDeviceCapServerCBFuncSet(VelmoControlSetDeviceCapCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_SERVER, VELMO_MSG_SET_DEVICE_CAP);
}
int32_t ExpVelmoControlMsgCmdReqStartMirrorReplyClientCBFuncSet(VelmoControlAckReasonCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_CLIENT, VELMO_MSG_REQ_START_MIRROR);
}
int32_t ExpVelmoControlMsgCmdReqStartMirrorServerCBFuncSet(VelmoControlIndexCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_SERVER, VELMO_MSG_REQ_START_MIRROR);
}
int32_t ExpVelmoControlMsgCmdAckStartMirrorClientCBFuncSet(VelmoControlAckStartMirrorCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_CLIENT, VELMO_MSG_ACK_START_MIRROR);
}
int32_t ExpVelmoControlMsgCmdReqStopMirrorServerCBFuncSet(VelmoControlIndexCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_SERVER, VELMO_MSG_REQ_STOP_MIRROR);
}
int32_t ExpVelmoControlMsgCmdReqRemoteStopMirrorClientCBFuncSet(VelmoControlTextCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_CLIENT, VELMO_MSG_REQ_REMOTE_STOP_MIRROR);
}
int32_t ExpVelmoControlMsgCmdHidPluginClientCBFuncSet(VelmoControlTwoTextCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_CLIENT, VELMO_MSG_HID_PLUGIN);
}
int32_t ExpVelmoControlMsgCmdHidPluginReplyServerCBFuncSet(VelmoControlIndexTwoTextCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_SERVER, VELMO_MSG_HID_PLUGIN);
}
int32_t ExpVelmoControlMsgCmdHidUnplugClientCBFuncSet(VelmoControlTextCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_CLIENT, VELMO_MSG_HID_UNPLUG);
}
int32_t ExpVelmoControlMsgCmdSplitScreenChangeClientCBFuncSet(VelmoControlSplitScreenCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_CLIENT, VELMO_MSG_SPLIT_SCREEN_CHANGE);
}
int32_t ExpVelmoControlMsgCmdSplitScreenChangeReplyServerCBFuncSet(VelmoControlIndexTwoTextCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_SERVER, VELMO_MSG_SPLIT_SCREEN_CHANGE);
}
int32_t ExpVelmoControlMsgCmdSendPasscodeClientCBFuncSet(VelmoControlTextCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_CLIENT, VELMO_MSG_SEND_PASSCODE);
}
int32_t ExpVelmoControlMsgCmdVideoRotateServerCBFuncSet(VelmoControlVideoRotateCb cb)
{
    return CONTROL_CB(cb, VELMO_ROLE_SERVER, VELMO_MSG_VIDEO_ROTATE);
}

// Media channels: connect and disconnect for any role, data per the channel.
#define MEDIA_EXPORTS(Name, DataCb, dataRole)                                                      \
    int32_t ExpVelmo##Name##MsgConnectCBFuncSet(VelmoMediaConnectCb cb)                            \
    {                                                                                              \
        return logged(__func__, Velmo##Name##CBFuncSet(VELMO_ROLE_ANY, 0, generic(cb)));           \
    }                                                                                              \
    int32_t ExpVelmo##Name##MsgDisconnectCBFuncSet(VelmoMediaConnectCb cb)                         \
    {                                                                                              \
        return logged(__func__, Velmo##Name##CBFuncSet(VELMO_ROLE_ANY, 1, generic(cb)));           \
    }                                                                                              \
    int32_t ExpVelmo##Name##DataCBFuncSet(DataCb cb)                                               \
    {                                                                                              \
        return logged(__func__, Velmo##Name##CBFuncSet(dataRole, 2, generic(cb)));                 \
    }                                                                                              \
    int32_t ExpVelmo##Name##ClientStart(const char *receiverIpv4)                                  \
    {                                                                                              \
        return logged(__func__, Velmo##Name##Start(VELMO_ROLE_CLIENT, receiverIpv4));              \
    }                                                                                              \
    int32_t ExpVelmo##Name##ClientStop(void) { return logged(__func__, Velmo##Name##Stop()); }     \
    int32_t ExpVelmo##Name##ServerStart(void)                                                      \
    {                                                                                              \
        return logged(__func__, Velmo##Name##Start(VELMO_ROLE_SERVER, nullptr));                   \
    }                                                                                              \
    int32_t ExpVelmo##Name##ServerStop(void) { return logged(__func__, Velmo##Name##Stop()); }     \
    int32_t ExpVelmo##Name##ServerStopRemoteSession(int32_t controlIndex)                          \
    {                                                                                              \
        return logged(__func__, Velmo##Name##ServerStopRemoteByIndex(controlIndex));               \
    }

MEDIA_EXPORTS(Video, VelmoVideoDataCb, VELMO_ROLE_SERVER)
MEDIA_EXPORTS(Audio, VelmoAudioDataCb, VELMO_ROLE_SERVER)
MEDIA_EXPORTS(Hid, VelmoHidDataCb, VELMO_ROLE_CLIENT)

int32_t ExpVelmoVideoClientSendVideoData(int32_t format, int32_t frameType, int32_t width,
                                         int32_t height, int32_t pts, const char *data, uint32_t len)
{
    return VelmoVideoPktSend(format, frameType, width, height, pts, data, len);
}

int32_t ExpVelmoAudioClientSendAudioData(int32_t format, int32_t sampleRate, int32_t bitRate,
                                         int32_t channels, int32_t extra, const char *data,
                                         uint32_t len)
{
    return VelmoAudioPktSend(format, sampleRate, bitRate, channels, extra, data, len);
}

int32_t ExpVelmoHidSendHidData(int32_t controlIndex, int32_t kind, int32_t hidType, int32_t count,
                               const char *data, unsigned long len)
{
    return VelmoHidPktSend(controlIndex, kind, hidType, count, data, len);
}
