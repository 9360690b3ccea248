#include "support/Watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport
{
Watchdog::Watchdog (std::chrono::milliseconds boundPerInput)
    : bound (boundPerInput)
    , thread ([this] { watch(); })
{
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    changed.notify_one();
    thread.join();
}

void Watchdog::arm (std::string what)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        description = std::move (what);
        deadline = std::chrono::steady_clock::now() + bound;
        armed = true;
    }
    changed.notify_one();
}

void Watchdog::disarm()
{
    const std::lock_guard<std::mutex> lock (mutex);
    armed = false;
}

void Watchdog::watch()
{
    std::unique_lock<std::mutex> lock (mutex);
    while (! stopping)
    {
        if (! armed)
        {
            changed.wait (lock);
            continue;
        }

        const auto watchedDeadline = deadline;
        if (changed.wait_until (lock, watchedDeadline) == std::cv_status::timeout && armed && deadline == watchedDeadline)
        {
            std::fprintf (stderr, "\nNo answer within %lld ms: %s\n", (long long) bound.count(), description.c_str());
            std::fflush (stderr);
            std::_Exit (exitStatus);
        }
    }
}
} // namespace testsupport
