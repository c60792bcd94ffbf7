#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace vuri::sys::plist {

// Property lists as QVariantMap: booleans, integers, reals, strings, byte
// arrays (data), lists and nested maps.

// Reads a dictionary from an XML or binary property list. A missing,
// unreadable or malformed file, or anything but a regular file, gives an
// empty map; ok tells which.
QVariantMap load(const QString &path, bool *ok = nullptr);

// Writes the dictionary as an XML property list, replacing the whole file
// atomically. The folder must exist. False on failure, and when something
// other than a regular file is at path (left as it is).
bool save(const QString &path, const QVariantMap &dict);

// The XML property-list form of a dictionary.
QByteArray toXml(const QVariantMap &dict);

// Parses an XML or binary property list whose root is a dictionary.
QVariantMap fromData(const QByteArray &data, bool *ok = nullptr);

} // namespace vuri::sys::plist
