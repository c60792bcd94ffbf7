#include "media_channel.h"

#include "control.h"
#include "log.h"
#include "net.h"
#include "threads.h"
#include "wire.h"


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmo {
namespace {

constexpr int kSelectMs = 500;
constexpr int kSendTimeoutS = 10;
constexpr int kRecvTimeoutS = 10;
constexpr int kConnectTimeoutS = 6;
constexpr size_t kPlainPrefix = 8;
constexpr size_t kCipherPrefix = 24; // Base64 of one 16-byte block
constexpr int kConnectSlot = 0, kDisconnectSlot = 1, kDataSlot = 2;
constexpr uint32_t kDefaultReportDelay = 10000;
constexpr size_t kMaxPacket = 64 * 1024; // pointer records are a few bytes each
// The module functions' receiver also serves video: a frame may be large,
// but never as large as a peer's 32-bit length field could claim.
constexpr uint32_t kMaxRemain = 8u * 1024 * 1024;

} // namespace

MediaChannel::MediaChannel(const MediaChannelConfig &config) : cfg_(config)
{
    for (Session &s : sessions_)
        s.stream = PacketStream(cfg_.lower, kMaxPacket);
}

MediaChannel::~MediaChannel()
{
    // A process that ends without stopping us must not abort on the threads.
    for (std::thread *t : {&clientThread_, &serverThread_, &reportThread_})
        if (t->joinable())
            t->detach();
}

int MediaChannel::start(int role, const char *ipv4)
{
    if (started_ || starting_.exchange(true))
        return -1;
    for (uint32_t i = 0; i < VELMO_MEDIA_SESSIONS; ++i)
        destroySession(i);
    stop_ = false;
    reportDelay_ = kDefaultReportDelay;
    role_ = role;
    int rc = 0;
    if (role == VELMO_ROLE_CLIENT) {
        if (clientStart(cfg_.port(), ipv4) != 0) {
            VERR("VELMO s_Velmo_%s_Priv Client Start error", cfg_.name);
            rc = -1;
        }
    } else if (role == VELMO_ROLE_SERVER) {
        if (cfg_.reportThread && startThread(reportThread_, [this] { reportThread(); }) != 0)
            VERR("VELMO %s Data Report Start error", cfg_.name);
        rc = startThread(serverThread_, [this] {
            VLOG("Enter - Velmo%sServerThread", cfg_.name);
            VLOG("Exit - Velmo%sServerThread", cfg_.name);
        });
        if (rc != 0)
            VERR("VELMO %s Server Start error", cfg_.name);
    } else {
        VERR("VELMO %s Start role(%d) error", cfg_.name, role);
        rc = -1;
    }
    if (rc == 0) {
        started_ = true;
        VLOG("VELMO %s role(%s) start success!", cfg_.name,
             role == VELMO_ROLE_CLIENT ? "client" : "server");
    }
    starting_ = false;
    return rc;
}

int MediaChannel::stop()
{
    if (!started_)
        return -1;
    stop_ = true;
    started_ = false;
    joinThread(clientThread_);
    joinThread(serverThread_);
    joinThread(reportThread_);
    for (uint32_t i = 0; i < VELMO_MEDIA_SESSIONS; ++i)
        destroySession(i);
    return 0;
}

int MediaChannel::clientStart(uint32_t port, const char *ipv4)
{
    if (stop_ || port < 1 || port > 65535 || !ipv4 || !*ipv4)
        return -1;
    VLOG("VELMO %s Client - connect to %s:%u", cfg_.name, ipv4, port);
    const int fd = SocketTcpConnectFd(port, cfg_.sendBuffer, kSendTimeoutS, 0, kRecvTimeoutS,
                                      kConnectTimeoutS, true, ipv4);
    if (fd < 0) {
        VERR("socket connect error");
        return -1;
    }
    VLOG("VELMO %s Client - socket connect success! sock_fd(%d)", cfg_.name, fd);
    if (sessions_[0].flags & kInUse) {
        VERR("VELMO %s Client - session index(%d) error", cfg_.name, 0);
        SocketClose(fd);
        return -1;
    }
    VLOG("VELMO %s Client - get %s session index(%d)", cfg_.name, cfg_.lower, 0);
    initSession(0, fd, ipv4, 0);
    notify(kConnectSlot, 0);
    startThread(clientThread_, [this] { clientThread(); });
    return 0;
}

int MediaChannel::initSession(uint32_t index, int fd, const char *ipv4, int controlIndex)
{
    if (index >= VELMO_MEDIA_SESSIONS)
        return -1;
    destroySession(index);
    Session &s = sessions_[index];
    std::lock_guard<std::mutex> guard(fdLock_);
    s.flags = kInUse;
    if (fd >= 0)
        s.fd = fd;
    else
        VERR("%s session index(%u) set sock fd(%d) error", cfg_.lower, index, fd);
    if (ipv4 && *ipv4)
        std::strncpy(s.ipv4, ipv4, sizeof s.ipv4 - 1);
    else
        VERR("%s session index(%u) set ipv4 error", cfg_.lower, index);
    if (controlIndex < 0) {
        VERR("%s session index(%u) set control session index(%d) error", cfg_.lower, index,
             controlIndex);
        return -1;
    }
    s.controlIndex = controlIndex;
    // Payload prefixes are enciphered only when the control session already
    // holds its key at the time the media session starts.
    uint8_t key[kKeySize];
    if (controlSessionKey(unsigned(controlIndex), key)) {
        VLOG("%s session index(%u) key enable", cfg_.lower, index);
        s.flags |= kKeyEnabled;
    } else {
        VLOG("%s session index(%u) key DID NOT enable", cfg_.lower, index);
    }
    return 0;
}

void MediaChannel::destroySession(uint32_t index)
{
    Session &s = sessions_[index];
    std::lock_guard<std::mutex> streamGuard(s.mutex);
    std::lock_guard<std::mutex> guard(fdLock_);
    if (s.fd >= 0 && cfg_.clientReceives)
        VLOG("%s socket close index(%u)", cfg_.name, index);
    SocketClose(s.fd);
    s.fd = -1;
    std::memset(s.ipv4, 0, sizeof s.ipv4);
    s.controlIndex = -1;
    s.pktSeq = 0;
    s.flags = 0;
    s.stream.flush();
    VelmoDataBufDestroy(&s.remain);
}

int MediaChannel::findByControl(int controlIndex) const
{
    for (int i = 0; i < VELMO_MEDIA_SESSIONS; ++i)
        if ((sessions_[i].flags & kInUse) && sessions_[i].controlIndex == controlIndex)
            return i;
    return -1;
}

void MediaChannel::notify(int slot, int index)
{
    if (index >= 0 && index < VELMO_CONTROL_SESSIONS && callbacks_[slot])
        reinterpret_cast<VelmoMediaConnectCb>(callbacks_[slot])(index);
}

int MediaChannel::send(int controlIndex, const VelmoPktSubHdr &sub, const char *data, size_t len)
{
    if (!data)
        len = 0;
    std::unique_lock<std::mutex> guard(fdLock_);
    const int slot = controlIndex < 0 ? ((sessions_[0].flags & kInUse) ? 0 : -1)
                                      : findByControl(controlIndex);
    if (slot < 0 || sessions_[slot].fd < 0)
        return -1; // no session: nothing is sent and no sequence number is used
    Session *s = &sessions_[slot];
    const int keyIndex = controlIndex < 0 ? 0 : controlIndex;
    uint8_t key[kKeySize];
    char cipher[128];
    int cipherLen = sizeof cipher;
    const bool enciphered = (s->flags & kKeyEnabled) && len >= kPlainPrefix &&
                            controlSessionKey(unsigned(keyIndex), key) &&
                            DataEncrypt(key, reinterpret_cast<const uint8_t *>(data),
                                        int(kPlainPrefix), cipher, &cipherLen) == 0 &&
                            size_t(cipherLen) == kCipherPrefix;
    if ((s->flags & kKeyEnabled) && len >= kPlainPrefix && !enciphered)
        VERR("%s encrypt error", cfg_.lower); // sent plain, in a packet of the plain size
    const size_t body = VELMO_PKT_SUB_HDR_SIZE + len + (enciphered ? kCipherPrefix - kPlainPrefix : 0);
    std::vector<uint8_t> pkt = buildPacket(0, s->pktSeq++, cfg_.packetType, 0, body);
    VelmoPktSubHdrPack(VELMO_PKT_SUB_HDR_SIZE, pkt.data() + VELMO_PKT_HDR_SIZE,
                       VELMO_PKT_SUB_HDR_SIZE, cfg_.packetType, &sub);
    uint8_t *payload = pkt.data() + VELMO_PKT_HDR_SIZE + VELMO_PKT_SUB_HDR_SIZE;
    if (enciphered) {
        std::memcpy(payload, cipher, kCipherPrefix);
        std::memcpy(payload + kCipherPrefix, data + kPlainPrefix, len - kPlainPrefix);
    } else if (len) {
        std::memcpy(payload, data, len);
    }
    const int rc = SocketTcpSend(s->fd, pkt.data(), pkt.size());
    if (rc != 0 && cfg_.clientReceives) {
        // On the back-channel a failed send ends the session at once.
        VERR("socket error");
        const int control = s->controlIndex;
        guard.unlock();
        notify(kDisconnectSlot, control);
        destroySession(uint32_t(slot));
    }
    return rc;
}

int MediaChannel::setCallback(int role, int type, void (*cb)(void))
{
    if (!cb)
        return -1;
    VLOG("set %s(%d) cb function", cfg_.lower, type);
    if (type == kConnectSlot || type == kDisconnectSlot)
        callbacks_[type] = cb;
    else if (type == kDataSlot) {
        if (role == cfg_.dataCallbackRole)
            callbacks_[type] = cb;
    } else
        VERR("s32msg error(%d)", type);
    return 0;
}

int MediaChannel::stopRemote(int controlIndex)
{
    const int slot = findByControl(controlIndex);
    if (slot >= 0)
        destroySession(uint32_t(slot));
    bool anyInUse = false;
    for (const Session &s : sessions_)
        anyInUse |= (s.flags & kInUse) != 0;
    if (!anyInUse && cfg_.reportThread)
        setReportDelay(0);
    return slot >= 0 ? 0 : -1;
}

void MediaChannel::setReportDelay(int delay)
{
    reportDelay_ = delay == 0 ? kDefaultReportDelay : uint32_t(delay);
    VLOG("%s data report delay time set(%u)(%u)", cfg_.name, unsigned(delay), reportDelay_.load());
}

int MediaChannel::keyEnabled(uint32_t index)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    return index < VELMO_MEDIA_SESSIONS && (sessions_[index].flags & kInUse) &&
                   (sessions_[index].flags & kKeyEnabled)
               ? 1
               : 0;
}

