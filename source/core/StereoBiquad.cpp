/*
 * Designs a cookbook high-pass normalised by a0, and clears the filter's delay states.
 */
#include "core/StereoBiquad.h"

#include <cmath>

StereoBiquad::Coefficients StereoBiquad::makeHighPass (double sampleRate, double cornerHz, double q)
{
    constexpr double twoPi = 6.283185307179586476925;
    const auto w0 = twoPi * cornerHz / sampleRate;
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / (2.0 * q);
    // a is 1 / a0, so each coefficient below multiplies by it instead of dividing.
    const auto a = 1.0 / (1.0 + alpha);

    Coefficients c;
    c.b0 = (1.0 + cosW0) * 0.5 * a;
    c.b1 = -(1.0 + cosW0) * a;
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW0 * a;
    c.a2 = (1.0 - alpha) * a;
    return c;
}

void StereoBiquad::reset() noexcept
{
    // Drops any ringing tail and leaves the coefficients as they were.
    states = {};
}
