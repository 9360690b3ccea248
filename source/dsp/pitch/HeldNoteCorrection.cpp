#include "pitch/HeldNoteCorrection.h"

#include "DspMath.h"
#include "pitch/NearestNote.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{

// The tolerance in cents and the stability window in seconds reached at
// the lightest, natural and firm PITCH; linear in between, flat outside.
constexpr double lightestToleranceCents = 35.0;
constexpr double naturalToleranceCents = 20.0;
constexpr double firmToleranceCents = 10.0;
constexpr double lightestWindowSeconds = 0.15;
constexpr double naturalWindowSeconds = 0.12;
constexpr double firmWindowSeconds = 0.06;

constexpr double averageSeconds = 0.18;
constexpr double rampInSeconds = 0.1;
constexpr double followSeconds = 0.2;
constexpr double releaseSeconds = 0.06;

/** A fast pitch that moves further than this within the window is a slide,
    a scoop or a wide vibrato, not a held note. */
constexpr double steadyRangeCents = 50.0;
/** The nearest note must be at least this much closer than the next one. */
constexpr double minClearanceCents = 20.0;
/** Further from its note than this, a held note is left to the singer. */
constexpr double maxCorrectableCents = 60.0;

constexpr double maxReadingCents = 40.0;
constexpr int readingsForReference = 5;
constexpr double maxReadingSpreadCents = 15.0;
constexpr double maxReferenceOffsetCents = 15.0;

/** Drops the sample indices older than oldestKept from the front of a
    running extremum's candidates. */
void dropBefore (RingQueue<int64_t>& candidates, int64_t oldestKept) noexcept
{
    while (! candidates.isEmpty() && candidates.front() < oldestKept)
        candidates.popFront();
}

/** The oldest candidate at or after oldest. The indices rise from front to
    back, so a binary search over the queue finds it. */
int64_t firstAtOrAfter (const RingQueue<int64_t>& candidates, int64_t oldest) noexcept
{
    auto low = 0, high = candidates.size() - 1;
    while (low < high)
    {
        const auto middle = (low + high) / 2;
        if (candidates[middle] < oldest)
            low = middle + 1;
        else
            high = middle;
    }
    return candidates[low];
}
} // namespace

void HeldNoteCorrection::prepare (double newSampleRate)
{
    sampleRate = sampleRateOrFallback (newSampleRate);

    // The window never needs more than the longest stability window; the
    // rings keep one sample more, rounded up to a power of two.
    longestWindow = atLeastOneSample (lightestWindowSeconds, sampleRate);
    const auto capacity = nextPowerOfTwo (std::max (2, longestWindow + 1));
    fastPitches.allocate (capacity);
    maxima.allocate (capacity);
    minima.allocate (capacity);

    averageLength = atLeastOneSample (averageSeconds, sampleRate);
    averageRing.assign ((size_t) averageLength, 0.0);

    rampInLength = atLeastOneSample (rampInSeconds, sampleRate);
    releaseLength = std::max (1.0, releaseSeconds * sampleRate);
    followCoefficient = onePoleCoefficientForTime (followSeconds, sampleRate);

    setStrength (strength);
    reset();
}

void HeldNoteCorrection::reset() noexcept
{
    clear();
    readings.fill (0.0);
    readingWrite = 0;
    readingCount = 0;
    referenceOffset = 0.0;
    measuredThisNote = false;
}

void HeldNoteCorrection::clear() noexcept
{
    correction = 0.0;
    releaseStep = 0.0;
    ramping = false;
    rampCounter = 0;

    maxima.clear();
    minima.clear();
    sampleIndex = 0;
    fillCount = 0;
    steady = false;

    emptyAverage();
}

void HeldNoteCorrection::zeroCorrection() noexcept
{
    correction = 0.0;
}

void HeldNoteCorrection::setStrength (double newStrength) noexcept
{
    strength = std::isnan (newStrength) ? 0.0 : std::clamp (newStrength, 0.0, maxStrength);

    auto windowSeconds = firmWindowSeconds;
    if (strength <= PitchStrength::lightest)
    {
        tolerance = lightestToleranceCents;
        windowSeconds = lightestWindowSeconds;
    }
    else if (strength <= PitchStrength::natural)
    {
        const auto t = (strength - PitchStrength::lightest) / (PitchStrength::natural - PitchStrength::lightest);
        tolerance = lightestToleranceCents - (lightestToleranceCents - naturalToleranceCents) * t;
        windowSeconds = lightestWindowSeconds - (lightestWindowSeconds - naturalWindowSeconds) * t;
    }
    else if (strength <= PitchStrength::firm)
    {
        const auto t = (strength - PitchStrength::natural) / (PitchStrength::firm - PitchStrength::natural);
        tolerance = naturalToleranceCents - (naturalToleranceCents - firmToleranceCents) * t;
        windowSeconds = naturalWindowSeconds - (naturalWindowSeconds - firmWindowSeconds) * t;
    }
    else
    {
        tolerance = firmToleranceCents;
    }

    windowLength = atLeastOneSample (windowSeconds, sampleRate);
}