uint32_t MediaChannel::takeSequence(uint32_t index)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse))
        return 0;
    return sessions_[index].pktSeq++;
}

void MediaChannel::reportThread()
{
    // Nothing is reported on this side; the thread only lives until stop,
    // looking at the stop flag often so that a stop never waits a delay out.
    VLOG("Enter - Velmo%sDataReportThread delay time(%u)", cfg_.name, reportDelay_.load());
    while (!stop_)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    VLOG("Exit - Velmo%sDataReportThread", cfg_.name);
}

void MediaChannel::clientThread()
{
    const char *kind = cfg_.clientReceives ? "DataReceive" : "Client";
    VLOG("Enter - Velmo%s%sThread", cfg_.name, kind);
    Session &s = sessions_[0];
    while (!stop_) {
        int fd;
        {
            std::lock_guard<std::mutex> guard(fdLock_);
            fd = (s.flags & kInUse) ? s.fd : -1;
        }
        if (fd < 0)
            VERR("FD_SET s32sock_fd(%d) error", fd);
        const int ready = waitReadable(fd, kSelectMs);
        if (ready < 0) {
            VERR("select error - try again!?");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (ready == 0 || stop_)
            continue;
        long n;
        if (cfg_.clientReceives) {
            static thread_local uint8_t buf[65536];
            std::lock_guard<std::mutex> guard(s.mutex);
            n = SocketTcpRecv(fd, buf, sizeof buf);
            if (n > 0)
                s.stream.feed(buf, size_t(n), [this](const uint8_t *packet, size_t size) {
                    deliver(0, packet, size);
                });
        } else {
            uint8_t discard[128]; // the receiver sends nothing we act on
            n = SocketTcpRecv(fd, discard, sizeof discard);
        }
        if (n < 0) {
            VLOG("%s client sockfd(%d) - got disconnect", cfg_.lower, fd);
            const int control = cfg_.clientReceives ? s.controlIndex : 0;
            destroySession(0);
            notify(kDisconnectSlot, control);
            break;
        }
    }
    VLOG("Exit - Velmo%s%sThread", cfg_.name, kind);
}

// Only the HID channel's client receives packets, so the data callback here
// is the HID one.
void MediaChannel::deliver(uint32_t index, const uint8_t *packet, size_t size)
{
    VelmoPktHdr hdr{};
    VelmoPktSubHdr sub{};
    if (VelmoPktHdrExtract(&hdr, packet, uint32_t(size)) != 0)
        return;
    if (hdr.packetType != cfg_.packetType) {
        VERR("%s pkt dequeue - packet type(%d) error", cfg_.lower, hdr.packetType);
        return;
    }
    if (size < VELMO_PKT_HDR_SIZE + VELMO_PKT_SUB_HDR_SIZE ||
        VelmoPktSubHdrExtract(&sub, packet + VELMO_PKT_HDR_SIZE, VELMO_PKT_SUB_HDR_SIZE,
                              cfg_.packetType) != 0)
        return;
    if (index >= VELMO_MEDIA_SESSIONS)
        return;
    const Session &s = sessions_[index];
    if (!(s.flags & kInUse) || s.controlIndex < 0 ||
        s.controlIndex >= VELMO_CONTROL_SESSIONS)
        return;
    const size_t start = VELMO_PKT_HDR_SIZE + VELMO_PKT_SUB_HDR_SIZE;
    std::vector<uint8_t> payload(packet + start, packet + size);
    uint8_t key[kKeySize];
    if ((s.flags & kKeyEnabled) && payload.size() >= kCipherPrefix &&
        controlSessionKey(unsigned(s.controlIndex), key)) {
        uint8_t plain[kCipherPrefix + 1];
        int plainLen = sizeof plain;
        if (DataDescrypt(key, reinterpret_cast<const char *>(payload.data()), int(kCipherPrefix),
                         plain, &plainLen) == 0 &&
            plainLen == int(kPlainPrefix)) {
            payload.erase(payload.begin(), payload.begin() + (kCipherPrefix - kPlainPrefix));
            std::memcpy(payload.data(), plain, kPlainPrefix);
        } else {
            VERR("%s descrypt error", cfg_.lower); // delivered as it came
        }
    }
    if (role_ == cfg_.dataCallbackRole && callbacks_[kDataSlot] && !payload.empty())
        reinterpret_cast<VelmoHidDataCb>(callbacks_[kDataSlot])(
            s.controlIndex, sub.hid.kind, sub.hid.hidType, sub.hid.count,
            reinterpret_cast<const char *>(payload.data()), uint32_t(payload.size()));
}

int MediaChannel::clientStop()
{
    joinThread(clientThread_);
    destroySession(0);
    return 0;
}

int MediaChannel::startModuleThread(Thread which)
{
    switch (which) {
    case Thread::Client:
        return startThread(clientThread_, [this] { clientThread(); });
    case Thread::Server:
        return startThread(serverThread_, [this] { runModuleThread(Thread::Server); });
    case Thread::Report:
        return startThread(reportThread_, [this] { reportThread(); });
    }
    return -1;
}

int MediaChannel::stopModuleThread(Thread which)
{
    switch (which) {
    case Thread::Client: return joinThread(clientThread_);
    case Thread::Server: return joinThread(serverThread_);
    case Thread::Report: return joinThread(reportThread_);
    }
    return -1;
}

void MediaChannel::runModuleThread(Thread which)
{
    switch (which) {
    case Thread::Client:
        clientThread();
        break;
    case Thread::Server:
        VLOG("Enter - Velmo%sServerThread", cfg_.name);
        VLOG("Exit - Velmo%sServerThread", cfg_.name);
        break;
    case Thread::Report:
        reportThread();
        break;
    }
}

int MediaChannel::notifyExported(int slot, int index)
{
    if (index < 0 || index >= VELMO_CONTROL_SESSIONS || !callbacks_[slot])
        return -1;
    notify(slot, index);
    return 0;
}

int MediaChannel::msgNotify(int index, int msg)
{
    if (msg != kConnectSlot && msg != kDisconnectSlot) {
        VERR("s32msg error(%d)", msg);
        return -1;
    }
    return notifyExported(msg, index);
}

bool MediaChannel::dataReportAllowed(int index, const char *data, uint32_t len) const
{
    return callbacks_[kDataSlot] && index >= 0 && index < VELMO_CONTROL_SESSIONS &&
           role_ == cfg_.dataCallbackRole && data && len != 0;
}

int MediaChannel::setInUse(uint32_t index)
{
    if (index >= VELMO_MEDIA_SESSIONS)
        return -1;
    destroySession(index);
    std::lock_guard<std::mutex> guard(fdLock_);
    sessions_[index].flags = kInUse;
    return 0;
}

int MediaChannel::destroyByIndex(uint32_t index)
{
    if (index >= VELMO_MEDIA_SESSIONS)
        return -1;
    destroySession(index);
    return 0;
}

void MediaChannel::initAll()
{
    // Forgets the slots without closing their sockets.
    std::lock_guard<std::mutex> guard(fdLock_);
    for (Session &s : sessions_) {
        s.fd = -1;
        std::memset(s.ipv4, 0, sizeof s.ipv4);
        s.controlIndex = -1;
        s.pktSeq = 0;
        s.flags = 0;
    }
}

void MediaChannel::destroyAll()
{
    for (uint32_t i = 0; i < VELMO_MEDIA_SESSIONS; ++i)
        destroySession(i);
}

int MediaChannel::usedCount()
{
    std::lock_guard<std::mutex> guard(fdLock_);
    int n = 0;
    for (const Session &s : sessions_)
        n += (s.flags & kInUse) ? 1 : 0;
    return n;
}

int MediaChannel::unusedIndex()
{
    std::lock_guard<std::mutex> guard(fdLock_);
    for (int i = 0; i < VELMO_MEDIA_SESSIONS; ++i)
        if (!(sessions_[i].flags & kInUse))
            return i;
    return -1;
}

int MediaChannel::indexByControl(int controlIndex)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    return findByControl(controlIndex);
}

