#include "VirtualSettingsFile.h"

#include <QStandardPaths>

QString virtualSettingsFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Vuri/JV/VirtualSettings.plist");
}
