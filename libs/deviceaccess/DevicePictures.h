#pragma once

#include <QString>

// Pictures the device layer carries in its resources.
namespace devicepictures {

// The "cannotStartVideo" placeholder shown and sent while a camera gives no
// picture.
QString noVideoPicturePath();

} // namespace devicepictures
