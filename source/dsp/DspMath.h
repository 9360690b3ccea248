#pragma once

#include <algorithm>
#include <cmath>

/** The few numbers and conversions every block of the signal path designs
    with. Design-time helpers: called from prepare and setters, never per
    sample. */

constexpr double twoPi = 6.283185307179586476925;

/** One-pole smoother coefficient k (v += (u - v) * k) for a time constant in
    seconds. */
inline double onePoleCoefficientForTime (double seconds, double sampleRate) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

/** One-pole smoother coefficient k for a corner frequency in Hz. */
inline double onePoleCoefficientForCorner (double hz, double sampleRate) noexcept
{
    return 1.0 - std::exp (-twoPi * hz / sampleRate);
}

/** A duration in whole samples, rounded halves away from zero, never below one. */
inline int atLeastOneSample (double seconds, double sampleRate) noexcept
{
    return std::max (1, (int) std::lround (seconds * sampleRate));
}
