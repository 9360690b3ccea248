#pragma once

#include <cmath>
#include <cstring>

namespace lumisola::dsp
{
/** Four floats side by side in one vector register, for the sends' loops:
    the hall's lines at one frame or one line at four frames, the echo's two
    loop filters on both channels. Arithmetic works lane by lane with exactly
    the rounding of the same operation on plain floats. Loads and stores take
    any float address (copied byte for byte, which the compiler turns into
    one unaligned vector move).
*/
using FloatQuad = float __attribute__ ((vector_size (4 * sizeof (float))));

namespace floatquad
{
using Bits = int __attribute__ ((vector_size (4 * sizeof (int))));

inline FloatQuad load (const float* from) noexcept
{
    FloatQuad quad;
    std::memcpy (&quad, from, sizeof quad);
    return quad;
}

inline void store (float* to, FloatQuad quad) noexcept
{
    std::memcpy (to, &quad, sizeof quad);
}

/** Each lane with its sign bit cleared. */
inline FloatQuad magnitude (FloatQuad quad) noexcept
{
    return (FloatQuad) ((Bits) quad & 0x7fffffff);
}

/** Each lane, or exactly zero where its magnitude is below threshold (NaN
    passes): the very result of the same test on each lane alone. */
inline FloatQuad flushedBelow (FloatQuad quad, float threshold) noexcept
{
    return magnitude (quad) < threshold ? FloatQuad {} : quad;
}

inline float flushedBelow (float value, float threshold) noexcept
{
    return std::abs (value) < threshold ? 0.0f : value;
}

/** True when any lane holds anything but +0 (NaN and -0 included). */
inline bool anyBitSet (Bits bits) noexcept
{
    return (bits[0] | bits[1] | bits[2] | bits[3]) != 0;
}
} // namespace floatquad
} // namespace lumisola::dsp
