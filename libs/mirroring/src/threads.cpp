#include "threads.h"

#include "log.h"

#include <cerrno>
#include <system_error>

namespace velmo {

int startThread(std::thread &thread, std::function<void()> body)
{
    try {
        thread = std::thread(std::move(body));
        return 0;
    } catch (const std::system_error &e) {
        VERR("pthread_create error(%d)", e.code().value());
        return e.code().value() ? e.code().value() : EAGAIN;
    }
}

int joinThread(std::thread &thread)
{
    if (!thread.joinable())
        return 0;
    if (thread.get_id() == std::this_thread::get_id()) {
        // Stopped from one of its own callbacks: let the thread end by itself.
        VERR("pthread_join error(%d)", EDEADLK);
        thread.detach();
        return EDEADLK;
    }
    thread.join();
    return 0;
}

} // namespace velmo
