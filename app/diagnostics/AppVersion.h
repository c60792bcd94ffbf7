#pragma once

#include <QString>

// The program's version tag: "VERSION/UI_TAG_STRING" of "Version.ini" in the
// resources folder beside the program; "NULL" when the file or key is missing.
QString appVersionTag();
