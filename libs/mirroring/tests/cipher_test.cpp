// The payload cipher against the openssl command, the Base64 rules and the
// session key.
#include "cipher.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const uint8_t kKey[32] = {'U', 'b', 'T', 'e', 'l', 's', 'o', 'r', 'Q', 'a', 'n', 'i', 'p', 'W', 'e', 'd',
                          'r', 'o', 'g', 'K', 'u', 'p', '5', 'a', 'm', 'E', 'l', '8', 't', 'i', 'z', 'O'};

std::string openssl(const std::string &args, const std::string &input)
{
    const std::string path = vuritest::privateHome() + "/openssl-in";
    std::ofstream(path, std::ios::binary) << input;
    std::string keyHex;
    char hex[3];
    for (uint8_t b : kKey) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        keyHex += hex;
    }
    const std::string cmd = "openssl enc -aes-256-cbc -K " + keyHex +
                            " -iv 00000000000000000000000000000000 -a -A " + args + " -in " + path;
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd << ": " << out;
    return out;
}

std::string encrypt(const std::string &plain)
{
    char out[4096];
    int len = sizeof out;
    EXPECT_EQ(velmo::DataEncrypt(kKey, reinterpret_cast<const uint8_t *>(plain.data()),
                                 int(plain.size()), out, &len),
              0);
    return std::string(out, size_t(len));
}

TEST(PayloadCipher, MatchesOpensslAtEveryBlockBoundary)
{
    const struct {
        size_t plain;
        size_t base64;
    } cases[] = {{8, 24}, {15, 24}, {16, 44}, {32, 64}, {100, 152}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plain);
        std::string plain;
        for (size_t i = 0; i < c.plain; ++i)
            plain += char('a' + i % 26);
        const std::string ours = encrypt(plain);
        EXPECT_EQ(ours.size(), c.base64);
        EXPECT_EQ(ours, openssl("", plain));
        EXPECT_EQ(openssl("-d", ours), plain);

        uint8_t back[256];
        int backLen = sizeof back;
        ASSERT_EQ(velmo::DataDescrypt(kKey, ours.data(), int(ours.size()), back, &backLen), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(back), size_t(backLen)), plain);
        EXPECT_EQ(back[backLen], 0);
    }
}

TEST(PayloadCipher, RefusesWhatDoesNotDecipherOrFit)
{
    const std::string text = encrypt("0123456789abcdef0123");
    uint8_t out[64];
    int small = 20; // the plain text needs 21 with its terminator
    EXPECT_EQ(velmo::DataDescrypt(kKey, text.data(), int(text.size()), out, &small), -1);

    uint8_t otherKey[32] = {};
    int len = sizeof out;
    EXPECT_EQ(velmo::DataDescrypt(otherKey, text.data(), int(text.size()), out, &len), -1);
    len = sizeof out;
    EXPECT_EQ(velmo::DataDescrypt(kKey, "not base64 at all!!", 19, out, &len), -1);
    char buf[8];
    int bufLen = sizeof buf;
    EXPECT_EQ(velmo::DataEncrypt(kKey, reinterpret_cast<const uint8_t *>("x"), 0, buf, &bufLen), -1);
}

TEST(Base64, CompletesAMissingPaddingTail)
{
    const auto full = velmo::Base64Decode("aGVsbG8gd29ybGQgaGVsbG8=", 24);
    ASSERT_TRUE(full);
    const auto cut = velmo::Base64Decode("aGVsbG8gd29ybGQgaGVsbG8", 23);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, *full);
    const auto twoShort = velmo::Base64Decode("aGVsbG8gd29ybGQgaGVsbA", 22);
    ASSERT_TRUE(twoShort);
    EXPECT_EQ(std::string(twoShort->begin(), twoShort->end()), "hello world hell");
    EXPECT_EQ(velmo::Base64Encode(reinterpret_cast<const uint8_t *>("hello world hell"), 16),
              "aGVsbG8gd29ybGQgaGVsbA==");
}

TEST(SessionKey, StartsWithTheUniqueIdAndDrawsTheRestFromTheRange)
{
    const struct {
        const char *uniqueId;
        size_t prefix;
    } cases[] = {{"velmoUniqueId", 6}, {"", 0}, {"abc", 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uniqueId);
        uint8_t a[32];
        uint8_t b[32];
        ASSERT_TRUE(velmo::generateSessionKey(c.uniqueId, a));
        ASSERT_TRUE(velmo::generateSessionKey(c.uniqueId, b));
        EXPECT_EQ(std::memcmp(a, c.uniqueId, c.prefix), 0);
        for (size_t i = c.prefix; i < 32; ++i) {
            EXPECT_GE(a[i], '1');
            EXPECT_LE(a[i], 'y');
        }
        EXPECT_NE(std::memcmp(a + c.prefix, b + c.prefix, 32 - c.prefix), 0);
    }
}

} // namespace
