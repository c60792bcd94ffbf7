/* Module-level functions of the mirroring library, for a receiver built on it
 * and for callers that need more than velmo.h (for instance other ports). */
#ifndef VELMO_VELMO_MODULES_H
#define VELMO_VELMO_MODULES_H

#include "velmo.h"

/* ---- packet framing ---- */

enum { VELMO_PKT_HDR_SIZE = 32, VELMO_PKT_SUB_HDR_SIZE = 32 };
enum { VELMO_SUB_HDR_VIDEO = 0, VELMO_SUB_HDR_AUDIO = 1, VELMO_SUB_HDR_HID = 2 };

typedef struct VelmoPktHdr {
    uint8_t magic[4];
    uint8_t version;
    uint32_t sequence;
    uint16_t packetType;
    uint8_t replyFlag;
    uint32_t payloadLength;
} VelmoPktHdr;

typedef struct VelmoPktSubHdrVideo {
    uint8_t format;
    uint8_t frameType;
    uint32_t width;
    uint32_t height;
    uint32_t pts;
} VelmoPktSubHdrVideo;

typedef struct VelmoPktSubHdrAudio {
    uint8_t format;
    uint32_t sampleRate;
    uint32_t bitRate;
    uint8_t channels;
    uint32_t extra;
} VelmoPktSubHdrAudio;

typedef struct VelmoPktSubHdrHid {
    uint8_t kind;
    uint8_t hidType;
    uint32_t count;
} VelmoPktSubHdrHid;

typedef union VelmoPktSubHdr {
    VelmoPktSubHdrVideo video;
    VelmoPktSubHdrAudio audio;
    VelmoPktSubHdrHid hid;
} VelmoPktSubHdr;

VELMO_EXPORT int32_t VelmoPktHdrPack(uint32_t required, uint8_t *out, uint32_t outSize,
                                     const VelmoPktHdr *hdr);
VELMO_EXPORT int32_t VelmoPktHdrExtract(VelmoPktHdr *hdr, const uint8_t *in, uint32_t inLen);
VELMO_EXPORT int32_t VelmoPktSubHdrPack(uint32_t required, uint8_t *out, uint32_t outSize,
                                        int32_t subType, const VelmoPktSubHdr *sub);
VELMO_EXPORT int32_t VelmoPktSubHdrExtract(VelmoPktSubHdr *sub, const uint8_t *in, uint32_t inLen,
                                           int32_t subType);
/* 0 when buf starts with the magic, 1 otherwise. */
VELMO_EXPORT int32_t VelmoPktHdrMagicNumberCheck(const uint8_t *buf, uint32_t len);
/* Offset of the first whole magic in buf[0..len), or -1. */
VELMO_EXPORT int32_t VelmoPktHdrMagicNumberSearch(const uint8_t *buf, uint32_t len);

/* ---- system-information store ---- */

typedef struct VelmoCodecVideo {
    uint8_t format; /* 0 MJPEG, 1 H.264 */
    uint32_t width;
    uint32_t height;
    uint32_t fps;
} VelmoCodecVideo;

typedef struct VelmoCodecAudio {
    uint8_t format; /* 0 PCM, 1 AAC */
    uint32_t maxSampleRate;
    uint32_t maxBitRate;
    uint8_t channels;
} VelmoCodecAudio;

VELMO_EXPORT int32_t VelmoSystemInfoStart(void);
VELMO_EXPORT int32_t VelmoSystemInfoStop(void);
VELMO_EXPORT const VelmoCodecVideo *VelmoSystemInfoCodecVideoGet(void);
VELMO_EXPORT const VelmoCodecAudio *VelmoSystemInfoCodecAudioGet(void);
VELMO_EXPORT const VelmoCodecVideo *VelmoSystemInfoSplitScreenInfoCodecVideoGetBySplitNO(int32_t split);
VELMO_EXPORT int32_t VelmoSystemInfoSplitScreenInfoCodecVideoSetBySplitNO(int32_t split,
                                                                         const VelmoCodecVideo *v);
