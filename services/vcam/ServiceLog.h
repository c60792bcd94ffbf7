#pragma once

#include <cstdarg>
#include <cstdio>

// The background programs write their log lines to standard error (which
// the virtual-camera service sends on into its log file).
inline void serviceLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void serviceLog(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
