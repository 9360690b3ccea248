#include "pitch/PitchShifter.h"
#include "DspMath.h"

#include "DoublePair.h"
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
constexpr int maxGrainsPerSample = 4;

// The fractional delay: taps at -3 .. +4 samples around the read position,
// a sinc under a Blackman window four samples wide each way.
constexpr int tapsBeforeReadPosition = 3;
constexpr double windowHalfWidthTaps = 4.0;
constexpr double sincAtZeroBelow = 1.0e-12;

// Below half a window of grains the dry voice fills the missing weight.
constexpr double fillWeight = 0.5;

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
        if (ahead < 1 || numGrains == maxGrains)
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
        grain.taps[(size_t) (k / 4)][k % 4] = (float) (taps[k] / sum);

    // The phase is advanced before each use, so it starts one step early.
    const auto step = pi / grain.half;
    const auto phase = ((double) outputTime - grain.centre) * step - step;
    grain.cosStep = std::cos (step);
    grain.sinStep = std::sin (step);
    grain.cosPhase = std::cos (phase);
    grain.sinPhase = std::sin (phase);
}

double PitchShifter::readThroughTaps (const float* ring, int64_t read, const Taps& taps) const noexcept
{
    // Products in float are exact enough for a voice, and a tap of one
    // passes its sample unchanged: a grain on its own mark reads the very
    // sample being output.
    const auto* x = ring + (read & ringMask);
    const auto products = floatquad::load (x) * taps[0] + floatquad::load (x + 4) * taps[1];
    return (double) ((products[0] + products[2]) + (products[1] + products[3]));
}

DoublePair PitchShifter::readStereoThroughTaps (const float* left, const float* right, int64_t read, const Taps& taps) const noexcept
{
    const auto start = (size_t) (read & ringMask);
    const auto l = floatquad::load (left + start) * taps[0] + floatquad::load (left + start + 4) * taps[1];
    const auto r = floatquad::load (right + start) * taps[0] + floatquad::load (right + start + 4) * taps[1];
    // Lanes l0 + l2, l1 + l3, r0 + r2, r1 + r3, then the two halves of each.
    const auto halves = __builtin_shufflevector (l, r, 0, 1, 4, 5) + __builtin_shufflevector (l, r, 2, 3, 6, 7);
    return DoublePair { (double) (halves[0] + halves[1]), (double) (halves[2] + halves[3]) };
}

void PitchShifter::render (int64_t outputTime, double shiftCents, double wet, const float* const* channelRings, float* const* out, int numChannels) noexcept
{
    schedule (outputTime, shiftCents, wet);
    const auto mix = advanceGrains (outputTime);

    const auto dryIndex = (size_t) (outputTime & ringMask);
    if (wet > 0.0 && numChannels == 2)
    {
        const auto* left = channelRings[0];
        const auto* right = channelRings[1];
        DoublePair grainSum {};
        for (int j = 0; j < mix.count; ++j)
            grainSum += mix.weights[(size_t) j] * readStereoThroughTaps (left, right, mix.readPositions[(size_t) j], grains[(size_t) mix.grains[(size_t) j]].taps);

        const DoublePair dry { (double) left[dryIndex], (double) right[dryIndex] };
        const auto shifted = (dry * std::max (0.0, fillWeight - mix.totalWeight) + grainSum) / std::max (fillWeight, mix.totalWeight);
        const auto mixed = (shifted - dry) * wet + dry;
        *out[0] = (float) mixed[0];
        *out[1] = (float) mixed[1];
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* ring = channelRings[ch];
        const auto dry = (double) ring[dryIndex];
        if (wet <= 0.0)
        {
            *out[ch] = ring[dryIndex];
            continue;
        }

        auto grainSum = 0.0;
        for (int j = 0; j < mix.count; ++j)
            grainSum += mix.weights[(size_t) j] * readThroughTaps (ring, mix.readPositions[(size_t) j], grains[(size_t) mix.grains[(size_t) j]].taps);

        const auto shifted = (dry * std::max (0.0, fillWeight - mix.totalWeight) + grainSum) / std::max (fillWeight, mix.totalWeight);
        *out[ch] = (float) ((shifted - dry) * wet + dry);
    }
}

PitchShifter::GrainMix PitchShifter::advanceGrains (int64_t outputTime) noexcept
{
    GrainMix mix;

    // Finished grains are dropped by moving the running ones down in place.
    auto kept = 0;
    for (int i = 0; i < numGrains; ++i)
    {
        const auto fromCentre = (double) outputTime - grains[(size_t) i].centre;
        if (fromCentre >= grains[(size_t) i].half)
            continue;
        if (kept != i)
            grains[(size_t) kept] = grains[(size_t) i];
        auto& grain = grains[(size_t) kept];

        const auto c = grain.cosPhase * grain.cosStep - grain.sinPhase * grain.sinStep;
        grain.sinPhase = grain.sinPhase * grain.cosStep + grain.cosPhase * grain.sinStep;
        grain.cosPhase = c;

        if (fromCentre > -grain.half)
        {
            const auto weight = 0.5 * (1.0 + grain.cosPhase);
            mix.weights[(size_t) mix.count] = weight;
            mix.readPositions[(size_t) mix.count] = outputTime + grain.offset - tapsBeforeReadPosition;
            mix.grains[(size_t) mix.count] = kept;
            ++mix.count;
            mix.totalWeight += weight;
        }
        ++kept;
    }
    numGrains = kept;
    return mix;
}
} // namespace lumisola::dsp
