#pragma once

// Helpers shared by the facades' implementations (not part of their
// interface).

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <cstring>
#include <map>
#include <memory>

#include "UVCZud.h"
#include "UVCZudManager.h"

namespace facade {

// The device's back end for this call only; null when the index has none.
inline UVCZud *zudAt(int index) {
  return UVCZudManager::getInstance()->getUVCZudInstance(index);
}

inline QString modelName(UVCZud *zud) { return zud->getDeviceInfo().deviceName; }

// Held for one exchange with a device (a request and the read of its reply):
// one lock per device, by its unique id, whichever instance reaches it, so
// a worker holding one instance and the GUI thread using another never take
// each other's replies.
inline QRecursiveMutex &exchangeLockOf(const QString &device) {
  static QMutex guard;
  static auto *locks = new std::map<QString, std::unique_ptr<QRecursiveMutex>>;  // lives for the process
  QMutexLocker lock(&guard);
  std::unique_ptr<QRecursiveMutex> &held = (*locks)[device];
  if (!held)
    held = std::make_unique<QRecursiveMutex>();
  return *held;
}

inline bool containsAny(const QString &text, std::initializer_list<const char *> words,
                        Qt::CaseSensitivity cs = Qt::CaseSensitive) {
  for (const char *word : words)
    if (text.contains(QLatin1String(word), cs))
      return true;
  return false;
}

// Little-endian integers of extension-unit payloads.
inline quint32 le(const unsigned char *bytes, int length) {
  quint32 value = 0;
  for (int i = qMin(length, 4) - 1; i >= 0; --i)
    value = value << 8 | bytes[i];
  return value;
}

inline void putLe(unsigned char *bytes, int length, quint32 value) {
  for (int i = 0; i < length && i < 4; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A NUL-padded text field of a device reply.
inline QByteArray textField(const unsigned char *bytes, int length) {
  const char *text = reinterpret_cast<const char *>(bytes);
  return QByteArray(text, static_cast<int>(strnlen(text, static_cast<size_t>(length))));
}

}  // namespace facade