int MediaChannel::setKeyEnabled(uint32_t index, int on)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse))
        return -1;
    if (on)
        sessions_[index].flags |= kKeyEnabled;
    else
        sessions_[index].flags &= ~kKeyEnabled;
    return 0;
}

const char *MediaChannel::ipv4(uint32_t index)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse))
        return nullptr;
    return sessions_[index].ipv4;
}

int MediaChannel::setIpv4(uint32_t index, const char *ipv4)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse) || !ipv4 || !*ipv4)
        return -1;
    std::memset(sessions_[index].ipv4, 0, sizeof sessions_[index].ipv4);
    std::strncpy(sessions_[index].ipv4, ipv4, sizeof sessions_[index].ipv4 - 1);
    return 0;
}

int MediaChannel::sockFd(uint32_t index)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse))
        return -1;
    return sessions_[index].fd < 0 ? -1 : sessions_[index].fd;
}

int MediaChannel::setSockFd(uint32_t index, int fd)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse) || fd < 0)
        return -1;
    sessions_[index].fd = fd;
    return 0;
}

int MediaChannel::controlIndex(uint32_t index)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse))
        return -1;
    return sessions_[index].controlIndex < 0 ? -1 : sessions_[index].controlIndex;
}

int MediaChannel::setControlIndex(uint32_t index, int controlIndex)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse) || controlIndex < 0)
        return -1;
    sessions_[index].controlIndex = controlIndex;
    return 0;
}

