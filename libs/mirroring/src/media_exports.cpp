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

int32_t VelmoVideoClientStart(uint32_t port, const char *ipv4)
{
    return videoChannel().clientStart(port, ipv4);
}

int32_t VelmoVideoClientStop(void)
{
    return videoChannel().clientStop();
}

int32_t VelmoVideoClientThreadStart(void)
{
    return videoChannel().startModuleThread(MediaChannel::Thread::Client);
}

int32_t VelmoVideoClientThreadStop(void)
{
    return videoChannel().stopModuleThread(MediaChannel::Thread::Client);
}

void * VelmoVideoClientThread(void *arg)
{
    (void)arg;
    videoChannel().runModuleThread(MediaChannel::Thread::Client);
    return nullptr;
}

int32_t VelmoVideoServerThreadStart(void)
{
    return videoChannel().startModuleThread(MediaChannel::Thread::Server);
}

int32_t VelmoVideoServerThreadStop(void)
{
    return videoChannel().stopModuleThread(MediaChannel::Thread::Server);
}

void * VelmoVideoServerThread(void *arg)
{
    (void)arg;
    videoChannel().runModuleThread(MediaChannel::Thread::Server);
    return nullptr;
}

int32_t VelmoVideoDataReportThreadStart(void)
{
    return videoChannel().startModuleThread(MediaChannel::Thread::Report);
}

int32_t VelmoVideoDataReportThreadStop(void)
{
    return videoChannel().stopModuleThread(MediaChannel::Thread::Report);
}

void * VelmoVideoDataReportThread(void *arg)
{
    (void)arg;
    videoChannel().runModuleThread(MediaChannel::Thread::Report);
    return nullptr;
}

int32_t VelmoVideoCbFuncDeviceConnect(int32_t index)
{
    return videoChannel().notifyExported(0, index);
}

int32_t VelmoVideoCbFuncDeviceDisconnect(int32_t index)
{
    return videoChannel().notifyExported(1, index);
}

int32_t VelmoVideoMsgNotify(int32_t index, int32_t msg)
{
    return videoChannel().msgNotify(index, msg);
}

int32_t VelmoVideoCbFuncVideoDataReport(int32_t index, uint8_t format, uint8_t frameType, uint32_t width, uint32_t height, uint32_t pts, const char *data, uint32_t len)
{
    if (!videoChannel().dataReportAllowed(index, data, len))
        return -1;
    reinterpret_cast<VelmoVideoDataCb>(videoChannel().dataCallback())(index, format, frameType, width, height, pts, data, len);
    return 0;
}

int32_t VelmoVideoSessionSetInUsedByIndex(uint32_t index)
{
    return videoChannel().setInUse(index);
}

int32_t VelmoVideoSessionDestroyByIndex(uint32_t index)
{
    return videoChannel().destroyByIndex(index);
}

int32_t VelmoVideoSessionInittAll(void)
{
    videoChannel().initAll();
    return 0;
}

int32_t VelmoVideoSessionDestroytAll(void)
{
    videoChannel().destroyAll();
    return 0;
}

int32_t VelmoVideoSessionGetUsedSessionCount(void)
{
    return videoChannel().usedCount();
}

int32_t VelmoVideoSessionGetUnusedSessionIndex(void)
{
    return videoChannel().unusedIndex();
}

int32_t VelmoVideoSessionVideoSessionIndexGetByControlSessionIndex(int32_t controlIndex)
{
    return videoChannel().indexByControl(controlIndex);
}

int32_t VelmoVideoSessionKeyEnableSetByIndex(uint32_t index, int32_t on)
{
    return videoChannel().setKeyEnabled(index, on);
}

const char * VelmoVideoSessionIPV4GetByIndex(uint32_t index)
{
    return videoChannel().ipv4(index);
}

int32_t VelmoVideoSessionIPV4SetByIndex(uint32_t index, const char *ipv4)
{
    return videoChannel().setIpv4(index, ipv4);
}

int32_t VelmoVideoSessionSockFdGetByIndex(uint32_t index)
{
    return videoChannel().sockFd(index);
}

int32_t VelmoVideoSessionSockFdSetByIndex(uint32_t index, int32_t fd)
{
    return videoChannel().setSockFd(index, fd);
}

