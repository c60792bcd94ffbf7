// Multicast discovery: the sender asks the group "TVQ:BRC:0", every receiver
// answers with "TVQ:ACK:0:uid:name:IPV4:ip:port:passcode".
#include "log.h"
#include "net.h"
#include "threads.h"

#include <velmo/velmo_modules.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velmo;

namespace {

constexpr int kSlots = 10;
constexpr int kSelectMs = 500;
constexpr int kVersion = 0;
constexpr int kServerRecvTimeoutS = 10;

struct MulticastPriv {
    std::mutex lock; // guards the socket slots
    std::thread thread;
    uint32_t port = 0;
    char group[16] = {};
    int role = VELMO_ROLE_CLIENT;
    int slots[kSlots];
    std::atomic<bool> stop{false};
    // A process that ends without stopping us must not abort on the thread.
    ~MulticastPriv()
    {
        if (thread.joinable())
            thread.detach();
    }
};

MulticastPriv s_Velmo_Multicast_Priv;
bool s_s32Velmo_Multicast_Priv_Init_Ok = false;
VelmoDiscoverDataCb s_Velmo_Multicast_Cb_Func = nullptr;

int freeSlotLocked()
{
    for (int i = 0; i < kSlots; ++i)
        if (s_Velmo_Multicast_Priv.slots[i] < 0)
            return i;
    return -1;
}

std::vector<int> openSlots()
{
    std::lock_guard<std::mutex> guard(s_Velmo_Multicast_Priv.lock);
    std::vector<int> fds;
    for (int fd : s_Velmo_Multicast_Priv.slots)
        if (fd >= 0)
            fds.push_back(fd);
    return fds;
}

void closeAllSlots()
{
    std::lock_guard<std::mutex> guard(s_Velmo_Multicast_Priv.lock);
    for (int &fd : s_Velmo_Multicast_Priv.slots) {
        SocketClose(fd);
        fd = -1;
    }
}

// Puts a new descriptor in the first free slot; -1 (and the socket closed)
// when all slots are taken.
int addSlot(int fd)
{
    std::lock_guard<std::mutex> guard(s_Velmo_Multicast_Priv.lock);
    const int slot = freeSlotLocked();
    if (slot < 0) {
        SocketClose(fd);
        return -1;
    }
    s_Velmo_Multicast_Priv.slots[slot] = fd;
    return 0;
}

// Reads one datagram into a terminated text; its length, or -1.
long readDatagram(int fd, char *buf, size_t size, char sourceIpv4[INET_ADDRSTRLEN],
                  sockaddr_in *source)
{
    unsigned addrLen = sizeof *source;
    const long n = SocketUdpRecvfrom(fd, buf, size - 1, reinterpret_cast<sockaddr *>(source), &addrLen);
    if (n <= 0)
        return -1;
    buf[n] = 0;
    inet_ntop(AF_INET, &source->sin_addr, sourceIpv4, INET_ADDRSTRLEN);
    VLOG("multicast receive %ld: from:%s --- ", n, sourceIpv4);
    return n;
}

int parse(const char *text, const char *tag)
{
    char magic[4] = "";
    char got[4] = "";
    int version = -1;
    const int n = text ? std::sscanf(text, "%3s:%3s:%d", magic, got, &version) : 0;
    VLOG("magic:%s, tag:%s, version:%d - s32ret(%d)", magic, got, version, n);
    if (n != 3 || strcasecmp(magic, "TVQ") != 0 || strcasecmp(got, tag) != 0)
        return -1;
    VLOG("valid msg ");
    return version;
}

void VelmoMulticastClientThread()
{
    VLOG("Enter - VelmoMulticastClientThread ");
    while (!s_Velmo_Multicast_Priv.stop) {
        const std::vector<int> fds = openSlots();
        std::vector<pollfd> polls;
        for (int fd : fds)
            polls.push_back({fd, POLLIN, 0});
        const int n = poll(polls.data(), polls.size(), kSelectMs);
        if (n < 0) {
            VERR("select() %s", strerror(errno));
            VERR("select error - try again!?");
            continue;
        }
        for (const pollfd &p : polls) {
            if (!(p.revents & POLLIN))
                continue;
            char text[1001];
            char source[INET_ADDRSTRLEN];
            sockaddr_in from{};
            const long len = readDatagram(p.fd, text, sizeof text, source, &from);
            if (len < 0)
                continue;
            const int version = VelmoMulticastClientMsgParse(text);
            VLOG("got version:%d ", version);
            if (version >= 0)
                VelmoMulticastClientMsgReport(version, text, int(len), source);
        }
    }
    closeAllSlots();
    VLOG("Exit - VelmoMulticastClientThread ");
}

void VelmoMulticastServerThread()
{
    VLOG("Enter - VelmoMulticastServerThread ");
    while (!s_Velmo_Multicast_Priv.stop) {
        int fd;
        {
            std::lock_guard<std::mutex> guard(s_Velmo_Multicast_Priv.lock);
            fd = s_Velmo_Multicast_Priv.slots[0];
        }
        const int ready = waitReadable(fd, kSelectMs);
        if (ready < 0) {
            VERR("select() %s", strerror(errno));
            VERR("select error - try again!?");
        }
        if (ready <= 0)
            continue;
        char text[501];
        char source[INET_ADDRSTRLEN];
        sockaddr_in from{};
        if (readDatagram(fd, text, sizeof text, source, &from) < 0)
            continue;
        const int version = VelmoMulticastServerMsgParse(text);
        VLOG("got version:%d ", version);
        if (version != kVersion)
            continue;
        char reply[500];
        if (VelmoMulticastServerMsgReplyGenerate(0, reply, sizeof reply, source) < 0)
            continue;
        VLOG("Reply to %s size:%zu ", source, std::strlen(reply)); // the text holds the passcode
        SocketUdpSendto(fd, reply, std::strlen(reply), reinterpret_cast<sockaddr *>(&from),
                        sizeof from);
    }
    VLOG("Exit - VelmoMulticastServerThread ");
}

int VelmoMulticastClientStart(uint32_t port, const char *localIpv4)
{
    MulticastPriv &priv = s_Velmo_Multicast_Priv;
    if (port < 1 || port > 65535 || priv.stop)
        return -1;
    VLOG("VELMO Multicast Client at - %u", port);
    const int fd = SocketUdpCreateMulticastFd(port, priv.group, localIpv4);
    if (fd < 0 || addSlot(fd) != 0) {
        VERR("socket create error ");
        return -1;
    }
    VLOG("VELMO Multicast Client - socket create success!");
    return startThread(priv.thread, VelmoMulticastClientThread);
}

int VelmoMulticastServerStart(uint32_t port, const char *localIpv4)
{
    MulticastPriv &priv = s_Velmo_Multicast_Priv;
    if (port < 1 || port > 65535 || priv.stop)
        return -1;
    VLOG("VELMO Multicast Server at - %u", port);
    const int fd = SocketUdpBindFd(port, 0, kServerRecvTimeoutS, false, priv.group, localIpv4);
    if (fd < 0) {
        VERR("socket create error ");
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(priv.lock);
        priv.slots[0] = fd;
    }
    return startThread(priv.thread, VelmoMulticastServerThread);
}

void copyField(char *dst, size_t cap, const std::string &src, size_t maxChars)
{
    const size_t n = std::min({src.size(), maxChars, cap - 1});
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

} // namespace

int32_t VelmoMulticastStart(int32_t role, const char *localIpv4)
{
    if (s_s32Velmo_Multicast_Priv_Init_Ok)
        return -1;
    MulticastPriv &priv = s_Velmo_Multicast_Priv;
    priv.stop = false;
    priv.port = VelmoSystemInfoSystemMulticastPortGet();
    std::strncpy(priv.group, VelmoSystemInfoSystemMulticastGroupGet(), sizeof priv.group - 1);
    priv.role = role;
    for (int &fd : priv.slots)
        fd = -1;
    int rc;
    if (role == VELMO_ROLE_CLIENT) {
        rc = VelmoMulticastClientStart(priv.port, localIpv4);
        if (rc != 0)
            VERR("VELMO Multicast Server Client error ");
    } else if (role == VELMO_ROLE_SERVER) {
        rc = VelmoMulticastServerStart(priv.port, localIpv4);
        if (rc != 0)
            VERR("VELMO Multicast Server Start error ");
    } else {
        VERR("VELMO Multicast Start role(%d) error ", role);
        return -1;
    }
    if (rc != 0) {
        closeAllSlots();
        return rc;
    }
    s_s32Velmo_Multicast_Priv_Init_Ok = true;
    VLOG("VELMO Multicast role(%s) start success! ", role == VELMO_ROLE_CLIENT ? "client" : "server");
    return 0;
}

int32_t VelmoMulticastStop(void)
{
    if (!s_s32Velmo_Multicast_Priv_Init_Ok)
        return -1;
    s_Velmo_Multicast_Priv.stop = true;
    if (joinThread(s_Velmo_Multicast_Priv.thread) == 0)
        closeAllSlots();
    else
        VERR(s_Velmo_Multicast_Priv.role == VELMO_ROLE_CLIENT ? "VELMO Multicast Client Stop error "
                                                             : "VELMO Multicast Server Stop error ");
    s_s32Velmo_Multicast_Priv_Init_Ok = false;
    return 0;
}

int32_t VelmoMulticastClientAddIfToMulticastGroup(const char *localIpv4)
{
    if (!localIpv4 || !*localIpv4)
        return -1;
    {
        std::lock_guard<std::mutex> guard(s_Velmo_Multicast_Priv.lock);
        if (freeSlotLocked() < 0)
            return -1;
    }
    const int fd = SocketUdpCreateMulticastFd(s_Velmo_Multicast_Priv.port ? s_Velmo_Multicast_Priv.port : 1,
                                              s_Velmo_Multicast_Priv.group, localIpv4);
    return fd < 0 ? -1 : addSlot(fd);
}

int32_t VelmoMulticastServerAddIfToMulticastGroup(const char *localIpv4)
{
    if (!localIpv4 || !*localIpv4)
        return -1;
    std::lock_guard<std::mutex> guard(s_Velmo_Multicast_Priv.lock);
    const int fd = s_Velmo_Multicast_Priv.slots[0];
    return fd < 0 ? -1 : SocketUdpAddIfToMulticastGroup(fd, s_Velmo_Multicast_Priv.group, localIpv4);
}

int32_t VelmoMulticastPktSend(void)
{
    char request[32];
    const int len = std::snprintf(request, sizeof request, "%s:%d", "TVQ:BRC", kVersion);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(uint16_t(s_Velmo_Multicast_Priv.port));
    inet_pton(AF_INET, s_Velmo_Multicast_Priv.group, &group.sin_addr);
    const std::vector<int> fds = openSlots();
    int rc = -1;
    for (int fd : fds)
        rc = SocketUdpSendto(fd, request, size_t(len), reinterpret_cast<sockaddr *>(&group),
                             sizeof group);
    VLOG("Multicast send msg length(%d) %s", len, request);
    return rc;
}

int32_t VelmoMulticastCBFuncSet(int32_t role, int32_t kind, VelmoDiscoverDataCb cb)
{
    VLOG("set msg(%d) cb function ", kind);
    if (!cb)
        return -1;
    if (kind != 0)
        VERR("s32msg error(%d) ", kind);
    else if (role == VELMO_ROLE_CLIENT)
        s_Velmo_Multicast_Cb_Func = cb;
    return 0;
}

int32_t VelmoMulticastServerMsgParse(const char *text) { return parse(text, "BRC"); }
int32_t VelmoMulticastClientMsgParse(const char *text) { return parse(text, "ACK"); }

int32_t VelmoMulticastServerMsgReplyGenerate(int32_t flag, char *buf, uint32_t size,
                                             const char *requesterIpv4)
{
    if (flag != 0 || !buf || size == 0)
        return -1;
    const int n = std::snprintf(buf, std::min<uint32_t>(size, 500), "TVQ:ACK:%d:%s:%s:%s:%s:%u:%s",
                                kVersion, VelmoSystemInfoSystemUniqueIdGet(),
                                VelmoSystemInfoSystemDeviceNameGet(), "IPV4",
                                requesterIpv4 ? requesterIpv4 : "", VelmoSystemInfoSystemControlPortGet(),
                                VelmoSystemInfoSystemPasscodeGet());
    return n < 0 ? -1 : 0;
}

int32_t VelmoMulticastClientMsgReport(int32_t version, const char *text, int32_t len,
                                      const char *sourceIpv4)
{
    if (version != kVersion || !text || len <= 0)
        return -1;
    VLOG("s32msg_len(%d)", len); // the text ends in the passcode
    const std::string msg(text, size_t(len));
    // magic, tag, version, uid, name, ip version, ip, port; the rest is the passcode
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 8) {
        const size_t colon = msg.find(':', start);
        if (colon == std::string::npos)
            return -1; // fewer than nine fields
        fields.push_back(msg.substr(start, colon - start));
        start = colon + 1;
    }
    const std::string passcode = msg.substr(start);
    VLOG("ac8unique_id(%s) ", fields[3].c_str());
    VLOG("ac8device_name(%s) ", fields[4].c_str());
    VLOG("ac8ip_version(%s) ", fields[5].c_str());
    VLOG("ac8ip_addr(%s) ", fields[6].c_str());
    VLOG("pip_addr(%s) ", sourceIpv4 ? sourceIpv4 : "");
    VLOG("ac8port(%s) ", fields[7].c_str());
    VLOG("ac8passcode(****) ");

    EXP_VELMO_DISCOVER_INFO_T info;
    std::memset(&info, 0, sizeof info);
    info.version = 0;
    copyField(info.unique_id, sizeof info.unique_id, fields[3], 31);
    copyField(info.device_name, sizeof info.device_name, fields[4], 31);
    const std::string ipVersion = fields[5].substr(0, 4);
    info.ip_version = strcasecmp(ipVersion.c_str(), "IPV4") == 0   ? 4
                      : strcasecmp(ipVersion.c_str(), "IPV6") == 0 ? 6
                                                                   : 0;
    copyField(info.ip_addr, sizeof info.ip_addr, sourceIpv4 ? sourceIpv4 : "", 31);
    const std::string port = fields[7].substr(0, 5);
    char *end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    info.port = !port.empty() && end && *end == 0 ? uint32_t(value) : 0;
    copyField(info.passcode, sizeof info.passcode, passcode, 31);
    if (s_Velmo_Multicast_Cb_Func && s_Velmo_Multicast_Priv.role == VELMO_ROLE_CLIENT)
        s_Velmo_Multicast_Cb_Func(info);
    return 0;
}
