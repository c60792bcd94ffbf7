#pragma once

// Where the calibration service finds the files it ships beside its program:
// "<folder of the executable>/../Resources", or the folder named by the
// environment variable VURI_RESOURCES_DIR when it is set.

#include <string>

namespace zivu {

// The resources folder, or an empty string (with a line on standard error)
// when it cannot be found.
std::string resourcesDir();

}  // namespace zivu
