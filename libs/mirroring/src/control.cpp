#include "control.h"

#include "log.h"
#include "threads.h"
#include "wire.h"

#include <cstring>

namespace velmo {

ControlPriv s_Velmo_Control_Priv;
ControlSession s_aVelmo_Control_Session[VELMO_CONTROL_SESSIONS];

namespace {

bool s_s32Velmo_Control_Priv_Init_Ok = false;
std::atomic<bool> s_s32Velmo_Control_Priv_Init_Processing{false};

constexpr int kSelectMs = 500;
constexpr long kVanishedPeerUnsent = 1280;
constexpr int kSendTimeoutS = 10;
constexpr int kRecvTimeoutS = 10;
constexpr int kConnectTimeoutS = 6;
constexpr size_t kReadSize = 65536;

ControlSession *sessionAt(uint32_t index)
{
    return index < VELMO_CONTROL_SESSIONS ? &s_aVelmo_Control_Session[index] : nullptr;
}

ControlSession *inUseSession(uint32_t index)
{
    ControlSession *s = sessionAt(index);
    return s && s->inUse() ? s : nullptr;
}

void clearAllSessions()
{
    std::lock_guard<std::mutex> guard(s_Velmo_Control_Priv.lock);
    for (ControlSession &s : s_aVelmo_Control_Session)
        s.clear();
}

// Ends session 0 from the client thread and tells the application why.
void dropClientSession(const char *reason)
{
    {
        std::lock_guard<std::mutex> guard(s_Velmo_Control_Priv.lock);
        s_aVelmo_Control_Session[0].clear();
    }
    notifyDisconnect(0, reason);
}

// One read of a session and the packets it completes. Bytes read, or -1 when
// the connection is over.
long VelmoControlSessionSocketRecvFunc(unsigned index, int fd, PacketStream &stream)
{
    static thread_local uint8_t buf[kReadSize];
    const long n = SocketTcpRecv(fd, buf, sizeof buf);
    if (n < 0) {
        VLOG("socket[%u](%s:%d) - connection over", index, s_aVelmo_Control_Session[index].ipv4, fd);
        return -1;
    }
    stream.feed(buf, size_t(n), [&](const uint8_t *packet, size_t size) {
        VelmoControlSessionPktProc(index, fd, packet, size);
    });
    return n;
}

void VelmoControlClientThread()
{
    VLOG("Enter - VelmoControlClientThread ");
    ControlPriv &priv = s_Velmo_Control_Priv;
    ControlSession &session = s_aVelmo_Control_Session[0];
    while (!priv.stop) {
        const int fd = session.inUse() ? session.fd : -1;
        if (fd < 0)
            VERR("FD_SET s32sock_fd(%d) error ", fd);
        const int ready = waitReadable(fd, kSelectMs);
        if (ready < 0 || priv.stop)
            continue;
        if (ready == 0) {
            if (VelmoControlAliveCheck(fd) < 0) {
                VERR("control session[%d](%d) - disconnect - remote disappear", 0, fd);
                dropClientSession("keep alive timeout");
                break;
            }
            VelmoControlSessionCmdSend(0, VELMO_CMD_KEEP_ALIVE, 0, nullptr, nullptr, nullptr);
            continue;
        }
        if (VelmoControlSessionSocketRecvFunc(0, fd, session.stream) < 0) {
            VLOG("control session[%d](%d) - disconnect ", 0, fd);
            dropClientSession("close by peer");
            break;
        }
    }
    VLOG("Exit - VelmoControlClientThread ");
}

int installSession(uint32_t index, int fd, const char *ipv4)
{
    ControlSession *s = sessionAt(index);
    if (!s)
        return -1;
    s->clear();
    s->set(kInUse, true);
    if (fd < 0)
        VERR("control session index(%u) set sock fd(%d) error ", index, fd);
    else
        s->fd = fd;
    if (ipv4 && *ipv4)
        std::strncpy(s->ipv4, ipv4, sizeof s->ipv4 - 1);
    else
        VERR("control session index(%u) set ipv4 error ", index);
    HelperTimeUpdate(&s->lastAlive);
    if (s_Velmo_Control_Priv.role == VELMO_ROLE_SERVER) {
        if (!generateSessionKey(VelmoSystemInfoSystemUniqueIdGet(), s->key)) {
            VERR("control session index(%u) key init error ", index);
            return -1;
        }
        s->set(kKeyInstalled, true);
        VLOG("session key installed (32 bytes)");
    }
    return 0;
}

int VelmoControlClientStart(uint32_t port, const char *ipv4)
{
    if (s_Velmo_Control_Priv.stop || port < 1 || port > 65535 || !ipv4 || !*ipv4)
        return -1;
    VLOG("VELMO Control Client - connect to %s:%u ", ipv4, port);
    const int fd = SocketTcpConnectFd(port, 0, kSendTimeoutS, 0, kRecvTimeoutS, kConnectTimeoutS,
                                      true, ipv4);
    if (fd < 0) {
        VERR("socket connect error ");
        return -1;
    }
    if (s_aVelmo_Control_Session[0].inUse()) {
        VERR("VELMO Control Client - session index(%d) error ", 0);
        SocketClose(fd); // a connection nobody will read must not linger
        return -1;
    }
    installSession(0, fd, ipv4);
    startThread(s_Velmo_Control_Priv.thread, VelmoControlClientThread);
    notifyConnect(0, ipv4);
    return 0;
}

void VelmoControlServerThread()
{
    // This library's server role listens nowhere; a receiver built on it
    // brings its own listening side.
    VLOG("Enter - VelmoControlServerThread ");
    VLOG("Exit - VelmoControlServerThread ");
}

} // namespace

void ControlSession::clear()
{
    SocketClose(fd);
    fd = -1;
    lastAlive = {};
    std::memset(deviceName, 0, sizeof deviceName);
    std::memset(ipv4, 0, sizeof ipv4);
    std::memset(key, 0, sizeof key);
    hidFormat = 0;
    stream.flush();
    flags = 0;
}

int VelmoControlSessionCmdPktSend(int fd, uint16_t type, uint8_t replyFlag, const char *payload,
                                  size_t len)
{
    if (fd < 0)
        return -1;
    if (type > VELMO_CMD_VIDEO_ROTATE) {
        VERR("u16packet_type error ");
        return -1;
    }
    std::vector<uint8_t> pkt =
        buildPacket(s_Velmo_Control_Priv.version, 0, type, replyFlag, payload ? len : 0);
    if (payload && len)
        std::memcpy(pkt.data() + VELMO_PKT_HDR_SIZE, payload, len);
    return int(SocketTcpSendOnece(fd, pkt.data(), pkt.size()));
}

bool controlSessionKey(unsigned index, uint8_t key[kKeySize])
{
    const ControlSession *s = inUseSession(index);
    if (!s || !s->has(kKeyInstalled | kKeyEnabled))
        return false;
    std::memcpy(key, s->key, kKeySize);
    return true;
}

} // namespace velmo

