#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Waiting for the message thread in tests: for something the plug-in's
    timers or posted messages are about to do, or for a while when a test
    shows that something does not happen. */
namespace testsupport
{
/** Runs the message loop until condition holds or timeoutMs have passed;
    true when the condition held. Polls in short slices, so it returns as soon
    as a timer has done its work even on a slow, busy machine. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    constexpr int sliceMs = 5;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
    }
    return true;
}

/** Runs the message loop for milliseconds: long enough for several ticks of
    a timer, to show that what it would do does not happen. */
inline void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace testsupport
