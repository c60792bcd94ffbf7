#include "client_harness.h"

#include <gtest/gtest.h>

#include <thread>

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

CallbackLog &CallbackLog::instance()
{
    static CallbackLog log;
    return log;
}

void CallbackLog::add(const std::string &event)
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
    changed_.notify_all();
}

std::string CallbackLog::take(const std::string &prefix, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                const std::string hit = *it;
                events_.erase(it);
                return hit;
            }
        }
        if (changed_.wait_until(guard, deadline) == std::cv_status::timeout)
            return {};
    }
}

void CallbackLog::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
}

namespace {

std::string str(const char *s) { return s ? s : "(null)"; }
void add(const std::string &e) { CallbackLog::instance().add(e); }

} // namespace

void registerClientCallbacks()
{
    ExpVelmoControlMsgConnectCBFuncSet(
        [](int i, const char *ip) { add("connect:" + std::to_string(i) + ":" + str(ip)); });
    ExpVelmoControlMsgDisconnectCBFuncSet(
        [](int i, const char *why) { add("disconnect:" + std::to_string(i) + ":" + str(why)); });
    ExpVelmoControlMsgCmdReqStartMirrorReplyClientCBFuncSet(
        [](const char *ack, const char *reason) { add("startreply:" + str(ack) + ":" + str(reason)); });
    ExpVelmoControlMsgCmdAckStartMirrorClientCBFuncSet(
        [](const char *ack, const char *reason, int split, int w, int h, int fps) {
            add("ack:" + str(ack) + ":" + str(reason) + ":" + std::to_string(split) + ":" +
                std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(fps));
        });
    ExpVelmoControlMsgCmdReqRemoteStopMirrorClientCBFuncSet(
        [](const char *reason) { add("remotestop:" + str(reason)); });
    ExpVelmoControlMsgCmdHidPluginClientCBFuncSet(
        [](const char *a, const char *b) { add("hidplugin:" + str(a) + ":" + str(b)); });
    ExpVelmoControlMsgCmdHidUnplugClientCBFuncSet([](const char *t) { add("hidunplug:" + str(t)); });
    ExpVelmoControlMsgCmdSplitScreenChangeClientCBFuncSet([](int split, int w, int h, int fps) {
        add("split:" + std::to_string(split) + ":" + std::to_string(w) + "x" + std::to_string(h) +
            "@" + std::to_string(fps));
    });
    ExpVelmoControlMsgCmdSendPasscodeClientCBFuncSet([](const char *p) { add("passcode:" + str(p)); });
    ExpVelmoVideoMsgConnectCBFuncSet([](int i) { add("video-connect:" + std::to_string(i)); });
    ExpVelmoVideoMsgDisconnectCBFuncSet([](int i) { add("video-disconnect:" + std::to_string(i)); });
    ExpVelmoAudioMsgConnectCBFuncSet([](int i) { add("audio-connect:" + std::to_string(i)); });
    ExpVelmoAudioMsgDisconnectCBFuncSet([](int i) { add("audio-disconnect:" + std::to_string(i)); });
    ExpVelmoHidMsgConnectCBFuncSet([](int i) { add("hid-connect:" + std::to_string(i)); });
    ExpVelmoHidMsgDisconnectCBFuncSet([](int i) { add("hid-disconnect:" + std::to_string(i)); });
    ExpVelmoHidDataCBFuncSet([](int c, uint8_t kind, uint8_t type, uint32_t count, const char *data,
                                uint32_t len) {
        add("hid-data:" + std::to_string(c) + ":" + std::to_string(kind) + ":" +
            std::to_string(type) + ":" + std::to_string(count) + ":" + hex(std::string(data, len)));
    });
}

ClientHarness::ClientHarness(std::vector<std::string> fakeArgs)
    : fake_(std::make_unique<FakeReceiver>(fakeArgs))
{
    CallbackLog::instance().clear();
    registerClientCallbacks();
    VelmoSystemInfoSystemControlPortSet(uint32_t(fake_->port("control")));
    VelmoSystemInfoSystemVideoPortSet(uint32_t(fake_->port("video")));
    VelmoSystemInfoSystemAudioPortSet(uint32_t(fake_->port("audio")));
    VelmoSystemInfoSystemHidPortSet(uint32_t(fake_->port("hid")));
}

ClientHarness::~ClientHarness()
{
    ExpVelmoHidClientStop();
    ExpVelmoAudioClientStop();
    ExpVelmoVideoClientStop();
    ExpVelmoControlClientStop();
}

void ClientHarness::connectControl()
{
    ASSERT_EQ(ExpVelmoControlClientStart("127.0.0.1"), 0);
    ASSERT_TRUE(fake_->waitEvent("accepted"));
}

bool ClientHarness::exchangeKey()
{
    if (ExpVelmoControlClientSendSetDeviceCapCmd() != 0 || !fake_->waitEvent("key"))
        return false;
    for (int i = 0; i < 100 && VelmoControlSessionKeyInitGetByIndex(0) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return VelmoControlSessionKeyInitGetByIndex(0) == 1;
}

void ClientHarness::startMedia()
{
    ASSERT_EQ(ExpVelmoVideoClientStart("127.0.0.1"), 0);
    ASSERT_EQ(ExpVelmoAudioClientStart("127.0.0.1"), 0);
    ASSERT_EQ(ExpVelmoHidClientStart("127.0.0.1"), 0);
    for (const char *channel : {"video", "audio", "hid"}) {
        ASSERT_TRUE(fake_->waitFor([&](const cJSON *e) {
            return jsonText(e, "event") == "accepted" && jsonText(e, "channel") == channel;
        }));
        EXPECT_EQ(CallbackLog::instance().take(std::string(channel) + "-connect:"),
                  std::string(channel) + "-connect:0");
    }
}

JsonPtr ClientHarness::controlPacket(int type, int reply, std::chrono::milliseconds timeout)
{
    return fake_->waitFor(
        [&](const cJSON *e) {
            return jsonText(e, "event") == "control" && jsonNumber(e, "type") == type &&
                   jsonNumber(e, "reply") == reply;
        },
        timeout);
}