int32_t VelmoVideoSessionControlSessionIndexGetByIndex(uint32_t index)
{
    return videoChannel().controlIndex(index);
}

int32_t VelmoVideoSessionControlSessionIndexSetByIndex(uint32_t index, int32_t controlIndex)
{
    return videoChannel().setControlIndex(index, controlIndex);
}

VelmoDataBuf * VelmoVideoSessionDataRemainGetByIndex(uint32_t index)
{
    return videoChannel().remain(index);
}

int32_t VelmoVideoSessionPktEnqueue(void)
{
    return 0;
}

int32_t VelmoVideoSessionPktDequeue(void)
{
    return -1;
}

int32_t VelmoVideoSessionSocketRecvFunc(uint32_t index, int32_t sock, VelmoDataBuf *remain)
{
    return videoChannel().socketRecv(index, sock, remain);
}

int32_t VelmoVideoSessionRecvRemain(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t append)
{
    return velmo::remainStore("video", remain, bytes, size, append != 0);
}

int32_t VelmoVideoSessionRecvRemainAndDataMagicProc(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t bodyCheck, uint32_t length)
{
    return velmo::remainMagicProc("video", remain, bytes, size, bodyCheck != 0, length);
}

int32_t VelmoVideoSessionRecvRemainFlush(VelmoDataBuf *remain)
{
    return velmo::remainFlush(remain);
}

int32_t VelmoVideoSessionRecvPkt(uint32_t index, int32_t unused, VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size)
{
    (void)unused;
    return videoChannel().recvPkt(index, remain, bytes, size);
}

int32_t VelmoAudioClientStart(uint32_t port, const char *ipv4)
{
    return audioChannel().clientStart(port, ipv4);
}

int32_t VelmoAudioClientStop(void)
{
    return audioChannel().clientStop();
}

int32_t VelmoAudioClientThreadStart(void)
{
    return audioChannel().startModuleThread(MediaChannel::Thread::Client);
}

int32_t VelmoAudioClientThreadStop(void)
{
    return audioChannel().stopModuleThread(MediaChannel::Thread::Client);
}

void * VelmoAudioClientThread(void *arg)
{
    (void)arg;
    audioChannel().runModuleThread(MediaChannel::Thread::Client);
    return nullptr;
}

int32_t VelmoAudioServerThreadStart(void)
{
    return audioChannel().startModuleThread(MediaChannel::Thread::Server);
}

int32_t VelmoAudioServerThreadStop(void)
{
    return audioChannel().stopModuleThread(MediaChannel::Thread::Server);
}

void * VelmoAudioServerThread(void *arg)
{
    (void)arg;
    audioChannel().runModuleThread(MediaChannel::Thread::Server);
    return nullptr;
}

int32_t VelmoAudioDataReportThreadStart(void)
{
    return audioChannel().startModuleThread(MediaChannel::Thread::Report);
}

int32_t VelmoAudioDataReportThreadStop(void)
{
    return audioChannel().stopModuleThread(MediaChannel::Thread::Report);
}

void * VelmoAudioDataReportThread(void *arg)
{
    (void)arg;
    audioChannel().runModuleThread(MediaChannel::Thread::Report);
    return nullptr;
}

int32_t VelmoAudioCbFuncDeviceConnect(int32_t index)
{
    return audioChannel().notifyExported(0, index);
}

int32_t VelmoAudioCbFuncDeviceDisconnect(int32_t index)
{
    return audioChannel().notifyExported(1, index);
}

int32_t VelmoAudioMsgNotify(int32_t index, int32_t msg)
{
    return audioChannel().msgNotify(index, msg);
}

int32_t VelmoAudioCbFuncAudioDataReport(int32_t index, uint8_t format, uint32_t sampleRate, uint32_t bitRate, uint8_t channels, uint32_t extra, const char *data, uint32_t len)
{
    if (!audioChannel().dataReportAllowed(index, data, len))
        return -1;
    reinterpret_cast<VelmoAudioDataCb>(audioChannel().dataCallback())(index, format, sampleRate, bitRate, channels, extra, data, len);
    return 0;
}

int32_t VelmoAudioSessionSetInUsedByIndex(uint32_t index)
{
    return audioChannel().setInUse(index);
}

int32_t VelmoAudioSessionDestroyByIndex(uint32_t index)
{
    return audioChannel().destroyByIndex(index);
}

