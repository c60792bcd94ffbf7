// The eleven control commands: their JSON forms, the handlers of received
// packets, the callback table, and the key exchange.
#include "control.h"

#include "log.h"
#include "system_info.h"
#include "wire.h"

#include <cjson/cJSON.h>

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

namespace velmo {
namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json makeJson(cJSON *j) { return Json(j, cJSON_Delete); }

constexpr int kSlots = 16;
VelmoControlCb s_Velmo_Control_Cb_Func[kSlots];
constexpr size_t kPlainCapacity = 4000;

// Callback slot of (role, kind); -1 when that role has no slot for the kind.
int slotFor(int role, int kind)
{
    switch (kind) {
    case VELMO_MSG_CONNECT: return 0;
    case VELMO_MSG_DISCONNECT: return 1;
    case VELMO_MSG_KEEP_ALIVE: return role == VELMO_ROLE_SERVER ? 2 : -1;
    case VELMO_MSG_SET_DEVICE_CAP: return role == VELMO_ROLE_SERVER ? 3 : -1;
    case VELMO_MSG_REQ_START_MIRROR: return role == VELMO_ROLE_CLIENT ? 4 : 5;
    case VELMO_MSG_ACK_START_MIRROR: return role == VELMO_ROLE_CLIENT ? 6 : -1;
    case VELMO_MSG_REQ_STOP_MIRROR: return role == VELMO_ROLE_SERVER ? 7 : -1;
    case VELMO_MSG_REQ_REMOTE_STOP_MIRROR: return role == VELMO_ROLE_CLIENT ? 8 : -1;
    case VELMO_MSG_HID_PLUGIN: return role == VELMO_ROLE_CLIENT ? 9 : 10;
    case VELMO_MSG_HID_UNPLUG: return role == VELMO_ROLE_CLIENT ? 11 : -1;
    case VELMO_MSG_SPLIT_SCREEN_CHANGE: return role == VELMO_ROLE_CLIENT ? 12 : 13;
    case VELMO_MSG_SEND_PASSCODE: return role == VELMO_ROLE_CLIENT ? 14 : -1;
    case VELMO_MSG_VIDEO_ROTATE: return role == VELMO_ROLE_SERVER ? 15 : -1;
    default: return -2;
    }
}

// Calls the callback of `kind` as the started role sees it; callbacks of the
// other role are never called.
template <typename Fn, typename... Args> void notify(int kind, Args... args)
{
    const int slot = slotFor(s_Velmo_Control_Priv.role, kind);
    if (slot >= 0 && s_Velmo_Control_Cb_Func[slot])
        reinterpret_cast<Fn>(s_Velmo_Control_Cb_Func[slot])(args...);
}

const char *text(const cJSON *obj, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : nullptr;
}

bool number(const cJSON *obj, const char *key, int *out)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, key);
    if (!cJSON_IsNumber(item))
        return false;
    *out = item->valueint;
    return true;
}

bool nonEmpty(const char *s) { return s && *s; }
bool same(const char *a, const char *b) { return a && strcasecmp(a, b) == 0; }

void addAckReason(cJSON *obj, const char *ack, const char *reason)
{
    cJSON_AddStringToObject(obj, "ack", ack);
    cJSON_AddStringToObject(obj, "reason", reason);
}

Json ackReason(const char *ack, const char *reason)
{
    Json obj = makeJson(cJSON_CreateObject());
    addAckReason(obj.get(), ack, reason);
    return obj;
}

cJSON *videoObject(const VelmoCodecVideo &v, bool withType)
{
    cJSON *obj = cJSON_CreateObject();
    if (withType) {
        if (v.format == 0 || v.format == 1)
            cJSON_AddStringToObject(obj, "type", v.format == 1 ? "h264" : "mjpeg");
        else
            VERR("got unexpected video format(%d) ", v.format);
    }
    cJSON_AddNumberToObject(obj, "width", v.width);
    cJSON_AddNumberToObject(obj, "height", v.height);
    cJSON_AddNumberToObject(obj, "fps", v.fps);
    return obj;
}

