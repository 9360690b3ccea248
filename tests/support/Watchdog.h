#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport
{
/** Ends the test program when one input takes longer than its bound, so a
    parser that never returns fails the run with a message naming the input
    instead of stalling it. A call that hangs cannot be cancelled, so the
    program exits (status 124) from the watchdog's own thread.

    arm and disarm belong to the thread running the inputs. */
class Watchdog
{
public:
    explicit Watchdog (std::chrono::milliseconds boundPerInput);
    ~Watchdog();

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

    /** Starts the bound for the next input; the description is printed if it runs over. */
    void arm (std::string description);
    void disarm();

    static constexpr int exitStatus = 124;

private:
    void watch();

    const std::chrono::milliseconds bound;
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool stopping = false;
    std::chrono::steady_clock::time_point deadline;
    std::string description;
    std::thread thread;
};
} // namespace testsupport
