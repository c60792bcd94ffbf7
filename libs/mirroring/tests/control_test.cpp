// The control channel against the fake receiver: key exchange, enciphered
// commands, keep-alives and the two ways a receiver can go away.
#include "client_harness.h"

#include <gtest/gtest.h>

#include "testenv.h"

namespace {

using namespace std::chrono_literals;

std::string printed(const cJSON *event, const char *key = "json")
{
    char *text = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(event, key));
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

bool enciphered(const cJSON *event) { return cJSON_IsTrue(cJSON_GetObjectItem(event, "enciphered")); }

TEST(ControlChannel, ExchangesTheKeyThenEnciphersEveryCommand)
{
    ClientHarness h({"--auto-allow"});
    ExpVelmoControlSetDeviceName("Sender");
    ExpVelmoControlSetHidSupport(1);
    ExpVelmoControlSetHidFormat(2);
    h.connectControl();
    EXPECT_EQ(CallbackLog::instance().take("connect:"), "connect:0:127.0.0.1");

    ASSERT_TRUE(h.exchangeKey());
    JsonPtr cap = h.controlPacket(1, 0);
    ASSERT_TRUE(cap);
    EXPECT_FALSE(enciphered(cap.get())) << "no key exists yet when SetDeviceCap leaves";
    EXPECT_EQ(printed(cap.get()),
              R"({"device_name":"Sender","hid":{"support":"yes","format":"coordinate"},"vuri":"enable"})");

    ASSERT_EQ(ExpVelmoControlClientSendReqStartMirrorCmd(), 0);
    JsonPtr start = h.controlPacket(2, 0);
    ASSERT_TRUE(start);
    EXPECT_TRUE(enciphered(start.get()));
    EXPECT_EQ(printed(start.get()),
              R"({"video":{"type":"h264","width":1920,"height":1080,"fps":30},)"
              R"("audio":{"type":"aac","max_sample_rate":44100,"max_bitrate":128000,"chan_no":2}})");
    EXPECT_EQ(CallbackLog::instance().take("startreply:"), "startreply:waiting:none");
    EXPECT_EQ(CallbackLog::instance().take("ack:"), "ack:allow:none:1:1920x1080@30");
    JsonPtr ackReply = h.controlPacket(3, 1);
    ASSERT_TRUE(ackReply);
    EXPECT_EQ(jsonNumber(ackReply.get(), "size"), 32) << "AckStartMirror is answered without payload";

    const struct {
        int32_t angle;
        const char *json;
    } rotations[] = {{90, R"({"angle":90})"}, {360, "{}"}, {-1, "{}"}};
    for (const auto &r : rotations) {
        ASSERT_EQ(ExpVelmoControlClientSendVideoRotateCmd(&r.angle), 0);
        JsonPtr rotate = h.controlPacket(10, 0);
        ASSERT_TRUE(rotate);
        EXPECT_TRUE(enciphered(rotate.get()));
        EXPECT_EQ(printed(rotate.get()), r.json);
    }
    ASSERT_EQ(ExpVelmoControlClientSendReqStopMirrorCmd(), 0);
    JsonPtr stop = h.controlPacket(4, 0);
    ASSERT_TRUE(stop);
    EXPECT_EQ(jsonNumber(stop.get(), "size"), 32);
}

TEST(ControlChannel, ReceiverCommandsReachTheirCallbacksAndAreAnswered)
{
    ClientHarness h;
    ExpVelmoControlSetHidSupport(0);
    h.connectControl();
    ASSERT_TRUE(h.exchangeKey());
    const struct {
        int type;
        const char *json;
        const char *callback;
        const char *reply; // the client's reply payload; "" when it has none
    } cases[] = {
        {8, R"({"split_screen":3,"video":{"width":1280,"height":720,"fps":30}})", "split:3:1280x720@30",
         R"({"ack":"allow","reason":"none"})"},
        {6, R"({"type":"mouse"})", "hidplugin:mouse:(null)", R"({"ack":"deny","reason":"not support"})"},
        {7, R"({"type":"touch"})", "hidunplug:touch", ""},
        {9, R"({"passcode":"4711"})", "passcode:4711", ""},
        {5, R"({"reason":"user stop"})", "remotestop:user stop", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.callback);
        h.fake().command(std::string(R"({"cmd":"send_control","type":)") + std::to_string(c.type) +
                         R"(,"json":)" + c.json + "}");
        EXPECT_EQ(CallbackLog::instance().take(c.callback), c.callback);
        JsonPtr reply = h.controlPacket(c.type, 1);
        ASSERT_TRUE(reply);
        EXPECT_EQ(printed(reply.get()), *c.reply ? c.reply : "null");
        if (*c.reply) {
            EXPECT_TRUE(enciphered(reply.get()));
        }
    }
    // A command number the protocol does not know is neither handled nor answered.
    h.fake().command(R"({"cmd":"send_control","type":11,"json":{"x":1}})");
    EXPECT_FALSE(h.controlPacket(11, 1, 1500ms));
}

TEST(ControlChannel, KeepAliveLeavesEveryHalfSecondOfSilence)
{
    ClientHarness h;
    h.connectControl();
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        JsonPtr ka = h.controlPacket(0, 0, 3s);
        ASSERT_TRUE(ka);
        EXPECT_EQ(jsonNumber(ka.get(), "size"), 32);
        times.push_back(jsonNumber(ka.get(), "t"));
    }
    // The mean interval: one late arrival must not read as a short gap.
    const double interval = (times.back() - times.front()) / double(times.size() - 1);
    EXPECT_GT(interval, 0.4);
    EXPECT_LT(interval, 1.5);
    EXPECT_EQ(CallbackLog::instance().take("disconnect:", 0ms), "");
}

