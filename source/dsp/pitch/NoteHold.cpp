/*
 * Holds the target note for each voiced sample. choose() moves it after a long disagreement, a
 * scoop landing or a decisive, clearly closer move. takeNoteAhead() and takeCentre() move it at
 * once. Every path that takes a note records takenFrom and zeroes the disagreement count. forget()
 * lets the next choose() take the nearest note outright.
 */
#include "pitch/NoteHold.h"

#include "DspMath.h"
#include "pitch/NearestNote.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
constexpr double slowReferenceHz = 1.5;
constexpr double holdSeconds = 0.15;
constexpr double switchMarginCents = 20.0;
constexpr double switchDepthCapCents = 150.0;
// A voice that has moved this far from where a note was taken before it was
// held scooped or slid into its note; a vibrato's first swing moves less.
constexpr double scoopCents = 50.0;
constexpr double centreMarginCents = 10.0;
} // namespace

void NoteHold::prepare (double sampleRate) noexcept
{
    slowCoefficient = onePoleCoefficientForCorner (slowReferenceHz, sampleRate);
    // holdLength is the 150 ms of disagreement, in samples, that choose() waits before switching.
    holdLength = atLeastOneSample (holdSeconds, sampleRate);
}

void NoteHold::reset() noexcept
{
    target = 0.0;
    slowReference = 0.0;
    forget();
}

void NoteHold::forget() noexcept
{
    hasTarget = false;
    disagreementCount = 0;
}

bool NoteHold::choose (double reference, double nearest, int key, const VoiceSlope& slope, VibratoAnalysis& vibrato) noexcept
{
    const auto held = slope.isHeld();
    // Without a target the smoother jumps to reference, so a new note's smoothing starts at the
    // voice.
    slowReference = hasTarget ? slowReference + (reference - slowReference) * slowCoefficient : reference;

    const auto vibratoPresent = vibrato.isPresent();
    const auto candidate = vibratoPresent ? nearestNote (slowReference, key) : nearest;

    // An agreeing sample zeroes the count, but under vibrato it only steps down by one (3 becomes
    // 2, 1 becomes 0), so brief flips still add up.
    if (hasTarget && candidate != target)
        ++disagreementCount;
    else
        disagreementCount = vibratoPresent && disagreementCount - 1 > 0 ? disagreementCount - 1 : 0;

    const auto previousTarget = target;
    // A 30-cent depth gives 2*30+20 = 80 cents; with the cap the margin never exceeds 320.
    const auto margin = 2.0 * std::min (switchDepthCapCents, vibrato.getDepth()) + switchMarginCents;
    // Counts only while the note is still provisional or the slope reports a landing after a
    // one-way move.
    const auto arrivedFromScoop = held && nearest != target && std::abs (reference - takenFrom) > scoopCents
        && (provisional || slope.hasLandedAfterOneWayMove());
    // Checked first, so a long enough disagreement takes the candidate whatever the other tests
    // say.
    if (disagreementCount >= holdLength)
    {
        target = candidate;
        takenFrom = reference;
        disagreementCount = 0;
    }
    else if (! hasTarget)
    {
        target = nearest;
        hasTarget = true;
        provisional = ! held;
        takenFrom = reference;
        disagreementCount = 0;
    }
    else if (arrivedFromScoop || (slope.isSteady() && slope.hasMovedDecisively() && std::abs (reference - target) - std::abs (reference - nearest) > margin))
    {
        takenFrom = reference;
        // Retaking the same note only refreshes takenFrom and keeps the smoothing and depth.
        if (nearest != target)
        {
            slowReference = reference;
            vibrato.clearDepth();
        }
        target = nearest;
        disagreementCount = 0;
    }

    // Provisional ends at the first held sample, whichever branch ran.
    if (held)
        provisional = false;
    return target != previousTarget;
}

bool NoteHold::takeNoteAhead (double note, double reference) noexcept
{
    if (! hasTarget || note == target)
        return false;

    target = note;
    takenFrom = reference;
    slowReference = reference;
    disagreementCount = 0;
    provisional = false;
    return true;
}

bool NoteHold::takeCentre (double centre, int key) noexcept
{
    const auto centreNote = nearestNote (centre, key);
    // Example: target 6000, centre 6056 gives 56-44 = 12 and a switch to 6100; centre 6054 gives
    // 8, and the target stays.
    if (! hasTarget || centreNote == target || std::abs (centre - target) - std::abs (centre - centreNote) <= centreMarginCents)
        return false;

    target = centreNote;
    takenFrom = centre;
    slowReference = centre;
    disagreementCount = 0;
    provisional = false;
    return true;
}
} // namespace lumisola::dsp