VELMO_EXPORT int32_t VelmoSystemInfoSystemUniqueIdSet(const char *text);
VELMO_EXPORT const char *VelmoSystemInfoSystemUniqueIdGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemDeviceNameSet(const char *text);
VELMO_EXPORT const char *VelmoSystemInfoSystemDeviceNameGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemPasscodeSet(const char *text);
VELMO_EXPORT const char *VelmoSystemInfoSystemPasscodeGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemControlPortSet(uint32_t port);
VELMO_EXPORT uint32_t VelmoSystemInfoSystemControlPortGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemVideoPortSet(uint32_t port);
VELMO_EXPORT uint32_t VelmoSystemInfoSystemVideoPortGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemAudioPortSet(uint32_t port);
VELMO_EXPORT uint32_t VelmoSystemInfoSystemAudioPortGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemHidPortSet(uint32_t port);
VELMO_EXPORT uint32_t VelmoSystemInfoSystemHidPortGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemHidFormatSet(int32_t format);
VELMO_EXPORT int32_t VelmoSystemInfoSystemHidFormatGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemMulticastPortSet(uint32_t port);
VELMO_EXPORT uint32_t VelmoSystemInfoSystemMulticastPortGet(void);
/* The discovery group, "236.1.1.7" unless changed. */
VELMO_EXPORT int32_t VelmoSystemInfoSystemMulticastGroupSet(const char *ipv4);
VELMO_EXPORT const char *VelmoSystemInfoSystemMulticastGroupGet(void);
VELMO_EXPORT int32_t VelmoSystemInfoSystemHidSupportSet(int32_t flag);
VELMO_EXPORT int32_t VelmoSystemInfoSystemHidSupportGet(void);
/* The 32-byte transport key under which the session key travels. Every
 * receiver of the protocol expects the built-in default; it gives no secrecy
 * of its own and is only changeable for deployments that agree on another. */
VELMO_EXPORT int32_t VelmoSystemInfoSystemTransportKeySet(const uint8_t key[32]);

/* ---- control channel ---- */

enum { VELMO_ROLE_SERVER = 0, VELMO_ROLE_CLIENT = 1, VELMO_ROLE_ANY = 2 };
enum { VELMO_CONTROL_SESSIONS = 8 };

/* Command numbers (packet types of the control channel). */
typedef enum VelmoControlCmd {
    VELMO_CMD_KEEP_ALIVE = 0,
    VELMO_CMD_SET_DEVICE_CAP = 1,
    VELMO_CMD_REQ_START_MIRROR = 2,
    VELMO_CMD_ACK_START_MIRROR = 3,
    VELMO_CMD_REQ_STOP_MIRROR = 4,
    VELMO_CMD_REQ_REMOTE_STOP_MIRROR = 5,
    VELMO_CMD_HID_PLUGIN = 6,
    VELMO_CMD_HID_UNPLUG = 7,
    VELMO_CMD_SPLIT_SCREEN_CHANGE = 8,
    VELMO_CMD_SEND_PASSCODE = 9,
    VELMO_CMD_VIDEO_ROTATE = 10
} VelmoControlCmd;

/* Callback kinds: connect, disconnect, then one per command (command + 2). */
typedef enum VelmoControlMsgType {
    VELMO_MSG_CONNECT = 0,
    VELMO_MSG_DISCONNECT = 1,
    VELMO_MSG_KEEP_ALIVE = 2,
    VELMO_MSG_SET_DEVICE_CAP = 3,
    VELMO_MSG_REQ_START_MIRROR = 4,
    VELMO_MSG_ACK_START_MIRROR = 5,
    VELMO_MSG_REQ_STOP_MIRROR = 6,
    VELMO_MSG_REQ_REMOTE_STOP_MIRROR = 7,
    VELMO_MSG_HID_PLUGIN = 8,
    VELMO_MSG_HID_UNPLUG = 9,
    VELMO_MSG_SPLIT_SCREEN_CHANGE = 10,
    VELMO_MSG_SEND_PASSCODE = 11,
    VELMO_MSG_VIDEO_ROTATE = 12
} VelmoControlMsgType;

