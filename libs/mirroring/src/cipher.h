// The payload cipher of the protocol: AES-256-CBC with an all-zero IV and
// PKCS#7 padding, carried as standard Base64. The zero IV is what every peer
// speaks; nothing else in the library uses this scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

constexpr size_t kKeySize = 32;

// Enciphers plain[0..plainLen) and writes the Base64 text with a NUL into out
// when it fits (*outLen is then the text length). 0 once the text exists.
int DataEncrypt(const uint8_t *key, const uint8_t *plain, int plainLen, char *out, int *outLen);

// Deciphers textLen Base64 characters into out (NUL-terminated, *outLen = the
// plain length). -1 for bad Base64, a bad padding or an output that is too small.
int DataDescrypt(const uint8_t *key, const char *text, int textLen, uint8_t *out, int *outLen);

std::string Base64Encode(const uint8_t *data, size_t len);
// Completes a missing "=" tail (lengths 2 or 3 above a multiple of 4).
std::optional<std::vector<uint8_t>> Base64Decode(const char *text, size_t len);

// A fresh session key: the first six bytes of the unique id, the rest drawn
// from a cryptographic source in the range '1'..'y'.
bool generateSessionKey(const char *uniqueId, uint8_t key[kKeySize]);

} // namespace velmo
