#pragma once

#include "DspMath.h"

namespace lumisola::dsp
{
/** The sizes the pitch engine derives from the host sample rate.

    A voice's fundamental stays below 1.1 kHz, so the detector searches for
    the period on an analysis stream near 12 kHz: the host rate divided by a
    power of two M (fa = sampleRate / M: 12 kHz at 48, 96 and 192 kHz,
    11.025 kHz at 44.1 kHz), and refines the period it chose on a fine stream
    at twice that rate. Periods, the integration window and the hop are
    counted in analysis samples; the look-ahead, the periods the shifter uses
    and the input rings are counted in input (host) samples.

    At 48 kHz: M = 4, a 30 ms look-ahead of 1440 samples, periods of 10..172
    analysis samples (1100 Hz down to 70 Hz) over a window of 343, one
    estimate every 32 analysis samples (128 input samples, 2.67 ms), and a
    step of the note targeting every 16 input samples.

    A plain value, computed once in prepare; nothing here allocates.
*/
struct PitchEngineSizes
{
    static constexpr double lookAheadSeconds = 0.03;
    static constexpr double highestPitchHz = 1100.0;
    static constexpr double lowestPitchHz = 70.0;
    static constexpr double trackHoldSeconds = 0.03;
    static constexpr double confirmationSeconds = 0.01;
    static constexpr double jumpAcceptanceSeconds = 0.4;
    static constexpr double phraseGapSeconds = 0.1;
    /** The note targeting's steps per second, near which its interval is
        chosen: the pitch it follows changes once per hop, and its quickest
        time constant (2 ms) is six steps long. */
    static constexpr double targetingRateHz = 3000.0;
    /** Analysis samples the analysis ring holds beyond one frame (all lags
        plus the window): how far back the detector may still read a frame. */
    static constexpr int analysisRingSpareSamples = 16;

    /** The host rate in Hz the sizes belong to (a rate not above 0 became 48000). */
    double sampleRate = fallbackSampleRateHz;
    /** The stream rate the period is searched at, near which M is chosen. */
    static constexpr double searchRateHz = 12000.0;
    /** M: input samples per analysis sample, a power of two, at least 2. */
    int decimation = 4;
    /** fa, the rate of the analysis stream in Hz: sampleRate / M. */
    double analysisRate = fallbackSampleRateHz / 4.0;

    /** D: the look-ahead and the engine's latency, round(0.03 fs) input samples. */
    int lookAheadSamples = 0;
    /** tauMin, tauMax: the shortest and longest period searched, in analysis samples. */
    int tauMin = 0;
    int tauMax = 0;
    /** L = tauMax + 1: the number of lags of the difference function kept. */
    int numLags = 0;
    /** W: the integration window, two of the longest periods, in analysis samples. */
    int windowLength = 0;
    /** H: analysis samples between evaluations, at least 8. */
    int hopLength = 0;
    /** Pmin, Pmax: the shortest and longest period in input samples (M tauMin, M tauMax). */
    int minPeriodSamples = 0;
    int maxPeriodSamples = 0;
    /** Input samples between two steps of the note targeting, at least 1. */
    int targetingInterval = 1;
    /** K1: evaluations for which the previous pitch track may outvote the best candidate. */
    int trackHoldHops = 0;
    /** K2: evaluations of a steady period needed before an estimate is voiced. */
    int confirmationHops = 0;
    /** K3: evaluations a jump of 1850 cents or more must persist before it is believed. */
    int jumpAcceptanceHops = 0;
    /** K4: unvoiced evaluations after which the voice starts a new phrase,
        where any pitch may begin. */
    int phraseGapHops = 0;
    /** c1: the per-evaluation one-pole coefficient of the centre pitch, 1 - exp(-H / fa). */
    double centreSmoothingPerHop = 0.0;
    /** N: length of each input ring in input samples, a power of two. */
    int inputRingLength = 0;
    /** K: length of the analysis ring in analysis samples, a power of two. */
    int analysisRingLength = 0;
    /** The fine stream's frame: Lf = ceil(2 fa / 70) + 1 lags, the longest
        period at the fine rate, over a window of 2 W; the period is measured
        there, and estimates describe the middle of what it compares. */
    int fineNumLags = 0;
    /** Length of the fine stream's ring in fine samples (two per analysis
        sample), a power of two holding two frames. */
    int fineRingLength = 0;

    /** The sizes for sampleRate in Hz; a rate not above 0 is taken as 48000. */
    static PitchEngineSizes forSampleRate (double sampleRate) noexcept;
};
} // namespace lumisola::dsp
