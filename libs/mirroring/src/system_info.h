// What the library reads of the system-information store beyond its
// exported getters.
#pragma once

#include <cstdint>

namespace velmo {

void transportKey(uint8_t key[32]);

} // namespace velmo