/* A control callback of any kind; it is called with the argument list of its
 * kind (the typed callbacks of velmo.h). */
typedef void (*VelmoControlCb)(void);

VELMO_EXPORT int32_t VelmoControlStart(int32_t role, const char *ipv4);
VELMO_EXPORT int32_t VelmoControlStop(void);
VELMO_EXPORT int32_t VelmoControlCBFuncSet(int32_t role, int32_t kind, VelmoControlCb cb);
/* value1..3 per command: AckStartMirror (ack, reason, const int32_t *split),
 * ReqRemoteStopMirror (reason), HidPlugin (type, descriptor), HidUnplug (type),
 * SplitScreenChange (const int32_t *split), VideoRotate (const int32_t *angle). */
VELMO_EXPORT int32_t VelmoControlSessionCmdSend(uint32_t index, uint32_t type, uint8_t replyFlag,
                                                const void *value1, const void *value2,
                                                const void *value3);
/* Installs a session on a connected socket (a receiver's accepted
 * connection), which the channel owns from then on; in the server role it
 * also generates the session key. */
VELMO_EXPORT int32_t VelmoControlSessionInit(uint32_t index, int32_t fd, const char *ipv4);
VELMO_EXPORT int32_t VelmoControlServerStopRemoteByIndex(uint32_t index);
/* What a session learned of its peer; -1 or NULL for a session not in use. */
VELMO_EXPORT const char *VelmoControlSessionDeviceNameGetByIndex(uint32_t index);
VELMO_EXPORT const char *VelmoControlSessionIPV4GetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoControlSessionHidSupportGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoControlSessionHidFormatGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoControlSessionGetIndexByIPV4(const char *ipv4);
VELMO_EXPORT int32_t VelmoControlSessionGetUnusedSessionIndex(void);
VELMO_EXPORT int32_t VelmoControlSessionKeyEnableGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoControlSessionKeyInitGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoControlSessionWaitingAckStartMirrorGetByIndex(uint32_t index);
/* 1 while the peer takes what we send, -1 when more than 1280 bytes wait
 * unsent in the socket (the peer has vanished). */
VELMO_EXPORT int32_t VelmoControlAliveCheck(int32_t fd);
/* 0 (dead) when more than 20 whole seconds passed since the last stamp. */
VELMO_EXPORT int32_t VelmoControlSessionCheckRemoteAliveByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoControlSessionUpdateRemoteAliveByIndex(uint32_t index);

/* ---- discovery ---- */

VELMO_EXPORT int32_t VelmoMulticastStart(int32_t role, const char *localIpv4);
VELMO_EXPORT int32_t VelmoMulticastStop(void);
VELMO_EXPORT int32_t VelmoMulticastClientAddIfToMulticastGroup(const char *localIpv4);
VELMO_EXPORT int32_t VelmoMulticastServerAddIfToMulticastGroup(const char *localIpv4);
VELMO_EXPORT int32_t VelmoMulticastPktSend(void);
VELMO_EXPORT int32_t VelmoMulticastCBFuncSet(int32_t role, int32_t kind, VelmoDiscoverDataCb cb);
/* The version of a valid request ("TVQ:BRC:n") or reply ("TVQ:ACK:n"), else -1. */
VELMO_EXPORT int32_t VelmoMulticastServerMsgParse(const char *text);
VELMO_EXPORT int32_t VelmoMulticastClientMsgParse(const char *text);
VELMO_EXPORT int32_t VelmoMulticastServerMsgReplyGenerate(int32_t flag, char *buf, uint32_t size,
                                                          const char *requesterIpv4);