VelmoDataBuf *MediaChannel::remain(uint32_t index)
{
    std::lock_guard<std::mutex> guard(fdLock_);
    if (index >= VELMO_MEDIA_SESSIONS || !(sessions_[index].flags & kInUse))
        return nullptr;
    return &sessions_[index].remain;
}

int MediaChannel::recvPkt(uint32_t index, VelmoDataBuf *k, const uint8_t *bytes, uint32_t size)
{
    if (!bytes || size == 0)
        return -1;
    std::vector<uint8_t> packet;
    uint32_t fromKept = 0;
    if (k && k->data && k->length) {
        fromKept = std::min(size, k->length);
        packet.assign(k->data, k->data + fromKept);
        std::memmove(k->data, k->data + fromKept, k->length - fromKept);
        k->length -= fromKept;
    }
    if (!cfg_.clientReceives)
        return 0; // video and audio only take the packet's share of the kept bytes
    packet.insert(packet.end(), bytes, bytes + (size - fromKept));
    deliver(index, packet.data(), packet.size());
    return 0;
}

int MediaChannel::socketRecv(uint32_t index, int sock, VelmoDataBuf *k)
{
    static thread_local uint8_t buf[65536];
    const long r = SocketTcpRecv(sock, buf, sizeof buf);
    if (r <= 0) {
        VLOG("socket[%u](%s:%d) closed by peer!", index, index < VELMO_MEDIA_SESSIONS ? sessions_[index].ipv4 : "",
             sock);
        return -1;
    }
    if (!k)
        return int(r);
    // The kept bytes and the new ones go through the channel's packet cutter,
    // which drops damaged packets and finds the next magic after a loss.
    PacketStream stream(cfg_.lower, kMaxRemain);
    std::vector<uint8_t> joined;
    if (k->data && k->length)
        joined.assign(k->data, k->data + k->length);
    joined.insert(joined.end(), buf, buf + r);
    remainFlush(k);
    stream.feed(joined.data(), joined.size(), [&](const uint8_t *packet, size_t size) {
        recvPkt(index, nullptr, packet, uint32_t(size));
    });
    if (stream.keptBytes())
        remainStore(cfg_.lower, k, stream.kept().data(), uint32_t(stream.keptBytes()), false);
    return int(r);
}

