// The machinery the video, audio and HID channels share: a table of four
// sessions, start and stop, the client's watch or receive thread, and the
// packet builder with its enciphered payload prefix.
#pragma once

#include "packet_stream.h"

#include <velmo/velmo_modules.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmo {

struct MediaChannelConfig {
    const char *name;       // "Video", used in messages
    const char *lower;      // "video"
    uint16_t packetType;    // also the sub-header type
    uint32_t (*port)();     // the channel's port in the system-information store
    int sendBuffer;         // socket send buffer of the client, 0 leaves it
    bool clientReceives;    // HID: the client cuts packets out and delivers them
    int dataCallbackRole;   // the role for which a data callback is stored
    bool reportThread;      // the server role runs a data-report thread
};

class MediaChannel {
public:
    explicit MediaChannel(const MediaChannelConfig &config);
    ~MediaChannel();

    int start(int role, const char *ipv4);
    int stop();
    // Sends one packet on the session of controlIndex (the client's slot 0
    // when controlIndex is negative).
    int send(int controlIndex, const VelmoPktSubHdr &sub, const char *data, size_t len);
    int setCallback(int role, int type, void (*cb)(void));
    int stopRemote(int controlIndex);
    int initSession(uint32_t index, int fd, const char *ipv4, int controlIndex);
    void setReportDelay(int delay);
    int keyEnabled(uint32_t index);
    uint32_t takeSequence(uint32_t index);

    // Hands a received packet of session `index` to the data callback.
    void deliver(uint32_t index, const uint8_t *packet, size_t size);

    // The module functions a receiver built on the library calls.
    enum class Thread { Client, Server, Report };
    int clientStart(uint32_t port, const char *ipv4);
    int clientStop();
    int startModuleThread(Thread which);
    int stopModuleThread(Thread which);
    void runModuleThread(Thread which);
    int notifyExported(int slot, int index);
    int msgNotify(int index, int msg);
    bool dataReportAllowed(int index, const char *data, uint32_t len) const;
    void (*dataCallback() const)(void) { return callbacks_[2]; }
    int setInUse(uint32_t index);
    int destroyByIndex(uint32_t index);
    void initAll();
    void destroyAll();
    int usedCount();
    int unusedIndex();
    int indexByControl(int controlIndex);
    int setKeyEnabled(uint32_t index, int on);
    const char *ipv4(uint32_t index);
    int setIpv4(uint32_t index, const char *ipv4);
    int sockFd(uint32_t index);
    int setSockFd(uint32_t index, int fd);
    int controlIndex(uint32_t index);
    int setControlIndex(uint32_t index, int controlIndex);
    VelmoDataBuf *remain(uint32_t index);
    // One read of a receiver's socket, whole packets cut out through the
    // per-packet step, the rest kept in `remain`. r, or -1 on close.
    int socketRecv(uint32_t index, int sock, VelmoDataBuf *remain);
    // The per-packet step: takes the packet's share of `remain`; the HID
    // channel hands the packet on.
    int recvPkt(uint32_t index, VelmoDataBuf *remain, const uint8_t *bytes, uint32_t size);

private:
    struct Session {
        char ipv4[16] = {};
        int fd = -1;
        int controlIndex = -1;
        uint32_t pktSeq = 0;
        uint32_t flags = 0; // bit 0 in use, bit 1 key enabled
        PacketStream stream{"media", 64 * 1024};
        std::mutex mutex;   // guards `stream` against a destroy during a read
        VelmoDataBuf remain{}; // the module functions' carry-over buffer
    };
    static constexpr uint32_t kInUse = 1u << 0;
    static constexpr uint32_t kKeyEnabled = 1u << 1;

    void destroySession(uint32_t index);
    int findByControl(int controlIndex) const;
    void clientThread();
    void reportThread();
    void notify(int slot, int index);

    MediaChannelConfig cfg_;
    Session sessions_[VELMO_MEDIA_SESSIONS];
    std::mutex fdLock_; // a send never races a close of its socket
    std::thread clientThread_;
    std::thread serverThread_;
    std::thread reportThread_;
    std::atomic<uint32_t> reportDelay_{10000};
    int role_ = VELMO_ROLE_SERVER;
    std::atomic<bool> stop_{false};
    bool started_ = false;
    std::atomic<bool> starting_{false};
    void (*callbacks_[3])(void) = {}; // connect, disconnect, data
};

// The carry-over buffer operations of the stream receiver's module
// functions; `tag` names the channel in messages.
int remainStore(const char *tag, VelmoDataBuf *k, const uint8_t *bytes, uint32_t size, bool append);
int remainMagicProc(const char *tag, VelmoDataBuf *k, const uint8_t *bytes, uint32_t size,
                    bool bodyCheck, uint32_t length);
int remainFlush(VelmoDataBuf *k);

} // namespace velmo
