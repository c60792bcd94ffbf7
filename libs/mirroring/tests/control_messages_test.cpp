// The receiver's side of the control commands, driven packet by packet over
// a socket pair: the key hand-over and the reduction of texts and numbers.
#include "cipher.h"
#include "control.h"
#include "wire.h"

#include <velmo/velmo.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;

struct Packet {
    int type = -1;
    int reply = -1;
    std::string payload;
};

class ReceiverSide : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        ASSERT_EQ(VelmoControlStart(VELMO_ROLE_SERVER, nullptr), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        ASSERT_EQ(VelmoControlSessionInit(kIndex, fds_[0], "10.0.0.5"), 0);
        ExpVelmoControlMsgCmdSetDeviceCapServerCBFuncSet([](int i, const char *name, int hid, int format) {
            calls.push_back("cap:" + std::to_string(i) + ":" + name + ":" + std::to_string(hid) + ":" +
                            std::to_string(format));
        });
        ExpVelmoControlMsgCmdReqStartMirrorServerCBFuncSet(
            [](int i) { calls.push_back("start:" + std::to_string(i)); });
        ExpVelmoControlMsgCmdVideoRotateServerCBFuncSet([](int i, int angle) {
            calls.push_back("rotate:" + std::to_string(i) + ":" + std::to_string(angle));
        });
    }
    void TearDown() override
    {
        VelmoControlStop(); // closes the session's end
        close(fds_[1]);
    }

    // Hands one packet from the sender to the session, as its reader would.
    void receive(int type, int reply, const std::string &payload)
    {
        std::vector<uint8_t> pkt = velmo::buildPacket(0, 0, uint16_t(type), uint8_t(reply), payload.size());
        std::memcpy(pkt.data() + 32, payload.data(), payload.size());
        velmo::VelmoControlSessionPktProc(kIndex, fds_[0], pkt.data(), pkt.size());
    }

    // The next packet the session sent to the sender, or none within 200 ms.
    Packet sent()
    {
        Packet p;
        pollfd pfd{fds_[1], POLLIN, 0};
        if (poll(&pfd, 1, 200) != 1)
            return p;
        uint8_t hdr[32];
        if (recv(fds_[1], hdr, 32, MSG_WAITALL) != 32)
            return p;
        VelmoPktHdr h{};
        VelmoPktHdrExtract(&h, hdr, 32);
        p.type = h.packetType;
        p.reply = h.replyFlag;
        p.payload.resize(h.payloadLength);
        if (h.payloadLength)
            recv(fds_[1], &p.payload[0], h.payloadLength, MSG_WAITALL);
        return p;
    }

    static constexpr unsigned kIndex = 1;
    int fds_[2] = {-1, -1};
};

std::string compact(const std::string &json)
{
    std::string out;
    bool inText = false;
    for (char c : json) {
        if (c == '"')
            inText = !inText;
        if (inText || (c != '\n' && c != '\t' && c != ' '))
            out += c;
    }
    return out;
}

std::string decipher(const uint8_t *key, const std::string &text)
{
    uint8_t out[4000];
    int len = sizeof out;
    if (velmo::DataDescrypt(key, text.data(), int(text.size()), out, &len) != 0)
        return "<does not decipher>";
    return std::string(reinterpret_cast<char *>(out), size_t(len));
}

std::string encipher(const uint8_t *key, const std::string &plain)
{
    char out[4000];
    int len = sizeof out;
    velmo::DataEncrypt(key, reinterpret_cast<const uint8_t *>(plain.data()), int(plain.size()), out, &len);
    return std::string(out, size_t(len));
}

TEST_F(ReceiverSide, HandsTheSessionKeyOverThenEnciphersBothWays)
{
    receive(1, 0, R"({"device_name":"Laptop","hid":{"support":"YES","format":"Raw"},"vuri":"enable"})");
    EXPECT_EQ(calls, std::vector<std::string>{"cap:1:Laptop:1:1"});
    EXPECT_STREQ(VelmoControlSessionDeviceNameGetByIndex(kIndex), "Laptop");
    EXPECT_EQ(VelmoControlSessionHidSupportGetByIndex(kIndex), 1);
    EXPECT_EQ(VelmoControlSessionHidFormatGetByIndex(kIndex), 1);
    EXPECT_EQ(VelmoControlSessionGetIndexByIPV4("10.0.0.5"), int(kIndex));
    EXPECT_EQ(VelmoControlSessionGetUnusedSessionIndex(), 0);
    EXPECT_EQ(VelmoControlSessionDeviceNameGetByIndex(0), nullptr);
    const Packet cap = sent();
    ASSERT_EQ(cap.type, 1);
    EXPECT_EQ(cap.reply, 1);
    // The hand-over goes plain; the key inside travels under the transport key.
    const std::string plain = compact(cap.payload);
    EXPECT_EQ(plain.find(R"("video":[{"type":"h264","width":1920,"height":1080,"fps":30}])"), 1u) << plain;
    const size_t at = plain.find(R"("vuri":")");
    ASSERT_NE(at, std::string::npos);
    const std::string wrapped = plain.substr(at + 8, 64);
    EXPECT_EQ(plain.substr(at + 8 + 64, 2), "\"}");
    uint8_t transport[32];
    std::memcpy(transport, "UbTelsorQanipWedrogKup5amEl8tizO", 32);
    const std::string key = decipher(transport, wrapped);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.substr(0, 6), "velmoU");
    const auto *k = reinterpret_cast<const uint8_t *>(key.data());

    // From now on both directions are enciphered with that key.
    receive(2, 0, encipher(k, R"({"video":{"type":"h264"}})"));
    EXPECT_EQ(calls.back(), "start:1");
    const Packet waiting = sent();
    EXPECT_EQ(waiting.type, 2);
    EXPECT_EQ(compact(decipher(k, waiting.payload)), R"({"ack":"waiting","reason":"none"})");
    receive(0, 0, "");
    const Packet keepAlive = sent();
    EXPECT_EQ(keepAlive.type, 0);
    EXPECT_EQ(keepAlive.reply, 1);
    EXPECT_EQ(keepAlive.payload, "");
    receive(0, 1, "");
    EXPECT_EQ(sent().type, -1) << "a reply is never answered";
}

