#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>

#include "StringCipher.h"

namespace {

const QByteArray legacyKey = "Kq7mZt2Lw9Xp4Rv8Nc3Hy6Bj5Gd1Fs0T";

// Runs the openssl command line with stdin; its stdout.
QByteArray openssl(const QStringList &arguments, const QByteArray &input) {
  QProcess process;
  process.start("openssl", arguments);
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(10000);
  return process.readAllStandardOutput();
}

} // namespace

TEST(StringCipher, RoundTripsWithAFreshIvEachTime) {
  const StringCipher cipher(legacyKey);
  const QString secret = QString::fromUtf8("p\xc3\xa4ss w\xc3\xb6rd");
  const QString first = cipher.encrypt(secret);
  const QString second = cipher.encrypt(secret);
  EXPECT_NE(first, second);
  EXPECT_EQ(cipher.decrypt(first), secret);
  EXPECT_EQ(cipher.decrypt(second), secret);

  const struct {
    QString plaintext;
    int base64Length;
  } sizes[] = {{"", 44}, {QString(15, 'a'), 44}, {QString(16, 'a'), 64}};
  for (const auto &c : sizes)
    EXPECT_EQ(cipher.encrypt(c.plaintext).size(), c.base64Length) << c.plaintext.size();

  EXPECT_EQ(cipher.decrypt(cipher.encrypt(QString("ab") + QChar(0) + "cd")), "ab");
}

TEST(StringCipher, SpeaksTheSameFormatAsTheOpensslCommandLine) {
  const StringCipher cipher(legacyKey);
  const QString hexKey = legacyKey.toHex();
  const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

  // Made by openssl, read by us.
  const QByteArray body = openssl({"enc", "-aes-256-cbc", "-K", hexKey, "-iv", iv.toHex(), "-base64",
                                   "-A"},
                                  "central-management secret");
  ASSERT_FALSE(body.isEmpty());
  const QString stored = QString::fromLatin1((iv + QByteArray::fromBase64(body)).toBase64());
  EXPECT_EQ(cipher.decrypt(stored), "central-management secret");

  // Made by us, read by openssl.
  const QByteArray ours = QByteArray::fromBase64(cipher.encrypt("round trip").toLatin1());
  const QByteArray plain = openssl({"enc", "-d", "-aes-256-cbc", "-K", hexKey, "-iv",
                                    ours.left(16).toHex()},
                                   ours.mid(16));
  EXPECT_EQ(plain, "round trip");
}

TEST(StringCipher, DamagedInputOrAnotherKeyGivesAnEmptyText) {
  const StringCipher cipher(legacyKey);
  const QString good = cipher.encrypt("secret");
  QByteArray raw = QByteArray::fromBase64(good.toLatin1());
  const QString cut = QString::fromLatin1(raw.left(raw.size() - 1).toBase64());
  const char *cases[] = {"", "not base64 at all", "AAAAAAAAAAAAAAAAAAAA"};
  for (const char *c : cases)
    EXPECT_TRUE(cipher.decrypt(c).isEmpty()) << c;
  EXPECT_TRUE(cipher.decrypt(QString::fromLatin1(QByteArray(15, 'z').toBase64())).isEmpty());
  EXPECT_TRUE(cipher.decrypt(cut).isEmpty());
  // The stored format carries no check of its key: another key fails on the
  // padding, except about once in 256 tries, when it gives other bytes. It
  // never gives the text back.
  EXPECT_NE(StringCipher(QByteArray(32, 'k')).decrypt(good), QStringLiteral("secret"));

  const StringCipher shortKey("too short");
  EXPECT_TRUE(shortKey.encrypt("x").isEmpty());
  EXPECT_TRUE(shortKey.decrypt(good).isEmpty());
}

TEST(StringCipher, TheKeyIsASettingWhoseDefaultIsTheEarlierKey) {
  EXPECT_EQ(settingsCipherKey(), legacyKey);
  QSettings("Vuri", "Razoza").setValue("Security/SettingsCipherKey", QByteArray(32, 'n'));
  EXPECT_EQ(settingsCipherKey(), QByteArray(32, 'n'));
  QSettings("Vuri", "Razoza").remove("Security/SettingsCipherKey");
  EXPECT_EQ(settingsCipherKey(), legacyKey);
}
