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
    minHeldSamples = atLeastOneSample (minHeldSeconds, sampleRate);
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
    heldCount = 0;
    heldRunSamples = 0;
    heldRunStart = 0.0;
    result = noKey;
    state = State::listening;
}

void KeyDetector::feedPitch (double pitchCents) noexcept
{
    if (state != State::listening)
        return;

    ++totalCount;
    if (std::isfinite (pitchCents))
    {
        // Floor before wrapping, so a pitch just below a C lands in bin 1199.
        auto bin = (int) std::floor (std::fmod (pitchCents, (double) centsPerOctave));
        if (bin < 0)
            bin += centsPerOctave;
        histogram[(size_t) bin] += samplePeriod;
        ++voicedCount;
        followHeldNote (pitchCents);

        if ((double) voicedCount >= requiredVoicedSeconds * sampleRate)
        {
            // Talking glides from syllable to syllable and holds no note: a
            // key is announced only for a voice that sang.
            const auto sang = (double) heldCount >= minHeldShare * (double) voicedCount;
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

void KeyDetector::followHeldNote (double pitchCents) noexcept
{
    // A run of voiced samples that stays near the pitch it began on is a
    // held note once it lasts long enough; all of it then counts as held.
    // A sung note, its vibrato too, stays there; the glide of a spoken
    // syllable runs away. Unvoiced samples neither extend nor break a run.
    if (heldRunSamples > 0 && std::abs (pitchCents - heldRunStart) <= heldWindowCents)
    {
        ++heldRunSamples;
        if (heldRunSamples == minHeldSamples)
            heldCount += minHeldSamples;
        else if (heldRunSamples > minHeldSamples)
            ++heldCount;
        return;
    }
    heldRunStart = pitchCents;
    heldRunSamples = 1;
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
