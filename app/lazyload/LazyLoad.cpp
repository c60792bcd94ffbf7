// Loads a shared library the first time the program calls one of its
// functions. The stubs written by LazyStubs.cmake jump through a table whose
// entries start at the loader; the first call loads the library, fills the
// whole table and goes on to the function, so later calls cost one jump.
// Libraries the program needs only for some windows and devices (the web
// engine, the video codecs and containers, the picture decoders and the
// calibration vision) then no longer delay its start or fill its memory.
#include "LazyLoad.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// One loader for every library: a library's constructors may call into
// another lazily loaded one on the same thread.
std::recursive_mutex &loaderLock() {
  static std::recursive_mutex lock;
  return lock;
}

} // namespace

// Laid out by the generated stubs.
struct LazyLibrary {
  const char *soname;
  const char *names; // one after another, each ended by a zero byte
  void **table;
  std::uint64_t count;
};

extern "C" void *vuri_lazy_resolve(std::uint64_t index, LazyLibrary *library) {
  std::lock_guard<std::recursive_mutex> lock(loaderLock());
  void *handle = dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    // As the system loader would at start, had the library been linked.
    std::fprintf(stderr, "cannot load %s: %s\n", library->soname, dlerror());
    std::abort();
  }
  void *wanted = nullptr;
  const char *wantedName = "";
  const char *name = library->names;
  for (std::uint64_t i = 0; i < library->count; ++i, name += std::strlen(name) + 1) {
    void *function = dlsym(handle, name);
    if (function)
      __atomic_store_n(&library->table[i], function, __ATOMIC_RELEASE);
    if (i == index) {
      wanted = function;
      wantedName = name;
    }
  }
  if (!wanted) {
    std::fprintf(stderr, "%s has no function %s\n", library->soname, wantedName);
    std::abort();
  }
  return wanted;
}

namespace vuri::lazyload {

bool preload(const char *soname) {
  std::lock_guard<std::recursive_mutex> lock(loaderLock());
  return dlopen(soname, RTLD_NOW | RTLD_GLOBAL) != nullptr;
}

bool isLoaded(const char *soname) {
  void *handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle)
    dlclose(handle);
  return handle != nullptr;
}

} // namespace vuri::lazyload
