#pragma once

#include "DspMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumisola::dsp
{
/** The pitch engine's ring: storage of a power-of-two length addressed by
    any running position (a sample counter, a queue's count of entries
    pushed), which wraps by masking.

    allocate() allocates and belongs to prepare; every other call is
    real-time safe. Audio thread only.
*/
template <typename T>
class PowerOfTwoRing
{
public:
    /** Makes room for at least minLength entries (rounded up to a power of
        two), every one set to T {}. */
    void allocate (int minLength)
    {
        entries.assign ((size_t) nextPowerOfTwo (std::max (1, minLength)), T {});
        mask = (int64_t) entries.size() - 1;
    }

    int length() const noexcept { return (int) entries.size(); }
    bool isAllocated() const noexcept { return ! entries.empty(); }

    T& operator[] (int64_t position) noexcept { return entries[(size_t) (position & mask)]; }
    const T& operator[] (int64_t position) const noexcept { return entries[(size_t) (position & mask)]; }

private:
    std::vector<T> entries;
    int64_t mask = 0;
};

/** A first-in, first-out queue held in a PowerOfTwoRing: entries leave at
    the front, and at the back too where a running extremum drops the
    entries a newer one beats. Entry 0 is the oldest.

    allocate() allocates and belongs to prepare; every other call is
    real-time safe. Audio thread only.
*/
template <typename T>
class RingQueue
{
public:
    /** Room for at least capacity entries; the queue starts empty. */
    void allocate (int capacity)
    {
        ring.allocate (capacity);
        clear();
    }

    void clear() noexcept
    {
        first = 0;
        count = 0;
    }

    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    bool isFull() const noexcept { return count == ring.length(); }

    /** Entry i, 0 being the oldest; i must be below size(). */
    const T& operator[] (int i) const noexcept { return ring[first + i]; }
    const T& front() const noexcept { return ring[first]; }
    const T& back() const noexcept { return ring[first + count - 1]; }

    /** Appends value; the queue must not be full. */
    void pushBack (const T& value) noexcept
    {
        ring[first + count] = value;
        ++count;
    }

    /** Removes and returns the oldest entry; the queue must not be empty. */
    T popFront() noexcept
    {
        const auto oldest = ring[first];
        ++first;
        --count;
        return oldest;
    }

    /** Removes the newest entry; the queue must not be empty. */
    void popBack() noexcept { --count; }

private:
    PowerOfTwoRing<T> ring;
    int64_t first = 0;
    int count = 0;
};
} // namespace lumisola::dsp