TEST(ControlChannel, ReceiverThatClosesEndsTheClientUntilStopped)
{
    ClientHarness h;
    h.connectControl();
    h.fake().command(R"({"cmd":"close","channel":"control"})");
    EXPECT_EQ(CallbackLog::instance().take("disconnect:"), "disconnect:0:close by peer");
    EXPECT_EQ(ExpVelmoControlClientSendKeepAliveCmd(), -1);
    EXPECT_EQ(ExpVelmoControlClientStart("127.0.0.1"), -1) << "the module still counts as started";
    EXPECT_EQ(ExpVelmoControlClientStop(), 0);
    EXPECT_EQ(ExpVelmoControlClientStart("127.0.0.1"), 0);
    EXPECT_EQ(CallbackLog::instance().take("connect:"), "connect:0:127.0.0.1");
}

TEST(ControlChannel, ReceiverThatStopsReadingEndsWithKeepAliveTimeout)
{
    ClientHarness h({"--control-rcvbuf", "1024"});
    h.connectControl();
    h.fake().command(R"({"cmd":"stop_reading"})");
    ASSERT_TRUE(h.fake().waitEvent("done"));
    // Fill what the receiver would take, so that bytes stay unsent.
    for (int i = 0; i < 40; ++i)
        ExpVelmoControlClientSendReqStartMirrorCmd();
    EXPECT_EQ(CallbackLog::instance().take("disconnect:", 8s), "disconnect:0:keep alive timeout");
}

TEST(ControlChannel, RefusesWhatHasNoSession)
{
    registerClientCallbacks();
    // Nobody listens there.
    const int port = vuritest::reservePort();
    ASSERT_GT(port, 0);
    VelmoSystemInfoSystemControlPortSet(port);

    EXPECT_EQ(ExpVelmoControlClientStart("127.0.0.1"), -1);
    EXPECT_EQ(ExpVelmoControlClientStop(), -1) << "a failed start leaves the module stopped";
    EXPECT_EQ(ExpVelmoControlClientSendSetDeviceCapCmd(), -1);
    const int32_t split = 1;
    EXPECT_EQ(ExpVelmoControlServerSendAckStartMirrorCmd(3, "allow", "none", &split), -1);
    EXPECT_EQ(ExpVelmoControlMsgConnectCBFuncSet(nullptr), -1);
    EXPECT_EQ(ExpVelmoVideoClientSendVideoData(1, 2, 16, 16, 0, "12345678", 8), -1);
    EXPECT_EQ(ExpVelmoHidSendHidData(0, 2, 1, 1, "12345678901", 11), -1);
    EXPECT_EQ(ExpVelmoSystemStart(), 0);
    EXPECT_EQ(ExpVelmoSystemStop(), 0);
}

} // namespace
