#include "system_info.h"

#include "log.h"

#include <velmo/velmo_modules.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>

namespace {

constexpr size_t kTextSize = 32;

struct SystemInfo {
    std::mutex lock;
    VelmoCodecVideo video;
    VelmoCodecAudio audio;
    VelmoCodecVideo split[4];
    char uniqueId[kTextSize];
    char deviceName[kTextSize];
    char passcode[kTextSize];
    uint32_t controlPort;
    uint32_t videoPort;
    uint32_t audioPort;
    uint32_t hidPort;
    int32_t hidFormat;
    uint32_t multicastPort;
    char multicastGroup[16];
    uint32_t flags; // bit 0: HID supported
    uint8_t transportKey[32];
};

constexpr uint32_t kHidSupported = 1u << 0;

SystemInfo s_Velmo_system_info_priv;
bool s_s32Velmo_system_info_priv_init_ok = false;

// Installing the defaults is not locked: the first access comes from the
// application's start-up, before any channel thread exists.
SystemInfo &info()
{
    SystemInfo &s = s_Velmo_system_info_priv;
    if (!s_s32Velmo_system_info_priv_init_ok) {
        s.video = {1, 1920, 1080, 30};
        s.audio = {1, 44100, 128000, 2};
        s.split[0] = {1, 1920, 1080, 30};
        s.split[1] = {1, 1920, 1080, 30};
        s.split[2] = {1, 1280, 720, 30};
        s.split[3] = {1, 1280, 720, 30};
        std::strcpy(s.uniqueId, "velmoUniqueId");
        std::strcpy(s.deviceName, "velmoDeviceName");
        std::strcpy(s.passcode, "qrtzKeyWandle");
        s.controlPort = 5860;
        s.videoPort = 5862;
        s.audioPort = 5864;
        s.hidPort = 5866;
        s.hidFormat = 0;
        s.multicastPort = 5858;
        std::strcpy(s.multicastGroup, "236.1.1.7");
        s.flags = 0;
        std::memcpy(s.transportKey, "UbTelsorQanipWedrogKup5amEl8tizO", 32);
        s_s32Velmo_system_info_priv_init_ok = true;
    }
    return s;
}

int32_t setText(char *field, const char *text)
{
    if (!text || !*text)
        return -1;
    std::lock_guard<std::mutex> guard(info().lock);
    if (std::strncmp(field, text, kTextSize - 1) != 0) {
        std::strncpy(field, text, kTextSize - 1);
        field[kTextSize - 1] = 0;
    }
    return 0;
}

template <typename T> int32_t setValue(T &field, T value)
{
    std::lock_guard<std::mutex> guard(info().lock);
    field = value;
    return 0;
}

} // namespace

namespace velmo {

void transportKey(uint8_t key[32])
{
    std::lock_guard<std::mutex> guard(info().lock);
    std::memcpy(key, info().transportKey, 32);
}

} // namespace velmo

int32_t VelmoSystemInfoStart(void)
{
    info();
    return 0;
}

int32_t VelmoSystemInfoStop(void)
{
    // The next access installs the defaults again.
    s_s32Velmo_system_info_priv_init_ok = false;
    return 0;
}

const VelmoCodecVideo *VelmoSystemInfoCodecVideoGet(void) { return &info().video; }
const VelmoCodecAudio *VelmoSystemInfoCodecAudioGet(void) { return &info().audio; }

const VelmoCodecVideo *VelmoSystemInfoSplitScreenInfoCodecVideoGetBySplitNO(int32_t split)
{
    return split >= 1 && split <= 4 ? &info().split[split - 1] : nullptr;
}

int32_t VelmoSystemInfoSplitScreenInfoCodecVideoSetBySplitNO(int32_t split, const VelmoCodecVideo *v)
{
    if (split < 1 || split > 4 || !v)
        return -1;
    setValue(info().split[split - 1], *v);
    VLOG("split(%d) format(%u) %ux%u fps(%u)", split, v->format, v->width, v->height, v->fps);
    return 0;
}

