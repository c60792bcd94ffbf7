#pragma once

#include <QString>

// The UVC unit id of a camera's extension number (1 to 11) for its model:
// the maker's older models put their extension units one lower. A write
// answers -1 for an extension number it refuses; a read falls back to unit 8.
int extensionUnitId(int extension, const QString &deviceName, bool write);
