#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

// Kind of key derived from the audit key material.
enum CryptorKeyType {
    EncryptKey = 0, // seals the session files
    SignKey = 1     // every HMAC of the audit folder
};

// The audit log's cryptographic toolbox over libsodium: key derivation,
// authenticated encryption of texts and files, HMAC-SHA-256 and the hardware
// address that feeds the derivation. One instance per process.
class SodiumCryptor
{
public:
    // Creates and initialises the instance on first use; throws
    // std::runtime_error("libsodium initialization failed") when libsodium
    // cannot start (a later call tries again).
    static SodiumCryptor *getInstance();

    // First up, non-loopback interface with a six-byte address, else a fixed
    // fallback shared by every program that reads the folder.
    QByteArray getMacAddress() const;

    QByteArray generateKey(const QByteArray &keyMaterial, const QString &context,
                           CryptorKeyType type) const;
    QByteArray deriveKey(const QByteArray &keyMaterial, const QString &context,
                         unsigned int length, const char *label) const;

    QByteArray encrypt_easy(const QByteArray &data, const QByteArray &key, bool base64) const;
    QByteArray decrypt_easy(const QByteArray &text, const QByteArray &key) const;

    bool encrypt_easy_file(const QString &inPath, const QString &outPath,
                           const QByteArray &key) const;
    bool decrypt_easy_file(const QString &inPath, const QString &outPath,
                           const QByteArray &key) const;

    // out = 64 lower-case hex digits of HMAC-SHA-256 under a 32-byte key.
    bool hmacSha256Content(const QByteArray &data, const QByteArray &key, QByteArray &out) const;
    bool hmacSha256File(const QString &path, const QByteArray &key, QByteArray &out) const;

    SodiumCryptor(const SodiumCryptor &) = delete;
    SodiumCryptor &operator=(const SodiumCryptor &) = delete;

private:
    SodiumCryptor() = default;

    static SodiumCryptor *instance;
    static std::mutex mutex;

    bool ready = false;
};
