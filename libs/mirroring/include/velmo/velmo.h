/* The screen-mirroring protocol library: the flat interface the application
 * uses. Every function returns 0 on success and -1 on failure (starts return
 * the system error number when a thread cannot be created). Text arguments are
 * copied; callbacks run on the library's own threads and must not call the
 * stop function of the channel that calls them.
 *
 * A sender's calling order:
 *  1. identity setters (unique id first: the session key begins with it) and
 *     every callback setter;
 *  2. ExpVelmoMulticastClientStart with one local address, ...AddIf... for
 *     each further interface, ExpVelmoMulticastDiscoverDataSend per round;
 *  3. ExpVelmoControlClientStart with the chosen record's ip_addr, then
 *     ExpVelmoControlClientSendSetDeviceCapCmd, about a second later
 *     ExpVelmoControlClientSendReqStartMirrorCmd, and wait for the
 *     AckStartMirror callback;
 *  4. on "allow" start the video, audio and HID clients and send media;
 *  5. stop HID, audio, video and control (also after a disconnect callback,
 *     before any new start), then discovery.
 * The ports (5858 to 5866) and the group 236.1.1.7 come from the
 * system-information store of velmo_modules.h, where they can be changed. */
#ifndef VELMO_VELMO_H
#define VELMO_VELMO_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define VELMO_EXTERN_C extern "C"
#else
#define VELMO_EXTERN_C
#endif
#define VELMO_EXPORT VELMO_EXTERN_C __attribute__((visibility("default")))

#pragma pack(push, 1)
/* One receiver found by discovery; handed to the callback by value. */
typedef struct EXP_VELMO_DISCOVER_INFO_T {
    uint8_t version;         /* always 0 */
    char unique_id[32];      /* NUL-terminated, at most 31 characters */
    char device_name[32];
    uint8_t ip_version;      /* 4, 6, or 0 when unknown */
    char ip_addr[34];        /* source address of the reply */
    uint32_t port;           /* the receiver's control port */
    char passcode[32];
} EXP_VELMO_DISCOVER_INFO_T;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(EXP_VELMO_DISCOVER_INFO_T) == 136, "discover record is 136 bytes");
static_assert(offsetof(EXP_VELMO_DISCOVER_INFO_T, unique_id) == 1, "layout");
static_assert(offsetof(EXP_VELMO_DISCOVER_INFO_T, device_name) == 33, "layout");
static_assert(offsetof(EXP_VELMO_DISCOVER_INFO_T, ip_version) == 65, "layout");
static_assert(offsetof(EXP_VELMO_DISCOVER_INFO_T, ip_addr) == 66, "layout");
static_assert(offsetof(EXP_VELMO_DISCOVER_INFO_T, port) == 100, "layout");
static_assert(offsetof(EXP_VELMO_DISCOVER_INFO_T, passcode) == 104, "layout");
#else
_Static_assert(sizeof(EXP_VELMO_DISCOVER_INFO_T) == 136, "discover record is 136 bytes");
#endif

typedef void (*VelmoDiscoverDataCb)(EXP_VELMO_DISCOVER_INFO_T info);

/* Control callbacks, one type per kind; texts live only during the call. */
typedef void (*VelmoControlConnectCb)(int index, const char *remoteIpv4);
typedef void (*VelmoControlDisconnectCb)(int index, const char *reason);
typedef void (*VelmoControlKeepAliveCb)(int index, int replyFlag, const char *payload);
typedef void (*VelmoControlSetDeviceCapCb)(int index, const char *deviceName, int hidSupport,
                                           int hidFormat);
typedef void (*VelmoControlAckReasonCb)(const char *ack, const char *reason);
typedef void (*VelmoControlIndexCb)(int index);
typedef void (*VelmoControlAckStartMirrorCb)(const char *ack, const char *reason, int splitScreen,
                                             int width, int height, int fps);
typedef void (*VelmoControlTextCb)(const char *text);
typedef void (*VelmoControlTwoTextCb)(const char *first, const char *second);
typedef void (*VelmoControlIndexTwoTextCb)(int index, const char *first, const char *second);
typedef void (*VelmoControlSplitScreenCb)(int splitScreen, int width, int height, int fps);
typedef void (*VelmoControlVideoRotateCb)(int index, int angle);

/* Media channel callbacks. */
typedef void (*VelmoMediaConnectCb)(int index);
typedef void (*VelmoVideoDataCb)(int index, uint8_t format, uint8_t frameType, uint32_t width,
                                 uint32_t height, uint32_t pts, const char *data, uint32_t len);