cJSON *audioObject(const VelmoCodecAudio &a)
{
    cJSON *obj = cJSON_CreateObject();
    if (a.format == 0 || a.format == 1)
        cJSON_AddStringToObject(obj, "type", a.format == 1 ? "aac" : "pcm");
    else
        VERR("got unexpected audio format(%d) ", a.format);
    cJSON_AddNumberToObject(obj, "max_sample_rate", a.maxSampleRate);
    cJSON_AddNumberToObject(obj, "max_bitrate", a.maxBitRate);
    cJSON_AddNumberToObject(obj, "chan_no", a.channels);
    return obj;
}

void addSplitScreen(cJSON *obj, int split)
{
    const VelmoCodecVideo *v = VelmoSystemInfoSplitScreenInfoCodecVideoGetBySplitNO(split);
    if (!v)
        return;
    cJSON_AddNumberToObject(obj, "split_screen", split);
    cJSON_AddItemToObject(obj, "video", videoObject(*v, false));
}

void logMediaEntries(const cJSON *root)
{
    const cJSON *entry = nullptr;
    const cJSON *video = cJSON_GetObjectItemCaseSensitive(root, "video");
    if (!cJSON_IsArray(video))
        video = nullptr;
    cJSON_ArrayForEach(entry, video)
    {
        int w = 0, h = 0, fps = 0;
        number(entry, "width", &w), number(entry, "height", &h), number(entry, "fps", &fps);
        const char *type = text(entry, "type");
        VLOG("video type:%s, %dx%d, fps:%d ", type ? type : "", w, h, fps);
    }
    const cJSON *audio = cJSON_GetObjectItemCaseSensitive(root, "audio");
    if (!cJSON_IsArray(audio))
        audio = nullptr;
    cJSON_ArrayForEach(entry, audio)
    {
        int rate = 0, bitrate = 0, ch = 0;
        number(entry, "max_sample_rate", &rate), number(entry, "max_bitrate", &bitrate),
            number(entry, "chan_no", &ch);
        const char *type = text(entry, "type");
        VLOG("audio type:%s, max_sample_rate:%d, max_bitrate:%d, chan no:%d ", type ? type : "",
             rate, bitrate, ch);
    }
}

// The split-screen number and video format of AckStartMirror and
// SplitScreenChange; absent values read as 0.
struct SplitFormat {
    int split = 0, width = 0, height = 0, fps = 0;
};

SplitFormat splitFormat(const cJSON *root)
{
    SplitFormat f;
    if (number(root, "split_screen", &f.split))
        VLOG("split_screen:%d ", f.split);
    const cJSON *video = cJSON_GetObjectItemCaseSensitive(root, "video");
    if (cJSON_IsObject(video)) {
        number(video, "width", &f.width), number(video, "height", &f.height),
            number(video, "fps", &f.fps);
        VLOG("video %dx%d, fps:%d ", f.width, f.height, f.fps);
    }
    return f;
}

// ---- building request payloads ----

