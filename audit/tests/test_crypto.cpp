#include "SodiumCryptor.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

namespace {

const QByteArray Key(32, '\x42');

SodiumCryptor &cryptor()
{
    return *SodiumCryptor::getInstance();
}

QByteArray packet(quint32 length, int bodyBytes)
{
    QByteArray p(4, '\0');
    for (int i = 0; i < 4; ++i)
        p[i] = char((length >> (8 * i)) & 0xFF);
    return QByteArray(1, '\0') + p + QByteArray(24 + bodyBytes, '\x01');
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SodiumCryptor, TextRoundTripInBothFormsWithFreshNonces)
{
    const QByteArray data = "line one\nline two \xe2\x82\xac";
    for (bool base64 : {false, true}) {
        const QByteArray a = cryptor().encrypt_easy(data, Key, base64);
        const QByteArray b = cryptor().encrypt_easy(data, Key, base64);
        ASSERT_FALSE(a.isEmpty());
        EXPECT_EQ(a.at(0), base64 ? '\x01' : '\x00');
        EXPECT_NE(a, b);
        EXPECT_EQ(cryptor().decrypt_easy(a, Key), data);
        if (!base64) {
            EXPECT_EQ(a.size(), 1 + 4 + 24 + data.size() + 16);
        }
    }
    EXPECT_TRUE(cryptor().encrypt_easy(data, Key.left(31), true).isEmpty());
    EXPECT_TRUE(cryptor().decrypt_easy(cryptor().encrypt_easy(data, Key, false), QByteArray(32, 'x')).isEmpty());
}

TEST(SodiumCryptor, DecryptRejectsMalformedTextsAndIgnoresTrailingBytes)
{
    QByteArray good = cryptor().encrypt_easy("secret", Key, false);
    QByteArray flipped = good;
    flipped[40] = char(flipped.at(40) ^ 0x01);
    const struct {
        const char *name;
        QByteArray text;
    } rejected[] = {
        {"empty", QByteArray()},
        {"unknown form", QByteArray(1, '\x02') + good.mid(1)},
        {"27-byte packet", QByteArray(1, '\0') + QByteArray(27, '\x10')},
        {"box longer than packet", packet(40, 39)},
        {"15-byte box", packet(15, 15)},
        {"flipped bit", flipped},
    };
    for (const auto &c : rejected)
        EXPECT_TRUE(cryptor().decrypt_easy(c.text, Key).isEmpty()) << c.name;
    EXPECT_EQ(cryptor().decrypt_easy(good + "trailing", Key), QByteArray("secret"));
}

TEST(SodiumCryptor, KeyDerivationFollowsTheContextRules)
{
    const QByteArray material = "material";
    auto blake = [](const QByteArray &in) {
        QByteArray out(32, '\0');
        crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), 32,
                           reinterpret_cast<const unsigned char *>(in.constData()), size_t(in.size()),
                           nullptr, 0);
        return out;
    };
    // Odd digits pair from the end; non-hex characters are skipped.
    EXPECT_EQ(cryptor().deriveKey(material, QStringLiteral("abc"), 32, nullptr),
              blake(QByteArray("\x0a\xbc") + material));
    EXPECT_EQ(cryptor().deriveKey(material, QStringLiteral("zz-xy"), 32, nullptr), blake(material));
    EXPECT_EQ(cryptor().deriveKey(material, QStringLiteral("0102030405"), 32, nullptr),
              blake(QByteArray("\x01\x02\x03") + material + QByteArray("\x04\x05")));
    EXPECT_EQ(cryptor().generateKey(material, QStringLiteral("ab"), EncryptKey),
              cryptor().deriveKey(material, QStringLiteral("ab"), 32, nullptr));
    const QByteArray sign = cryptor().generateKey(material, QStringLiteral("ab"), SignKey);
    EXPECT_EQ(sign.size(), 32);
    EXPECT_NE(sign, cryptor().generateKey(material, QStringLiteral("ab"), EncryptKey));
    EXPECT_TRUE(cryptor().generateKey(material, QStringLiteral("ab"), CryptorKeyType(2)).isEmpty());
    EXPECT_EQ(cryptor().getMacAddress().size(), 6);
}