/* Builds the record of a version-0 reply and hands it to the callback. */
VELMO_EXPORT int32_t VelmoMulticastClientMsgReport(int32_t version, const char *text,
                                                   int32_t len, const char *sourceIpv4);

/* ---- media channels ---- */

enum { VELMO_MEDIA_SESSIONS = 4 };

VELMO_EXPORT int32_t VelmoVideoStart(int32_t role, const char *ipv4);
VELMO_EXPORT int32_t VelmoVideoStop(void);
/* Installs a connected socket (a receiver's accepted connection) in session
 * index 0-3, belonging to control session controlIndex; the channel owns and
 * closes the socket from then on. */
VELMO_EXPORT int32_t VelmoVideoSessionInit(uint32_t index, int32_t fd, const char *ipv4,
                                          int32_t controlIndex);
VELMO_EXPORT int32_t VelmoVideoPktSend(int32_t format, int32_t frameType, int32_t width,
                                       int32_t height, int32_t pts, const char *data, uint32_t len);
VELMO_EXPORT int32_t VelmoVideoCBFuncSet(int32_t role, int32_t type, void (*cb)(void));
VELMO_EXPORT int32_t VelmoVideoServerStopRemoteByIndex(int32_t controlIndex);
VELMO_EXPORT int32_t VelmoVideoDataReportDelayTimeSet(int32_t delay);
VELMO_EXPORT int32_t VelmoVideoSessionKeyEnableGetByIndex(uint32_t index);
VELMO_EXPORT uint32_t VelmoVideoSessionPktSeqIncreaseGetByIndex(uint32_t index);

VELMO_EXPORT int32_t VelmoAudioStart(int32_t role, const char *ipv4);
VELMO_EXPORT int32_t VelmoAudioStop(void);
/* Installs a connected socket (a receiver's accepted connection) in session
 * index 0-3, belonging to control session controlIndex; the channel owns and
 * closes the socket from then on. */
VELMO_EXPORT int32_t VelmoAudioSessionInit(uint32_t index, int32_t fd, const char *ipv4,
                                          int32_t controlIndex);
VELMO_EXPORT int32_t VelmoAudioPktSend(int32_t format, int32_t sampleRate, int32_t bitRate,
                                       int32_t channels, int32_t extra, const char *data,
                                       uint32_t len);
VELMO_EXPORT int32_t VelmoAudioCBFuncSet(int32_t role, int32_t type, void (*cb)(void));
VELMO_EXPORT int32_t VelmoAudioServerStopRemoteByIndex(int32_t controlIndex);
VELMO_EXPORT int32_t VelmoAudioDataReportDelayTimeSet(int32_t delay);
VELMO_EXPORT int32_t VelmoAudioSessionKeyEnableGetByIndex(uint32_t index);
VELMO_EXPORT uint32_t VelmoAudioSessionPktSeqIncreaseGetByIndex(uint32_t index);

VELMO_EXPORT int32_t VelmoHidStart(int32_t role, const char *ipv4);
VELMO_EXPORT int32_t VelmoHidStop(void);
/* Installs a connected socket (a receiver's accepted connection) in session
 * index 0-3, belonging to control session controlIndex; the channel owns and
 * closes the socket from then on. */
VELMO_EXPORT int32_t VelmoHidSessionInit(uint32_t index, int32_t fd, const char *ipv4,
                                          int32_t controlIndex);
VELMO_EXPORT int32_t VelmoHidPktSend(int32_t controlIndex, int32_t kind, int32_t hidType,
                                     int32_t count, const char *data, unsigned long len);
VELMO_EXPORT int32_t VelmoHidCBFuncSet(int32_t role, int32_t type, void (*cb)(void));
VELMO_EXPORT int32_t VelmoHidServerStopRemoteByIndex(int32_t controlIndex);
VELMO_EXPORT int32_t VelmoHidSessionKeyEnableGetByIndex(uint32_t index);