Json buildRequest(ControlSession &s, uint32_t type, const void *v1, const void *v2,
                  const void *v3, bool *refused)
{
    const auto *t1 = static_cast<const char *>(v1);
    const auto *t2 = static_cast<const char *>(v2);
    Json obj = makeJson(nullptr);
    switch (type) {
    case VELMO_CMD_SET_DEVICE_CAP: {
        obj = makeJson(cJSON_CreateObject());
        cJSON_AddStringToObject(obj.get(), "device_name", VelmoSystemInfoSystemDeviceNameGet());
        cJSON *hid = cJSON_AddObjectToObject(obj.get(), "hid");
        cJSON_AddStringToObject(hid, "support", VelmoSystemInfoSystemHidSupportGet() ? "yes" : "no");
        const int format = VelmoSystemInfoSystemHidFormatGet();
        cJSON_AddStringToObject(hid, "format",
                                format == 1 ? "raw" : format == 2 ? "coordinate" : "none");
        cJSON_AddStringToObject(obj.get(), "vuri", "enable");
        s.set(kKeyEnabled, true); // the first SetDeviceCap still travels plain: no key yet
        break;
    }
    case VELMO_CMD_REQ_START_MIRROR:
        obj = makeJson(cJSON_CreateObject());
        cJSON_AddItemToObject(obj.get(), "video", videoObject(*VelmoSystemInfoCodecVideoGet(), true));
        cJSON_AddItemToObject(obj.get(), "audio", audioObject(*VelmoSystemInfoCodecAudioGet()));
        break;
    case VELMO_CMD_ACK_START_MIRROR: {
        if (!s.has(kWaitingAckStartMirror)) {
            VERR("No Request Start Mirror cmd before ");
            *refused = true;
            return obj;
        }
        s.set(kWaitingAckStartMirror, false);
        obj = makeJson(cJSON_CreateObject());
        if (same(t1, "allow"))
            addAckReason(obj.get(), "allow", "none");
        else if (same(t1, "deny"))
            addAckReason(obj.get(), "deny", same(t2, "user reject") ? "user reject" : "unknown");
        if (v3)
            addSplitScreen(obj.get(), *static_cast<const int32_t *>(v3));
        break;
    }
    case VELMO_CMD_REQ_REMOTE_STOP_MIRROR:
        obj = makeJson(cJSON_CreateObject());
        cJSON_AddStringToObject(obj.get(), "reason", same(t1, "user stop") ? "user stop" : "unknown");
        break;
    case VELMO_CMD_HID_PLUGIN:
    case VELMO_CMD_HID_UNPLUG:
        obj = makeJson(cJSON_CreateObject());
        cJSON_AddStringToObject(obj.get(), "type",
                                same(t1, "mouse") ? "mouse" : same(t1, "touch") ? "touch" : "unknown");
        if (type == VELMO_CMD_HID_PLUGIN && t2)
            cJSON_AddStringToObject(obj.get(), "device_descriptor", t2);
        break;
    case VELMO_CMD_SPLIT_SCREEN_CHANGE:
        obj = makeJson(cJSON_CreateObject());
        if (v1)
            addSplitScreen(obj.get(), *static_cast<const int32_t *>(v1));
        break;
    case VELMO_CMD_SEND_PASSCODE:
        obj = makeJson(cJSON_CreateObject());
        if (nonEmpty(VelmoSystemInfoSystemPasscodeGet()))
            cJSON_AddStringToObject(obj.get(), "passcode", VelmoSystemInfoSystemPasscodeGet());
        break;
    case VELMO_CMD_VIDEO_ROTATE: {
        obj = makeJson(cJSON_CreateObject());
        const auto *angle = static_cast<const int32_t *>(v1);
        if (angle && *angle >= 0 && *angle < 360)
            cJSON_AddNumberToObject(obj.get(), "angle", *angle);
        break;
    }
    default: // KeepAlive and ReqStopMirror carry no payload
        break;
    }
    return obj;
}

// ---- handlers of received packets ----

using Handler = Json (*)(unsigned index, bool reply, const cJSON *root);

Json onKeepAlive(unsigned index, bool reply, const cJSON *)
{
    if (!reply)
        notify<VelmoControlKeepAliveCb>(VELMO_MSG_KEEP_ALIVE, int(index), 0, "");
    return makeJson(nullptr);
}

Json onSetDeviceCap(unsigned index, bool reply, const cJSON *root)
{
    ControlSession &s = s_aVelmo_Control_Session[index];
    if (reply) {
        logMediaEntries(root);
        const char *vuri = text(root, "vuri");
        if (!vuri)
            return makeJson(nullptr);
        uint8_t transport[kKeySize];
        transportKey(transport);
        uint8_t key[1000];
        int keyLen = sizeof key;
        if (DataDescrypt(transport, vuri, int(std::strlen(vuri)), key, &keyLen) != 0 ||
            keyLen < int(kKeySize)) {
            VERR("session key from the receiver does not decipher");
            return makeJson(nullptr);
        }
        std::memcpy(s.key, key, kKeySize);
        s.set(kKeyInstalled, true);
        VLOG("session key installed (32 bytes)");
        return makeJson(nullptr);
    }
    const char *name = text(root, "device_name");
    const cJSON *hid = cJSON_GetObjectItemCaseSensitive(root, "hid");
    if (name && cJSON_IsObject(hid)) {
        VLOG("device_name:%s ", name);
        std::strncpy(s.deviceName, name, sizeof s.deviceName - 1);
        s.set(kRemoteHid, same(text(hid, "support"), "yes"));
        const char *format = text(hid, "format");
        s.hidFormat = same(format, "raw") ? 1 : same(format, "coordinate") ? 2 : 0;
        notify<VelmoControlSetDeviceCapCb>(VELMO_MSG_SET_DEVICE_CAP, int(index), s.deviceName,
                                           s.has(kRemoteHid) ? 1 : 0, s.hidFormat);
    }
    if (text(root, "vuri")) {
        VLOG("client index:%u support vuri key:%s ", index, text(root, "vuri"));
        s.set(kKeyEnabled | kKeyToHandOver, true);
    }
    Json out = makeJson(cJSON_CreateObject());
    cJSON_AddItemToArray(cJSON_AddArrayToObject(out.get(), "video"),
                         videoObject(*VelmoSystemInfoCodecVideoGet(), true));
    cJSON_AddItemToArray(cJSON_AddArrayToObject(out.get(), "audio"),
                         audioObject(*VelmoSystemInfoCodecAudioGet()));
    uint8_t transport[kKeySize];
    transportKey(transport);
    char wrapped[128];
    int wrappedLen = sizeof wrapped;
    if (DataEncrypt(transport, s.key, int(kKeySize), wrapped, &wrappedLen) == 0)
        cJSON_AddStringToObject(out.get(), "vuri", wrapped);
    return out;
}

