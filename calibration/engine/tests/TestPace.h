#pragma once

// How much faster than the wall clock the engine's clock runs in these
// tests. The frame analysis has to keep pace with it, and a sanitizer build
// analyses frames several times slower: at the full pace its scans pass
// every code before a frame of it is analysed.
#ifdef __SANITIZE_ADDRESS__
constexpr int kSpeedUp = 4;
#else
constexpr int kSpeedUp = 10;
#endif
