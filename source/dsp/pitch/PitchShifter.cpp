#include "pitch/PitchShifter.h"
#include "DspMath.h"

#include "FloatQuad.h"
#include "RoundHalfAway.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{

// Marks are kept for two of the longest periods behind the output, enough for
// any grain still running.
constexpr int periodsOfMarksKept = 2;

// The fractional delay: taps at -3 .. +4 samples around the read position,
// a sinc under a Blackman window four samples wide each way.
constexpr int tapsBeforeReadPosition = 3;
constexpr double windowHalfWidthTaps = 4.0;
constexpr double sincAtZeroBelow = 1.0e-12;

// Below half a window of grains the dry voice fills the missing weight.
constexpr double fillWeight = 0.5;

// A grain's Hann window, 0.5 (1 + cos (pi x)) = cos^2 (pi x / 2) at x half
// widths from its centre, from the Taylor series of cos (pi x / 2): seven
// terms keep it within 1e-8 of the window. Each weight is worked out on its
// own, so the weights of a run do not wait on one another.
constexpr int hannSeriesTerms = 7;

constexpr std::array<double, hannSeriesTerms> hannSeries() noexcept
{
    std::array<double, hannSeriesTerms> coefficients {};
    auto term = 1.0;
    for (int k = 0; k < hannSeriesTerms; ++k)
    {
        coefficients[(size_t) k] = term;
        term *= -(0.5 * pi) * (0.5 * pi) / ((2.0 * k + 1.0) * (2.0 * k + 2.0));
    }
    return coefficients;
}

double hannWeight (double x) noexcept
{
    constexpr auto series = hannSeries();
    const auto u = x * x;
    auto c = series[hannSeriesTerms - 1];
    for (auto k = hannSeriesTerms - 2; k >= 0; --k)
        c = c * u + series[(size_t) k];
    return c * c;
}

double windowedSinc (double x) noexcept
{
    const auto sinc = std::abs (x) < sincAtZeroBelow ? 1.0 : std::sin (pi * x) / (pi * x);
    const auto z = x / windowHalfWidthTaps;
    const auto blackman = std::abs (z) < 1.0 ? 0.42 + 0.5 * std::cos (pi * z) + 0.08 * std::cos (2.0 * pi * z) : 0.0;
    return sinc * blackman;
}
} // namespace

void PitchShifter::prepare (const PitchEngineSizes& sizes)
{
    ringMask = sizes.inputRingLength - 1;
    minPeriod = sizes.minPeriodSamples;
    maxPeriod = sizes.maxPeriodSamples;
    marks.prepare (sizes);
    flags.prepare (sizes);
    reset();
}

void PitchShifter::reset() noexcept
{
    marks.reset();
    flags.reset();
    active = false;
    synthesisTime = 0.0;
    numGrains = 0;
    nearest = {};
}

void PitchShifter::analyse (int64_t n, const PeriodTracker& tracker, const double* band, const float* envelope) noexcept
{
    marks.update (n, tracker, band, envelope, (int) ringMask, minPeriod);
    flags.update (n, tracker, band);
}

void PitchShifter::schedule (int64_t outputTime, double shiftCents, double wet) noexcept
{
    marks.dropOlderThan (outputTime - periodsOfMarksKept * maxPeriod);

    if (! active)
    {
        const auto* first = marks.firstStartingAfter (outputTime);
        if (first == nullptr)
            return;
        active = true;
        synthesisTime = (double) first->time + first->frac;
    }

    for (int started = 0; started < maxGrainsPerSample && active; ++started)
    {
        const auto s = roundHalfAwayFromZero (synthesisTime);
        const auto ahead = s - outputTime;
        if (ahead > maxPeriod)
            break;

        PeriodMarks::Match match;
        if (! findNearestMark (s, match))
        {
            active = false;
            break;
        }
        if (roundHalfAwayFromZero (match.period) < ahead)
            break;
        if (ahead < 1 || grainsInUse (outputTime) >= maxGrains)
        {
            active = false;
            break;
        }

        // While the shifted voice is not heard its grains stay on their marks,
        // so it fades in in step with the dry voice instead of a fraction of
        // a period off it.
        if (wet <= 0.0)
            synthesisTime = match.position;
        startGrain (outputTime, match);
        synthesisTime += match.step / std::exp2 (shiftCents / centsPerOctave);
    }
}

bool PitchShifter::findNearestMark (int64_t s, PeriodMarks::Match& match) noexcept
{
    // Synthesis asks about the same position every sample until a grain
    // starts, and the marks change only every period or so; until either
    // moves, the last answer stands.
    if (! nearest.known || nearest.position != s || nearest.revision != marks.getRevision())
    {
        nearest.found = marks.findNearest (s, nearest.match);
        nearest.position = s;
        nearest.revision = marks.getRevision();
        nearest.known = true;
    }
    match = nearest.match;
    return nearest.found;
}

