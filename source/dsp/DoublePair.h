#pragma once

#include <cstring>

namespace lumisola::dsp
{
/** Two doubles side by side in one vector register.

    Arithmetic on pairs works lane by lane with exactly the rounding of the
    same operation on plain doubles, so two independent running sums, or the
    same filter on two channels, kept in one pair give the very same bits as
    when kept apart, in half the instructions. Loads and stores go through
    memcpy, so any double address will do.
*/
using DoublePair = double __attribute__ ((vector_size (2 * sizeof (double))));

/** Each lane, or exactly zero where its magnitude is below threshold: the
    very result of the same test on each lane alone. The magnitude is the lane
    with its sign bit cleared, one compare instead of two. */
inline DoublePair flushedBelow (DoublePair pair, double threshold) noexcept
{
    using Bits = long long __attribute__ ((vector_size (2 * sizeof (long long))));
    constexpr auto allButSign = (long long) (~0ULL >> 1);
    const auto magnitude = (DoublePair) ((Bits) pair & allButSign);
    return magnitude < threshold ? DoublePair {} : pair;
}

/** True when either lane is anything but zero (NaN included). */
inline bool isNonZero (DoublePair pair) noexcept
{
    return pair[0] != 0.0 || pair[1] != 0.0;
}

/** Two floats side by side, the way a stereo frame is stored. */
using FloatPair = float __attribute__ ((vector_size (2 * sizeof (float))));

inline DoublePair loadPair (const double* from) noexcept
{
    DoublePair pair;
    std::memcpy (&pair, from, sizeof pair);
    return pair;
}

inline void storePair (double* to, DoublePair pair) noexcept
{
    std::memcpy (to, &pair, sizeof pair);
}

/** Both lanes rounded to float as a plain cast would, kept as doubles. */
inline DoublePair roundedToFloat (DoublePair pair) noexcept
{
    return __builtin_convertvector(__builtin_convertvector(pair, FloatPair), DoublePair);
}

/** Writes both lanes of pair, each rounded to float as a plain cast would,
    with a single store. A stereo frame written lane by lane and then read as
    a whole makes the processor wait for the two stores to reach the cache;
    written whole, it is handed straight on. */
inline void storeAsFloats (float* to, DoublePair pair) noexcept
{
    const auto floats = __builtin_convertvector(pair, FloatPair);
    std::memcpy (to, &floats, sizeof floats);
}

/** Writes two floats with a single store, for the same reason. */
inline void storeFloats (float* to, float first, float second) noexcept
{
    const FloatPair floats { first, second };
    std::memcpy (to, &floats, sizeof floats);
}
} // namespace lumisola::dsp
