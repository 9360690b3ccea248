#pragma once

#include "DoublePair.h"

#include <cmath>

namespace lumisola::dsp
{
/** The audio-EQ cookbook second-order section shared by LUMISOLA's effects.

    Designs a low-pass or high-pass at a corner frequency (Hz, limited to
    1 Hz .. 0.495 * sampleRate so the design never folds over Nyquist) and runs
    it in transposed direct form II with 64-bit coefficients and states.

    The filter holds only its coefficients; every channel or signal path keeps
    its own State, so one design can serve several independent streams. States
    whose magnitude falls below 1e-30 are set to exactly zero, so a decaying
    tail never runs on denormals.

    Real-time safe: no allocation, no locking. processSample belongs to the
    audio thread.
*/
class Biquad
{
public:
    /** Normalised coefficients (a0 already divided out). The defaults pass
        the signal unchanged. */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The two delay states of one stream. */
    struct State
    {
        double s1 = 0.0, s2 = 0.0;

        /** True when both states are exactly zero: silence in, silence out. */
        bool isAtRest() const noexcept { return s1 == 0.0 && s2 == 0.0; }
    };

    /** The states of two streams side by side. */
    struct PairState
    {
        DoublePair s1 {}, s2 {};

        /** True when every lane of both states is exactly zero. */
        bool isAtRest() const noexcept { return ! isNonZero (s1) && ! isNonZero (s2); }
    };

    static constexpr double lowestCornerHz = 1.0;
    static constexpr double highestCornerPerSampleRate = 0.495;
    static constexpr double flushThreshold = 1.0e-30;

    /** Cookbook low-pass. sampleRate in Hz (above 0); twoQ is the divisor
        2Q in alpha = sin(w) / 2Q (1.4142 gives the Butterworth response,
        -3 dB at the corner). */
    static Coefficients lowPass (double sampleRate, double cornerHz, double twoQ) noexcept;

    /** Cookbook high-pass; arguments as for lowPass. */
    static Coefficients highPass (double sampleRate, double cornerHz, double twoQ) noexcept;

    void setCoefficients (const Coefficients& newCoefficients) noexcept { coefficients = newCoefficients; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    /** Filters one sample of the stream whose states are given. */
    double processSample (double x, State& state) const noexcept
    {
        const auto y = coefficients.b0 * x + state.s1;
        state.s1 = flushTiny (coefficients.b1 * x - coefficients.a1 * y + state.s2);
        state.s2 = flushTiny (coefficients.b2 * x - coefficients.a2 * y);
        return y;
    }

    /** Filters one sample of each of two streams side by side: each lane is
        the very arithmetic of processSample on that stream alone. */
    DoublePair processPair (DoublePair x, PairState& state) const noexcept
    {
        const auto y = coefficients.b0 * x + state.s1;
        state.s1 = flushTiny (coefficients.b1 * x - coefficients.a1 * y + state.s2);
        state.s2 = flushTiny (coefficients.b2 * x - coefficients.a2 * y);
        return y;
    }

    /** v, or exactly zero when its magnitude is below flushThreshold. */
    static double flushTiny (double v) noexcept { return std::abs (v) < flushThreshold ? 0.0 : v; }

    /** Each lane of v, or exactly zero where its magnitude is below flushThreshold. */
    static DoublePair flushTiny (DoublePair v) noexcept { return flushedBelow (v, flushThreshold); }

private:
    Coefficients coefficients;
};
} // namespace lumisola::dsp
