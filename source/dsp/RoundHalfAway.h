#pragma once

#include <cstdint>

namespace lumisola::dsp
{
/** x rounded to the nearest whole number, halves away from zero: exactly what
    std::llround gives for every finite x of magnitude below 2^63, without a
    library call. The per-sample paths round times and periods this way.

    Truncating gives the whole part, and x minus its whole part is exact, so
    comparing that remainder with one half decides the rounding without error.
*/
inline int64_t roundHalfAwayFromZero (double x) noexcept
{
    constexpr double half = 0.5;
    auto whole = (int64_t) x;
    const auto remainder = x - (double) whole;
    if (remainder >= half)
        ++whole;
    else if (remainder <= -half)
        --whole;
    return whole;
}

/** The same rounding for sample counts, lags and periods that fit an int. */
inline int roundHalfAwayToInt (double x) noexcept
{
    return (int) roundHalfAwayFromZero (x);
}
} // namespace lumisola::dsp
