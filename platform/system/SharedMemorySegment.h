#pragma once

// Header-only, for the programs that do not link the platform layer (the
// audit viewer).

#include <QSharedMemory>

namespace vuri::sys {

// After segment.create() failed: attaches to the segment that is there and
// detaches at once, which removes it when no live process holds it, then
// creates the segment again. True when that creation succeeded.
//
// The system key of a segment follows the inode of a key file, and removing
// a segment removes that file too: the next creation makes a new file whose
// key can meet what another killed program left behind. So while each round
// meets a leftover it can clear, the step repeats, a few times at most. A
// segment held by a live process survives every detach and the creation keeps
// failing.
inline bool recreateSegmentOverLeftovers(QSharedMemory &segment, int size) {
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0 && segment.error() != QSharedMemory::AlreadyExists)
      return false;
    const bool attached = segment.attach(QSharedMemory::ReadWrite);
    if (attached)
      segment.detach();
    if (segment.create(size, QSharedMemory::ReadWrite))
      return true;
    if (!attached)
      return false;
  }
  return false;
}

} // namespace vuri::sys
