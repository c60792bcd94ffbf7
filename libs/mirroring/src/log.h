// The library's one logging convention: every line goes to standard output as
// "[operation:place] text"; errors stand between a red-on-white colour pair.
#pragma once

namespace velmo {

void logLine(bool error, const char *op, int place, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace velmo

#define VLOG(...) ::velmo::logLine(false, __func__, __LINE__, __VA_ARGS__)
#define VERR(...) ::velmo::logLine(true, __func__, __LINE__, __VA_ARGS__)
