#include "pitch/PeriodMarks.h"

#include "DspMath.h"
#include "RoundHalfAway.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
// A mark follows the previous one after 0.85 to 1.15 of the tracked period,
// compared over one period centred on each. A search costs about a period
// squared, so searches are at least half the shortest period apart: a
// tracked voice needs one per period, and the marks a new note catches up on
// (its first estimate describes audio from well before the newest sample)
// are spread over a few milliseconds instead of landing in one sample, still
// long before the delayed output reaches them.
constexpr double shortestStepPerPeriod = 0.85;
constexpr double longestStepPerPeriod = 1.15;

// A search spans the reference period, up to 1.15 periods of candidates and
// one sample either side for the parabola;
// the tracked period is at most Pmax + 1, so 3 Pmax + 8 samples always hold it.
constexpr int spanPeriods = 3;
constexpr int spanMargin = 8;

// The band signal holds nothing above 1 kHz, so the correlation changes
// little from one sample to the next: the candidates are first compared
// every coarseStep samples over every coarseStep-th sample of the windows,
// about the resolution of a 12 kHz stream, and only the neighbourhood of the
// best of them at every sample. A search then costs about as much at any
// host rate, a sixteenth of comparing every candidate at 48 kHz.
constexpr double coarseSearchRateHz = 12000.0;

constexpr double worseThanAnyCorrelation = -2.0;
} // namespace

void PeriodMarks::prepare (const PitchEngineSizes& sizes)
{
    kernels = &lagsums::fastestKernels();
    const auto spanLength = spanPeriods * (size_t) sizes.maxPeriodSamples + spanMargin;
    candidateCorrelations.assign (spanLength, 0.0);
    coarseStep = std::max (1, roundHalfAwayToInt (sizes.sampleRate / coarseSearchRateHz));
    coarseReference.assign (spanLength / (size_t) coarseStep + 1, 0.0);
    coarseCandidates.assign (spanLength / (size_t) coarseStep + 1, 0.0);
    reset();
}

void PeriodMarks::reset() noexcept
{
    head = 0;
    count = 0;
    tracking = false;
    nextSearchAllowed = 0;
    ++revision;
}

void PeriodMarks::update (int64_t n, const PeriodTracker& tracker, const double* bandRing, const float* envelopeRing, int mask, int minPeriodSamples) noexcept
{
    if (! tracker.isVoiced())
    {
        setTracking (false);
        return;
    }

    band = bandRing;
    envelope = envelopeRing;
    ringMask = mask;
    const auto period = tracker.getPeriod();

    if (! tracking)
    {
        const auto last = tracker.getLastEstimateTime();
        auto start = last - roundHalfAwayFromZero (period);
        if (count > 0)
            start = std::max (start, newest().time + minPeriodSamples);
        const auto stop = std::min (n, last);
        if (start <= stop)
            append ({ envelopePeak (start, stop), period, 0.0 });
        if (count == 0)
            return;
        setTracking (true);
    }

    if (n < nextSearchAllowed)
        return;
    const auto lo = std::max ((int64_t) 1, (int64_t) std::ceil (shortestStepPerPeriod * period));
    const auto hi = (int64_t) std::floor (longestStepPerPeriod * period);
    const auto half = roundHalfAwayToInt (0.5 * period);
    const auto last = newest();
    if (n < last.time + hi + half)
        return;
    nextSearchAllowed = n + std::max (1, minPeriodSamples / 2);

    const auto found = search (last.time, last.time + lo, last.time + std::max (lo, hi), half);
    auto offset = found.offset + last.frac;
    const auto whole = std::floor (offset + 0.5);
    offset -= whole;
    append ({ found.position + (int64_t) whole, period, offset });
}

void PeriodMarks::dropOlderThan (int64_t time) noexcept
{
    while (count > 0 && (*this)[0].time < time)
    {
        ++head;
        --count;
        ++revision;
    }
}

const PeriodMarks::Mark* PeriodMarks::firstStartingAfter (int64_t time) const noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto& mark = (*this)[i];
        if (mark.grainStart >= time)
            return &mark;
    }
    return nullptr;
}

bool PeriodMarks::findNearest (int64_t s, Match& match) const noexcept
{
    if (count == 0)
        return false;

    // Every mark lies after the one before it, so the nearest is the first
    // mark at or after s or the one just before that, which wins only when
    // strictly nearer.
    const auto firstNotBefore = firstAtOrAfter (s);
    auto best = std::min (firstNotBefore, count - 1);
    if (firstNotBefore > 0 && firstNotBefore < count && s - (*this)[firstNotBefore - 1].time < (*this)[firstNotBefore].time - s)
        best = firstNotBefore - 1;
    const auto bestDistance = std::abs ((*this)[best].time - s);

    const auto& mark = (*this)[best];
    const auto position = (double) mark.time + mark.frac;
    auto spacing = mark.period;
    if (best < count - 1)
        spacing = (double) (*this)[best + 1].time + (*this)[best + 1].frac - position;
    else if (best > 0)
        spacing = position - ((double) (*this)[best - 1].time + (*this)[best - 1].frac);

    match = { position, mark.period, spacing };
    auto distance = (double) bestDistance;

    // While the voice is tracked the newest mark is carried forwards by whole
    // periods, so synthesis can run ahead of the marks placed so far.
    const auto& latest = newest();
    if (tracking && latest.time < s && latest.period > 0.0)
    {
        const auto periods = std::floor ((double) (s - latest.time) / latest.period + 0.5);
        const auto projectedDistance = (double) std::abs (latest.time + roundHalfAwayFromZero (periods * latest.period) - s);
        if (periods >= 1.0 && projectedDistance < distance)
        {
            match = { (double) latest.time + latest.frac + periods * latest.period, latest.period, latest.period };
            distance = projectedDistance;
        }
    }

    if (distance > match.period)
        return false;

    match.step = std::clamp (match.step, 0.5 * match.period, 2.0 * match.period);
    return true;
}

