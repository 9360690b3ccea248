#pragma once

#include "pitch/PeriodTracker.h"
#include "pitch/PitchEngineSizes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumisola::dsp
{
/** Whether the voice really repeats at the tracked period, sample by sample,
    and whether it does so over the whole look-ahead window before the output.

    Every 16 input samples the band signal (voice below 1 kHz) of the latest
    two periods is compared with itself one period earlier, over lags within
    15 % of the period extrapolated along the tracker's slope (only the exact
    period when the last period is much quieter than the one before, so a
    fading voice is let go as soon as it stops repeating). A normalised
    correlation of 0.5 or more flags the samples up to the checked point. After
    the detector loses the voice the flags stay false for Hang (30 ms); then the
    last period is tested within 25 % until the flags reach the end of the hang,
    so a voice found again soon after is heard shifted from there on. When the
    voice is found, the flags from the start of the look-ahead window (but none
    within the hang, unless the voice came back more than a semitone away: a
    new note) are checked again at the new period.

    At the output the shifted voice is only used while every one of the next
    Wl + 1 samples (14 ms) is flagged; a sliding count over that window keeps
    the test O(1) per sample.

    Times are input samples (the engine's sample counter n); periods in input
    samples. prepare() allocates the flag ring of N bytes; everything else is
    real-time safe (no allocation, no locking) and belongs to the audio thread.
*/
class PeriodicityFlags
{
public:
    static constexpr double lookAheadWindowSeconds = 0.014;
    static constexpr double hangSeconds = 0.03;
    /** Input samples between two checks. */
    static constexpr int checkInterval = 16;

    /** Derives Wl and Hang from sizes.sampleRate and allocates the flag ring of
        sizes.inputRingLength bytes, then resets. */
    void prepare (const PitchEngineSizes& sizes);

    /** All flags false, nothing counted, no period remembered. */
    void reset() noexcept;

    /** Takes band sample n (n one more than at the previous call) and runs
        the check when n is a multiple of 16; band is the detector's band
        ring, sample n at n & (N - 1) and again N further on. */
    void update (int64_t n, const PeriodTracker& tracker, const double* band) noexcept;

    /** Slides the window to [outputTime, outputTime + Wl] (outputTime >= 0,
        one more than at the previous call) and returns whether every sample
        of the look-ahead window is flagged. */
    bool updateLookAhead (int64_t outputTime) noexcept;

private:
    // Bit 0 holds the flag, bit 1 whether the look-ahead count holds it.
    static constexpr uint8_t flagBit = 1;
    static constexpr uint8_t countedBit = 2;

    bool check (int64_t checkPoint, int period, double tolerance, bool voiced) noexcept;
    /** While the voice is lost: whether a check can still set a flag that
        is not checked again before it is heard. */
    bool lostCheckStillCounts (const PeriodTracker& tracker) const noexcept;
    /** Whether a voice found again at period, after it was lost at
        periodBefore (0 when there was none), sings another note. */
    static bool isNewNote (int periodBefore, int period) noexcept;
    /** When the tracker has just found the voice: checks the samples from
        the start of the look-ahead window (but none before afterHang) up to
        checkPoint again at period, half a period apart, and flags those up
        to the last flagged one as the check at checkPoint found
        (repeatsNow). */
    void flagBackTo (int64_t checkPoint, int period, bool repeatsNow, int64_t afterHang) noexcept;
    /** Keeps the next band sample in its phase. */
    void storeInPhase (double x) noexcept;
    /** Where the band samples time, time + stride, time + 2 stride, ... lie
        side by side. */
    const double* stridedFrom (int64_t time) const noexcept;
    /** How many samples a stride apart cover length samples. */
    int stridedTerms (int length) const noexcept;
    /** runningSquares[i] = the sum of span[k]^2 for k = i, i - stride, ... down to 0. */
    void fillRunningSquares (const double* span, int length) noexcept;

    int lookAheadWindow = 0;
    int hangSamples = 0;
    int minPeriod = 0;
    int maxPeriod = 0;
    int64_t ringMask = 0;
    int stride = 1;
    std::vector<uint8_t> flags;
    const double* band = nullptr;
    // The running sums of squares over the stretch of band one check reads:
    // up to 2 Pmax compared samples plus Pmax of lag.
    std::vector<double> runningSquares;
    // The band samples in stride phases: sample n is sample n / stride of
    // phase n % stride, each phase a ring of phaseLength samples stored twice
    // over, so any run of it is contiguous.
    int phaseLength = 1;
    std::vector<double> phases;
    int nextPhase = 0;
    int64_t nextPhaseIndex = 0;

    int64_t lastFlagged = -1;
    int64_t lastAdded = -1;
    int count = 0;
    int lastPeriod = 0;
    bool trackerWasVoiced = false;
};
} // namespace lumisola::dsp
