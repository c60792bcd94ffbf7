#include "SodiumCryptor.h"

#include "AuditConstants.h"

#include <QDebug>
#include <QFile>
#include <QNetworkInterface>

#include <sodium.h>

#include <stdexcept>

#include "RegularFile.h"

using namespace AuditConstants;

SodiumCryptor *SodiumCryptor::instance = nullptr;
std::mutex SodiumCryptor::mutex;

namespace {

QByteArray lengthPrefix(quint32 length)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((length >> (8 * i)) & 0xFF);
    return out;
}

quint32 readLength(const char *p)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// Chunk i of a file is sealed with the base nonce whose first four bytes,
// read as a little-endian number, are XORed with i.
QByteArray chunkNonce(const QByteArray &base, quint32 index)
{
    QByteArray nonce = base;
    const QByteArray mixed = lengthPrefix(readLength(base.constData()) ^ index);
    nonce.replace(0, 4, mixed);
    return nonce;
}

QByteArray lowerHex(const unsigned char *mac)
{
    return QByteArray(reinterpret_cast<const char *>(mac), crypto_auth_hmacsha256_BYTES).toHex();
}

} // namespace

SodiumCryptor *SodiumCryptor::getInstance()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!instance) {
        auto *created = new SodiumCryptor;
        if (sodium_init() < 0) {
            delete created;
            throw std::runtime_error("libsodium initialization failed");
        }
        created->ready = true;
        instance = created;
    }
    return instance;
}

QByteArray SodiumCryptor::getMacAddress() const
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp))
            continue;
        QString text = iface.hardwareAddress();
        if (!text.contains(QLatin1Char(':')))
            continue;
        text.remove(QLatin1Char(':'));
        const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
        if (bytes.size() == AddressBytes)
            return bytes;
    }
    return QByteArray::fromHex(FallbackAddressHex);
}

QByteArray SodiumCryptor::generateKey(const QByteArray &keyMaterial, const QString &context,
                                      CryptorKeyType type) const
{
    switch (type) {
    case SignKey:
        return deriveKey(keyMaterial, context, KeyBytes, SignLabel);
    case EncryptKey:
        return deriveKey(keyMaterial, context, KeyBytes, nullptr);
    }
    return QByteArray();
}

QByteArray SodiumCryptor::deriveKey(const QByteArray &keyMaterial, const QString &context,
                                    unsigned int length, const char *label) const
{
    if (!ready)
        return QByteArray();
    const QByteArray h = QByteArray::fromHex(context.toUtf8());
    const QByteArray input = h.left(3) + keyMaterial + h.mid(3);
    QByteArray out(int(length), '\0');
    const size_t labelLength = label ? qstrlen(label) : 0;
    if (crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), length,
                           reinterpret_cast<const unsigned char *>(input.constData()),
                           size_t(input.size()),
                           reinterpret_cast<const unsigned char *>(label), labelLength)
        != 0)
        return QByteArray();
    return out;
}

QByteArray SodiumCryptor::encrypt_easy(const QByteArray &data, const QByteArray &key,
                                       bool base64) const
{
    if (!ready || key.size() != KeyBytes)
        return QByteArray();
    QByteArray nonce(NonceBytes, '\0');
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    QByteArray box(data.size() + TagBytes, '\0');
    if (crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()),
                              reinterpret_cast<const unsigned char *>(data.constData()),
                              size_t(data.size()),
                              reinterpret_cast<const unsigned char *>(nonce.constData()),
                              reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return QByteArray();
    const QByteArray packet = lengthPrefix(quint32(box.size())) + nonce + box;
    return base64 ? QByteArray(1, '\x01') + packet.toBase64() : QByteArray(1, '\x00') + packet;
}

