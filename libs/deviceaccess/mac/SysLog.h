#pragma once

#include <QString>

// The platform classes' log: one line on standard error with a time stamp,
// which the program's standard-error log keeps.
void sysLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// For QString arguments of sysLog.
#define LOGSTR(s) qUtf8Printable(s)
