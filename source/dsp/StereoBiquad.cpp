/*
 * Builds the five cookbook filter types as coefficients with a0 already divided out, and clears
 * the states. makeDesign does the trigonometry once per frequency and bandwidth, and the peaking,
 * shelf, band-pass and low-pass builders then need only that Design and a gain. makeHighPass does
 * its own trigonometry instead.
 */
#include "StereoBiquad.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
StereoBiquad::Coefficients StereoBiquad::makeHighPass (double sampleRate, double cornerHz, double q)
{
    // This w0 is not held below Nyquist as makeDesign's is, so the caller must give a cornerHz
    // below sampleRate / 2.
    const auto w0 = twoPi * cornerHz / sampleRate;
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / (2.0 * q);
    // Multiplying by a = 1 / a0 divides a0 out of every coefficient.
    const auto a = 1.0 / (1.0 + alpha);

    Coefficients c;
    c.b0 = (1.0 + cosW0) * 0.5 * a;
    c.b1 = -(1.0 + cosW0) * a;
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW0 * a;
    c.a2 = (1.0 - alpha) * a;
    return c;
}

StereoBiquad::Design StereoBiquad::makeDesign (double sampleRate, double frequencyHz, double q) noexcept
{
    // A section above the Nyquist frequency (the 7 kHz de-esser at an 8 kHz
    // rate) would have a negative alpha and blow up; it stays just below instead.
    constexpr double highestFrequencyPerSampleRate = 0.495;
    const auto w0 = twoPi * std::min (frequencyHz, highestFrequencyPerSampleRate * sampleRate) / sampleRate;
    return { std::cos (w0), std::sin (w0) / (2.0 * q) };
}

StereoBiquad::Coefficients StereoBiquad::makePeaking (const Design& design, double gainDb) noexcept
{
    // Amplitude square root of the dB gain: +4 dB gives 10^0.1 ≈ 1.259. At 0 dB the gain is 1, so
    // b0 = 1, b2 = a2 and a1 = b1, and a section with zero states passes its input unchanged.
    const auto gain = std::pow (10.0, gainDb / 40.0);
    const auto alpha = design.alpha;
    const auto a0 = 1.0 + alpha / gain;

    Coefficients c;
    c.b0 = (1.0 + alpha * gain) / a0;
    c.b1 = -2.0 * design.cosW0 / a0;
    c.b2 = (1.0 - alpha * gain) / a0;
    // In a peaking section the numerator and denominator share the middle term, so a1 equals b1.
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / gain) / a0;
    return c;
}

StereoBiquad::Coefficients StereoBiquad::makeHighShelf (const Design& design, double gainDb) noexcept
{
    const auto gain = std::pow (10.0, gainDb / 40.0);
    const auto cosW0 = design.cosW0;
    const auto m = gain + 1.0;
    const auto l = cosW0 * (gain - 1.0);
    const auto o = 2.0 * std::sqrt (gain) * design.alpha;
    // m, l and o are the shared terms of the shelf.
    const auto a0 = m - l + o;

    Coefficients c;
    c.b0 = gain * (m + l + o) / a0;
    c.b1 = -2.0 * gain * (cosW0 * m + (gain - 1.0)) / a0;
    c.b2 = gain * (m + l - o) / a0;
    c.a1 = 2.0 * ((gain - 1.0) - cosW0 * m) / a0;
    c.a2 = (m - l - o) / a0;
    return c;
}

StereoBiquad::Coefficients StereoBiquad::makeBandPass (const Design& design) noexcept
{
    const auto a0 = 1.0 + design.alpha;

    Coefficients c;
    c.b0 = design.alpha / a0;
    c.b1 = 0.0;
    c.b2 = -design.alpha / a0;
    c.a1 = -2.0 * design.cosW0 / a0;
    c.a2 = (1.0 - design.alpha) / a0;
    return c;
}

StereoBiquad::Coefficients StereoBiquad::makeLowPass (const Design& design) noexcept
{
    const auto a0 = 1.0 + design.alpha;

    Coefficients c;
    c.b0 = (1.0 - design.cosW0) * 0.5 / a0;
    c.b1 = (1.0 - design.cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * design.cosW0 / a0;
    c.a2 = (1.0 - design.alpha) / a0;
    return c;
}

// The coefficients stay, so prepare-time designs survive a reset.
void StereoBiquad::reset() noexcept
{
    s1 = {};
    s2 = {};
}
} // namespace lumisola::dsp