typedef void (*VelmoAudioDataCb)(int index, uint8_t format, uint32_t sampleRate, uint32_t bitRate,
                                 uint8_t channels, uint32_t extra, const char *data, uint32_t len);
typedef void (*VelmoHidDataCb)(int controlIndex, uint8_t kind, uint8_t hidType, uint32_t count,
                               const char *data, uint32_t len);

/* System and identity. */
VELMO_EXPORT int32_t ExpVelmoSystemStart(void);
VELMO_EXPORT int32_t ExpVelmoSystemStop(void);
VELMO_EXPORT int32_t ExpVelmoControlSetUniqueId(const char *id);
VELMO_EXPORT const char *ExpVelmoControlGetUniqueId(void);
VELMO_EXPORT int32_t ExpVelmoControlSetDeviceName(const char *name);
VELMO_EXPORT const char *ExpVelmoControlGetDeviceName(void);
VELMO_EXPORT int32_t ExpVelmoControlSetPasscode(const char *passcode);
VELMO_EXPORT const char *ExpVelmoControlGetPasscode(void);
VELMO_EXPORT uint32_t ExpVelmoControlGetControlPort(void);
VELMO_EXPORT int32_t ExpVelmoControlSetHidFormat(int32_t format);
VELMO_EXPORT int32_t ExpVelmoControlSetHidSupport(int32_t support);

/* Discovery. */
VELMO_EXPORT int32_t ExpVelmoMulticastDiscoverDataCBFuncSet(VelmoDiscoverDataCb cb);
VELMO_EXPORT int32_t ExpVelmoMulticastClientStart(const char *localIpv4);
VELMO_EXPORT int32_t ExpVelmoMulticastClientAddIfToMulticastGroup(const char *localIpv4);
VELMO_EXPORT int32_t ExpVelmoMulticastDiscoverDataSend(void);
VELMO_EXPORT int32_t ExpVelmoMulticastClientStop(void);
VELMO_EXPORT int32_t ExpVelmoMulticastServerStart(const char *localIpv4);
VELMO_EXPORT int32_t ExpVelmoMulticastServerAddIfToMulticastGroup(const char *localIpv4);
VELMO_EXPORT int32_t ExpVelmoMulticastServerStop(void);

/* Control, client role (session 0). */
VELMO_EXPORT int32_t ExpVelmoControlClientStart(const char *receiverIpv4);
VELMO_EXPORT int32_t ExpVelmoControlClientStop(void);
VELMO_EXPORT int32_t ExpVelmoControlClientSendKeepAliveCmd(void);
VELMO_EXPORT int32_t ExpVelmoControlClientSendSetDeviceCapCmd(void);
VELMO_EXPORT int32_t ExpVelmoControlClientSendReqStartMirrorCmd(void);
VELMO_EXPORT int32_t ExpVelmoControlClientSendReqStopMirrorCmd(void);
VELMO_EXPORT int32_t ExpVelmoControlClientSendVideoRotateCmd(const int32_t *angle);

/* Control, server role. */
VELMO_EXPORT int32_t ExpVelmoControlServerStart(void);
VELMO_EXPORT int32_t ExpVelmoControlServerStop(void);
VELMO_EXPORT int32_t ExpVelmoControlServerStopRemoteSession(int32_t index);
VELMO_EXPORT int32_t ExpVelmoControlServerSendAckStartMirrorCmd(int32_t index, const char *ack,
                                                                const char *reason,
                                                                const int32_t *splitScreen);
VELMO_EXPORT int32_t ExpVelmoControlServerSendReqRemoteStopMirrorCmd(int32_t index,
                                                                     const char *reason);
VELMO_EXPORT int32_t ExpVelmoControlServerSendHidPluginCmd(int32_t index, const char *hidType,
                                                           const char *deviceDescriptor);
VELMO_EXPORT int32_t ExpVelmoControlServerSendHidUnplugCmd(int32_t index, const char *hidType);
VELMO_EXPORT int32_t ExpVelmoControlServerSendSplitScreenChangeCmd(int32_t index,
                                                                   const int32_t *splitScreen);
VELMO_EXPORT int32_t ExpVelmoControlServerSendPasscodeCmd(int32_t index);