Json onReqStartMirror(unsigned index, bool reply, const cJSON *root)
{
    if (reply) {
        const char *ack = text(root, "ack");
        const char *reason = text(root, "reason");
        if (ack && reason) {
            VLOG("ack:%s, reason:%s ", ack, reason);
            notify<VelmoControlAckReasonCb>(VELMO_MSG_REQ_START_MIRROR, ack, reason);
        }
        return makeJson(nullptr);
    }
    logMediaEntries(root);
    s_aVelmo_Control_Session[index].set(kWaitingAckStartMirror, true);
    notify<VelmoControlIndexCb>(VELMO_MSG_REQ_START_MIRROR, int(index));
    return ackReason("waiting", "none");
}

Json onAckStartMirror(unsigned, bool reply, const cJSON *root)
{
    const char *ack = text(root, "ack");
    const char *reason = text(root, "reason");
    if (reply || !nonEmpty(ack) || !nonEmpty(reason))
        return makeJson(nullptr);
    VLOG("ack:%s, reason:%s ", ack, reason);
    const SplitFormat f = splitFormat(root);
    notify<VelmoControlAckStartMirrorCb>(VELMO_MSG_ACK_START_MIRROR, ack, reason, f.split, f.width,
                                         f.height, f.fps);
    return makeJson(nullptr);
}

Json onReqStopMirror(unsigned index, bool reply, const cJSON *root)
{
    if (reply) {
        const char *ack = text(root, "ack");
        const char *reason = text(root, "reason");
        VLOG("ack:%s, reason:%s ", ack ? ack : "", reason ? reason : "");
        return makeJson(nullptr);
    }
    s_aVelmo_Control_Session[index].set(kWaitingAckStartMirror, false);
    notify<VelmoControlIndexCb>(VELMO_MSG_REQ_STOP_MIRROR, int(index));
    return ackReason("allow", "none");
}

Json onReqRemoteStopMirror(unsigned, bool reply, const cJSON *root)
{
    const char *reason = text(root, "reason");
    if (!reply && nonEmpty(reason)) {
        VLOG("reason:%s ", reason);
        notify<VelmoControlTextCb>(VELMO_MSG_REQ_REMOTE_STOP_MIRROR, reason);
    }
    return makeJson(nullptr);
}

Json onHidPlugin(unsigned index, bool reply, const cJSON *root)
{
    const bool client = s_Velmo_Control_Priv.role == VELMO_ROLE_CLIENT;
    if (reply) {
        const char *ack = text(root, "ack");
        const char *reason = text(root, "reason");
        if (nonEmpty(ack) && nonEmpty(reason)) {
            VLOG("ack:%s, reason:%s ", ack, reason);
            if (client)
                notify<VelmoControlTwoTextCb>(VELMO_MSG_HID_PLUGIN, ack, reason);
            else
                notify<VelmoControlIndexTwoTextCb>(VELMO_MSG_HID_PLUGIN, int(index), ack, reason);
        }
        return makeJson(nullptr);
    }
    const char *type = text(root, "type");
    if (nonEmpty(type)) {
        VLOG("hid type:%s ", type);
        const char *descriptor = text(root, "device_descriptor");
        if (descriptor)
            VLOG("got hid pjson_device_descriptor ");
        if (client)
            notify<VelmoControlTwoTextCb>(VELMO_MSG_HID_PLUGIN, type, descriptor);
        else if (descriptor)
            notify<VelmoControlIndexTwoTextCb>(VELMO_MSG_HID_PLUGIN, int(index), type, descriptor);
    }
    return VelmoSystemInfoSystemHidSupportGet() ? ackReason("allow", "none")
                                                : ackReason("deny", "not support");
}

