#include "StringCipher.h"

#include <QSettings>
#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "RegularFile.h"

namespace {

constexpr int keySize = 32;
constexpr int ivSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const uchar *bytes(const QByteArray &array) {
  return reinterpret_cast<const uchar *>(array.constData());
}

} // namespace

StringCipher::StringCipher(const QByteArray &key) : key(key) {
  if (key.size() != keySize)
    qWarning("AES key length not 32 bytes (256 bits)!");
}

QString StringCipher::encrypt(const QString &plaintext) const {
  if (key.size() != keySize)
    return {};
  const QByteArray input = plaintext.toUtf8();
  QByteArray iv(ivSize, '\0');
  if (RAND_bytes(reinterpret_cast<uchar *>(iv.data()), ivSize) != 1)
    return {};
  CipherContext ctx = newContext();
  QByteArray output(input.size() + 32, '\0');
  int updateLength = 0;
  int finalLength = 0;
  auto *out = reinterpret_cast<uchar *>(output.data());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &updateLength, bytes(input), input.size()) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + updateLength, &finalLength) != 1)
    return {};
  output.truncate(updateLength + finalLength);
  return QString::fromLatin1((iv + output).toBase64());
}

QString StringCipher::decrypt(const QString &encrypted) const {
  if (key.size() != keySize)
    return {};
  const QByteArray data = QByteArray::fromBase64(encrypted.toLatin1());
  if (data.size() < ivSize)
    return {};
  const QByteArray iv = data.left(ivSize);
  const QByteArray cipherText = data.mid(ivSize);
  CipherContext ctx = newContext();
  // Room for one block more than the input, as the cipher may write it
  // before the final step checks the padding.
  QByteArray output(cipherText.size() + ivSize, '\0');
  int updateLength = 0;
  int finalLength = 0;
  auto *out = reinterpret_cast<uchar *>(output.data());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &updateLength, bytes(cipherText), cipherText.size()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + updateLength, &finalLength) != 1)
    return {};
  output.truncate(updateLength + finalLength);
  const int zero = output.indexOf('\0');
  return QString::fromUtf8(zero < 0 ? output : output.left(zero));
}

QByteArray settingsCipherKey() {
  const QSettings settings(vuri::sys::regularFileOrNowhere(vuri::sys::userSettingsFile(QStringLiteral("Vuri"), QStringLiteral("Razoza"))),
                   QSettings::NativeFormat);
  return settings
      .value(QStringLiteral("Security/SettingsCipherKey"),
             QByteArrayLiteral("Kq7mZt2Lw9Xp4Rv8Nc3Hy6Bj5Gd1Fs0T"))
      .toByteArray();
}