void HeldNoteCorrection::step (double pitchCents, double fastPitchCents, int key) noexcept
{
    if (! fastPitches.isAllocated())
        return;

    // The running maximum and minimum of the fast pitch. The queues keep the
    // longest possible window, so a window that grows with a falling PITCH
    // still sees every sample it covers.
    fastPitches[sampleIndex] = fastPitchCents;
    dropBefore (maxima, sampleIndex - longestWindow + 1);
    dropBefore (minima, sampleIndex - longestWindow + 1);
    while (! maxima.isEmpty() && fastPitches[maxima.back()] <= fastPitchCents)
        maxima.popBack();
    while (! minima.isEmpty() && fastPitches[minima.back()] >= fastPitchCents)
        minima.popBack();
    maxima.pushBack (sampleIndex);
    minima.pushBack (sampleIndex);

    const auto oldestInWindow = sampleIndex - windowLength + 1;
    ++sampleIndex;
    if (fillCount < windowLength)
        ++fillCount;

    const auto range = fastPitches[firstAtOrAfter (maxima, oldestInWindow)] - fastPitches[firstAtOrAfter (minima, oldestInWindow)];
    const auto moving = range > steadyRangeCents;

    // The average describes the note being held now, not the way into it.
    if (moving)
        emptyAverage();
    addToAverage (pitchCents);

    const auto wasSteady = steady;
    steady = fillCount >= windowLength && ! moving;

    auto wanted = false;
    auto goal = 0.0;
    if (wasSteady && ! steady)
    {
        measuredThisNote = false;
    }
    else if (steady)
    {
        const auto averagePitch = averageSum / averageCount;
        if (! measuredThisNote)
        {
            measuredThisNote = true;
            learnReading (averagePitch);
        }

        const auto judged = averagePitch - referenceOffset;
        const auto notes = twoNearestNotes (judged, key);
        const auto offNote = std::abs (judged - notes.nearest);
        wanted = std::abs (judged - notes.second) - offNote >= minClearanceCents
            && offNote <= maxCorrectableCents
            && offNote > tolerance;
        goal = referenceOffset + notes.nearest - averagePitch;
    }

    if (steady && wanted)
        glideTowards (goal);
    else
        release();
}

void HeldNoteCorrection::emptyAverage() noexcept
{
    averageWrite = 0;
    averageCount = 0;
    averageSum = 0.0;
}

void HeldNoteCorrection::addToAverage (double pitchCents) noexcept
{
    if (averageCount < averageLength)
        ++averageCount;
    else
        averageSum -= averageRing[(size_t) averageWrite];

    averageRing[(size_t) averageWrite] = pitchCents;
    averageSum += pitchCents;
    if (++averageWrite == averageLength)
        averageWrite = 0;
}

void HeldNoteCorrection::learnReading (double averagePitch) noexcept
{
    const auto deviation = averagePitch - std::round (averagePitch / centsPerSemitone) * centsPerSemitone;
    if (std::abs (deviation) <= maxReadingCents)
    {
        readings[(size_t) readingWrite] = deviation;
        readingWrite = (readingWrite + 1) % maxReadings;
        readingCount = std::min (readingCount + 1, maxReadings);
    }

    referenceOffset = 0.0;
    if (readingCount < readingsForReference)
        return;

    // Eight values at most: an insertion sort is all it takes.
    auto sorted = readings;
    for (int i = 1; i < readingCount; ++i)
        for (auto j = (size_t) i; j > 0 && sorted[j - 1] > sorted[j]; --j)
            std::swap (sorted[j - 1], sorted[j]);
    const auto middle = (size_t) (readingCount / 2);
    const auto median = readingCount % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);

    // Readings that scatter between their quarters are notes sung in and out
    // of tune, not a tuning of the singer's own.
    const auto quarter = (readingCount - 1) / 4;
    if (sorted[(size_t) (readingCount - 1 - quarter)] - sorted[(size_t) quarter] <= maxReadingSpreadCents)
        referenceOffset = std::clamp (median, -maxReferenceOffsetCents, maxReferenceOffsetCents);
}

void HeldNoteCorrection::glideTowards (double goal) noexcept
{
    if (! ramping)
    {
        ramping = true;
        rampStart = correction;
        rampCounter = 0;
        releaseStep = 0.0;
    }

    if (rampCounter < rampInLength)
    {
        ++rampCounter;
        correction = rampStart + ((double) rampCounter / rampInLength) * (goal - rampStart);
    }
    else
    {
        correction += (goal - correction) * followCoefficient;
    }
}

void HeldNoteCorrection::release() noexcept
{
    if (ramping || (releaseStep == 0.0 && correction != 0.0))
    {
        ramping = false;
        rampCounter = 0;
        releaseStep = std::abs (correction) / releaseLength;
    }

    if (correction > 0.0)
        correction = std::max (0.0, correction - releaseStep);
    else
        correction = std::min (0.0, correction + releaseStep);

    if (correction == 0.0)
        releaseStep = 0.0;
}
} // namespace lumisola::dsp
