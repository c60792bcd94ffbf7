// The three media channels and their module functions.
#include "media_channel.h"

using namespace velmo;

namespace {

MediaChannel &videoChannel()
{
    static MediaChannel channel({"Video", "video", VELMO_SUB_HDR_VIDEO,
                                 VelmoSystemInfoSystemVideoPortGet, 2097152, false,
                                 VELMO_ROLE_SERVER, true});
    return channel;
}

MediaChannel &audioChannel()
{
    static MediaChannel channel({"Audio", "audio", VELMO_SUB_HDR_AUDIO,
                                 VelmoSystemInfoSystemAudioPortGet, 512000, false,
                                 VELMO_ROLE_SERVER, true});
    return channel;
}

MediaChannel &hidChannel()
{
    static MediaChannel channel({"Hid", "hid", VELMO_SUB_HDR_HID, VelmoSystemInfoSystemHidPortGet, 0,
                                 true, VELMO_ROLE_CLIENT, false});
    return channel;
}

} // namespace

int32_t VelmoVideoStart(int32_t role, const char *ipv4) { return videoChannel().start(role, ipv4); }
int32_t VelmoVideoStop(void) { return videoChannel().stop(); }
int32_t VelmoVideoSessionInit(uint32_t index, int32_t fd, const char *ipv4, int32_t controlIndex)
{
    return videoChannel().initSession(index, fd, ipv4, controlIndex);
}
int32_t VelmoVideoCBFuncSet(int32_t role, int32_t type, void (*cb)(void))
{
    return videoChannel().setCallback(role, type, cb);
}
int32_t VelmoVideoServerStopRemoteByIndex(int32_t c) { return videoChannel().stopRemote(c); }
int32_t VelmoVideoDataReportDelayTimeSet(int32_t delay)
{
    videoChannel().setReportDelay(delay);
    return 0;
}
int32_t VelmoVideoSessionKeyEnableGetByIndex(uint32_t i) { return videoChannel().keyEnabled(i); }
uint32_t VelmoVideoSessionPktSeqIncreaseGetByIndex(uint32_t i) { return videoChannel().takeSequence(i); }

int32_t VelmoVideoPktSend(int32_t format, int32_t frameType, int32_t width, int32_t height,
                          int32_t pts, const char *data, uint32_t len)
{
    VelmoPktSubHdr sub{};
    sub.video = {uint8_t(format), uint8_t(frameType), uint32_t(width), uint32_t(height),
                 uint32_t(pts)};
    return videoChannel().send(-1, sub, data, len);
}

int32_t VelmoAudioStart(int32_t role, const char *ipv4) { return audioChannel().start(role, ipv4); }
int32_t VelmoAudioStop(void) { return audioChannel().stop(); }
int32_t VelmoAudioSessionInit(uint32_t index, int32_t fd, const char *ipv4, int32_t controlIndex)
{
    return audioChannel().initSession(index, fd, ipv4, controlIndex);
}
int32_t VelmoAudioCBFuncSet(int32_t role, int32_t type, void (*cb)(void))
{
    return audioChannel().setCallback(role, type, cb);
}
int32_t VelmoAudioServerStopRemoteByIndex(int32_t c) { return audioChannel().stopRemote(c); }
int32_t VelmoAudioDataReportDelayTimeSet(int32_t delay)
{
    audioChannel().setReportDelay(delay);
    return 0;
}
int32_t VelmoAudioSessionKeyEnableGetByIndex(uint32_t i) { return audioChannel().keyEnabled(i); }
uint32_t VelmoAudioSessionPktSeqIncreaseGetByIndex(uint32_t i) { return audioChannel().takeSequence(i); }

int32_t VelmoAudioPktSend(int32_t format, int32_t sampleRate, int32_t bitRate, int32_t channels,
                          int32_t extra, const char *data, uint32_t len)
{
    VelmoPktSubHdr sub{};
    sub.audio = {uint8_t(format), uint32_t(sampleRate), uint32_t(bitRate), uint8_t(channels),
                 uint32_t(extra)};
    return audioChannel().send(-1, sub, data, len);
}

int32_t VelmoHidStart(int32_t role, const char *ipv4) { return hidChannel().start(role, ipv4); }
int32_t VelmoHidStop(void) { return hidChannel().stop(); }
int32_t VelmoHidSessionInit(uint32_t index, int32_t fd, const char *ipv4, int32_t controlIndex)
{
    return hidChannel().initSession(index, fd, ipv4, controlIndex);
}
int32_t VelmoHidCBFuncSet(int32_t role, int32_t type, void (*cb)(void))
{
    return hidChannel().setCallback(role, type, cb);
}
int32_t VelmoHidServerStopRemoteByIndex(int32_t c) { return hidChannel().stopRemote(c); }
int32_t VelmoHidSessionKeyEnableGetByIndex(uint32_t i) { return hidChannel().keyEnabled(i); }

int32_t VelmoHidPktSend(int32_t controlIndex, int32_t kind, int32_t hidType, int32_t count,
                        const char *data, unsigned long len)
{
    if (controlIndex < 0)
        return -1;
    VelmoPktSubHdr sub{};
    sub.hid = {uint8_t(kind), uint8_t(hidType), uint32_t(count)};
    return hidChannel().send(controlIndex, sub, data, len);
}

// Queues were never part of the protocol's data path; receivers that link
// against these names get fixed answers.
int32_t VideoDataQueueInit(void) { return 0; }
int32_t VideoDataQueueDestroy(void) { return 0; }
int32_t VideoDataQueueEnqueue(void) { return 0; }
int32_t VideoDataQueueDequeue(void) { return -1; }
int32_t AudioDataQueueInit(void) { return 0; }
int32_t AudioDataQueueDestroy(void) { return 0; }
int32_t AudioDataQueueEnqueue(void) { return 0; }
int32_t AudioDataQueueDequeue(void) { return -1; }