Json onHidUnplug(unsigned, bool reply, const cJSON *root)
{
    const char *type = text(root, "type");
    if (!reply && nonEmpty(type)) {
        VLOG("hid type:%s ", type);
        notify<VelmoControlTextCb>(VELMO_MSG_HID_UNPLUG, type);
    }
    return makeJson(nullptr);
}

Json onSplitScreenChange(unsigned index, bool reply, const cJSON *root)
{
    if (reply) {
        const char *ack = text(root, "ack");
        const char *reason = text(root, "reason");
        if (nonEmpty(ack) && nonEmpty(reason)) {
            VLOG("ack:%s, reason:%s ", ack, reason);
            notify<VelmoControlIndexTwoTextCb>(VELMO_MSG_SPLIT_SCREEN_CHANGE, int(index), ack, reason);
        }
        return makeJson(nullptr);
    }
    const SplitFormat f = splitFormat(root);
    notify<VelmoControlSplitScreenCb>(VELMO_MSG_SPLIT_SCREEN_CHANGE, f.split, f.width, f.height, f.fps);
    return ackReason("allow", "none");
}

Json onSendPasscode(unsigned, bool reply, const cJSON *root)
{
    const char *passcode = text(root, "passcode");
    if (!reply && nonEmpty(passcode)) {
        VLOG("passcode:(****) ");
        notify<VelmoControlTextCb>(VELMO_MSG_SEND_PASSCODE, passcode);
    }
    return makeJson(nullptr);
}

Json onVideoRotate(unsigned index, bool reply, const cJSON *root)
{
    int angle = 0;
    if (!reply && number(root, "angle", &angle)) {
        VLOG("angle:%d ", angle);
        if (angle >= 0 && angle < 360)
            notify<VelmoControlVideoRotateCb>(VELMO_MSG_VIDEO_ROTATE, int(index), angle);
    }
    return makeJson(nullptr);
}

struct HandlerEntry {
    Handler handler;
    uint16_t type;
};

const HandlerEntry aVelmo_Control_Session_Cmd_Proc_Functions[] = {
    {onKeepAlive, VELMO_CMD_KEEP_ALIVE},
    {onSetDeviceCap, VELMO_CMD_SET_DEVICE_CAP},
    {onReqStartMirror, VELMO_CMD_REQ_START_MIRROR},
    {onAckStartMirror, VELMO_CMD_ACK_START_MIRROR},
    {onReqStopMirror, VELMO_CMD_REQ_STOP_MIRROR},
    {onReqRemoteStopMirror, VELMO_CMD_REQ_REMOTE_STOP_MIRROR},
    {onHidPlugin, VELMO_CMD_HID_PLUGIN},
    {onHidUnplug, VELMO_CMD_HID_UNPLUG},
    {onSplitScreenChange, VELMO_CMD_SPLIT_SCREEN_CHANGE},
    {onSendPasscode, VELMO_CMD_SEND_PASSCODE},
    {onVideoRotate, VELMO_CMD_VIDEO_ROTATE},
};

// ---- payload cipher rule ----

bool keyOn(const ControlSession &s) { return s.inUse() && s.has(kKeyInstalled | kKeyEnabled); }

