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
    200 Hz high-pass keeps the tail from muddying the low end.

    The block outputs only the reverb (no dry voice); the caller mixes it in.

    prepare() allocates; reset() and processSample() are real-time safe
    (no allocation, no locking) and belong to the audio thread.
*/
class HallReverb
{
public:
    static constexpr int maxChannels = maxVoiceChannels;
    static constexpr int numLines = 8;

    /** Sizes the pre-delay and the eight lines for sampleRate (Hz; not above
        0 means 48000) and numChannels (1, or 2 for any count of 2 or more),
        designs the damping and the output high-pass, and clears everything. */
    void prepare (double sampleRate, int numChannels);

    /** Silences the pre-delay, every line and every filter state without
        reallocating. */
    void reset() noexcept;

    /** One sample frame. input and output point at two floats (one per
        channel); only prepared channels are read or written, and the caller
        has cleared output beforehand. amount is the SPACE setting, 0..1;
        values outside are clamped and NaN counts as 0. Writes nothing before
        the first prepare(), so the cleared output stays silent. */
    void processSample (const float* input, float* output, float amount) noexcept;

private:
    static constexpr double lineMilliseconds[numLines] = { 29.0, 37.3, 43.7, 51.1, 59.3, 67.9, 73.1, 83.0 };
    static constexpr double tapLeft[numLines] = { 0.3, 0.3, -0.3, -0.3, 0.3, -0.3, 0.3, -0.3 };
    static constexpr double tapRight[numLines] = { 0.3, -0.3, 0.3, -0.3, -0.3, 0.3, 0.3, -0.3 };
    static constexpr double longestPreDelaySeconds = 0.06;
    static constexpr int preDelaySpareSamples = 4;
    static constexpr double shortestPreDelayMs = 20.0;
    static constexpr double preDelayMsPerAmount = 40.0;
    static constexpr double shortestT60Seconds = 0.6;
    static constexpr double t60SecondsPerAmount = 2.4;
    static constexpr double dampingHz = 6000.0;
    static constexpr double outputHighPassHz = 200.0;
    static constexpr double injectionGain = 0.35;
    static constexpr double householderShare = 2.0 / numLines;
    static constexpr double amountTolerance = 0.0001;

    void computeLineLengths() noexcept;
    /** True when every damping and output filter state is exactly zero. */
    bool statesAreZero() const noexcept;
    void computeGains (double amount) noexcept;

    double sampleRate = 0.0;
    int channels = 0;
    std::vector<double> preDelay;
    int preDelayLength = 0;
    int preDelayPosition = 0;
    static constexpr int linePairs = numLines / 2;
    std::vector<double> line[numLines];
    double* lineData[numLines] {};
    int length[numLines] {};
    int position[numLines] {};
    double gain[numLines] {};
    double dampingState[numLines] {};
    double dampingCoefficient = 0.0;
    double cachedAmount = -1.0;
    // Samples in a row that put only zeros in and left every state at zero,
    // counted up to silentAfter (the longest of the pre-delay and the lines):
    // from there on every buffer holds zeros.
    int silentSamples = 0;
    int silentAfter = 0;
    Biquad outputHighPass;
    Biquad::State monoOutputState;
    Biquad::PairState stereoOutputState;
};
} // namespace lumisola::dsp
