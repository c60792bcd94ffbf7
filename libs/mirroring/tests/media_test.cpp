// Video, audio and HID channels against the fake receiver: packet sizes,
// enciphered prefixes, byte-exact payloads and lost connections.
#include "client_harness.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace std::chrono_literals;

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char &c : out)
        c = char(rng());
    return out;
}

std::vector<double> numbers(const cJSON *event, const char *key)
{
    std::vector<double> out;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(event, key))
        out.push_back(item->valuedouble);
    return out;
}

bool flag(const cJSON *event, const char *key) { return cJSON_IsTrue(cJSON_GetObjectItem(event, key)); }

TEST(MediaChannels, CarryFramesByteExactWithEncipheredPrefixes)
{
    ClientHarness h;
    h.connectControl();
    ASSERT_TRUE(h.exchangeKey());
    h.startMedia();

    const struct {
        std::string payload;
        double lengthField; // header payload length: 32 + n, or 48 + n when enciphered
        bool enciphered;
    } frames[] = {
        {"1234567", 39, false},
        {"12345678", 56, true},
        {randomBytes(300000, 1), 48 + 300000, true},
    };
    double seq = 0;
    for (const auto &f : frames) {
        ASSERT_EQ(ExpVelmoVideoClientSendVideoData(1, 2, 1920, 1080, 123456, f.payload.data(),
                                                   uint32_t(f.payload.size())),
                  0);
        JsonPtr got = h.fake().waitEvent("video");
        ASSERT_TRUE(got);
        EXPECT_EQ(jsonNumber(got.get(), "length"), f.lengthField);
        EXPECT_EQ(flag(got.get(), "enciphered"), f.enciphered);
        EXPECT_EQ(jsonText(got.get(), "payload"), hex(f.payload));
        EXPECT_EQ(jsonNumber(got.get(), "seq"), seq++);
        EXPECT_EQ(numbers(got.get(), "sub"), (std::vector<double>{1, 2, 1920, 1080, 123456}));
        EXPECT_TRUE(flag(got.get(), "sub_tail_zero"));
    }

    const std::string aac = randomBytes(300, 2);
    ASSERT_EQ(ExpVelmoAudioClientSendAudioData(1, 44100, 64000, 2, 0, aac.data(), 300), 0);
    JsonPtr audio = h.fake().waitEvent("audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(jsonNumber(audio.get(), "length"), 348);
    EXPECT_TRUE(flag(audio.get(), "enciphered"));
    EXPECT_EQ(jsonText(audio.get(), "payload"), hex(aac));
    EXPECT_EQ(numbers(audio.get(), "sub"), (std::vector<double>{1, 44100, 64000, 2, 0}));

    // Pointer records come back over the HID channel.
    const std::string records = randomBytes(22, 3);
    h.fake().command(R"({"cmd":"send_hid","kind":2,"hid_type":1,"count":2,"data":")" + hex(records) + "\"}");
    EXPECT_EQ(CallbackLog::instance().take("hid-data:"), "hid-data:0:2:1:2:" + hex(records));
    const std::string shortRecord = randomBytes(12, 4);
    h.fake().command(R"({"cmd":"send_hid","kind":2,"hid_type":2,"count":1,"encipher":false,"data":")" +
                     hex(shortRecord) + "\"}");
    EXPECT_EQ(CallbackLog::instance().take("hid-data:"), "hid-data:0:2:2:1:" + hex(shortRecord));
    // A packet of another channel on the HID connection is dropped.
    h.fake().command(R"({"cmd":"send_hid","ptype":0,"kind":2,"hid_type":1,"count":1,"data":"0102030405060708090a0b"})");
    EXPECT_EQ(CallbackLog::instance().take("hid-data:", 1s), "");
}

TEST(MediaChannels, WithoutAKeyPayloadsTravelPlain)
{
    ClientHarness h;
    h.connectControl();
    h.startMedia();
    const std::string aac = randomBytes(300, 5);
    ASSERT_EQ(ExpVelmoAudioClientSendAudioData(1, 44100, 64000, 2, 0, aac.data(), 300), 0);
    JsonPtr audio = h.fake().waitEvent("audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(jsonNumber(audio.get(), "length"), 332);
    EXPECT_FALSE(flag(audio.get(), "enciphered"));
    EXPECT_EQ(jsonText(audio.get(), "payload"), hex(aac));
}

TEST(MediaChannels, ReceiverClosingEachChannelIsReportedAndEndsItsSends)
{
    ClientHarness h;
    h.connectControl();
    h.startMedia();
    for (const char *channel : {"video", "audio", "hid"}) {
        SCOPED_TRACE(channel);
        h.fake().command(std::string(R"({"cmd":"close","channel":")") + channel + "\"}");
        EXPECT_EQ(CallbackLog::instance().take(std::string(channel) + "-disconnect:"),
                  std::string(channel) + "-disconnect:0");
    }
    EXPECT_EQ(ExpVelmoVideoClientSendVideoData(1, 3, 16, 16, 0, "abcdefgh", 8), -1);
    EXPECT_EQ(ExpVelmoAudioClientSendAudioData(1, 44100, 64000, 2, 0, "abcdefgh", 8), -1);
    EXPECT_EQ(VelmoVideoSessionPktSeqIncreaseGetByIndex(0), 0u) << "no session, no sequence";
    // The channels count as started until the application stops them.
    EXPECT_EQ(ExpVelmoVideoClientStart("127.0.0.1"), -1);
    EXPECT_EQ(ExpVelmoVideoClientStop(), 0);
    EXPECT_EQ(ExpVelmoVideoClientStop(), -1);
}

} // namespace
