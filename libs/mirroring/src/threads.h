// Thread start and join in the form the channels report them: a start gives
// the system error number, and a thread that would join itself detaches.
#pragma once

#include <functional>
#include <thread>

namespace velmo {

int startThread(std::thread &thread, std::function<void()> body);
int joinThread(std::thread &thread);

} // namespace velmo