int32_t VelmoAudioSessionInittAll(void)
{
    audioChannel().initAll();
    return 0;
}

int32_t VelmoAudioSessionDestroytAll(void)
{
    audioChannel().destroyAll();
    return 0;
}

int32_t VelmoAudioSessionGetUsedSessionCount(void)
{
    return audioChannel().usedCount();
}

int32_t VelmoAudioSessionGetUnusedSessionIndex(void)
{
    return audioChannel().unusedIndex();
}

int32_t VelmoAudioSessionAudioSessionIndexGetByControlSessionIndex(int32_t controlIndex)
{
    return audioChannel().indexByControl(controlIndex);
}

int32_t VelmoAudioSessionKeyEnableSetByIndex(uint32_t index, int32_t on)
{
    return audioChannel().setKeyEnabled(index, on);
}

const char * VelmoAudioSessionIPV4GetByIndex(uint32_t index)
{
    return audioChannel().ipv4(index);
}

int32_t VelmoAudioSessionIPV4SetByIndex(uint32_t index, const char *ipv4)
{
    return audioChannel().setIpv4(index, ipv4);
}

int32_t VelmoAudioSessionSockFdGetByIndex(uint32_t index)
{
    return audioChannel().sockFd(index);
}

int32_t VelmoAudioSessionSockFdSetByIndex(uint32_t index, int32_t fd)
{
    return audioChannel().setSockFd(index, fd);
}

int32_t VelmoAudioSessionControlSessionIndexGetByIndex(uint32_t index)
{
    return audioChannel().controlIndex(index);
}

int32_t VelmoAudioSessionControlSessionIndexSetByIndex(uint32_t index, int32_t controlIndex)
{
    return audioChannel().setControlIndex(index, controlIndex);
}

VelmoDataBuf * VelmoAudioSessionDataRemainGetByIndex(uint32_t index)
{
    return audioChannel().remain(index);
}

int32_t VelmoAudioSessionPktEnqueue(void)
{
    return 0;
}

int32_t VelmoAudioSessionPktDequeue(void)
{
    return -1;
}

int32_t VelmoAudioSessionSocketRecvFunc(uint32_t index, int32_t sock, VelmoDataBuf *remain)
{
    return audioChannel().socketRecv(index, sock, remain);
}

int32_t VelmoAudioSessionRecvRemain(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t append)
{
    return velmo::remainStore("audio", remain, bytes, size, append != 0);
}

int32_t VelmoAudioSessionRecvRemainAndDataMagicProc(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t bodyCheck, uint32_t length)
{
    return velmo::remainMagicProc("audio", remain, bytes, size, bodyCheck != 0, length);
}

int32_t VelmoAudioSessionRecvRemainFlush(VelmoDataBuf *remain)
{
    return velmo::remainFlush(remain);
}

int32_t VelmoAudioSessionRecvPkt(uint32_t index, int32_t unused, VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size)
{
    (void)unused;
    return audioChannel().recvPkt(index, remain, bytes, size);
}

int32_t VelmoHidClientStart(uint32_t port, const char *ipv4)
{
    return hidChannel().clientStart(port, ipv4);
}

int32_t VelmoHidClientStop(void)
{
    return hidChannel().clientStop();
}

int32_t VelmoHidDataReceiveThreadStart(void)
{
    return hidChannel().startModuleThread(MediaChannel::Thread::Client);
}

int32_t VelmoHidDataReceiveThreadStop(void)
{
    return hidChannel().stopModuleThread(MediaChannel::Thread::Client);
}

void * VelmoHidDataReceiveThread(void *arg)
{
    (void)arg;
    hidChannel().runModuleThread(MediaChannel::Thread::Client);
    return nullptr;
}

int32_t VelmoHidServerThreadStart(void)
{
    return hidChannel().startModuleThread(MediaChannel::Thread::Server);
}

int32_t VelmoHidServerThreadStop(void)
{
    return hidChannel().stopModuleThread(MediaChannel::Thread::Server);
}

void * VelmoHidServerThread(void *arg)
{
    (void)arg;
    hidChannel().runModuleThread(MediaChannel::Thread::Server);
    return nullptr;
}

int32_t VelmoHidDataReportThreadStart(void)
{
    return hidChannel().startModuleThread(MediaChannel::Thread::Report);
}

