#include "KeyDetector.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
constexpr int numTonics = semitonesPerOctave;
constexpr double semitonesPerCent = 0.01;

/** How closely the sung pitches must agree on one offset from the grid
    (length of their mean direction, 0..1) before the offset is trusted. */
constexpr double minTuningAgreement = 0.3;

/** Time within this distance of a note counts as clearly singing that note. */
constexpr double coreWindowCents = 30.0;

constexpr std::array<int, 7> majorScaleSemitones { 0, 2, 4, 5, 7, 9, 11 };
constexpr int fifthSemitones = 7;

/** Scores this close to the best count as equal, so summation noise never
    decides between keys that were sung equally. */
constexpr double tieKeepRatio = 0.999999999;

using PerTonic = std::array<double, numTonics>;

int pitchClassOf (int semitone) noexcept
{
    return ((semitone % numTonics) + numTonics) % numTonics;
}

/** The tonic 0..11 whose major scale holds the most time sung clearly on
    its notes; then the most time on its notes at all; then the most time on
    its tonic and fifth; then the lowest tonic. */
int chooseTonic (const PerTonic& core, const PerTonic& all) noexcept
{
    PerTonic coreScore {}, allScore {}, rootScore {};
    for (int tonic = 0; tonic < numTonics; ++tonic)
    {
        for (const auto degree : majorScaleSemitones)
        {
            coreScore[(size_t) tonic] += core[(size_t) pitchClassOf (tonic + degree)];
            allScore[(size_t) tonic] += all[(size_t) pitchClassOf (tonic + degree)];
        }
        rootScore[(size_t) tonic] = all[(size_t) tonic] + all[(size_t) pitchClassOf (tonic + fifthSemitones)];
    }

    std::array<bool, numTonics> remains {};
    const auto coreBar = *std::max_element (coreScore.begin(), coreScore.end()) * tieKeepRatio;
    auto bestAll = 0.0;
    for (int tonic = 0; tonic < numTonics; ++tonic)
    {
        remains[(size_t) tonic] = coreScore[(size_t) tonic] >= coreBar;
        if (remains[(size_t) tonic])
            bestAll = std::max (bestAll, allScore[(size_t) tonic]);
    }

    const auto allBar = bestAll * tieKeepRatio;
    auto bestRoot = 0.0;
    for (int tonic = 0; tonic < numTonics; ++tonic)
    {
        remains[(size_t) tonic] = remains[(size_t) tonic] && allScore[(size_t) tonic] >= allBar;
        if (remains[(size_t) tonic])
            bestRoot = std::max (bestRoot, rootScore[(size_t) tonic]);
    }

    const auto rootBar = bestRoot * tieKeepRatio;
    auto tonic = 0;
    while (! (remains[(size_t) tonic] && rootScore[(size_t) tonic] >= rootBar))
        ++tonic;
    return tonic;
}
} // namespace

void KeyDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = sampleRateOrFallback (newSampleRate);
    samplePeriod = 1.0 / sampleRate;
    stepSamples = atLeastOneSample (stepSeconds, sampleRate);
}

void KeyDetector::reset() noexcept
{
    state = State::idle;
    result = noKey;
}

void KeyDetector::startListening() noexcept
{
    histogram.fill (0.0);
    voicedCount = 0;
    totalCount = 0;
    stepPhase = 0;
    voicedSteps = 0;
    heldSteps = 0;
    forgetNote();
    result = noKey;
    state = State::listening;
}

void KeyDetector::feedPitch (double pitchCents) noexcept
{
    if (state != State::listening)
        return;

    ++totalCount;
    if (++stepPhase == stepSamples)
    {
        stepPhase = 0;
        followStep (pitchCents);
    }
    if (std::isfinite (pitchCents))
    {
        ++voicedCount;

        if ((double) voicedCount >= requiredVoicedSeconds * sampleRate)
        {
            // Talking glides from syllable to syllable and holds no note: a
            // key is announced only for a voice that sang.
            const auto sang = voicedSteps > 0 && (double) heldSteps >= minHeldShare * (double) voicedSteps;
            result = sang ? analyse() : noKey;
            state = sang ? State::done : State::givenUp;
            return;
        }
    }

    const auto listened = (double) totalCount * samplePeriod;
    if (listened >= maxListeningSeconds
        || (listened >= voiceCheckSeconds && (double) voicedCount * samplePeriod < minVoicedSecondsAtCheck))
    {
        state = State::givenUp;
        result = noKey;
    }
}

