#pragma once

#include <QString>

namespace vuri::sys {

// The login item as an XDG autostart entry: "<entryName>.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart), starting executable.
// Switching on writes (or rewrites) the entry; switching off removes every
// entry of that folder that starts the same executable, duplicates included.
bool setLoginItem(const QString &entryName, const QString &executable, bool on);

// Whether an autostart entry starts this executable.
bool hasLoginItem(const QString &executable);

} // namespace vuri::sys
