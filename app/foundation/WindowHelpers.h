#pragma once

#include <QString>

// Helpers that the program's windows and pages share.

// The desktop's logical horizontal DPI over 96 (1.0 on a 96-DPI screen).
float getDpiScale();
// Appends the NUL-terminated UTF-8 text `s` to `text` (nothing for null).
QString &appendCString(QString &text, const char *s);
