#include "Biquad.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
struct Design
{
    double cosW, alpha, a0;
};

Design designAt (double sampleRate, double cornerHz, double twoQ) noexcept
{
    const auto limitedHz = std::min (std::max (cornerHz, Biquad::lowestCornerHz), Biquad::highestCornerPerSampleRate * sampleRate);
    const auto w = twoPi * limitedHz / sampleRate;
    const auto alpha = std::sin (w) / twoQ;
    return { std::cos (w), alpha, 1.0 + alpha };
}
} // namespace

Biquad::Coefficients Biquad::lowPass (double sampleRate, double cornerHz, double twoQ) noexcept
{
    const auto d = designAt (sampleRate, cornerHz, twoQ);
    Coefficients c;
    c.b0 = (1.0 - d.cosW) / 2.0 / d.a0;
    c.b1 = (1.0 - d.cosW) / d.a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * d.cosW / d.a0;
    c.a2 = (1.0 - d.alpha) / d.a0;
    return c;
}

Biquad::Coefficients Biquad::highPass (double sampleRate, double cornerHz, double twoQ) noexcept
{
    const auto d = designAt (sampleRate, cornerHz, twoQ);
    Coefficients c;
    c.b0 = (1.0 + d.cosW) / 2.0 / d.a0;
    c.b1 = -(1.0 + d.cosW) / d.a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * d.cosW / d.a0;
    c.a2 = (1.0 - d.alpha) / d.a0;
    return c;
}
} // namespace lumisola::dsp
