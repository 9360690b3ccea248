#include "pitch/NoteCentre.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumisola::dsp
{
namespace
{
constexpr double trustSeconds = 0.006;
// The slowest vibrato the doubt allows for, and how far the detector's
// readings of a steady note spread.
constexpr double slowestVibratoHz = 5.0;
constexpr double detectorJitterCents = 6.0;
constexpr double newNoteCents = 12.0;
} // namespace

void NoteCentre::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    trustCount = trustSeconds * sampleRate;
}

void NoteCentre::restart() noexcept
{
    sum = 0.0;
    count = 0.0;
    lowest = std::numeric_limits<double>::infinity();
    highest = -std::numeric_limits<double>::infinity();
    cycleStartDirection = 0;
    cycleStartSum = cycleStartCount = 0.0;
    wholeCyclesSum = wholeCyclesCount = 0.0;
}

void NoteCentre::add (double pitch, int crossing) noexcept
{
    sum += pitch;
    count += 1.0;
    lowest = std::min (lowest, pitch);
    highest = std::max (highest, pitch);

    // Each time the voice crosses its smoothed pitch in the same direction as
    // at the first crossing, a vibrato cycle is complete: the mean between the
    // first and the latest such moment covers whole cycles only. Counting from
    // the first crossing either way gets there up to half a cycle sooner than
    // waiting for a rise.
    if (crossing == 0)
        return;

    if (cycleStartDirection == 0)
    {
        cycleStartSum = sum;
        cycleStartCount = count;
        cycleStartDirection = crossing;
    }
    else if (crossing == cycleStartDirection)
    {
        wholeCyclesSum = sum - cycleStartSum;
        wholeCyclesCount = count - cycleStartCount;
    }
}

double NoteCentre::centre() const noexcept
{
    if (coversWholeCycles())
        return wholeCyclesSum / wholeCyclesCount;
    return sum / count;
}

double NoteCentre::doubt() const noexcept
{
    if (coversWholeCycles())
        return 0.0;

    // A mean over part of a vibrato cycle is pulled towards where the cycle
    // began, by at most the swing over (2 pi rate time) for the slowest
    // vibrato: only what lies beyond that doubt is corrected, so a vibrato
    // sung on its note is left where it is.
    const auto swing = std::max (0.0, highest - lowest - detectorJitterCents);
    return swing / (twoPi * slowestVibratoHz * count / sampleRate);
}

bool NoteCentre::hasMovedOnTo (double pitch, bool afterDecisiveMove) const noexcept
{
    // A vibrato swings to both sides of its centre, so its swing is wider
    // than its distance from the centre. A voice that has moved decisively
    // without crossing its smoothed pitch since the centre started scooped
    // or slid into the note, and the centre over that move says nothing
    // about where the note is held.
    const auto departure = std::abs (pitch - centre());
    return departure > newNoteCents
        && ((afterDecisiveMove && cycleStartDirection == 0) || highest - lowest <= departure + detectorJitterCents);
}
} // namespace lumisola::dsp
