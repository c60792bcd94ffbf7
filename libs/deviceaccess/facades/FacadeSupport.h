#pragma once

// Helpers shared by the facades' implementations (not part of their
// interface).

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

// The device's back end held for a worker's exchanges (UVCZudManager::Lease):
// the GUI thread's release of the index meanwhile deletes nothing under it.
// Empty when the index has none.
inline UVCZudManager::Lease heldAt(int index) { return UVCZudManager::getInstance()->leaseAt(index); }

inline QString modelName(UVCZud *zud) { return zud->getDeviceInfo().deviceName; }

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
