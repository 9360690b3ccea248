#pragma once

#include <array>
#include <cstdint>

namespace lumisola::dsp
{
/** The queue that carries pitch estimates from the detector to the delayed
    output.

    The detector looks at the newest input, but each estimate describes audio
    that the look-ahead releases later; the estimates wait here, oldest first,
    until the output reaches their time stamp. Holds at most 64 entries: a
    full queue drops its oldest entry to make room, so it never blocks.

    Fixed storage: no allocation, no locking. Audio thread only.
*/
class EstimateQueue
{
public:
    static constexpr int capacity = 64;

    struct Estimate
    {
        /** The input sample index (engine sample counter) the estimate applies from. */
        int64_t timeStamp = 0;
        /** Pitch in cents on the MIDI scale (6900 = 440 Hz); 0 when unvoiced. */
        double pitchCents = 0.0;
        bool voiced = false;
    };

    void clear() noexcept
    {
        head = 0;
        count = 0;
    }

    bool isEmpty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }

    /** Appends estimate, dropping the oldest entry first when the queue is full. */
    void push (const Estimate& estimate) noexcept
    {
        if (count == capacity)
            pop();
        entries[(size_t) ((head + count) & indexMask)] = estimate;
        ++count;
    }

    /** The oldest entry; only valid when the queue is not empty. */
    const Estimate& front() const noexcept { return entries[(size_t) head]; }

    /** Removes and returns the oldest entry; only valid when the queue is not empty. */
    Estimate pop() noexcept
    {
        const auto oldest = entries[(size_t) head];
        head = (head + 1) & indexMask;
        --count;
        return oldest;
    }

private:
    static_assert ((capacity & (capacity - 1)) == 0, "the index wraps with a mask");
    static constexpr int indexMask = capacity - 1;

    std::array<Estimate, capacity> entries {};
    int head = 0;
    int count = 0;
};
} // namespace lumisola::dsp
