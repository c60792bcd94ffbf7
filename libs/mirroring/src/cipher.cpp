#include "cipher.h"

#include "log.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace velmo {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const uint8_t kZeroIv[16] = {};

std::optional<std::vector<uint8_t>> runCipher(bool encrypt, const uint8_t *key, const uint8_t *in,
                                              size_t len)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, kZeroIv,
                                  encrypt ? 1 : 0) != 1)
        return std::nullopt;
    std::vector<uint8_t> out(len + 16);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in, int(len)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
        return std::nullopt;
    out.resize(size_t(n + tail));
    return out;
}

} // namespace

std::string Base64Encode(const uint8_t *data, size_t len)
{
    if (!data || len == 0)
        return {};
    std::string text(4 * ((len + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&text[0]), data, int(len));
    text.resize(size_t(n));
    return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(const char *text, size_t len)
{
    if (!text || len == 0)
        return std::nullopt;
    std::string input(text, len);
    if (len % 4 == 2 || len % 4 == 3) {
        input.append(4 - len % 4, '=');
        VLOG("Correct value [%s]", input.c_str());
    } else if (len % 4 == 1) {
        VERR("base64 size(%d) error - FIXME", int(len));
    }
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                       EVP_ENCODE_CTX_free);
    if (!ctx)
        return std::nullopt;
    std::vector<uint8_t> out(input.size());
    int n = 0;
    int tail = 0;
    EVP_DecodeInit(ctx.get());
    if (EVP_DecodeUpdate(ctx.get(), out.data(), &n,
                         reinterpret_cast<const unsigned char *>(input.data()),
                         int(input.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), out.data() + n, &tail) != 1)
        return std::nullopt;
    out.resize(size_t(n + tail));
    return out;
}

int DataEncrypt(const uint8_t *key, const uint8_t *plain, int plainLen, char *out, int *outLen)
{
    if (!key || !plain || plainLen <= 0)
        return -1;
    const auto cipher = runCipher(true, key, plain, size_t(plainLen));
    if (!cipher)
        return -1;
    const std::string text = Base64Encode(cipher->data(), cipher->size());
    if (text.empty())
        return -1;
    if (out && outLen && int(text.size()) < *outLen) {
        std::memcpy(out, text.c_str(), text.size() + 1);
        *outLen = int(text.size());
    }
    return 0;
}

int DataDescrypt(const uint8_t *key, const char *text, int textLen, uint8_t *out, int *outLen)
{
    if (!key || !text || textLen <= 0 || !out || !outLen)
        return -1;
    const auto cipher = Base64Decode(text, size_t(textLen));
    if (!cipher || cipher->empty() || cipher->size() % 16 != 0)
        return -1;
    // The cipher checks every padding byte; a text that does not decipher
    // cleanly is refused instead of being cut at a random length.
    const auto plain = runCipher(false, key, cipher->data(), cipher->size());
    if (!plain) {
        VERR("DataDescrypt error: decode text len=%d, padding len=%d", int(cipher->size()),
             int(cipher->back()));
        return -1;
    }
    if (int(plain->size()) >= *outLen)
        return -1;
    std::memcpy(out, plain->data(), plain->size());
    out[plain->size()] = 0;
    *outLen = int(plain->size());
    return 0;
}

bool generateSessionKey(const char *uniqueId, uint8_t key[kKeySize])
{
    const size_t prefix = uniqueId ? std::min<size_t>(std::strlen(uniqueId), 6) : 0;
    if (prefix)
        std::memcpy(key, uniqueId, prefix);
    constexpr unsigned kRange = 'y' - '1' + 1; // 73 characters
    for (size_t i = prefix; i < kKeySize;) {
        uint8_t draw[64];
        if (RAND_bytes(draw, sizeof draw) != 1)
            return false;
        for (size_t j = 0; j < sizeof draw && i < kKeySize; ++j) {
            if (draw[j] >= 256 / kRange * kRange)
                continue; // rejection keeps the characters uniform
            key[i++] = uint8_t('1' + draw[j] % kRange);
        }
    }
    return true;
}

} // namespace velmo
