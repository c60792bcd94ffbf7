// The control channel's module state and session table, shared by the
// channel (control.cpp) and its messages (control_messages.cpp).
#pragma once

#include "cipher.h"
#include "net.h"
#include "packet_stream.h"

#include <velmo/velmo_modules.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmo {

enum ControlSessionFlag : uint32_t {
    kInUse = 1u << 0,
    kRemoteHid = 1u << 1,
    kWaitingAckStartMirror = 1u << 2,
    kKeyInstalled = 1u << 3,
    kKeyEnabled = 1u << 4,
    kKeyToHandOver = 1u << 5,
};

struct ControlSession {
    VelmoTimeVal lastAlive{};
    char deviceName[32] = {};
    char ipv4[16] = {};
    uint8_t key[kKeySize] = {};
    int fd = -1;
    int hidFormat = 0;
    PacketStream stream{"ctl", 64 * 1024};
    // Set by the application's sends and by the receiving thread alike.
    std::atomic<uint32_t> flags{0};

    bool inUse() const { return flags & kInUse; }
    bool has(uint32_t flag) const { return (flags & flag) == flag; }
    void set(uint32_t flag, bool on)
    {
        if (on)
            flags |= flag;
        else
            flags &= ~flag;
    }
    // Closes the socket and forgets everything; the session is then free.
    void clear();
};

struct ControlPriv {
    std::mutex lock; // keeps each packet whole on the socket
    std::thread thread;
    uint8_t version = 0;
    uint32_t port = 0;
    int role = VELMO_ROLE_SERVER;
    std::atomic<bool> stop{false};
    // A process that ends without stopping us must not abort on the thread.
    ~ControlPriv()
    {
        if (thread.joinable())
            thread.detach();
    }
};

extern ControlPriv s_Velmo_Control_Priv;
extern ControlSession s_aVelmo_Control_Session[VELMO_CONTROL_SESSIONS];

// Sends one control packet (payload already in its final form).
int VelmoControlSessionCmdPktSend(int fd, uint16_t type, uint8_t replyFlag, const char *payload,
                                  size_t len);
// Handles one received packet of a session.
int VelmoControlSessionPktProc(unsigned index, int fd, const uint8_t *packet, size_t size);
void notifyConnect(int index, const char *ipv4);
void notifyDisconnect(int index, const char *reason);

// The key of control session `index` when it is installed and enabled.
bool controlSessionKey(unsigned index, uint8_t key[kKeySize]);

} // namespace velmo