// The JSON text as it goes on the wire: enciphered once the session key is
// installed and enabled, except the one reply that hands the key over.
std::string outgoingPayload(ControlSession &s, const cJSON *obj, bool reply)
{
    if (!obj)
        return {};
    char *printed = cJSON_Print(obj);
    if (!printed)
        return {};
    std::string json(printed);
    cJSON_free(printed);
    if (reply && s.has(kKeyToHandOver)) {
        s.set(kKeyToHandOver, false);
        return json;
    }
    if (!keyOn(s))
        return json;
    std::string cipher(4 * ((json.size() / 16 + 1) * 16 + 2) / 3 + 2, '\0');
    int len = int(cipher.size());
    if (DataEncrypt(s.key, reinterpret_cast<const uint8_t *>(json.data()), int(json.size()),
                    &cipher[0], &len) != 0) {
        VERR("control payload encrypt error");
        return {};
    }
    cipher.resize(size_t(len));
    return cipher;
}

int sendLocked(ControlSession &s, uint16_t type, uint8_t replyFlag, const std::string &payload)
{
    std::lock_guard<std::mutex> guard(s_Velmo_Control_Priv.lock);
    if (!s.inUse() || s.fd < 0)
        return -1;
    return VelmoControlSessionCmdPktSend(s.fd, type, replyFlag, payload.data(), payload.size());
}

} // namespace

int VelmoControlSessionPktProc(unsigned index, int, const uint8_t *packet, size_t size)
{
    VelmoPktHdr hdr{};
    if (index >= VELMO_CONTROL_SESSIONS || VelmoPktHdrExtract(&hdr, packet, uint32_t(size)) != 0)
        return -1;
    if (hdr.packetType > VELMO_CMD_VIDEO_ROTATE ||
        aVelmo_Control_Session_Cmd_Proc_Functions[hdr.packetType].type != hdr.packetType)
        return -1;
    ControlSession &s = s_aVelmo_Control_Session[index];
    const char *payload = reinterpret_cast<const char *>(packet + VELMO_PKT_HDR_SIZE);
    const size_t payloadLen = size - VELMO_PKT_HDR_SIZE;
    uint8_t plain[kPlainCapacity];
    int plainLen = 0;
    if (keyOn(s) && payloadLen > 0) {
        plainLen = int(sizeof plain);
        if (DataDescrypt(s.key, payload, int(payloadLen), plain, &plainLen) != 0) {
            VERR("control payload of type %u does not decipher", hdr.packetType);
            plainLen = 0;
        }
        payload = reinterpret_cast<const char *>(plain);
    } else {
        plainLen = int(payloadLen);
    }
    Json root = makeJson(plainLen > 0 ? cJSON_ParseWithLength(payload, size_t(plainLen)) : nullptr);
    const bool reply = hdr.replyFlag != 0;
    Json answer = aVelmo_Control_Session_Cmd_Proc_Functions[hdr.packetType].handler(index, reply,
                                                                                     root.get());
    if (reply)
        return -1;
    return sendLocked(s, hdr.packetType, 1, outgoingPayload(s, answer.get(), true));
}

void notifyConnect(int index, const char *ipv4)
{
    notify<VelmoControlConnectCb>(VELMO_MSG_CONNECT, index, ipv4);
}

void notifyDisconnect(int index, const char *reason)
{
    notify<VelmoControlDisconnectCb>(VELMO_MSG_DISCONNECT, index, reason);
}

} // namespace velmo

using namespace velmo;

int32_t VelmoControlCBFuncSet(int32_t role, int32_t kind, VelmoControlCb cb)
{
    VLOG("set msg(%d) cb function ", kind);
    if (!cb)
        return -1;
    const int slot = slotFor(role, kind);
    if (slot == -2)
        VERR("s32msg error(%d) ", kind);
    else if (slot >= 0)
        s_Velmo_Control_Cb_Func[slot] = cb;
    return 0;
}

int32_t VelmoControlSessionCmdSend(uint32_t index, uint32_t type, uint8_t replyFlag,
                                   const void *value1, const void *value2, const void *value3)
{
    if (index >= VELMO_CONTROL_SESSIONS)
        return -1;
    if (type > VELMO_CMD_VIDEO_ROTATE) {
        VERR("u16packet_type error ");
        return -1;
    }
    ControlSession &s = s_aVelmo_Control_Session[index];
    if (!s.inUse() || s.fd < 0)
        return -1;
    bool refused = false;
    Json obj = buildRequest(s, type, value1, value2, value3, &refused);
    if (refused)
        return -1;
    return sendLocked(s, uint16_t(type), replyFlag, outgoingPayload(s, obj.get(), replyFlag != 0));
}