using namespace velmo;

int32_t VelmoControlStart(int32_t role, const char *ipv4)
{
    if (s_s32Velmo_Control_Priv_Init_Ok || s_s32Velmo_Control_Priv_Init_Processing.exchange(true))
        return -1;
    ControlPriv &priv = s_Velmo_Control_Priv;
    priv.stop = false;
    priv.version = 0;
    priv.port = VelmoSystemInfoSystemControlPortGet();
    priv.role = role;
    clearAllSessions();
    int32_t rc = 0;
    if (role == VELMO_ROLE_CLIENT) {
        if (VelmoControlClientStart(priv.port, ipv4) != 0) {
            VERR("VELMO Control Client Start error ");
            rc = -1;
        }
    } else if (role == VELMO_ROLE_SERVER) {
        rc = startThread(priv.thread, VelmoControlServerThread);
        if (rc != 0)
            VERR("VELMO Control Server Start error ");
    } else {
        VERR("VELMO Control Start role(%d) error ", role);
        rc = -1;
    }
    if (rc == 0) {
        s_s32Velmo_Control_Priv_Init_Ok = true;
        VLOG("VELMO Control role(%s) start success! ", role == VELMO_ROLE_CLIENT ? "client" : "server");
    }
    s_s32Velmo_Control_Priv_Init_Processing = false;
    return rc;
}

