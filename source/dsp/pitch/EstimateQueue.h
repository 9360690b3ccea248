#pragma once

#include "pitch/PowerOfTwoRing.h"

#include <cstdint>

namespace lumisola::dsp
{
/** The queue that carries pitch estimates from the detector to the delayed
    output.

    The detector looks at the newest input, but each estimate describes audio
    that the look-ahead releases later; the estimates wait here, oldest first,
    until the output reaches their time stamp (the output side may read
    those still waiting, to see where the voice is going). Holds at most 64 entries: a
    full queue drops its oldest entry to make room, so it never blocks.

    Constructing it allocates; every other call is real-time safe (no
    allocation, no locking). Audio thread only.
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

    /** Allocates the queue's few entries once, so it is ready before any
        prepare of its owner. */
    EstimateQueue() { entries.allocate (capacity); }

    void clear() noexcept { entries.clear(); }

    bool isEmpty() const noexcept { return entries.isEmpty(); }
    int size() const noexcept { return entries.size(); }
    /** Entry i, 0 being the oldest; i must be below size(). */
    const Estimate& operator[] (int i) const noexcept { return entries[i]; }

    /** Appends estimate, dropping the oldest entry first when the queue is full. */
    void push (const Estimate& estimate) noexcept
    {
        if (entries.isFull())
            entries.popFront();
        entries.pushBack (estimate);
    }

    /** The oldest entry; only valid when the queue is not empty. */
    const Estimate& front() const noexcept { return entries.front(); }

    /** Removes and returns the oldest entry; only valid when the queue is not empty. */
    Estimate pop() noexcept { return entries.popFront(); }

private:
    RingQueue<Estimate> entries;
};
} // namespace lumisola::dsp
