/*
 * Tracks how fast the pitch moves: one one-pole filter smooths the pitch and a second smooths its
 * change per second, and follow compares that slope with limits to count how long the voice has
 * been steady, held and landed. Leaving a held stretch keeps the pitch it left, and returning
 * keeps how long the move took. followMove then watches the direction of clear moves to tell a
 * swing back and forth, whose centre it keeps, from a decisive step or slide. prepare sets the
 * coefficient and sample counts that follow uses.
 */
#include "pitch/VoiceSlope.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumisola::dsp
{
namespace
{
constexpr double slopeHz = 80.0;
constexpr double steadyDwellSeconds = 0.005;
constexpr double landedDwellSeconds = 0.025;
constexpr double attackSkipSeconds = 0.003;
constexpr double slopeKnownSeconds = 0.01;
constexpr double heldCentsPerSecond = 300.0;
constexpr double decisiveMoveCents = 80.0;
constexpr double decisiveCentsPerSecond = 1300.0;
constexpr double quickCentsPerSecond = 600.0;
constexpr double quickStepSeconds = 0.025;
constexpr double glideSeconds = 0.12;
} // namespace

void VoiceSlope::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    coefficient = onePoleCoefficientForCorner (slopeHz, sampleRate);
    steadyDwell = atLeastOneSample (steadyDwellSeconds, sampleRate);
    landedDwell = atLeastOneSample (landedDwellSeconds, sampleRate);
    attackSkip = atLeastOneSample (attackSkipSeconds, sampleRate);
    slopeKnown = atLeastOneSample (slopeKnownSeconds, sampleRate);
    quickStepLength = atLeastOneSample (quickStepSeconds, sampleRate);
    glideLength = atLeastOneSample (glideSeconds, sampleRate);
}

void VoiceSlope::reset() noexcept
{
    restartAt (0.0);
}

void VoiceSlope::restartAt (double pitch) noexcept
{
    smoothedPitch = pitch;
    slope = 0.0;
    steadySamples = heldSamples = landedSamples = samplesSinceOnset = samplesSinceHeld = 0;
    lastMoveSamples = std::numeric_limits<int>::max();
    heldBeforeMove = lastHeldPitch = pitch;
    direction = 0;
    moveStart = pitch;
    movedDecisively = movedQuickly = false;
    turns = 0;
    swingCentre = std::numeric_limits<double>::quiet_NaN();
}

void VoiceSlope::follow (double pitch, double steadyLimit) noexcept
{
    const auto previous = smoothedPitch;
    smoothedPitch += (pitch - smoothedPitch) * coefficient;
    // The change per sample times the sample rate gives cents per second, smoothed with the same
    // coefficient; a rise of 0.01 cents per sample at 48 kHz feeds in 480 cents per second.
    slope += ((smoothedPitch - previous) * sampleRate - slope) * coefficient;

    // Each count stops at its dwell so it cannot overflow; a slope at or above the limit zeroes
    // it, and landed counts only while held.
    steadySamples = std::abs (slope) < steadyLimit ? std::min (steadySamples + 1, steadyDwell) : 0;
    heldSamples = std::abs (slope) < heldCentsPerSecond ? std::min (heldSamples + 1, steadyDwell) : 0;
    landedSamples = heldSamples > 0 ? std::min (landedSamples + 1, landedDwell) : 0;
    if (heldSamples > 0)
    {
        // A nonzero samplesSinceHeld means a move has just ended, so its length becomes the last
        // move's.
        if (samplesSinceHeld > 0)
            lastMoveSamples = samplesSinceHeld;
        samplesSinceHeld = 0;
        lastHeldPitch = smoothedPitch;
    }
    else
    {
        // On the first sample that is not held, the pitch last held is kept as where the move
        // began.
        if (samplesSinceHeld == 0)
            heldBeforeMove = lastHeldPitch;
        samplesSinceHeld = std::min (samplesSinceHeld + 1, std::max (quickStepLength, glideLength) + 1);
    }
    samplesSinceOnset = std::min (samplesSinceOnset + 1, std::max (attackSkip, slopeKnown));
    followMove (pitch);
}

void VoiceSlope::followMove (double pitch) noexcept
{
    // The voice turns when it moves clearly the other way; the first clear
    // move after an onset only sets the direction.
    if (std::abs (slope) > heldCentsPerSecond)
    {
        const auto newDirection = slope > 0.0 ? 1 : -1;
        if (direction != 0 && newDirection != direction)
        {
            // A turn after an earlier turn with no decisive move in between is a swing, centred
            // halfway between where this move started and where it turned.
            const auto swung = turns >= 1 && ! movedDecisively;
            swingCentre = swung ? 0.5 * (moveStart + smoothedPitch) : std::numeric_limits<double>::quiet_NaN();
            turns = std::min (turns + 1, 2);
            moveStart = smoothedPitch;
            movedDecisively = movedQuickly = false;
        }
        direction = newDirection;
    }

    // Both flags stay set until the next turn clears them.
    movedDecisively = movedDecisively || std::abs (pitch - moveStart) >= decisiveMoveCents || std::abs (slope) >= decisiveCentsPerSecond;
    movedQuickly = movedQuickly || std::abs (slope) >= quickCentsPerSecond;
    // A step or a slide leaves the swing behind; a swing's far end is known
    // once the voice is held there, before it turns back.
    if (movedDecisively)
        swingCentre = std::numeric_limits<double>::quiet_NaN();
    else if (turns >= 1 && isHeld())
        swingCentre = 0.5 * (moveStart + smoothedPitch);
}
} // namespace lumisola::dsp