void PitchShifter::startGrain (int64_t outputTime, const PeriodMarks::Match& match) noexcept
{
    auto& grain = grains[(size_t) numGrains++];
    grain.centre = synthesisTime;
    grain.half = std::max (1.0, std::min (match.period, synthesisTime - (double) outputTime));

    const auto distance = match.position - synthesisTime;
    const auto whole = std::floor (distance);
    grain.offset = (int64_t) whole;
    const auto fraction = distance - whole;

    double taps[numTaps];
    auto sum = 0.0;
    for (int k = 0; k < numTaps; ++k)
    {
        taps[k] = windowedSinc ((double) (k - tapsBeforeReadPosition) - fraction);
        sum += taps[k];
    }
    for (int k = 0; k < numTaps; ++k)
        grain.taps[(size_t) k] = (float) (taps[k] / sum);

    grain.inverseHalf = 1.0 / grain.half;
}

int PitchShifter::grainsInUse (int64_t outputTime) const noexcept
{
    // A grain is let go at the first output sample where it has ended; until
    // the run is rendered the ended ones are still listed.
    const auto previous = (double) (outputTime - 1);
    auto count = 0;
    for (int i = 0; i < numGrains; ++i)
        if (previous - grains[(size_t) i].centre < grains[(size_t) i].half)
            ++count;
    return count;
}

void PitchShifter::readThroughTaps (const float* ring, const Taps& taps, int64_t read, int64_t ringMask, int count, float* readings) noexcept
{
    // Each reading sums its eight products in tap order, four output samples
    // side by side or one alone alike, so a reading never depends on where
    // a run starts. A tap of one passes its sample unchanged: a grain on its
    // own mark reads the very sample being output.
    const auto* x = ring + (read & ringMask);
    size_t i = 0;
    for (; i + 4 <= (size_t) count; i += 4)
    {
        auto sum = floatquad::load (x + i) * taps[0];
        for (size_t k = 1; k < numTaps; ++k)
            sum += floatquad::load (x + i + k) * taps[k];
        floatquad::store (readings + i, sum);
    }
    for (; i < (size_t) count; ++i)
    {
        auto sum = x[i] * taps[0];
        for (size_t k = 1; k < numTaps; ++k)
            sum += x[i + k] * taps[k];
        readings[i] = sum;
    }
}

bool PitchShifter::runGrain (Grain& grain, int64_t firstOutputTime, int length, bool heard, const float* const* channelRings, int numChannels) noexcept
{
    // A grain sounds from more than half a grain before its centre (never
    // before it was placed) until it ends at half a grain after.
    auto firstSounding = length, end = length;
    auto ended = false;
    for (int i = 0; i < length; ++i)
    {
        const auto fromCentre = (double) (firstOutputTime + i) - grain.centre;
        if (fromCentre >= grain.half)
        {
            end = i;
            ended = true;
            break;
        }
        if (fromCentre > -grain.half)
        {
            firstSounding = std::min (firstSounding, i);
            const auto weight = hannWeight (fromCentre * grain.inverseHalf);
            grainWeights[(size_t) i] = weight;
            totalWeights[(size_t) i] += weight;
        }
    }

    if (! heard || firstSounding >= end)
        return ! ended;

    const auto read = firstOutputTime + firstSounding + grain.offset - tapsBeforeReadPosition;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        readThroughTaps (channelRings[ch], grain.taps, read, ringMask, end - firstSounding, readings.data());
        auto& sums = grainSums[(size_t) ch];
        for (auto i = firstSounding; i < end; ++i)
            sums[(size_t) i] += grainWeights[(size_t) i] * (double) readings[(size_t) (i - firstSounding)];
    }
    return ! ended;
}

void PitchShifter::renderRun (int64_t firstOutputTime, int length, const double* wets, const float* const* channelRings, float* const* out, int numChannels) noexcept
{
    const auto heard = std::any_of (wets, wets + length, [] (double wet) { return wet > 0.0; });
    std::fill_n (totalWeights.begin(), length, 0.0);
    for (int ch = 0; ch < numChannels; ++ch)
        std::fill_n (grainSums[(size_t) ch].begin(), length, 0.0);

    // Every grain adds to the run's sums in the order the grains were placed,
    // as each sample's sums would take them alone; ended grains are dropped
    // by moving the running ones down in place.
    auto kept = 0;
    for (int i = 0; i < numGrains; ++i)
    {
        if (! runGrain (grains[(size_t) i], firstOutputTime, length, heard, channelRings, numChannels))
            continue;
        if (kept != i)
            grains[(size_t) kept] = grains[(size_t) i];
        ++kept;
    }
    numGrains = kept;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* ring = channelRings[ch];
        const auto& sums = grainSums[(size_t) ch];
        for (int i = 0; i < length; ++i)
        {
            const auto dryIndex = (size_t) ((firstOutputTime + i) & ringMask);
            if (wets[i] <= 0.0)
            {
                out[ch][i] = ring[dryIndex];
                continue;
            }
            const auto dry = (double) ring[dryIndex];
            const auto totalWeight = totalWeights[(size_t) i];
            const auto shifted = (dry * std::max (0.0, fillWeight - totalWeight) + sums[(size_t) i]) / std::max (fillWeight, totalWeight);
            out[ch][i] = (float) ((shifted - dry) * wets[i] + dry);
        }
    }
}
} // namespace lumisola::dsp
