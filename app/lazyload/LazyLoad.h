#pragma once

// Libraries that the program loads the first time it uses them.
namespace vuri::lazyload {

// Loads a library ahead of its first use, e.g. on a worker thread so that the
// first use does not hold up the event loop. True when it is loaded.
bool preload(const char *soname);

// Whether a library is loaded in this process.
bool isLoaded(const char *soname);

} // namespace vuri::lazyload