int remainFlush(VelmoDataBuf *k)
{
    if (!k)
        return -1;
    if (k->data && k->capacity)
        std::memset(k->data, 0, k->capacity);
    k->length = 0;
    k->reserved = 0;
    return 0;
}

int remainStore(const char *tag, VelmoDataBuf *k, const uint8_t *bytes, uint32_t size, bool append)
{
    if (!k || !bytes || size == 0)
        return -1;
    const uint64_t needed = uint64_t(append ? k->length : 0) + size;
    if (needed > kMaxRemain) {
        VERR("(Tcp,remain=%u,%u) incomplete packet(size=%u,pktlen=%llu,append=%d) error", k->capacity,
             k->length, size, static_cast<unsigned long long>(needed), append ? 1 : 0);
        return -1;
    }
    if (needed > k->capacity) {
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(append ? k->data : nullptr, size_t(needed)));
        if (!grown) {
            VERR("%s remain: out of memory", tag);
            return -1;
        }
        if (!append)
            std::free(k->data);
        k->data = grown;
        k->capacity = uint32_t(needed);
    }
    if (!append)
        k->length = 0;
    std::memcpy(k->data + k->length, bytes, size);
    k->length += size;
    return 0;
}

int remainMagicProc(const char *tag, VelmoDataBuf *k, const uint8_t *bytes, uint32_t size, bool bodyCheck,
                    uint32_t length)
{
    if (!k) {
        VERR("remaind data & pkt data buffer error - FIXME");
        return -1;
    }
    std::vector<uint8_t> joined;
    if (k->data && k->length)
        joined.assign(k->data, k->data + k->length);
    if (bytes && size)
        joined.insert(joined.end(), bytes, bytes + size);
    long m;
    if (bodyCheck) {
        const size_t end = std::min<size_t>(joined.size(), length);
        m = end > VELMO_PKT_HDR_SIZE ? findMagic(joined.data(), VELMO_PKT_HDR_SIZE, end) : -1;
        if (m < 0)
            return 1;
        VLOG("%s pkt loss", tag);
    } else {
        m = findMagic(joined.data(), 0, joined.size());
        VLOG("%s Remain data & pkt data magic check proc: s32idx_offset(%ld)", tag, m);
    }
    const size_t from = m >= 0 ? size_t(m) : (joined.size() > 3 ? joined.size() - 3 : 0);
    remainFlush(k);
    if (joined.size() > from &&
        remainStore(tag, k, joined.data() + from, uint32_t(joined.size() - from), false) != 0)
        return -1;
    return 0;
}

} // namespace velmo

void VelmoDataBufDestroy(VelmoDataBuf *buf)
{
    if (!buf)
        return;
    std::free(buf->data);
    buf->data = nullptr;
    buf->capacity = 0;
    buf->length = 0;
    buf->reserved = 0;
}