/* The carry-over buffer of a media session's stream receiver: bytes read
 * but not yet taken into a whole packet. */
typedef struct VelmoDataBuf {
    uint8_t *data;
    uint32_t capacity;
    uint32_t length;
    uint32_t reserved;
} VelmoDataBuf;

/* Frees the data and zeroes the fields. */
VELMO_EXPORT void VelmoDataBufDestroy(VelmoDataBuf *buf);

/* Video channel: module functions. */
VELMO_EXPORT int32_t VelmoVideoClientStart(uint32_t port, const char *ipv4);
VELMO_EXPORT int32_t VelmoVideoClientStop(void);
VELMO_EXPORT int32_t VelmoVideoClientThreadStart(void);
VELMO_EXPORT int32_t VelmoVideoClientThreadStop(void);
VELMO_EXPORT void * VelmoVideoClientThread(void *arg);
VELMO_EXPORT int32_t VelmoVideoServerThreadStart(void);
VELMO_EXPORT int32_t VelmoVideoServerThreadStop(void);
VELMO_EXPORT void * VelmoVideoServerThread(void *arg);
VELMO_EXPORT int32_t VelmoVideoDataReportThreadStart(void);
VELMO_EXPORT int32_t VelmoVideoDataReportThreadStop(void);
VELMO_EXPORT void * VelmoVideoDataReportThread(void *arg);
VELMO_EXPORT int32_t VelmoVideoCbFuncDeviceConnect(int32_t index);
VELMO_EXPORT int32_t VelmoVideoCbFuncDeviceDisconnect(int32_t index);
VELMO_EXPORT int32_t VelmoVideoMsgNotify(int32_t index, int32_t msg);
VELMO_EXPORT int32_t VelmoVideoCbFuncVideoDataReport(int32_t index, uint8_t format, uint8_t frameType, uint32_t width, uint32_t height, uint32_t pts, const char *data, uint32_t len);
VELMO_EXPORT int32_t VelmoVideoSessionSetInUsedByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoVideoSessionDestroyByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoVideoSessionInittAll(void);
VELMO_EXPORT int32_t VelmoVideoSessionDestroytAll(void);
VELMO_EXPORT int32_t VelmoVideoSessionGetUsedSessionCount(void);
VELMO_EXPORT int32_t VelmoVideoSessionGetUnusedSessionIndex(void);
VELMO_EXPORT int32_t VelmoVideoSessionVideoSessionIndexGetByControlSessionIndex(int32_t controlIndex);
VELMO_EXPORT int32_t VelmoVideoSessionKeyEnableSetByIndex(uint32_t index, int32_t on);
VELMO_EXPORT const char * VelmoVideoSessionIPV4GetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoVideoSessionIPV4SetByIndex(uint32_t index, const char *ipv4);
VELMO_EXPORT int32_t VelmoVideoSessionSockFdGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoVideoSessionSockFdSetByIndex(uint32_t index, int32_t fd);
VELMO_EXPORT int32_t VelmoVideoSessionControlSessionIndexGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoVideoSessionControlSessionIndexSetByIndex(uint32_t index, int32_t controlIndex);
VELMO_EXPORT VelmoDataBuf * VelmoVideoSessionDataRemainGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoVideoSessionPktEnqueue(void);
VELMO_EXPORT int32_t VelmoVideoSessionPktDequeue(void);
VELMO_EXPORT int32_t VelmoVideoSessionSocketRecvFunc(uint32_t index, int32_t sock, VelmoDataBuf *remain);
VELMO_EXPORT int32_t VelmoVideoSessionRecvRemain(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t append);
VELMO_EXPORT int32_t VelmoVideoSessionRecvRemainAndDataMagicProc(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t bodyCheck, uint32_t length);
VELMO_EXPORT int32_t VelmoVideoSessionRecvRemainFlush(VelmoDataBuf *remain);
VELMO_EXPORT int32_t VelmoVideoSessionRecvPkt(uint32_t index, int32_t unused, VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size);

