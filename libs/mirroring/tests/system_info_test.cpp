// Defaults and limits of the system-information store.
#include <velmo/velmo_modules.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemInfo, FirstAccessSeesTheDefaults)
{
    EXPECT_STREQ(VelmoSystemInfoSystemUniqueIdGet(), "velmoUniqueId");
    EXPECT_STREQ(VelmoSystemInfoSystemDeviceNameGet(), "velmoDeviceName");
    EXPECT_EQ(VelmoSystemInfoSystemControlPortGet(), 5860u);
    EXPECT_EQ(VelmoSystemInfoSystemVideoPortGet(), 5862u);
    EXPECT_EQ(VelmoSystemInfoSystemAudioPortGet(), 5864u);
    EXPECT_EQ(VelmoSystemInfoSystemHidPortGet(), 5866u);
    EXPECT_EQ(VelmoSystemInfoSystemMulticastPortGet(), 5858u);
    EXPECT_EQ(VelmoSystemInfoSystemHidSupportGet(), 0);
    EXPECT_EQ(VelmoSystemInfoSystemHidFormatGet(), 0);
    const VelmoCodecVideo *v = VelmoSystemInfoCodecVideoGet();
    EXPECT_EQ(v->format, 1);
    EXPECT_EQ(v->width, 1920u);
    EXPECT_EQ(v->fps, 30u);
    const VelmoCodecAudio *a = VelmoSystemInfoCodecAudioGet();
    EXPECT_EQ(a->maxSampleRate, 44100u);
    EXPECT_EQ(a->maxBitRate, 128000u);
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(VelmoSystemInfoSplitScreenInfoCodecVideoGetBySplitNO(3)->height, 720u);
    EXPECT_EQ(VelmoSystemInfoSplitScreenInfoCodecVideoGetBySplitNO(0), nullptr);
    EXPECT_EQ(VelmoSystemInfoSplitScreenInfoCodecVideoGetBySplitNO(5), nullptr);
}

TEST(SystemInfo, TextsAreCutAndEmptyTextsRefused)
{
    EXPECT_EQ(VelmoSystemInfoSystemUniqueIdSet("room-7"), 0);
    EXPECT_EQ(VelmoSystemInfoSystemUniqueIdSet(""), -1);
    EXPECT_EQ(VelmoSystemInfoSystemUniqueIdSet(nullptr), -1);
    EXPECT_STREQ(VelmoSystemInfoSystemUniqueIdGet(), "room-7");
    const std::string forty(40, 'n');
    EXPECT_EQ(VelmoSystemInfoSystemDeviceNameSet(forty.c_str()), 0);
    EXPECT_EQ(std::string(VelmoSystemInfoSystemDeviceNameGet()), forty.substr(0, 31));
}

TEST(SystemInfo, TheDiscoveryGroupMustBeAMulticastAddress)
{
    EXPECT_STREQ(VelmoSystemInfoSystemMulticastGroupGet(), "236.1.1.7");
    EXPECT_EQ(VelmoSystemInfoSystemMulticastGroupSet("192.168.1.1"), -1);
    EXPECT_EQ(VelmoSystemInfoSystemMulticastGroupSet("not an address"), -1);
    EXPECT_EQ(VelmoSystemInfoSystemMulticastGroupSet("239.255.1.2"), 0);
    EXPECT_STREQ(VelmoSystemInfoSystemMulticastGroupGet(), "239.255.1.2");
}

TEST(SystemInfo, HidSupportIsOneBitAndStopRestoresDefaults)
{
    VelmoSystemInfoSystemHidSupportSet(7);
    EXPECT_EQ(VelmoSystemInfoSystemHidSupportGet(), 1);
    VelmoSystemInfoSystemVideoPortSet(40000);
    EXPECT_EQ(VelmoSystemInfoSystemVideoPortGet(), 40000u);
    VelmoSystemInfoStop();
    EXPECT_EQ(VelmoSystemInfoSystemHidSupportGet(), 0);
    EXPECT_EQ(VelmoSystemInfoSystemVideoPortGet(), 5862u);
}

} // namespace
