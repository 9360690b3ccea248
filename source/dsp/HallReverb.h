#pragma once

#include "Biquad.h"
#include "DspMath.h"

#include <vector>

namespace lumisola::dsp
{
/** The SPACE knob: the sound of singing in a hall. Higher is wider and longer.

    An eight-line feedback delay network with Householder feedback: each
    line's output is damped by a one-pole low-pass (6 kHz), scaled so the
    loop decays by 60 dB in T60 = 0.6 + 2.4 * amount seconds (below the
    damping corner; the top of the tail dies sooner, as in a real hall), and
    mixed back into every line through the reflection I - (2/8) * 1 * 1^T,
    which is lossless and spreads every echo over all lines. The line lengths are
    distinct primes near 29..83 ms so their echoes never line up.

    The voice (the mean of both channels) enters after a pre-delay of
    20 + 40 * amount ms, read with linear interpolation so the knob can move
    smoothly; a larger hall answers later. Left and right are taken from the
    lines with different signs so the two sides are decorrelated, and a
    200 Hz high-pass keeps the tail from muddying the low end; the hall is
    linear, so the high-pass works on the voice on its way in, one channel
    instead of two.

    The lines, the damping and the reflection run in single precision (their
    rounding stays some 130 dB below the hall), the high-pass in double.
    A run stops where a line wraps round, so it reads what all eight lines
    send back before it writes into any of them: the eight lines go through
    each step side by side, frame after frame, and every frame meets the
    same arithmetic however the frames were cut into runs.

    The block outputs only the reverb (no dry voice); the caller mixes it
    in.

    prepare() allocates; reset() and processRun() are real-time safe
    (no allocation, no locking) and belong to the audio thread.
*/
class HallReverb
{
public:
    static constexpr int maxChannels = maxVoiceChannels;
    static constexpr int numLines = 8;

    /** Sizes the pre-delay and the eight lines for sampleRate (Hz; not above
        0 means 48000) and numChannels (1, or 2 for any count of 2 or more),
        designs the damping and the high-pass, and clears everything. */
    void prepare (double sampleRate, int numChannels);

    /** Silences the pre-delay, every line and every filter state without
        reallocating. */
    void reset() noexcept;

    /** numSamples frames: input[c][i] in, output[c][i] out, for each
        prepared channel c (no other is read or written). amounts[i] is the
        SPACE setting at frame i, 0..1; values outside are clamped and NaN
        counts as 0. The output does not depend on how a stream of frames is
        cut into runs. Writes nothing before the first prepare(). */
    void processRun (const float* const* input, float* const* output, int numSamples, const float* amounts) noexcept;

private:
    static constexpr double lineMilliseconds[numLines] = { 29.0, 37.3, 43.7, 51.1, 59.3, 67.9, 73.1, 83.0 };
    static constexpr double longestPreDelaySeconds = 0.06;
    static constexpr int preDelaySpareSamples = 4;
    static constexpr double shortestPreDelayMs = 20.0;
    static constexpr double preDelayMsPerAmount = 40.0;
    static constexpr double shortestT60Seconds = 0.6;
    static constexpr double t60SecondsPerAmount = 2.4;
    static constexpr double dampingHz = 6000.0;
    static constexpr double highPassHz = 200.0;
    static constexpr float injectionGain = 0.35f;
    static constexpr double amountTolerance = 0.0001;
    /** Frames taken in at once: the pre-delay holds this many beyond its
        longest delay, and the batch scratch this many. */
    static constexpr int maxBatch = 64;
    /** Frames of exact silence in a row, coming out of the pre-delay, after
        which the high-pass is settled if its states have died away. */
    static constexpr int settleAfterQuietFrames = 16;

    /** The 200 Hz high-pass on the voice entering the lines: a cookbook
        section in direct form I, where each output waits on the last
        through one multiply and one subtraction only. Its states are not
        flushed sample by sample; settleIfTiny(), called after a stretch of
        exact silence at its input, sets it to rest once they have all
        fallen below Biquad::flushThreshold. */
    struct HighPass
    {
        Biquad::Coefficients coefficients;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x) noexcept
        {
            const auto& c = coefficients;
            const auto y = (((c.b0 * x + c.b1 * x1) + c.b2 * x2) - c.a2 * y2) - c.a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

        void settleIfTiny() noexcept
        {
            if (Biquad::flushTiny (x1) == 0.0 && Biquad::flushTiny (x2) == 0.0 && Biquad::flushTiny (y1) == 0.0 && Biquad::flushTiny (y2) == 0.0)
                reset();
        }

        void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }
        bool isAtRest() const noexcept { return x1 == 0.0 && x2 == 0.0 && y1 == 0.0 && y2 == 0.0; }
    };

    void computeLineLengths() noexcept;
    /** Follows amount (0..1) with the decay gains: they are redesigned when
        it has moved by more than amountTolerance since they last were. */
    void followAmount (float amount) noexcept;
    /** The voice of batch frames [0, count) delayed by the pre-delay and
        scaled for the lines, into injection; steady says the amount stands
        still through the batch. */
    void preDelayBatch (int count, bool steady) noexcept;
    /** Frames [begin, end) of the batch through the high-pass and the lines
        to the outputs of numChannels channels, the gains as they stand. */
    template <int numChannels>
    void runLines (float* const* output, int begin, int end) noexcept;
    /** True when every damping and high-pass state is exactly zero. */
    bool statesAreZero() const noexcept;

    double sampleRate = 0.0;
    int channels = 0;
    std::vector<float> preDelay;
    int preDelayLength = 0;
    int preDelayPosition = 0;
    std::vector<float> line[numLines];
    int length[numLines] {};
    int position[numLines] {};
    float gain[numLines] {};
    float dampingState[numLines] {};
    float dampingCoefficient = 0.0f;
    double cachedAmount = -1.0;
    bool gainsStale = true;
    // Frames in a row that left the pre-delay as exact zeros.
    int quietFrames = 0;
    // Samples in a row that put only zeros in and left every state at zero,
    // counted up to silentAfter (the longest of the pre-delay and the lines):
    // from there on every buffer holds zeros.
    int silentSamples = 0;
    int silentAfter = 0;
    // Whether the batch in hand wrote anything but zeros into the lines.
    bool wroteSound = false;
    HighPass inputHighPass;

    // The batch in hand: the mono voice, each frame's amount (clamped), and
    // what the pre-delay hands to the lines.
    float voice[maxBatch] {};
    float amount[maxBatch] {};
    float injection[maxBatch] {};
    // Each line's output, damped and scaled, for the frames of a run.
    float lineOut[numLines][maxBatch] {};
};
} // namespace lumisola::dsp
