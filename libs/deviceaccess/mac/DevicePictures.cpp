#include "DevicePictures.h"

#include <QtGlobal>

// The pictures are built into the device layer's static library, which only a
// first use pulls into the program.
static void initDeviceLayerPictures() { Q_INIT_RESOURCE(devicelayer); }

namespace devicepictures {

QString noVideoPicturePath() {
  initDeviceLayerPictures();
  return QStringLiteral(":/images/bin/images/cannotStartVideo.png");
}

} // namespace devicepictures