int32_t VelmoHidDataReportThreadStop(void)
{
    return hidChannel().stopModuleThread(MediaChannel::Thread::Report);
}

void * VelmoHidDataReportThread(void *arg)
{
    (void)arg;
    hidChannel().runModuleThread(MediaChannel::Thread::Report);
    return nullptr;
}

int32_t VelmoHidCbFuncDeviceConnect(int32_t index)
{
    return hidChannel().notifyExported(0, index);
}

int32_t VelmoHidCbFuncDeviceDisconnect(int32_t index)
{
    return hidChannel().notifyExported(1, index);
}

int32_t VelmoHidMsgNotify(int32_t index, int32_t msg)
{
    return hidChannel().msgNotify(index, msg);
}

int32_t VelmoHidCbFuncHidDataReport(int32_t index, uint8_t kind, uint8_t hidType, uint32_t count, const char *data, uint32_t len)
{
    if (!hidChannel().dataReportAllowed(index, data, len))
        return -1;
    reinterpret_cast<VelmoHidDataCb>(hidChannel().dataCallback())(index, kind, hidType, count, data, len);
    return 0;
}

int32_t VelmoHidSessionSetInUsedByIndex(uint32_t index)
{
    return hidChannel().setInUse(index);
}

int32_t VelmoHidSessionDestroyByIndex(uint32_t index)
{
    return hidChannel().destroyByIndex(index);
}

int32_t VelmoHidSessionInittAll(void)
{
    hidChannel().initAll();
    return 0;
}

int32_t VelmoHidSessionDestroytAll(void)
{
    hidChannel().destroyAll();
    return 0;
}

int32_t VelmoHidSessionGetUnusedSessionIndex(void)
{
    return hidChannel().unusedIndex();
}

int32_t VelmoHidSessionHidSessionIndexGetByControlSessionIndex(int32_t controlIndex)
{
    return hidChannel().indexByControl(controlIndex);
}

int32_t VelmoHidSessionKeyEnableSetByIndex(uint32_t index, int32_t on)
{
    return hidChannel().setKeyEnabled(index, on);
}

const char * VelmoHidSessionIPV4GetByIndex(uint32_t index)
{
    return hidChannel().ipv4(index);
}

int32_t VelmoHidSessionIPV4SetByIndex(uint32_t index, const char *ipv4)
{
    return hidChannel().setIpv4(index, ipv4);
}

int32_t VelmoHidSessionSockFdGetByIndex(uint32_t index)
{
    return hidChannel().sockFd(index);
}

int32_t VelmoHidSessionSockFdSetByIndex(uint32_t index, int32_t fd)
{
    return hidChannel().setSockFd(index, fd);
}

int32_t VelmoHidSessionControlSessionIndexGetByIndex(uint32_t index)
{
    return hidChannel().controlIndex(index);
}

int32_t VelmoHidSessionControlSessionIndexSetByIndex(uint32_t index, int32_t controlIndex)
{
    return hidChannel().setControlIndex(index, controlIndex);
}

uint32_t VelmoHidSessionPktSeqIncreaseGetByIndex(uint32_t index)
{
    return hidChannel().takeSequence(index);
}

VelmoDataBuf * VelmoHidSessionDataRemainGetByIndex(uint32_t index)
{
    return hidChannel().remain(index);
}

int32_t VelmoHidSessionSocketRecvFunc(uint32_t index, int32_t sock, VelmoDataBuf *remain)
{
    return hidChannel().socketRecv(index, sock, remain);
}

int32_t VelmoHidSessionRecvRemain(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t append)
{
    return velmo::remainStore("hid", remain, bytes, size, append != 0);
}

int32_t VelmoHidSessionRecvRemainAndDataMagicProc(VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size, int32_t bodyCheck, uint32_t length)
{
    return velmo::remainMagicProc("hid", remain, bytes, size, bodyCheck != 0, length);
}

int32_t VelmoHidSessionRecvRemainFlush(VelmoDataBuf *remain)
{
    return velmo::remainFlush(remain);
}

int32_t VelmoHidSessionRecvPkt(uint32_t index, int32_t unused, VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size)
{
    (void)unused;
    return hidChannel().recvPkt(index, remain, bytes, size);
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
