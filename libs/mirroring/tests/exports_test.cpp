// The shared library shows exactly the protocol's own families.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" int velmoHeaderCheckSize(void);

namespace {

std::set<std::string> definedDynamicSymbols()
{
    std::set<std::string> names;
    FILE *p = popen("nm -D --defined-only " VELMO_LIBRARY, "r");
    char line[1024];
    while (p && fgets(line, sizeof line, p)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    if (p)
        pclose(p);
    return names;
}

std::set<std::string> declaredExports()
{
    std::ifstream header(VELMO_PUBLIC_HEADER);
    std::stringstream text;
    text << header.rdbuf();
    const std::string all = text.str();
    std::set<std::string> names;
    const std::regex decl(R"(VELMO_EXPORT[^;]*?\b(ExpVelmo\w+)\s*\()");
    for (std::sregex_iterator it(all.begin(), all.end(), decl), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(SharedLibrary, ExportsOnlyTheProtocolFamilies)
{
    const std::set<std::string> symbols = definedDynamicSymbols();
    ASSERT_FALSE(symbols.empty());
    const std::regex family(R"((ExpVelmo|Velmo|VideoDataQueue|AudioDataQueue)\w*)");
    for (const std::string &name : symbols)
        EXPECT_TRUE(std::regex_match(name, family)) << name << " leaks out of the library";
    EXPECT_EQ(symbols.count("gettimeofday"), 0u);
    EXPECT_EQ(velmoHeaderCheckSize(), 136) << "C sees the same discover record";

    const std::set<std::string> declared = declaredExports();
    EXPECT_EQ(declared.size(), 78u);
    for (const std::string &name : declared)
        EXPECT_EQ(symbols.count(name), 1u) << name << " is declared but not exported";
}

// Every function of the media channels' module families, as a receiver
// built on the library links against them.
TEST(SharedLibrary, ExportsTheMediaChannelFamilies)
{
    const std::set<std::string> symbols = definedDynamicSymbols();
    const std::vector<std::string> common = {
        "Start", "Stop", "ClientStart", "ClientStop", "ServerThread", "ServerThreadStart",
        "ServerThreadStop", "DataReportThread", "DataReportThreadStart", "DataReportThreadStop",
        "ServerStopRemoteByIndex", "CBFuncSet", "CbFuncDeviceConnect", "CbFuncDeviceDisconnect",
        "MsgNotify", "PktSend", "SessionInit", "SessionSetInUsedByIndex", "SessionDestroyByIndex",
        "SessionInittAll", "SessionDestroytAll", "SessionGetUnusedSessionIndex",
        "SessionKeyEnableGetByIndex", "SessionKeyEnableSetByIndex", "SessionIPV4GetByIndex",
        "SessionIPV4SetByIndex", "SessionSockFdGetByIndex", "SessionSockFdSetByIndex",
        "SessionControlSessionIndexGetByIndex", "SessionControlSessionIndexSetByIndex",
        "SessionPktSeqIncreaseGetByIndex", "SessionDataRemainGetByIndex", "SessionSocketRecvFunc",
        "SessionRecvRemain", "SessionRecvRemainAndDataMagicProc", "SessionRecvRemainFlush",
        "SessionRecvPkt"};
    const struct {
        const char *channel;
        std::vector<std::string> own;
    } channels[] = {
        {"Video", {"ClientThread", "ClientThreadStart", "ClientThreadStop", "CbFuncVideoDataReport",
                   "DataReportDelayTimeSet", "SessionGetUsedSessionCount",
                   "SessionVideoSessionIndexGetByControlSessionIndex", "SessionPktEnqueue",
                   "SessionPktDequeue"}},
        {"Audio", {"ClientThread", "ClientThreadStart", "ClientThreadStop", "CbFuncAudioDataReport",
                   "DataReportDelayTimeSet", "SessionGetUsedSessionCount",
                   "SessionAudioSessionIndexGetByControlSessionIndex", "SessionPktEnqueue",
                   "SessionPktDequeue"}},
        {"Hid", {"DataReceiveThread", "DataReceiveThreadStart", "DataReceiveThreadStop",
                 "CbFuncHidDataReport", "SessionHidSessionIndexGetByControlSessionIndex"}},
    };
    int count = 0;
    for (const auto &c : channels) {
        std::vector<std::string> names = common;
        names.insert(names.end(), c.own.begin(), c.own.end());
        for (const std::string &suffix : names) {
            const std::string name = std::string("Velmo") + c.channel + suffix;
            EXPECT_EQ(symbols.count(name), 1u) << name << " is not exported";
            ++count;
        }
    }
    EXPECT_EQ(count, 3 * 37 + 9 + 9 + 5);
    for (const char *name : {"VideoDataQueueInit", "VideoDataQueueDestroy", "VideoDataQueueEnqueue",
                             "VideoDataQueueDequeue", "AudioDataQueueInit", "AudioDataQueueDestroy",
                             "AudioDataQueueEnqueue", "AudioDataQueueDequeue", "VelmoDataBufDestroy"})
        EXPECT_EQ(symbols.count(name), 1u) << name << " is not exported";
}

} // namespace
