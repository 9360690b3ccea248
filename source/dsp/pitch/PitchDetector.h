#pragma once

#include "Biquad.h"
#include "pitch/EstimateQueue.h"
#include "pitch/LagSums.h"
#include "pitch/PeriodTracker.h"
#include "pitch/PitchEngineSizes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumisola::dsp
{
/** Finds the pitch of the voice ahead of the pitch engine's delayed output.

    A YIN detector (cumulative-mean-normalised difference function). The mono
    voice is low-passed at fa / 2 (fourth-order Butterworth, the anti-alias
    filter of the fine stream) and every (M / 2)-th sample forms a fine stream
    at 2 fa, every M-th the analysis stream at fa = fs / M, near 12 kHz (see
    PitchEngineSizes). The little of a voice that folds into the analysis
    stream from above fa / 2 blurs the search's dips but not the period the
    fine stream refines. Over the analysis stream an
    autocorrelation of the newest W samples with the same window L lags
    earlier is kept up to date one analysis sample at a time, so an estimate
    describes the voice as recently as its period allows (the slides gathered in batches and applied in
    order, at the latest before each evaluation); every H analysis samples (2.67 ms) one
    evaluation turns it into the normalised difference function and picks a
    period of tauMin..tauMax analysis samples (1100 Hz down to 70 Hz):

    - a window quieter than a mean square of 1e-7 is unvoiced;
    - candidates are the dips below 0.25; the deepest wins, but a shorter
      period that divides it and is nearly as deep is preferred, so a voice is
      not read an octave low;
    - when there is none but the last evaluation was voiced, the deepest dip
      below 0.6 within a fifth of the previous period is the candidate: a
      voice gliding quickly from note to note changes its period within the
      window, so its dips stay shallow, yet it never stops;
    - the chosen dip is placed between lags by a parabola, then the period is
      refined on the fine stream: the difference at the three fine lags
      nearest it, through a parabola again, so the pitch is as exact as a
      search at twice the rate would make it;
    - the deepest candidate within a fifth of the previous period is kept for
      up to K1 evaluations when another wins, so one odd frame does not break
      a note; until a new phrase is voiced nothing is held, so the first
      windows of an onset cannot lock a wrong period;
    - a period is voiced only once it has stayed within 0.2 octave for K2
      evaluations, and a pitch 1850 cents or more away from the slowly
      following centre only once it has persisted for K3 evaluations; after
      a rest of 100 ms or more the voice starts a new phrase, where a leap is
      singing rather than an error: the centre starts again at the first
      pitch, and for the phrase's first 100 ms a leap away from it needs only
      K2 evaluations, so an octave slip at a soft onset cannot hold the true
      pitch off for long.

    Each evaluation queues one estimate stamped with the input sample it
    describes (the middle of the analysed span), for the output side to take
    when the look-ahead releases that audio, and updates the period tracker.
    The conditioning also writes two rings for the shifter: the band signal
    below 1 kHz and the envelope of the voice above 1 kHz, both indexed by the
    engine's sample counter n & (N - 1). The band ring holds each sample
    twice, N apart, so the shifter's comparisons read any stretch of it as one
    run.

    Pitch in cents on the MIDI scale (6900 = 440 Hz); periods tau in analysis
    samples. The detector adds no latency of its own: the engine's look-ahead
    of D samples covers the span it analyses.

    prepare() allocates; everything else is real-time safe (no allocation, no
    locking; O(L) work per analysis sample, O(W + L) per evaluation and 6 W
    for its refinement on the fine stream, and every
    16384 analysis samples a fresh count of the autocorrelation spread over
    the next W / 2 samples at O(L) each) and belongs to the audio thread.
*/
class PitchDetector
{
public:
    /** Analysis samples from one fresh count of the autocorrelation to the next. */
    static constexpr int64_t recountInterval = 16384;

    /** Computes the sizes for sampleRate (Hz; not above 0 means 48000),
        allocates and zeroes every ring, designs the filters, then resets. */
    void prepare (double sampleRate);

    /** Returns every ring, filter and tracking state to its initial value
        without reallocating; the next evaluation runs at sample 0. */
    void reset() noexcept;

    /** Takes the mono voice (full scale 1.0) of input sample n, the engine's
        sample counter: 0 at the first sample after reset, one more per call.
        The same as conditionRun of this one sample followed by analyseSample. */
    void processSample (double voice, int64_t n) noexcept;

    /** The first half of processSample for length consecutive samples from
        sample n: replaces each voice in voices with its conditioned value and
        writes the band and envelope rings. A run may be conditioned ahead of
        its analysis, as long as it stays within the rings' spare samples. */
    void conditionRun (double* voices, int64_t n, int length) noexcept;

    /** The second half of processSample: analyses sample n, conditioned. */
    void analyseSample (double conditioned, int64_t n) noexcept;

    const PitchEngineSizes& getSizes() const noexcept { return sizes; }

    /** The estimates waiting for the output; the output side takes them. */
    EstimateQueue& getEstimates() noexcept { return estimates; }
    const EstimateQueue& getEstimates() const noexcept { return estimates; }

    const PeriodTracker& getPeriodTracker() const noexcept { return tracker; }

    /** The band signal (voice below 1 kHz, each sample rounded to float),
        sample n at n & (N - 1) and again N further on: any run of up to N
        samples is contiguous. */
    const std::vector<double>& getBandRing() const noexcept { return bandRing; }
    /** The high-band envelope (magnitude above 1 kHz), N samples, sample n at
        n & (N - 1). */
    const std::vector<float>& getEnvelopeRing() const noexcept { return envelopeRing; }

private:
    static constexpr double antiAliasCornerPerAnalysisRate = 0.5;
    // The two sections of a fourth-order Butterworth low-pass; together they
    // delay a voice by about the sum of their 1 / Q over the corner's angular
    // frequency.
    static constexpr double antiAliasFirstQ = 0.541196100146197;
    static constexpr double antiAliasSecondQ = 1.3065629648763765;
    static constexpr double bandCornerPerSampleRate = 0.2;
    static constexpr double bandCornerHz = 1000.0;
    static constexpr double bandQ = 0.70710678118654755;
    static constexpr double envelopeHighPassHz = 1000.0;

    // Window rows the recount adds per analysis sample: about the work of
    // one slide.
    static constexpr int recountRowsPerSample = 2;
    static constexpr int notRecounting = -1;
    static constexpr double quietestMeanSquare = 1.0e-7;
    static constexpr double dipThreshold = 0.25;
    static constexpr double glideDipThreshold = 0.6;
    static constexpr int maxCandidates = 32;
    static constexpr double multipleTolerance = 0.03;
    static constexpr double shorterPeriodMargin = 0.08;
    static constexpr double trackRangeSemitones = 7.0;
    static constexpr double confirmationOctaves = 0.2;
    static constexpr double grossJumpCents = 1850.0;

    void pushFineSample (double x) noexcept;
    void pushAnalysisSample (double x) noexcept;
    void applyPendingSlides() noexcept;
    void startRecount() noexcept;
    void continueRecount() noexcept;
    /** The frame as it stood at analysis sample time: its newest sample
        first, then one sample further back at each step. */
    const double* frameAt (int64_t time) const noexcept;

    void evaluate (int64_t n) noexcept;
    double choosePeriod() noexcept;
    void computeDifference (const double* frame, double frameEnergy) noexcept;
    int findCandidates() noexcept;
    int findGlideCandidate() noexcept;
    int bestCandidate (int numCandidates) const noexcept;
    int preferShorterPeriod (int best, int numCandidates) const noexcept;
    /** Periods within a fifth of the previous one, analysis samples. */
    struct PeriodRange
    {
        double lowest = 0.0;
        double highest = 0.0;
    };
    PeriodRange trackRange() const noexcept;
    int holdTrack (int best, int numCandidates) noexcept;
    double refine (int lag) const noexcept;
    /** The period (analysis samples) refined on the fine stream around period. */
    double refineOnFineStream (double period) const noexcept;
    bool confirm (double period) noexcept;
    bool passesJumpGuard (double pitchCents) noexcept;

    PitchEngineSizes sizes;
    const lagsums::Kernels* kernels = nullptr;
    bool prepared = false;

    int inputRingMask = 0;
    std::vector<double> bandRing;
    std::vector<float> envelopeRing;

    Biquad antiAliasFirst, antiAliasSecond, band;
    Biquad::State antiAliasFirstState, antiAliasSecondState, bandState;
    double highPassCoefficient = 0.0;
    double previousConditioned = 0.0;
    double previousHighPassed = 0.0;

    int analysisMask = 0;
    std::vector<double> analysisRing;
    int64_t t = -1;
    // The fine stream, stored twice like the analysis ring; its sample 2t is
    // analysis sample t.
    int fineMask = 0;
    std::vector<double> fineRing;
    int64_t u = -1;
    // The conditioning filters' delay, input samples.
    int conditioningDelay = 0;
    int hopCountdown = 0;
    int pendingSlides = 0;

    std::vector<double> autocorrelation;
    // The recount under way: what the running sums still lack, the analysis
    // sample the counted frame ends at, and the window rows done so far
    // (notRecounting when none is under way).
    std::vector<double> recountCorrection;
    int64_t recountFrameTime = 0;
    int recountRowsDone = notRecounting;
    std::vector<double> difference;
    std::array<int, maxCandidates> candidates {};

    bool hasPrevious = false;
    double previousPeriod = 0.0;
    int trackHoldCount = 0;
    int confirmationCount = 0;
    double lastPeriod = 0.0;
    bool hasCentre = false;
    double centreCents = 0.0;
    int jumpCount = 0;
    int restHops = 0;
    int phraseHops = 0;

    EstimateQueue estimates;
    PeriodTracker tracker;
};
} // namespace lumisola::dsp
