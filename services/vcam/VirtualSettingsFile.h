#pragma once

#include <QString>

// The settings file that the two virtual-device services share
// ("VirtualSettings.plist"): the virtual camera's visibility under
// "vcam_visible", the virtual audio device's under "vaudio_visible"; each
// service keeps the other's key when it saves. On this platform the services
// run for the user, so the file lives in the user's data folder.
QString virtualSettingsFilePath();
