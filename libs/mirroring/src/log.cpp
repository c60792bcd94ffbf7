#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace velmo {

void logLine(bool error, const char *op, int place, const char *fmt, ...)
{
    // One lock so that lines of the channel threads never interleave.
    static std::mutex lock;
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(lock);
    if (error)
        std::printf("[%s:%d] \033[47;31m%s\033[0m\n", op, place, text);
    else
        std::printf("[%s:%d] %s\n", op, place, text);
    std::fflush(stdout);
}

} // namespace velmo
