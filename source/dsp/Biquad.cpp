/*
 * Turns frequency and Q into a Design once, and lets each response build its normalised
 * coefficients from it. A gain-only redesign then needs only pow and sqrt, with no trigonometry.
 */
#include "Biquad.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
Biquad::Design Biquad::design (double sampleRate, double frequencyHz, double q) noexcept
{
    // At 48000 Hz the ceiling is 0.495 * 48000 = 23760 Hz, so a 30000 Hz request is designed at
    // 23760 Hz. The floor is 1 Hz.
    const auto limitedHz = std::min (std::max (frequencyHz, lowestFrequencyHz), highestFrequencyPerSampleRate * sampleRate);
    const auto w0 = twoPi * limitedHz / sampleRate;
    return { std::cos (w0), std::sin (w0) / (2.0 * q) };
}

Biquad::Coefficients Biquad::lowPass (const Design& design) noexcept
{
    const auto a0 = 1.0 + design.alpha;

    Coefficients c;
    // The numerators sum to 2(1 - cos w0) and so does 1 + a1 + a2, which gives exactly unity gain
    // at DC.
    c.b0 = (1.0 - design.cosW0) * 0.5 / a0;
    c.b1 = (1.0 - design.cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * design.cosW0 / a0;
    c.a2 = (1.0 - design.alpha) / a0;
    return c;
}

Biquad::Coefficients Biquad::highPass (const Design& design) noexcept
{
    const auto a0 = 1.0 + design.alpha;

    Coefficients c;
    // At Nyquist, b0 - b1 + b2 and 1 - a1 + a2 both equal 2(1 + cos w0) / a0, so the gain there is
    // unity.
    c.b0 = (1.0 + design.cosW0) * 0.5 / a0;
    c.b1 = -(1.0 + design.cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * design.cosW0 / a0;
    c.a2 = (1.0 - design.alpha) / a0;
    return c;
}

Biquad::Coefficients Biquad::bandPass (const Design& design) noexcept
{
    const auto a0 = 1.0 + design.alpha;

    Coefficients c;
    // With b1 = 0 and b2 = -b0, the zeros sit at DC and Nyquist.
    c.b0 = design.alpha / a0;
    c.b1 = 0.0;
    c.b2 = -design.alpha / a0;
    c.a1 = -2.0 * design.cosW0 / a0;
    c.a2 = (1.0 - design.alpha) / a0;
    return c;
}

Biquad::Coefficients Biquad::peaking (const Design& design, double gainDb) noexcept
{
    // This is the square root of the linear gain. For +6 dB it is about 1.413, which gives about 2
    // at the centre. At 0 dB the b and a terms match, so the signal passes unchanged.
    const auto gain = std::pow (10.0, gainDb / 40.0);
    const auto alpha = design.alpha;
    const auto a0 = 1.0 + alpha / gain;

    Coefficients c;
    c.b0 = (1.0 + alpha * gain) / a0;
    c.b1 = -2.0 * design.cosW0 / a0;
    c.b2 = (1.0 - alpha * gain) / a0;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / gain) / a0;
    return c;
}

Biquad::Coefficients Biquad::highShelf (const Design& design, double gainDb) noexcept
{
    const auto gain = std::pow (10.0, gainDb / 40.0);
    const auto cosW0 = design.cosW0;
    // At 0 dB, gain is 1 and l is 0, so b0 becomes 1 and each remaining b term equals its a term.
    const auto m = gain + 1.0;
    const auto l = cosW0 * (gain - 1.0);
    const auto o = 2.0 * std::sqrt (gain) * design.alpha;
    const auto a0 = m - l + o;

    Coefficients c;
    c.b0 = gain * (m + l + o) / a0;
    c.b1 = -2.0 * gain * (cosW0 * m + (gain - 1.0)) / a0;
    c.b2 = gain * (m + l - o) / a0;
    c.a1 = 2.0 * ((gain - 1.0) - cosW0 * m) / a0;
    c.a2 = (m - l - o) / a0;
    return c;
}
} // namespace lumisola::dsp
