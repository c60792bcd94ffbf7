#pragma once

// The platform classes' log: one line with a time stamp on standard error,
// which the standard-error log keeps (LogManager).
void systemLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