/* Control callbacks. */
VELMO_EXPORT int32_t ExpVelmoControlMsgConnectCBFuncSet(VelmoControlConnectCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgDisconnectCBFuncSet(VelmoControlDisconnectCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdKeepAliveServerCBFuncSet(VelmoControlKeepAliveCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdSetDeviceCapServerCBFuncSet(VelmoControlSetDeviceCapCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdReqStartMirrorReplyClientCBFuncSet(VelmoControlAckReasonCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdReqStartMirrorServerCBFuncSet(VelmoControlIndexCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdAckStartMirrorClientCBFuncSet(VelmoControlAckStartMirrorCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdReqStopMirrorServerCBFuncSet(VelmoControlIndexCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdReqRemoteStopMirrorClientCBFuncSet(VelmoControlTextCb cb);
/* Request: (HID type, device descriptor or NULL); reply: (ack, reason). */
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdHidPluginClientCBFuncSet(VelmoControlTwoTextCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdHidPluginReplyServerCBFuncSet(VelmoControlIndexTwoTextCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdHidUnplugClientCBFuncSet(VelmoControlTextCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdSplitScreenChangeClientCBFuncSet(VelmoControlSplitScreenCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdSplitScreenChangeReplyServerCBFuncSet(VelmoControlIndexTwoTextCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdSendPasscodeClientCBFuncSet(VelmoControlTextCb cb);
VELMO_EXPORT int32_t ExpVelmoControlMsgCmdVideoRotateServerCBFuncSet(VelmoControlVideoRotateCb cb);

/* Video channel. */
VELMO_EXPORT int32_t ExpVelmoVideoMsgConnectCBFuncSet(VelmoMediaConnectCb cb);
VELMO_EXPORT int32_t ExpVelmoVideoMsgDisconnectCBFuncSet(VelmoMediaConnectCb cb);
VELMO_EXPORT int32_t ExpVelmoVideoDataCBFuncSet(VelmoVideoDataCb cb);
VELMO_EXPORT int32_t ExpVelmoVideoClientSendVideoData(int32_t format, int32_t frameType,
                                                      int32_t width, int32_t height, int32_t pts,
                                                      const char *data, uint32_t len);
VELMO_EXPORT int32_t ExpVelmoVideoClientStart(const char *receiverIpv4);
VELMO_EXPORT int32_t ExpVelmoVideoClientStop(void);
VELMO_EXPORT int32_t ExpVelmoVideoServerStart(void);
VELMO_EXPORT int32_t ExpVelmoVideoServerStop(void);
VELMO_EXPORT int32_t ExpVelmoVideoServerStopRemoteSession(int32_t controlIndex);

/* Audio channel. */
VELMO_EXPORT int32_t ExpVelmoAudioMsgConnectCBFuncSet(VelmoMediaConnectCb cb);
VELMO_EXPORT int32_t ExpVelmoAudioMsgDisconnectCBFuncSet(VelmoMediaConnectCb cb);
VELMO_EXPORT int32_t ExpVelmoAudioDataCBFuncSet(VelmoAudioDataCb cb);
VELMO_EXPORT int32_t ExpVelmoAudioClientSendAudioData(int32_t format, int32_t sampleRate,
                                                      int32_t bitRate, int32_t channels,
                                                      int32_t extra, const char *data,
                                                      uint32_t len);
VELMO_EXPORT int32_t ExpVelmoAudioClientStart(const char *receiverIpv4);
VELMO_EXPORT int32_t ExpVelmoAudioClientStop(void);
VELMO_EXPORT int32_t ExpVelmoAudioServerStart(void);
VELMO_EXPORT int32_t ExpVelmoAudioServerStop(void);
VELMO_EXPORT int32_t ExpVelmoAudioServerStopRemoteSession(int32_t controlIndex);

/* HID channel: the client receives pointer records from the receiver. */
VELMO_EXPORT int32_t ExpVelmoHidMsgConnectCBFuncSet(VelmoMediaConnectCb cb);
VELMO_EXPORT int32_t ExpVelmoHidMsgDisconnectCBFuncSet(VelmoMediaConnectCb cb);
VELMO_EXPORT int32_t ExpVelmoHidDataCBFuncSet(VelmoHidDataCb cb);
VELMO_EXPORT int32_t ExpVelmoHidSendHidData(int32_t controlIndex, int32_t kind, int32_t hidType,
                                            int32_t count, const char *data, unsigned long len);
VELMO_EXPORT int32_t ExpVelmoHidClientStart(const char *receiverIpv4);
VELMO_EXPORT int32_t ExpVelmoHidClientStop(void);
VELMO_EXPORT int32_t ExpVelmoHidServerStart(void);
VELMO_EXPORT int32_t ExpVelmoHidServerStop(void);
VELMO_EXPORT int32_t ExpVelmoHidServerStopRemoteSession(int32_t controlIndex);

#endif