int PeriodMarks::firstAtOrAfter (int64_t time) const noexcept
{
    auto low = 0;
    auto high = count;
    while (low < high)
    {
        const auto middle = (low + high) / 2;
        if ((*this)[middle].time < time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void PeriodMarks::append (const Mark& mark) noexcept
{
    if (count == capacity)
    {
        ++head;
        --count;
    }
    auto& placed = marks[(uint8_t) (head + count)];
    placed = mark;
    placed.grainStart = mark.time - roundHalfAwayFromZero (mark.period);
    ++count;
    ++revision;
}

void PeriodMarks::setTracking (bool shouldTrack) noexcept
{
    if (tracking != shouldTrack)
    {
        tracking = shouldTrack;
        ++revision;
    }
}

PeriodMarks::Found PeriodMarks::search (int64_t reference, int64_t firstCandidate, int64_t lastCandidate, int halfWindow) noexcept
{
    spanStart = std::min (reference, firstCandidate - 1) - halfWindow;
    const auto* x = spanAt (reference - halfWindow);
    const auto window = 2 * halfWindow;
    auto referenceEnergy = 0.0;
    for (int i = 0; i < window; ++i)
        referenceEnergy += x[i] * x[i];

    if (coarseStep > 1 && lastCandidate - firstCandidate >= 2 * coarseStep)
    {
        const auto nearBest = coarseBest (x, firstCandidate, lastCandidate, halfWindow);
        firstCandidate = std::max (firstCandidate, nearBest - (coarseStep - 1));
        lastCandidate = std::min (lastCandidate, nearBest + (coarseStep - 1));
    }

    const auto found = bestCandidate (x, referenceEnergy, spanAt (firstCandidate - halfWindow), (int) (lastCandidate - firstCandidate) + 1, window);
    const auto best = firstCandidate + found.index;
    const auto bestCorrelation = found.correlation;

    const auto before = correlation (reference, referenceEnergy, best - 1, halfWindow);
    const auto after = correlation (reference, referenceEnergy, best + 1, halfWindow);
    return { best, parabolicVertexOffset (before, bestCorrelation, after, Extremum::maximum) };
}

int64_t PeriodMarks::coarseBest (const double* reference, int64_t firstCandidate, int64_t lastCandidate, int halfWindow) noexcept
{
    // coarseReference[i] is reference[i k]; coarseCandidates[t] the band
    // sample t k after the first candidate's window starts, so candidate
    // firstCandidate + m k compares coarseCandidates from m on.
    const auto k = coarseStep;
    const auto window = 2 * halfWindow / k;
    const auto numCandidates = (int) ((lastCandidate - firstCandidate) / k) + 1;
    auto referenceEnergy = 0.0;
    for (int i = 0; i < window; ++i)
    {
        coarseReference[(size_t) i] = reference[i * k];
        referenceEnergy += coarseReference[(size_t) i] * coarseReference[(size_t) i];
    }
    const auto* candidates = spanAt (firstCandidate - halfWindow);
    for (int t = 0; t < numCandidates + window; ++t)
        coarseCandidates[(size_t) t] = candidates[t * k];

    const auto best = bestCandidate (coarseReference.data(), referenceEnergy, coarseCandidates.data(), numCandidates, window).index;
    return firstCandidate + (int64_t) best * k;
}

double PeriodMarks::correlation (int64_t reference, double referenceEnergy, int64_t candidate, int halfWindow) const noexcept
{
    auto c = 0.0;
    kernels->correlations (spanAt (reference - halfWindow), referenceEnergy, spanAt (candidate - halfWindow), 1, 2 * halfWindow, &c);
    return c;
}

PeriodMarks::BestCandidate PeriodMarks::bestCandidate (const double* reference, double referenceEnergy, const double* candidates, int numCandidates, int window) noexcept
{
    kernels->correlations (reference, referenceEnergy, candidates, numCandidates, window, candidateCorrelations.data());
    BestCandidate best { 0, worseThanAnyCorrelation };
    for (int m = 0; m < numCandidates; ++m)
        if (candidateCorrelations[(size_t) m] > best.correlation)
            best = { m, candidateCorrelations[(size_t) m] };
    return best;
}

int64_t PeriodMarks::envelopePeak (int64_t from, int64_t to) const noexcept
{
    auto peak = from;
    auto peakValue = envelope[(size_t) (from & ringMask)];
    for (auto i = from + 1; i <= to; ++i)
    {
        const auto value = envelope[(size_t) (i & ringMask)];
        if (value > peakValue)
        {
            peak = i;
            peakValue = value;
        }
    }
    return peak;
}
} // namespace lumisola::dsp