TEST(SodiumCryptor, HmacIsStandardHmacSha256InLowerHex)
{
    QByteArray out = "unchanged";
    EXPECT_FALSE(cryptor().hmacSha256Content("x", Key.left(31), out));
    EXPECT_EQ(out, QByteArray("unchanged"));
    ASSERT_TRUE(cryptor().hmacSha256Content(QByteArray(), Key, out));
    EXPECT_EQ(out.size(), 64);
    EXPECT_EQ(out, out.toLower());
    // HMAC by its definition over SHA-256, for a key of one block or less.
    auto hmac = [](const QByteArray &key, const QByteArray &data) {
        QByteArray k = key.leftJustified(64, '\0');
        QByteArray ipad(64, '\0'), opad(64, '\0');
        for (int i = 0; i < 64; ++i) {
            ipad[i] = char(k[i] ^ 0x36);
            opad[i] = char(k[i] ^ 0x5c);
        }
        const QByteArray inner = QCryptographicHash::hash(ipad + data, QCryptographicHash::Sha256);
        return QCryptographicHash::hash(opad + inner, QCryptographicHash::Sha256).toHex();
    };
    const QByteArray data(10000, 'd');
    ASSERT_TRUE(cryptor().hmacSha256Content(data, Key, out));
    EXPECT_EQ(out, hmac(Key, data));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    ASSERT_TRUE(writeFile(path, data));
    QByteArray fileOut;
    ASSERT_TRUE(cryptor().hmacSha256File(path, Key, fileOut));
    EXPECT_EQ(fileOut, out);
    EXPECT_FALSE(cryptor().hmacSha256File(dir.filePath(QStringLiteral("missing")), Key, fileOut));
}

TEST(SodiumCryptor, FileSealingInChunks)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const QString sealed = dir.filePath(QStringLiteral("sealed"));
    const QString opened = dir.filePath(QStringLiteral("opened"));

    ASSERT_TRUE(writeFile(plain, QByteArray()));
    ASSERT_TRUE(cryptor().encrypt_easy_file(plain, sealed, Key));
    EXPECT_EQ(QFile(sealed).size(), 24);
    ASSERT_TRUE(cryptor().decrypt_easy_file(sealed, opened, Key));
    EXPECT_EQ(QFile(opened).size(), 0);

    QByteArray data(4096 * 2 + 100, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    ASSERT_TRUE(writeFile(plain, data));
    ASSERT_TRUE(cryptor().encrypt_easy_file(plain, sealed, Key));
    EXPECT_EQ(QFile(sealed).size(), 24 + 3 * (4 + 16) + data.size());
    ASSERT_TRUE(cryptor().decrypt_easy_file(sealed, opened, Key));
    EXPECT_EQ(readFile(opened), data);

    const QByteArray sealedBytes = readFile(sealed);
    ASSERT_TRUE(writeFile(sealed, sealedBytes + "ab"));
    EXPECT_TRUE(cryptor().decrypt_easy_file(sealed, opened, Key));
    ASSERT_TRUE(writeFile(sealed, sealedBytes.left(sealedBytes.size() - 5)));
    EXPECT_FALSE(cryptor().decrypt_easy_file(sealed, opened, Key));
    // Chunks sealed in another order fail: each chunk's nonce is its own.
    QByteArray swapped = sealedBytes;
    const int chunk = 4 + 4096 + 16;
    swapped.replace(24, chunk, sealedBytes.mid(24 + chunk, chunk));
    swapped.replace(24 + chunk, chunk, sealedBytes.mid(24, chunk));
    ASSERT_TRUE(writeFile(sealed, swapped));
    EXPECT_FALSE(cryptor().decrypt_easy_file(sealed, opened, Key));
}