int32_t VelmoControlStop(void)
{
    if (!s_s32Velmo_Control_Priv_Init_Ok)
        return -1;
    s_Velmo_Control_Priv.stop = true;
    s_s32Velmo_Control_Priv_Init_Ok = false;
    joinThread(s_Velmo_Control_Priv.thread);
    clearAllSessions();
    return 0;
}

int32_t VelmoControlAliveCheck(int32_t fd)
{
    // A peer that takes nothing while the line is silent has gone away.
    if (fd < 0 || socketUnsentBytes(fd) <= kVanishedPeerUnsent)
        return 1;
    VERR(" Remote disconnect!!! ");
    return -1;
}

int32_t VelmoControlSessionInit(uint32_t index, int32_t fd, const char *ipv4)
{
    if (!sessionAt(index))
        return -1;
    std::lock_guard<std::mutex> guard(s_Velmo_Control_Priv.lock);
    return installSession(index, fd, ipv4);
}

int32_t VelmoControlServerStopRemoteByIndex(uint32_t index)
{
    ControlSession *s = sessionAt(index);
    if (!s)
        return -1;
    std::lock_guard<std::mutex> guard(s_Velmo_Control_Priv.lock);
    s->clear();
    return 0;
}

const char *VelmoControlSessionDeviceNameGetByIndex(uint32_t index)
{
    const ControlSession *s = inUseSession(index);
    return s ? s->deviceName : nullptr;
}

const char *VelmoControlSessionIPV4GetByIndex(uint32_t index)
{
    const ControlSession *s = inUseSession(index);
    return s ? s->ipv4 : nullptr;
}

int32_t VelmoControlSessionHidSupportGetByIndex(uint32_t index)
{
    const ControlSession *s = inUseSession(index);
    return s ? (s->has(kRemoteHid) ? 1 : 0) : -1;
}

int32_t VelmoControlSessionHidFormatGetByIndex(uint32_t index)
{
    const ControlSession *s = inUseSession(index);
    return s ? s->hidFormat : -1;
}

int32_t VelmoControlSessionGetIndexByIPV4(const char *ipv4)
{
    for (uint32_t i = 0; ipv4 && i < VELMO_CONTROL_SESSIONS; ++i) {
        if (s_aVelmo_Control_Session[i].inUse() && std::strcmp(s_aVelmo_Control_Session[i].ipv4, ipv4) == 0) {
            VLOG("Got index:%u from:%s ", i, ipv4);
            return int32_t(i);
        }
    }
    return -1;
}

int32_t VelmoControlSessionGetUnusedSessionIndex(void)
{
    for (uint32_t i = 0; i < VELMO_CONTROL_SESSIONS; ++i)
        if (!s_aVelmo_Control_Session[i].inUse())
            return int32_t(i);
    return -1;
}

int32_t VelmoControlSessionKeyEnableGetByIndex(uint32_t index)
{
    const ControlSession *s = inUseSession(index);
    return s && s->has(kKeyEnabled) ? 1 : 0;
}

int32_t VelmoControlSessionKeyInitGetByIndex(uint32_t index)
{
    const ControlSession *s = inUseSession(index);
    return s ? (s->has(kKeyInstalled) ? 1 : 0) : -1;
}

int32_t VelmoControlSessionWaitingAckStartMirrorGetByIndex(uint32_t index)
{
    const ControlSession *s = inUseSession(index);
    return s ? (s->has(kWaitingAckStartMirror) ? 1 : 0) : -1;
}

int32_t VelmoControlSessionUpdateRemoteAliveByIndex(uint32_t index)
{
    ControlSession *s = sessionAt(index);
    return s ? HelperTimeUpdate(&s->lastAlive) : -1;
}

int32_t VelmoControlSessionCheckRemoteAliveByIndex(uint32_t index)
{
    ControlSession *s = sessionAt(index);
    VelmoTimeVal now{};
    VelmoTimeVal diff{};
    if (!s || HelperTimeUpdate(&now) != 0 || HelperTimeDiff(&now, &s->lastAlive, &diff) != 0)
        return -1;
    if (diff.sec > 20) {
        VERR("Client idx:%u DEAD!!!", index);
        return 0;
    }
    return -1;
}
