#pragma once

#include "pitch/LagSums.h"
#include "pitch/PeriodTracker.h"
#include "pitch/PitchEngineSizes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumisola::dsp
{
/** Marks one pitch period apart on the incoming voice, for the pitch shifter
    to cut its grains around.

    While the period tracker is voiced, the first mark goes on the strongest
    peak of the high-band envelope within one period before the latest
    estimate (glottal closures show up there). Every further mark is searched
    0.85 to 1.15 periods after the previous one by normalised
    cross-correlation of the band signal (the voice below 1 kHz) over one
    period and refined to a sub-sample position by a parabola through the
    correlation, the same pitch-synchronous marking that PSOLA shifters use.
    Each mark thus lies on the same point of the waveform as the one before:
    a steady note gets marks exactly one period apart, whatever its vowel.

    Times are input samples (the engine's sample counter n); periods are in
    input samples; a mark's frac is its sub-sample offset in [-0.5, 0.5).
    The rings passed in are the detector's, N samples indexed by n & mask.

    Above 72 kHz the candidates are first compared on a grid of about 48 kHz
    and then only around the best of them at every sample, which keeps a
    search's cost near its cost at 48 kHz.

    Fixed storage of 256 marks. prepare() allocates for a search over about
    3 Pmax samples (coarse copies, a correlation per candidate); everything else is real-time safe (no allocation, no
    locking) and belongs to the audio thread.
*/
class PeriodMarks
{
public:
    static constexpr int capacity = 256;

    struct Mark
    {
        int64_t time = 0;
        double period = 0.0;
        double frac = 0.0;
        /** Where a grain on it would start: time less its period, rounded;
            set when the mark is placed. */
        int64_t grainStart = 0;
    };

    /** What the synthesis needs from the mark nearest a synthesis position:
        its exact position, its period and the step to the next synthesis
        mark at no shift (its local spacing), all in input samples. */
    struct Match
    {
        double position = 0.0;
        double period = 0.0;
        double step = 0.0;
    };

    /** Allocates for searches over sizes.maxPeriodSamples, then resets. */
    void prepare (const PitchEngineSizes& sizes);

    /** No marks, not tracking. */
    void reset() noexcept;

    /** Places the marks that input sample n makes possible. band and envelope
        are the detector's rings, ringMask = N - 1; minPeriodSamples is Pmin. */
    void update (int64_t n, const PeriodTracker& tracker, const double* band, const float* envelope, int ringMask, int minPeriodSamples) noexcept;

    /** Forgets marks older than time. */
    void dropOlderThan (int64_t time) noexcept;

    /** The oldest mark at least its own period after time, or nullptr. */
    const Mark* firstStartingAfter (int64_t time) const noexcept;

    /** The analysis mark for synthesis position s; false when no mark lies
        within a period of s. */
    bool findNearest (int64_t s, Match& match) const noexcept;

    /** Changes whenever a mark is added or dropped or tracking starts or
        stops, so an answer of findNearest stands while it stays the same. */
    uint32_t getRevision() const noexcept { return revision; }

private:
    struct Found
    {
        int64_t position = 0;
        double offset = 0.0;
    };

    /** Mark i, 0 being the oldest held; i must be below count. */
    const Mark& operator[] (int i) const noexcept { return marks[(uint8_t) (head + i)]; }
    const Mark& newest() const noexcept { return (*this)[count - 1]; }
    void append (const Mark& mark) noexcept;
    void setTracking (bool shouldTrack) noexcept;
    /** Index of the oldest mark at or after time, or count when none is. */
    int firstAtOrAfter (int64_t time) const noexcept;
    struct BestCandidate
    {
        int index = 0;
        double correlation = 0.0;
    };
    /** Of the windows starting at candidates[0], candidates[1], ...,
        candidates[numCandidates - 1], the one that correlates best with
        reference (the first of equals). */
    BestCandidate bestCandidate (const double* reference, double referenceEnergy, const double* candidates, int numCandidates, int window) noexcept;
    /** The mark after reference among the candidates; reads up to half a
        window past the last candidate. */
    Found search (int64_t reference, int64_t firstCandidate, int64_t lastCandidate, int halfWindow) noexcept;
    /** The best of every coarseStep-th candidate, compared over every
        coarseStep-th sample; reference is the reference window in the span. */
    int64_t coarseBest (const double* reference, int64_t firstCandidate, int64_t lastCandidate, int halfWindow) noexcept;
    double correlation (int64_t reference, double referenceEnergy, int64_t candidate, int halfWindow) const noexcept;
    int64_t envelopePeak (int64_t from, int64_t to) const noexcept;
    const double* spanAt (int64_t index) const noexcept { return band + (spanStart & ringMask) + (index - spanStart); }

    std::array<Mark, capacity> marks {};
    // The oldest mark's index wraps round the storage by itself.
    static_assert (capacity == 1 << 8, "head is an 8-bit index into marks");
    uint8_t head = 0;
    int count = 0;
    bool tracking = false;
    // The first sample at which the next search may run.
    int64_t nextSearchAllowed = 0;
    uint32_t revision = 0;

    const double* band = nullptr;
    const float* envelope = nullptr;
    int64_t ringMask = 0;

    // The stretch of the band ring one search reads, from spanStart on; the
    // ring holds every sample twice, so the stretch is one contiguous run.
    int64_t spanStart = 0;
    // Every coarseStep-th sample of the reference window and of the
    // candidates' windows, for the coarse pass at high sample rates.
    int coarseStep = 1;
    std::vector<double> coarseReference;
    std::vector<double> coarseCandidates;
    // One search's correlation for each of its candidates.
    std::vector<double> candidateCorrelations;
    const lagsums::Kernels* kernels = nullptr;
};
} // namespace lumisola::dsp