int32_t VelmoSystemInfoSystemUniqueIdSet(const char *text)
{
    const int32_t rc = setText(info().uniqueId, text);
    if (rc == 0)
        VLOG("Set unique id(%s) ", info().uniqueId);
    return rc;
}
const char *VelmoSystemInfoSystemUniqueIdGet(void) { return info().uniqueId; }

int32_t VelmoSystemInfoSystemDeviceNameSet(const char *text)
{
    const int32_t rc = setText(info().deviceName, text);
    if (rc == 0)
        VLOG("Set device name(%s) ", info().deviceName);
    return rc;
}
const char *VelmoSystemInfoSystemDeviceNameGet(void) { return info().deviceName; }

int32_t VelmoSystemInfoSystemPasscodeSet(const char *text)
{
    const int32_t rc = setText(info().passcode, text);
    if (rc == 0)
        VLOG("Set passcode (****) "); // the code itself never reaches a log
    return rc;
}
const char *VelmoSystemInfoSystemPasscodeGet(void) { return info().passcode; }

int32_t VelmoSystemInfoSystemControlPortSet(uint32_t port)
{
    VLOG("Set control port(%u) ", port);
    return setValue(info().controlPort, port);
}
uint32_t VelmoSystemInfoSystemControlPortGet(void) { return info().controlPort; }

int32_t VelmoSystemInfoSystemVideoPortSet(uint32_t port)
{
    VLOG("Set video port(%u) ", port);
    return setValue(info().videoPort, port);
}
uint32_t VelmoSystemInfoSystemVideoPortGet(void) { return info().videoPort; }

int32_t VelmoSystemInfoSystemAudioPortSet(uint32_t port)
{
    VLOG("Set audio port(%u) ", port);
    return setValue(info().audioPort, port);
}
uint32_t VelmoSystemInfoSystemAudioPortGet(void) { return info().audioPort; }

int32_t VelmoSystemInfoSystemHidPortSet(uint32_t port)
{
    VLOG("Set hid port(%u) ", port);
    return setValue(info().hidPort, port);
}
uint32_t VelmoSystemInfoSystemHidPortGet(void) { return info().hidPort; }

int32_t VelmoSystemInfoSystemHidFormatSet(int32_t format)
{
    VLOG("Set hid data type(%u) ", unsigned(format));
    return setValue(info().hidFormat, format);
}
int32_t VelmoSystemInfoSystemHidFormatGet(void) { return info().hidFormat; }

int32_t VelmoSystemInfoSystemMulticastPortSet(uint32_t port)
{
    VLOG("Set Multicast port(%u) ", port);
    return setValue(info().multicastPort, port);
}
uint32_t VelmoSystemInfoSystemMulticastPortGet(void) { return info().multicastPort; }

int32_t VelmoSystemInfoSystemMulticastGroupSet(const char *ipv4)
{
    in_addr addr{};
    if (!ipv4 || inet_pton(AF_INET, ipv4, &addr) != 1 || !IN_MULTICAST(ntohl(addr.s_addr)))
        return -1;
    SystemInfo &s = info();
    std::lock_guard<std::mutex> guard(s.lock);
    std::strncpy(s.multicastGroup, ipv4, sizeof s.multicastGroup - 1);
    VLOG("Set Multicast group(%s) ", s.multicastGroup);
    return 0;
}
const char *VelmoSystemInfoSystemMulticastGroupGet(void) { return info().multicastGroup; }

int32_t VelmoSystemInfoSystemHidSupportSet(int32_t flag)
{
    VLOG("Set hid support (%u) ", unsigned(flag));
    SystemInfo &s = info();
    std::lock_guard<std::mutex> guard(s.lock);
    s.flags = flag ? s.flags | kHidSupported : s.flags & ~kHidSupported;
    return 0;
}
int32_t VelmoSystemInfoSystemHidSupportGet(void) { return info().flags & kHidSupported ? 1 : 0; }

int32_t VelmoSystemInfoSystemTransportKeySet(const uint8_t key[32])
{
    if (!key)
        return -1;
    SystemInfo &s = info();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memcpy(s.transportKey, key, 32);
    return 0;
}
