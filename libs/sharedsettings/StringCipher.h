#pragma once

#include <QByteArray>
#include <QString>

// Turns a short text (a password) into a printable, self-contained encrypted
// string and back: AES-256-CBC with a fresh random 16-byte IV put before the
// ciphertext, the whole as Base64 text. Immutable; usable from any thread.
class StringCipher {
public:
  // The key must be 32 bytes; any other length logs a warning, and then
  // encrypt and decrypt give empty texts.
  explicit StringCipher(const QByteArray &key);

  // Empty text when the random source or the cipher fails.
  QString encrypt(const QString &plaintext) const;
  // The plaintext (up to its first zero character), or an empty text when
  // the input cannot be decrypted.
  QString decrypt(const QString &encrypted) const;

private:
  QByteArray key;
};

// The key of the stored settings strings: the native setting
// "Security/SettingsCipherKey" of Vuri/Razoza when present, else the key that
// earlier installs used, so their strings still decrypt.
QByteArray settingsCipherKey();