/* Audio channel: module functions. */
VELMO_EXPORT int32_t VelmoAudioClientStart(uint32_t port, const char *ipv4);
VELMO_EXPORT int32_t VelmoAudioClientStop(void);
VELMO_EXPORT int32_t VelmoAudioClientThreadStart(void);
VELMO_EXPORT int32_t VelmoAudioClientThreadStop(void);
VELMO_EXPORT void * VelmoAudioClientThread(void *arg);
VELMO_EXPORT int32_t VelmoAudioServerThreadStart(void);
VELMO_EXPORT int32_t VelmoAudioServerThreadStop(void);
VELMO_EXPORT void * VelmoAudioServerThread(void *arg);
VELMO_EXPORT int32_t VelmoAudioDataReportThreadStart(void);
VELMO_EXPORT int32_t VelmoAudioDataReportThreadStop(void);
VELMO_EXPORT void * VelmoAudioDataReportThread(void *arg);
VELMO_EXPORT int32_t VelmoAudioCbFuncDeviceConnect(int32_t index);
VELMO_EXPORT int32_t VelmoAudioCbFuncDeviceDisconnect(int32_t index);
VELMO_EXPORT int32_t VelmoAudioMsgNotify(int32_t index, int32_t msg);
VELMO_EXPORT int32_t VelmoAudioCbFuncAudioDataReport(int32_t index, uint8_t format, uint32_t sampleRate, uint32_t bitRate, uint8_t channels, uint32_t extra, const char *data, uint32_t len);
VELMO_EXPORT int32_t VelmoAudioSessionSetInUsedByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoAudioSessionDestroyByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoAudioSessionInittAll(void);
VELMO_EXPORT int32_t VelmoAudioSessionDestroytAll(void);
VELMO_EXPORT int32_t VelmoAudioSessionGetUsedSessionCount(void);
VELMO_EXPORT int32_t VelmoAudioSessionGetUnusedSessionIndex(void);
VELMO_EXPORT int32_t VelmoAudioSessionAudioSessionIndexGetByControlSessionIndex(int32_t controlIndex);
VELMO_EXPORT int32_t VelmoAudioSessionKeyEnableSetByIndex(uint32_t index, int32_t on);
VELMO_EXPORT const char * VelmoAudioSessionIPV4GetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoAudioSessionIPV4SetByIndex(uint32_t index, const char *ipv4);
VELMO_EXPORT int32_t VelmoAudioSessionSockFdGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoAudioSessionSockFdSetByIndex(uint32_t index, int32_t fd);
VELMO_EXPORT int32_t VelmoAudioSessionControlSessionIndexGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoAudioSessionControlSessionIndexSetByIndex(uint32_t index, int32_t controlIndex);
VELMO_EXPORT VelmoDataBuf * VelmoAudioSessionDataRemainGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoAudioSessionPktEnqueue(void);
VELMO_EXPORT int32_t VelmoAudioSessionPktDequeue(void);
VELMO_EXPORT int32_t VelmoAudioSessionSocketRecvFunc(uint32_t index, int32_t sock, VelmoDataBuf *remain);
VELMO_EXPORT int32_t VelmoAudioSessionRecvRemain(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t append);
VELMO_EXPORT int32_t VelmoAudioSessionRecvRemainAndDataMagicProc(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t bodyCheck, uint32_t length);
VELMO_EXPORT int32_t VelmoAudioSessionRecvRemainFlush(VelmoDataBuf *remain);
VELMO_EXPORT int32_t VelmoAudioSessionRecvPkt(uint32_t index, int32_t unused, VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size);

