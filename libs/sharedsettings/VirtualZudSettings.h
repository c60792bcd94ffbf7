#pragma once

#include <QString>
#include <QVariantMap>

// The two "VirtualZudSettings.plist" stores that the main program shares with
// the virtual-device services: the per-user one (in the documents folder,
// beside the INI files) and the shared one of the suite. Every part of the
// program reads and writes them through these functions, so the file keeps
// one format (an XML property list) whoever writes it.
QString userVirtualZudSettingsPath();
QString sharedVirtualZudSettingsPath();

// The per-user store's keys; empty when the file is missing or unreadable.
QVariantMap loadUserVirtualZudSettings();
// Replaces the whole per-user file (creating its folder); false on failure.
// A file that is there but cannot be read as a property list (damaged, or a
// folder, a named pipe or another non-file in its place) is left as it is
// and false returned: the settings
// given were built without its keys, so writing them would drop those.
bool saveUserVirtualZudSettings(const QVariantMap &settings);