void KeyDetector::followStep (double pitchCents) noexcept
{
    // Unvoiced steps neither extend nor break a note, unless they last long
    // enough to be a pause between words rather than a consonant.
    if (! std::isfinite (pitchCents))
    {
        if (++gapSteps > maxGapSteps)
            forgetNote();
        return;
    }
    gapSteps = 0;
    ++voicedSteps;

    // A sung note, its vibrato too, keeps its centre; the glide of a spoken
    // syllable carries it away. A note that lasts long enough counts as
    // held from its first step.
    const auto centre = centreWith (pitchCents);
    addToHistogram (centre);
    if (noteSteps > 0 && std::abs (centre - noteStart) <= heldWindowCents)
    {
        ++noteSteps;
        if (noteSteps == minHeldSteps)
            heldSteps += minHeldSteps;
        else if (noteSteps > minHeldSteps)
            ++heldSteps;
        return;
    }
    noteStart = centre;
    noteSteps = 1;
}

void KeyDetector::addToHistogram (double centreCents) noexcept
{
    // The centre rather than the pitch itself: a wide vibrato swings half
    // way to the neighbouring notes, its centre stays on the sung one.
    // Floor before wrapping, so a pitch just below a C lands in bin 1199.
    auto bin = (int) std::floor (std::fmod (centreCents, (double) centsPerOctave));
    if (bin < 0)
        bin += centsPerOctave;
    histogram[(size_t) bin] += (double) stepSamples * samplePeriod;
}

double KeyDetector::centreWith (double pitchCents) noexcept
{
    if (numRecent == centreSteps)
        recentSum -= recentPitches[(size_t) nextRecent];
    else
        ++numRecent;
    recentPitches[(size_t) nextRecent] = pitchCents;
    recentSum += pitchCents;
    nextRecent = (nextRecent + 1) % centreSteps;
    return recentSum / (double) numRecent;
}

void KeyDetector::forgetNote() noexcept
{
    noteSteps = 0;
    gapSteps = 0;
    numRecent = 0;
    nextRecent = 0;
    recentSum = 0.0;
}

int KeyDetector::analyse() const noexcept
{
    // The direction of a pitch depends only on its cents within the semitone,
    // so the histogram is folded onto one semitone before the 100 rotations.
    std::array<double, centsPerSemitone> withinSemitone {};
    for (int bin = 0; bin < centsPerOctave; ++bin)
        withinSemitone[(size_t) (bin % centsPerSemitone)] += histogram[(size_t) bin];

    auto x = 0.0, y = 0.0, total = 0.0;
    for (int cent = 0; cent < centsPerSemitone; ++cent)
    {
        const auto angle = twoPi * (cent + 0.5) / centsPerSemitone;
        x += withinSemitone[(size_t) cent] * std::cos (angle);
        y += withinSemitone[(size_t) cent] * std::sin (angle);
        total += withinSemitone[(size_t) cent];
    }

    const auto agreed = total > 0.0 && std::sqrt (x * x + y * y) / total >= minTuningAgreement;
    const auto offsetCents = agreed ? std::atan2 (y, x) * centsPerSemitone / twoPi : 0.0;

    PerTonic core {}, all {};
    for (int bin = 0; bin < centsPerOctave; ++bin)
    {
        const auto seconds = histogram[(size_t) bin];
        if (! (seconds > 0.0))
            continue;

        const auto fromGrid = bin + 0.5 - offsetCents;
        const auto nearest = std::round (fromGrid * semitonesPerCent);
        const auto pitchClass = (size_t) pitchClassOf ((int) nearest);
        all[pitchClass] += seconds;
        if (std::abs (fromGrid - centsPerSemitone * nearest) <= coreWindowCents)
            core[pitchClass] += seconds;
    }

    return chooseTonic (core, all) + 1;
}
} // namespace lumisola::dsp
