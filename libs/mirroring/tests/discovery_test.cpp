// Multicast discovery: the record built from a reply, and both roles on the
// real group inside the test network namespace.
#include "client_harness.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::mutex recordsLock;
std::vector<EXP_VELMO_DISCOVER_INFO_T> records;

void onDiscovered(EXP_VELMO_DISCOVER_INFO_T info)
{
    std::lock_guard<std::mutex> guard(recordsLock);
    records.push_back(info);
}

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        records.clear();
        ASSERT_EQ(ExpVelmoMulticastDiscoverDataCBFuncSet(onDiscovered), 0);
    }
    void TearDown() override
    {
        ExpVelmoMulticastClientStop();
        ExpVelmoControlClientStop();
    }
};

TEST_F(Discovery, RepliesBecomeRecordsWithTheSenderAddress)
{
    ASSERT_EQ(ExpVelmoMulticastClientStart("127.0.0.1"), 0);
    const std::string longId(40, 'u');
    const struct {
        std::string text;
        bool reported;
        const char *uniqueId, *name, *passcode;
        uint8_t ipVersion;
        uint32_t port;
    } cases[] = {
        {"TVQ:ACK:0:id1:Room A:IPV4:10.0.0.9:5860:", true, "id1", "Room A", "", 4, 5860},
        {"tvq:ack:0:id2:Room B:ipv6:10.0.0.9:x:pass:with:colons", true, "id2", "Room B",
         "pass:with:colons", 6, 0},
        {"TVQ:ACK:0:" + longId + ":R:IPVX:1.2.3.4:5860:p", true, "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu", "R", "p", 0, 5860},
        {"TVQ:ACK:1:id3:Room C:IPV4:10.0.0.9:5860:", false, "", "", "", 0, 0},
        {"TVQ:ACK:0:id4:Room D:IPV4:10.0.0.9", false, "", "", "", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        records.clear();
        const int version = VelmoMulticastClientMsgParse(c.text.c_str());
        if (version >= 0)
            VelmoMulticastClientMsgReport(version, c.text.c_str(), int(c.text.size()), "192.168.1.20");
        ASSERT_EQ(records.size(), c.reported ? 1u : 0u);
        if (!c.reported)
            continue;
        const EXP_VELMO_DISCOVER_INFO_T &r = records[0];
        EXPECT_EQ(r.version, 0);
        EXPECT_STREQ(r.unique_id, c.uniqueId);
        EXPECT_STREQ(r.device_name, c.name);
        EXPECT_EQ(r.ip_version, c.ipVersion);
        EXPECT_STREQ(r.ip_addr, "192.168.1.20");
        EXPECT_EQ(r.port, c.port);
        EXPECT_STREQ(r.passcode, c.passcode);
    }
    EXPECT_EQ(VelmoMulticastServerMsgParse("TVQ:BRC:0"), 0);
    EXPECT_EQ(VelmoMulticastServerMsgParse("TVQ:ACK:0"), -1);
    EXPECT_EQ(VelmoMulticastServerMsgParse("XYZ:BRC:0"), -1);
}

TEST_F(Discovery, HoldsTenSendingSocketsAtMost)
{
    ASSERT_EQ(ExpVelmoMulticastClientStart("127.0.0.1"), 0);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(ExpVelmoMulticastClientAddIfToMulticastGroup("127.0.0.1"), 0) << i;
    EXPECT_EQ(ExpVelmoMulticastClientAddIfToMulticastGroup("127.0.0.1"), -1);
    EXPECT_EQ(ExpVelmoMulticastClientAddIfToMulticastGroup(""), -1);
    EXPECT_EQ(ExpVelmoMulticastClientStart("127.0.0.1"), -1) << "already started";
    EXPECT_EQ(ExpVelmoMulticastClientStop(), 0);
    EXPECT_EQ(ExpVelmoMulticastClientStop(), -1);
}

// The whole road of a share: find the receiver, open control, take the key,
// get the receiver's consent, send media, take pointer records, lose the peer.
TEST_F(Discovery, FindsTheReceiverAndSharesWithIt)
{
    VURI_REQUIRE_NETNS();
    ClientHarness h({"--discovery-port", "5858", "--uid", "room-uid", "--name", "Room A",
                     "--passcode", "pa:ss", "--auto-allow"});
    ASSERT_EQ(ExpVelmoMulticastDiscoverDataCBFuncSet(onDiscovered), 0);
    ASSERT_EQ(ExpVelmoMulticastClientStart("127.0.0.1"), 0);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(ExpVelmoMulticastDiscoverDataSend(), 0);
        std::this_thread::sleep_for(100ms);
        std::lock_guard<std::mutex> guard(recordsLock);
        if (!records.empty())
            break;
    }
    EXP_VELMO_DISCOVER_INFO_T r;
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        ASSERT_FALSE(records.empty());
        r = records[0];
    }
    EXPECT_STREQ(r.unique_id, "room-uid");
    EXPECT_STREQ(r.device_name, "Room A");
    EXPECT_EQ(r.ip_version, 4);
    EXPECT_STREQ(r.ip_addr, "127.0.0.1");
    EXPECT_EQ(r.port, uint32_t(h.fake().port("control")));
    EXPECT_STREQ(r.passcode, "pa:ss");
    JsonPtr request = h.fake().waitEvent("discover");
    ASSERT_TRUE(request);
    EXPECT_EQ(jsonText(request.get(), "text"), "TVQ:BRC:0");
    EXPECT_EQ(ExpVelmoMulticastClientStop(), 0);

    VelmoSystemInfoSystemControlPortSet(r.port);
    ASSERT_EQ(ExpVelmoControlClientStart(r.ip_addr), 0);
    EXPECT_EQ(CallbackLog::instance().take("connect:"), "connect:0:127.0.0.1");
    ASSERT_TRUE(h.exchangeKey());
    ASSERT_EQ(ExpVelmoControlClientSendReqStartMirrorCmd(), 0);
    EXPECT_EQ(CallbackLog::instance().take("ack:"), "ack:allow:none:1:1920x1080@30");

    h.startMedia();
    static const char annexB[] = "\x00\x00\x00\x01\x65 key frame bytes";
    const std::string frame(annexB, sizeof annexB - 1);
    ASSERT_EQ(ExpVelmoVideoClientSendVideoData(1, 2, 1920, 1080, 40000, frame.data(),
                                               uint32_t(frame.size())), 0);
    JsonPtr video = h.fake().waitEvent("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(jsonText(video.get(), "payload"), hex(frame));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(video.get(), "enciphered")));
    const std::string aac = "\x21\x10 an aac frame";
    ASSERT_EQ(ExpVelmoAudioClientSendAudioData(1, 44100, 64000, 2, 0, aac.data(), uint32_t(aac.size())), 0);
    JsonPtr audio = h.fake().waitEvent("audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(jsonText(audio.get(), "payload"), hex(aac));
    h.fake().command(R"({"cmd":"send_hid","kind":2,"hid_type":1,"count":1,"data":"0102030405060708090a0b"})");
    EXPECT_EQ(CallbackLog::instance().take("hid-data:"), "hid-data:0:2:1:1:0102030405060708090a0b");

    h.fake().command(R"({"cmd":"close","channel":"hid"})");
    EXPECT_EQ(CallbackLog::instance().take("hid-disconnect:"), "hid-disconnect:0");
    h.fake().command(R"({"cmd":"close","channel":"control"})");
    EXPECT_EQ(CallbackLog::instance().take("disconnect:"), "disconnect:0:close by peer");
}

// Sends a request to the group and returns the first reply, "" when none came.
std::string ask(const char *request)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    in_addr itf{};
    inet_pton(AF_INET, "127.0.0.1", &itf);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &itf, sizeof itf);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5858);
    inet_pton(AF_INET, "236.1.1.7", &group.sin_addr);
    sendto(fd, request, std::strlen(request), 0, reinterpret_cast<sockaddr *>(&group), sizeof group);
    pollfd p{fd, POLLIN, 0};
    char buf[600] = "";
    if (poll(&p, 1, 1000) == 1)
        buf[std::max<ssize_t>(0, recv(fd, buf, sizeof buf - 1, 0))] = 0;
    close(fd);
    return buf;
}

TEST_F(Discovery, ServerRoleAnswersVersionZeroRequestsOnly)
{
    VURI_REQUIRE_NETNS();
    ExpVelmoControlSetUniqueId("srv-id");
    ExpVelmoControlSetDeviceName("Screen 1");
    ExpVelmoControlSetPasscode("9876");
    ASSERT_EQ(ExpVelmoMulticastServerStart("127.0.0.1"), 0);
    EXPECT_EQ(ExpVelmoMulticastServerStart("127.0.0.1"), -1);
    EXPECT_EQ(ask("TVQ:BRC:0"), "TVQ:ACK:0:srv-id:Screen 1:IPV4:127.0.0.1:5860:9876");
    EXPECT_EQ(ask("TVQ:BRC:2"), "");
    EXPECT_EQ(ExpVelmoMulticastServerStop(), 0);
}

} // namespace