QByteArray SodiumCryptor::decrypt_easy(const QByteArray &text, const QByteArray &key) const
{
    if (!ready || key.size() != KeyBytes || text.isEmpty())
        return QByteArray();
    QByteArray packet;
    if (text.at(0) == '\x00')
        packet = text.mid(1);
    else if (text.at(0) == '\x01')
        packet = QByteArray::fromBase64(text.mid(1));
    else
        return QByteArray();
    const int header = 4 + NonceBytes;
    if (packet.size() < header)
        return QByteArray();
    const quint32 boxLength = readLength(packet.constData());
    if (quint64(packet.size()) < quint64(header) + boxLength || boxLength < quint32(TagBytes))
        return QByteArray();
    QByteArray plain(int(boxLength) - TagBytes, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   reinterpret_cast<const unsigned char *>(packet.constData() + header),
                                   boxLength,
                                   reinterpret_cast<const unsigned char *>(packet.constData() + 4),
                                   reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return QByteArray();
    return plain;
}

bool SodiumCryptor::encrypt_easy_file(const QString &inPath, const QString &outPath,
                                      const QByteArray &key) const
{
    // Sealing needs a full key; refusing a short one keeps libsodium from
    // reading past the buffer.
    if (key.size() != KeyBytes)
        return false;
    QFile in(inPath);
    QFile out(outPath);
    if (!vuri::sys::openRegularFile(in, QIODevice::ReadOnly) || !vuri::sys::openRegularFile(out, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray base(NonceBytes, '\0');
    randombytes_buf(base.data(), size_t(base.size()));
    out.write(base);
    for (quint32 i = 0;; ++i) {
        const QByteArray chunk = in.read(ChunkBytes);
        if (chunk.isEmpty())
            return true;
        const QByteArray nonce = chunkNonce(base, i);
        QByteArray box(chunk.size() + TagBytes, '\0');
        if (crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()),
                                  reinterpret_cast<const unsigned char *>(chunk.constData()),
                                  size_t(chunk.size()),
                                  reinterpret_cast<const unsigned char *>(nonce.constData()),
                                  reinterpret_cast<const unsigned char *>(key.constData()))
            != 0)
            return false;
        out.write(lengthPrefix(quint32(box.size())) + box);
    }
}

bool SodiumCryptor::decrypt_easy_file(const QString &inPath, const QString &outPath,
                                      const QByteArray &key) const
{
    if (!ready || key.size() != KeyBytes)
        return false;
    QFile in(inPath);
    QFile out(outPath);
    if (!vuri::sys::openRegularFile(in, QIODevice::ReadOnly) || !vuri::sys::openRegularFile(out, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray base = in.read(NonceBytes);
    if (base.size() != NonceBytes)
        return false;
    for (quint32 i = 0; !in.atEnd(); ++i) {
        const QByteArray prefix = in.read(4);
        if (prefix.size() < 4)
            break;
        const quint32 boxLength = readLength(prefix.constData());
        if (boxLength <= quint32(TagBytes - 1))
            return false;
        const QByteArray box = in.read(qint64(boxLength));
        if (quint32(box.size()) < boxLength)
            return false;
        const QByteArray nonce = chunkNonce(base, i);
        QByteArray plain(int(boxLength) - TagBytes, '\0');
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                       reinterpret_cast<const unsigned char *>(box.constData()),
                                       boxLength,
                                       reinterpret_cast<const unsigned char *>(nonce.constData()),
                                       reinterpret_cast<const unsigned char *>(key.constData()))
            != 0) {
            qWarning() << "Decryption failed at chunk" << i;
            return false;
        }
        out.write(plain);
    }
    out.flush();
    return true;
}

bool SodiumCryptor::hmacSha256Content(const QByteArray &data, const QByteArray &key,
                                      QByteArray &out) const
{
    if (!ready || key.size() != KeyBytes)
        return false;
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char *>(data.constData()),
                           quint64(data.size()), reinterpret_cast<const unsigned char *>(key.constData()));
    out = lowerHex(mac);
    return true;
}

bool SodiumCryptor::hmacSha256File(const QString &path, const QByteArray &key, QByteArray &out) const
{
    if (!ready || key.size() != KeyBytes)
        return false;
    QFile file(path);
    if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly)) {
        qWarning() << "Cannot open file for HMAC:" << path;
        return false;
    }
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.constData()),
                                size_t(key.size()));
    char buffer[ChunkBytes];
    while (!file.atEnd()) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            qWarning() << "Error reading file:" << path;
            return false;
        }
        if (n == 0)
            break;
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(buffer),
                                      quint64(n));
    }
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&state, mac);
    out = lowerHex(mac);
    return true;
}
