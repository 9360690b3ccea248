#pragma once

/** Counts heap allocations and mutex locks made by the current thread while
    a RealtimeGuard is alive. The counting hooks replace malloc, the operator
    new family and pthread_mutex_lock for the whole test program, so calls made
    inside JUCE, the C++ library and loaded plug-ins are seen too.

    Under the address sanitizer the hooks are compiled out (the sanitizer owns
    malloc) and isAvailable() answers false.
*/
namespace testsupport
{
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    long getAllocations() const noexcept;
    long getLocks() const noexcept;

    static bool isAvailable() noexcept;
};
} // namespace testsupport
