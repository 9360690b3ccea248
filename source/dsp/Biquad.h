#pragma once

#include "DoublePair.h"

#include <cmath>

namespace lumisola::dsp
{
/** The one second-order section of the signal path: audio-EQ cookbook
    designs run in transposed direct form II with 64-bit coefficients and
    states.

    Designs take a frequency in Hz (limited to 1 Hz .. 0.495 * sampleRate, so
    a design never folds over Nyquist) and Q (0.7071 gives the Butterworth
    response, -3 dB at a low- or high-pass corner; a shelf with slope 1 uses
    it too). All coefficients are divided by a0.

    The section holds only its coefficients; each channel or signal path
    keeps its own State (or two side by side in a PairState), so one design
    can serve several independent streams. States whose magnitude falls below
    1e-15 are set to exactly zero, so a decaying tail never runs on denormals
    and comes to rest.

    Real-time safe: no allocation, no locking. The designs are plain
    functions, callable from any thread; processing belongs to the audio
    thread.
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

    /** The part of a design that depends only on frequency and Q: cos w0 and
        alpha = sin w0 / (2 Q). Keeping it lets a section whose gain moves be
        redesigned on the audio thread without any trigonometry. */
    struct Design
    {
        double cosW0 = 1.0, alpha = 0.0;
    };

    /** The two delay states of one stream. */
    struct State
    {
        double s1 = 0.0, s2 = 0.0;

        /** True when both states are exactly zero: silence in, silence out. */
        bool isAtRest() const noexcept { return s1 == 0.0 && s2 == 0.0; }
    };

    /** The states of two streams side by side (a stereo voice: left in the
        first lane, right in the second). */
    struct PairState
    {
        DoublePair s1 {}, s2 {};

        /** True when every lane of both states is exactly zero. */
        bool isAtRest() const noexcept { return ! isNonZero (s1) && ! isNonZero (s2); }
    };

    static constexpr double lowestFrequencyHz = 1.0;
    static constexpr double highestFrequencyPerSampleRate = 0.495;
    static constexpr double flushThreshold = 1.0e-15;
    static constexpr double butterworthQ = 0.7071;

    /** cos w0 and alpha for frequencyHz at sampleRate (both Hz, the rate
        above 0), the frequency limited as above. */
    static Design design (double sampleRate, double frequencyHz, double q) noexcept;

    static Coefficients lowPass (const Design& design) noexcept;
    static Coefficients highPass (const Design& design) noexcept;
    /** 0 dB at the centre. */
    static Coefficients bandPass (const Design& design) noexcept;
    /** gainDb at the centre (negative cuts). */
    static Coefficients peaking (const Design& design, double gainDb) noexcept;
    /** gainDb above the corner. */
    static Coefficients highShelf (const Design& design, double gainDb) noexcept;

    void setCoefficients (const Coefficients& newCoefficients) noexcept { coefficients = newCoefficients; }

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

    /** The section taken out for a run of stereo frames of float audio: its
        coefficients and both streams' states as plain values, so a loop over
        the run keeps them in registers instead of storing and reloading
        them every frame. process() is processPair with the result rounded
        to float as a float stage hands it on, still as a pair, so a chain of
        sections can pass the frame along in registers. */
    struct Run
    {
        Coefficients coefficients;
        PairState state;

        DoublePair process (DoublePair x) noexcept
        {
            const auto y = coefficients.b0 * x + state.s1;
            state.s1 = flushTiny (coefficients.b1 * x - coefficients.a1 * y + state.s2);
            state.s2 = flushTiny (coefficients.b2 * x - coefficients.a2 * y);
            return roundedToFloat (y);
        }
    };

    Run startRun (const PairState& state) const noexcept { return { coefficients, state }; }

    /** Takes back a run's states and its coefficients (a run may redesign
        the section on its way). */
    void endRun (const Run& run, PairState& state) noexcept
    {
        coefficients = run.coefficients;
        state = run.state;
    }

    /** v, or exactly zero when its magnitude is below flushThreshold. */
    static double flushTiny (double v) noexcept { return std::abs (v) < flushThreshold ? 0.0 : v; }

    /** Each lane of v, or exactly zero where its magnitude is below flushThreshold. */
    static DoublePair flushTiny (DoublePair v) noexcept { return flushedBelow (v, flushThreshold); }

private:
    Coefficients coefficients;
};
} // namespace lumisola::dsp