TEST_F(ReceiverSide, AckStartMirrorNeedsARequestAndReducesItsTexts)
{
    const int32_t two = 2;
    const int32_t five = 5;
    EXPECT_EQ(ExpVelmoControlServerSendAckStartMirrorCmd(kIndex, "allow", "none", &two), -1);
    const struct {
        const char *ack;
        const char *reason;
        const int32_t *split;
        const char *json;
    } cases[] = {
        {"DENY", "USER REJECT", &two,
         R"({"ack":"deny","reason":"user reject","split_screen":2,"video":{"width":1920,"height":1080,"fps":30}})"},
        {"deny", "busy", &five, R"({"ack":"deny","reason":"unknown"})"},
        {"Allow", "whatever", nullptr, R"({"ack":"allow","reason":"none"})"},
        {"maybe", "none", nullptr, "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        receive(2, 0, "{}");
        ASSERT_EQ(sent().type, 2);
        ASSERT_EQ(ExpVelmoControlServerSendAckStartMirrorCmd(kIndex, c.ack, c.reason, c.split), 0);
        const Packet ack = sent();
        EXPECT_EQ(ack.type, 3);
        EXPECT_EQ(ack.reply, 0);
        EXPECT_EQ(compact(ack.payload), c.json);
        EXPECT_EQ(ExpVelmoControlServerSendAckStartMirrorCmd(kIndex, c.ack, c.reason, c.split), -1)
            << "one answer per request";
    }
}

TEST_F(ReceiverSide, OtherRequestsKeepToTheirVocabulary)
{
    const int32_t three = 3;
    const int32_t nine = 9;
    struct Case {
        int32_t rc;
        const char *json;
    };
    const Case cases[] = {
        {ExpVelmoControlServerSendHidPluginCmd(kIndex, "keyboard", nullptr), R"({"type":"unknown"})"},
        {ExpVelmoControlServerSendHidPluginCmd(kIndex, "TOUCH", "desc"),
         R"({"type":"touch","device_descriptor":"desc"})"},
        {ExpVelmoControlServerSendHidUnplugCmd(kIndex, "mouse"), R"({"type":"mouse"})"},
        {ExpVelmoControlServerSendReqRemoteStopMirrorCmd(kIndex, "User Stop"), R"({"reason":"user stop"})"},
        {ExpVelmoControlServerSendReqRemoteStopMirrorCmd(kIndex, "crash"), R"({"reason":"unknown"})"},
        {ExpVelmoControlServerSendSplitScreenChangeCmd(kIndex, &three),
         R"({"split_screen":3,"video":{"width":1280,"height":720,"fps":30}})"},
        {ExpVelmoControlServerSendSplitScreenChangeCmd(kIndex, &nine), "{}"},
        {ExpVelmoControlServerSendPasscodeCmd(kIndex), R"({"passcode":"qrtzKeyWandle"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.rc, 0);
        EXPECT_EQ(compact(sent().payload), c.json);
    }
    EXPECT_EQ(ExpVelmoControlServerSendHidUnplugCmd(5, "mouse"), -1) << "session 5 is not in use";

    receive(10, 0, R"({"angle":400})");
    receive(10, 0, R"({"angle":359})");
    EXPECT_EQ(calls, std::vector<std::string>{"rotate:1:359"});
    receive(11, 0, R"({"x":1})");
    sent(); // the two VideoRotate replies
    sent();
    EXPECT_EQ(sent().type, -1) << "an unknown command is not answered";
}

TEST_F(ReceiverSide, ASessionSilentForMoreThanTwentySecondsIsDead)
{
    velmo::ControlSession &s = velmo::s_aVelmo_Control_Session[kIndex];
    velmo::VelmoTimeVal now{};
    ASSERT_EQ(velmo::HelperTimeUpdate(&now), 0);
    s.lastAlive = {now.sec - 20, now.usec};
    EXPECT_EQ(VelmoControlSessionCheckRemoteAliveByIndex(kIndex), -1);
    s.lastAlive = {now.sec - 21, now.usec};
    EXPECT_EQ(VelmoControlSessionCheckRemoteAliveByIndex(kIndex), 0);
    EXPECT_EQ(VelmoControlSessionUpdateRemoteAliveByIndex(kIndex), 0);
    EXPECT_EQ(VelmoControlSessionCheckRemoteAliveByIndex(kIndex), -1);
}

} // namespace
