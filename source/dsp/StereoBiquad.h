#pragma once

#include "DoublePair.h"
#include "DspMath.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace lumisola::dsp
{
/** One second-order section shared by two channels (transposed direct form II).

    Coefficients are 64-bit with a0 divided out; each channel keeps its own two
    64-bit states. States whose magnitude falls below 1e-15 are flushed to zero so
    a decaying filter never runs on denormals. Audio enters and leaves as float.

    Real-time safe: no allocation, no locking. Audio thread only.
*/
class StereoBiquad
{
public:
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The part of an audio-EQ cookbook design that depends only on frequency
        and bandwidth: cos w0 and alpha. Keeping it lets a section whose gain
        moves be redesigned on the audio thread without any trigonometry. */
    struct Design
    {
        double cosW0 = 1.0, alpha = 0.0;
    };

    static constexpr int maxChannels = maxVoiceChannels;

    /** Cookbook high-pass at cornerHz with the given Q. */
    static Coefficients makeHighPass (double sampleRate, double cornerHz, double q);

    /** cos w0 and alpha = sin w0 / (2 q) for frequencyHz at sampleRate (both Hz;
        frequencyHz is held at or below 0.495 * sampleRate). A shelf with slope 1
        uses q = 1 / sqrt 2. */
    static Design makeDesign (double sampleRate, double frequencyHz, double q) noexcept;

    /** Cookbook peaking section, gainDb at the centre (negative cuts). */
    static Coefficients makePeaking (const Design& design, double gainDb) noexcept;
    /** Cookbook high shelf, gainDb above the corner. */
    static Coefficients makeHighShelf (const Design& design, double gainDb) noexcept;
    /** Cookbook band-pass with 0 dB at the centre. */
    static Coefficients makeBandPass (const Design& design) noexcept;
    /** Cookbook low-pass. */
    static Coefficients makeLowPass (const Design& design) noexcept;

    void setCoefficients (const Coefficients& newCoefficients) noexcept { coefficients = newCoefficients; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    /** Sets every state to zero; the coefficients stay. */
    void reset() noexcept;

    /** Filters one sample of channel (0 or 1). */
    float processSample (float input, int channel) noexcept
    {
        const auto c = (std::size_t) channel;
        const auto x = (double) input;
        const auto y = coefficients.b0 * x + s1[c];
        s1[c] = flushTiny (coefficients.b1 * x - coefficients.a1 * y + s2[c]);
        s2[c] = flushTiny (coefficients.b2 * x - coefficients.a2 * y);
        return (float) y;
    }

    /** The section taken out for a run of stereo frames: its coefficients
        and both channels' states as plain values, so a loop over the run
        keeps the states in registers from frame to frame instead of storing
        and reloading them. process() filters one frame whose two lanes hold
        float values with the very arithmetic of processSample on each
        channel, and returns it rounded to float as processSample does, but
        still as a pair, so a chain of sections can hand the frame on in
        registers. endRun() hands the states and the coefficients back. */
    struct Run
    {
        Coefficients coefficients;
        DoublePair s1, s2;

        DoublePair process (DoublePair x) noexcept
        {
            const auto y = coefficients.b0 * x + s1;
            s1 = flushTiny (coefficients.b1 * x - coefficients.a1 * y + s2);
            s2 = flushTiny (coefficients.b2 * x - coefficients.a2 * y);
            return roundedToFloat (y);
        }
    };

    Run startRun() const noexcept { return { coefficients, loadPair (s1.data()), loadPair (s2.data()) }; }

    void endRun (const Run& run) noexcept
    {
        coefficients = run.coefficients;
        storePair (s1.data(), run.s1);
        storePair (s2.data(), run.s2);
    }

private:
    static constexpr double flushThreshold = 1.0e-15;

    static double flushTiny (double v) noexcept { return std::abs (v) < flushThreshold ? 0.0 : v; }
    static DoublePair flushTiny (DoublePair v) noexcept { return flushedBelow (v, flushThreshold); }

    Coefficients coefficients;
    // Each channel's two states, channel by channel, so both channels' s1
    // (and s2) load as one pair.
    std::array<double, maxChannels> s1 {}, s2 {};
};
} // namespace lumisola::dsp