/* Hid channel: module functions. */
VELMO_EXPORT int32_t VelmoHidClientStart(uint32_t port, const char *ipv4);
VELMO_EXPORT int32_t VelmoHidClientStop(void);
VELMO_EXPORT int32_t VelmoHidDataReceiveThreadStart(void);
VELMO_EXPORT int32_t VelmoHidDataReceiveThreadStop(void);
VELMO_EXPORT void * VelmoHidDataReceiveThread(void *arg);
VELMO_EXPORT int32_t VelmoHidServerThreadStart(void);
VELMO_EXPORT int32_t VelmoHidServerThreadStop(void);
VELMO_EXPORT void * VelmoHidServerThread(void *arg);
VELMO_EXPORT int32_t VelmoHidDataReportThreadStart(void);
VELMO_EXPORT int32_t VelmoHidDataReportThreadStop(void);
VELMO_EXPORT void * VelmoHidDataReportThread(void *arg);
VELMO_EXPORT int32_t VelmoHidCbFuncDeviceConnect(int32_t index);
VELMO_EXPORT int32_t VelmoHidCbFuncDeviceDisconnect(int32_t index);
VELMO_EXPORT int32_t VelmoHidMsgNotify(int32_t index, int32_t msg);
VELMO_EXPORT int32_t VelmoHidCbFuncHidDataReport(int32_t index, uint8_t kind, uint8_t hidType, uint32_t count, const char *data, uint32_t len);
VELMO_EXPORT int32_t VelmoHidSessionSetInUsedByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoHidSessionDestroyByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoHidSessionInittAll(void);
VELMO_EXPORT int32_t VelmoHidSessionDestroytAll(void);
VELMO_EXPORT int32_t VelmoHidSessionGetUnusedSessionIndex(void);
VELMO_EXPORT int32_t VelmoHidSessionHidSessionIndexGetByControlSessionIndex(int32_t controlIndex);
VELMO_EXPORT int32_t VelmoHidSessionKeyEnableSetByIndex(uint32_t index, int32_t on);
VELMO_EXPORT const char * VelmoHidSessionIPV4GetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoHidSessionIPV4SetByIndex(uint32_t index, const char *ipv4);
VELMO_EXPORT int32_t VelmoHidSessionSockFdGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoHidSessionSockFdSetByIndex(uint32_t index, int32_t fd);
VELMO_EXPORT int32_t VelmoHidSessionControlSessionIndexGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoHidSessionControlSessionIndexSetByIndex(uint32_t index, int32_t controlIndex);
VELMO_EXPORT uint32_t VelmoHidSessionPktSeqIncreaseGetByIndex(uint32_t index);
VELMO_EXPORT VelmoDataBuf * VelmoHidSessionDataRemainGetByIndex(uint32_t index);
VELMO_EXPORT int32_t VelmoHidSessionSocketRecvFunc(uint32_t index, int32_t sock, VelmoDataBuf *remain);
VELMO_EXPORT int32_t VelmoHidSessionRecvRemain(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t append);
VELMO_EXPORT int32_t VelmoHidSessionRecvRemainAndDataMagicProc(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t bodyCheck, uint32_t length);
VELMO_EXPORT int32_t VelmoHidSessionRecvRemainFlush(VelmoDataBuf *remain);
VELMO_EXPORT int32_t VelmoHidSessionRecvPkt(uint32_t index, int32_t unused, VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size);

/* Queue placeholders kept for receivers that link against them. */
VELMO_EXPORT int32_t VideoDataQueueInit(void);
VELMO_EXPORT int32_t VideoDataQueueDestroy(void);
VELMO_EXPORT int32_t VideoDataQueueEnqueue(void);
VELMO_EXPORT int32_t VideoDataQueueDequeue(void);
VELMO_EXPORT int32_t AudioDataQueueInit(void);
VELMO_EXPORT int32_t AudioDataQueueDestroy(void);
VELMO_EXPORT int32_t AudioDataQueueEnqueue(void);
VELMO_EXPORT int32_t AudioDataQueueDequeue(void);

#endif
