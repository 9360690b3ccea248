#include "pitch/NoteTargeting.h"

#include "DspMath.h"
#include "pitch/NearestNote.h"
#include "pitch/PitchStrength.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumisola::dsp
{
namespace
{
constexpr double maxStrength = PitchStrength::full;

constexpr double fastPitchHz = 3.0;
constexpr double centreSmoothingSeconds = 0.04;
constexpr double restartGapSeconds = 0.05;
constexpr double fullAttackSeconds = 0.06;

// The retune glides from 30 ms at the natural PITCH to 12 ms (2 ms with
// ROBOT) at full.
constexpr double retuneSecondsAtNatural = 0.03;
constexpr double retuneSecondsAtFull = 0.012;
constexpr double robotRetuneSecondsAtFull = 0.002;
constexpr double leadHz = 3.0;
constexpr double shortestAttackShare = 0.2;
constexpr double vibratoWindowCents = 150.0;
constexpr double robotExtraWindowCents = 850.0;

constexpr double deviationLimitCents = 60.0;
constexpr double heldNearTargetCents = 50.0;
constexpr double settledCorrectionCents = 1e-9;
constexpr double bypassShiftCents = 0.01;
// A move from where the voice last turned to where it is heard held ahead
// this long is a step, not a vibrato's swing (up to about 40 cents either way).
constexpr double aheadMoveCents = 80.0;
// A hard step between two notes sung towards each other still moves this far.
constexpr double quickStepCents = 30.0;
// Estimates ahead of the output this close together, all nearest one note,
// show the voice held there when they move slower than this, or than a
// share of how fast the voice moves now: a step slows down as it lands, a
// voice gliding through a note keeps its speed. Once the voice has glided
// for longer than a legato step takes, only the first limit holds, for a
// few milliseconds on end: the jitter of a few estimates can make a glide
// look held for one step.
constexpr double steadyAheadCents = 15.0;
constexpr double driftAheadCentsPerSecond = 500.0;
constexpr double driftAheadShareOfSlope = 0.6;
constexpr double glidingSteadyAheadSeconds = 0.003;

// Below this the voice is steady (a held note, the crest of a vibrato, a
// slow glide); a legato step moves several times faster. ROBOT takes the new
// note as the voice lands, while it still slows down (a 30-cent vibrato
// never moves faster than about 1000 c/s; above 2000 c/s ROBOT began to stop
// on notes a quick step passes through); the natural retune waits for the
// slide to settle a little more, since the note's centre is measured from
// the moment it is taken.
constexpr double steadyCentsPerSecond = 1000.0;
constexpr double robotSteadyCentsPerSecond = 2000.0;
} // namespace

void NoteTargeting::prepare (double newStepRate, double strength)
{
    stepRate = sampleRateOrFallback (newStepRate);
    k3 = onePoleCoefficientForCorner (fastPitchHz, stepRate);
    k40 = onePoleCoefficientForTime (centreSmoothingSeconds, stepRate);
    restartGap = atLeastOneSample (restartGapSeconds, stepRate);
    glidingSteadyAheadLength = atLeastOneSample (glidingSteadyAheadSeconds, stepRate);
    derived.attackLength = atLeastOneSample (fullAttackSeconds, stepRate);
    strengthRamp.prepare (stepRate);
    slope.prepare (stepRate);
    vibrato.prepare (stepRate);
    centre.prepare (stepRate);
    note.prepare (stepRate);
    needle.prepare (stepRate);
    heldNote.prepare (stepRate);
    reset (strength);
}

void NoteTargeting::reset (double strength) noexcept
{
    strengthRamp.reset (strength);

    voiced = hadVoiced = centreOffsetValid = correctionFromNewNote = afterOnset = shiftedVoiceWanted = false;
    movingToAhead = centreRestartedSinceMove = false;
    voiceAhead = {};
    steadyAheadSteps = 0;
    currentPitch = fastPitch = correction = finalShift = attack = 0.0;
    centreOffset = 0.0;
    lastVoicedTime = 0;
    attackCounter = 0;
    slope.reset();
    centre.restart();
    note.reset();
    forgetNote();
    needle.reset();

    heldNote.reset();
    computeDerived();
}

void NoteTargeting::followStrength (double strength) noexcept
{
    strengthRamp.follow (strength);
}

void NoteTargeting::setRobot (bool shouldBeRobot) noexcept
{
    if (shouldBeRobot == robot)
        return;

    robot = shouldBeRobot;
    computedForStrength = -1.0;
}

void NoteTargeting::computeDerived() noexcept
{
    const auto s = std::clamp (strengthRamp.current(), 0.0, maxStrength);
    const auto atFull = robot ? robotRetuneSecondsAtFull : retuneSecondsAtFull;
    derived.retuneSeconds = s <= PitchStrength::natural
        ? retuneSecondsAtNatural
        : retuneSecondsAtNatural * std::pow (atFull / retuneSecondsAtNatural, (s - PitchStrength::natural) / (maxStrength - PitchStrength::natural));
    derived.retuneCoefficient = onePoleCoefficientForTime (derived.retuneSeconds, stepRate);
    derived.lead = 1.0 + twoPi * leadHz * derived.retuneSeconds;

    const auto aboveBlendStart = std::clamp ((s - PitchStrength::firm) / (maxStrength - PitchStrength::firm), 0.0, 1.0);
    derived.robotDepth = robot ? aboveBlendStart : 0.0;

    const auto aboveNatural = std::clamp ((s - PitchStrength::natural) / (maxStrength - PitchStrength::natural), 0.0, 1.0);
    derived.centreWeight = robot ? 0.0 : aboveNatural;

    const auto shortest = robot ? shortestAttackShare * (1.0 - derived.robotDepth) : shortestAttackShare;
    derived.attackLength = std::max (1, (int) std::lround ((1.0 - (1.0 - shortest) * aboveNatural) * fullAttackSeconds * stepRate));
    attackCounter = std::min (attackCounter, derived.attackLength);

    derived.vibratoWindowCents = vibratoWindowCents + robotExtraWindowCents * derived.robotDepth;
    heldNote.setStrength (s);
    derived.blend = aboveBlendStart;
    computedForStrength = strengthRamp.current();
}

bool NoteTargeting::takeEstimate (bool isVoiced, double pitchCents, int64_t step) noexcept
{
    auto jump = false;
    if (isVoiced)
    {
        jump = hadVoiced && std::abs (pitchCents - currentPitch) > restartJumpCents;
        const auto restart = ! hadVoiced || step - lastVoicedTime > restartGap || jump;

        if (jump)
            heldNote.clear();

        // A voice onset starts the smoothers at the new pitch and fades the
        // correction in again.
        if (restart && ! voiced)
        {
            fastPitch = pitchCents;
            slope.restartAt (pitchCents);
            restartCentre();
            centreOffsetValid = false;
            centreOffset = 0.0;
            correction = 0.0;
            correctionFromNewNote = true;
            afterOnset = true;
            attackCounter = 0;
            heldNote.clear();
        }
        // A voice back after a break shorter than that (a consonant inside
        // a phrase) has lost its note: the note it comes back on is a new
        // one, and its correction is taken whole.
        else if (! voiced)
        {
            correctionFromNewNote = true;
        }

        currentPitch = pitchCents;
        lastVoicedTime = step;
        hadVoiced = true;
    }

    voiced = isVoiced;
    return jump;
}

void NoteTargeting::advance (int key, double heardWet) noexcept
{
    const auto currentStrength = strengthRamp.advance();
    if (currentStrength != computedForStrength)
        computeDerived();
    steadyAheadSteps = isSteadyAhead (key) ? std::min (steadyAheadSteps + 1, glidingSteadyAheadLength) : 0;

    double retune = 0.0;
    if (voiced)
        retune = followVoice (key);
    else
        forgetNote();

    retune = standInCorrection (key, retune);
    // Where the correction moves the note's centre, the first one of a new
    // note (after an onset or a step) is taken whole, as soon as the centre
    // is trusted: gliding or fading it in would leave the start of every
    // syllable off its note.
    if (correctionFromNewNote && voiced && centre.isTrusted() && (! movingToAhead || centreRestartedSinceMove))
    {
        afterOnset = movingToAhead = false;
        if (derived.centreWeight > 0.0)
        {
            correction = retune;
            attackCounter = derived.attackLength;
        }
        correctionFromNewNote = false;
    }
    correction += (retune - correction) * derived.retuneCoefficient;
    if (retune == 0.0 && std::abs (correction) < settledCorrectionCents)
        correction = 0.0;

    // When the voice ends the shift glides out with the retune while the wet
    // ramp fades the shifted voice: cutting it at once would step the pitch
    // of the voice still being heard.
    if (voiced)
        attack = std::min (1.0, (double) attackCounter / derived.attackLength);
    // While the correction waits for the note's centre, so does its fade-in.
    if (voiced && attackCounter < derived.attackLength && ! (correctionFromNewNote && derived.centreWeight > 0.0))
        ++attackCounter;

    if (derived.blend >= 1.0)
    {
        if (heldNote.isActive())
            heldNote.clear();
    }
    else if (voiced)
    {
        heldNote.step (currentPitch, fastPitch, key);
    }

    if (currentStrength <= 0.0)
        heldNote.zeroCorrection();

    finalShift = (1.0 - derived.blend) * heldNote.getCorrectionCents() + derived.blend * correction * attack;
    const auto bypass = currentStrength <= 0.0 && std::abs (finalShift) < bypassShiftCents;

    shiftedVoiceWanted = voiced && ! bypass;
    updateNeedle (heardWet);
}

double NoteTargeting::followVoice (int key) noexcept
{
    const auto c = currentPitch;
    if (std::abs (c - fastPitch) > restartJumpCents)
    {
        fastPitch = c;
        vibrato.clearDepth();
        centreOffsetValid = false;
        heldNote.clear();
    }
    else
    {
        fastPitch += (c - fastPitch) * k3;
    }
    slope.follow (c, robot ? robotSteadyCentsPerSecond : steadyCentsPerSecond);

    // The fast deviation is vibrato, scoops and slides: removed is the part
    // r, what stays in the voice is f - r.
    const auto f = c - fastPitch;
    auto removed = 0.0;
    auto halfDeviation = 0.0;
    if (std::abs (f) <= derived.vibratoWindowCents)
    {
        const auto fadedIn = std::min (1.0, (double) attackCounter / derived.attackLength);
        removed = fadedIn * std::clamp (f * derived.lead, -deviationLimitCents, deviationLimitCents) * (1.0 - derived.robotDepth)
            + derived.robotDepth * f;
        halfDeviation = f / 2.0;
    }

    // Without a vibrato the note is judged on the sung pitch itself: the
    // smoothed pitch still lags behind a step the voice has finished.
    const auto reference = vibrato.isPresent() ? fastPitch + halfDeviation : c;
    const auto nearest = nearestNote (reference, key);

    vibrato.analyse (f);
    if (slope.isPastAttack())
        centre.add (c, vibrato.getCrossing());
    // A voice that has moved on to where it is now held gets a centre of its
    // own there, and its correction is taken whole once that is trusted, as
    // a new note's is.
    if (centre.isTrusted() && slope.isHeld() && centre.hasMovedOnTo (c, slope.hasMovedDecisively() || slope.hasLandedAfterOneWayMove()))
    {
        restartCentre();
        correctionFromNewNote = true;
    }

    // Half way between a vibrato's crest and trough, and over its whole
    // cycles, lies the note the singer means, however far the swings reach
    // past the half-way line; a note changed by the voice itself gets a
    // centre of its own.
    const auto previousNote = note.hasNote() ? note.getNote() : std::numeric_limits<double>::quiet_NaN();
    const auto swingCentre = slope.getSwingCentre();
    // ROBOT steps to the note the voice is heading for as soon as the voice
    // is nearer to it than to the note it leaves: the detector already hears
    // the voice held there, so the step cannot be one of the notes a quick
    // run passes through.
    if (robot)
    {
        const auto ahead = noteAhead (key);
        if (! std::isnan (ahead) && std::abs (c - ahead) < std::abs (c - note.getNote()) && note.takeNoteAhead (ahead, c))
            restartCentre();
    }
    const auto tookCentre = (! std::isnan (swingCentre) && note.takeCentre (swingCentre, key))
        || (centre.coversWholeCycles() && note.takeCentre (centre.centre(), key));
    if (! tookCentre && note.choose (reference, nearest, key, slope, vibrato))
        restartCentre();
    if (! std::isnan (previousNote) && note.hasNote() && note.getNote() != previousNote)
        correctionFromNewNote = true;

    return followCentre (note.getNote() - (fastPitch + removed));
}

double NoteTargeting::followCentre (double retune) noexcept
{
    if (derived.centreWeight <= 0.0)
        return retune;

    // A note held near its target has its centre moved onto the target,
    // leaving vibrato and slides in the voice.
    if (centre.isTrusted())
    {
        const auto offset = note.getNote() - centre.centre();
        if (std::abs (offset) <= heldNearTargetCents)
        {
            centreOffset = offset - std::clamp (offset, -centre.doubt(), centre.doubt());
            centreOffsetValid = true;
        }
        else if (centreOffsetValid)
        {
            centreOffset -= centreOffset * k40;
        }
    }

    return derived.centreWeight * centreOffset + (1.0 - derived.centreWeight) * retune;
}

double NoteTargeting::standInCorrection (int key, double retune) noexcept
{
    const auto pitchAhead = voiceAhead.pitchCents;
    if (derived.centreWeight <= 0.0 || ! voiced || ! note.hasNote() || ! std::isfinite (pitchAhead))
        return retune;

    // A voice moving on to another note (a legato step, a hummed lead-in, a
    // scoop) that the detector already hears held there ahead of the output
    // takes that note's correction while it moves, which hides the change;
    // heard going back to the note it left, it only swung.
    if (! movingToAhead && ! std::isnan (noteAhead (key)))
    {
        movingToAhead = true;
        noteLeft = note.getNote();
        centreRestartedSinceMove = false;
        correctionFromNewNote = true;
    }
    else if (movingToAhead && nearestNote (pitchAhead, key) == noteLeft)
    {
        movingToAhead = correctionFromNewNote = false;
        return retune;
    }

    // After an onset or such a move there is no previous note's correction
    // to keep while the centre is measured: the voice already heard ahead of
    // the output stands in for it (and holds while that is not steady), so
    // the note's first milliseconds are not left off.
    if (movingToAhead && ! isSteadyAhead (key))
        return correction;
    if (! movingToAhead && ! (afterOnset && correctionFromNewNote && ! centre.isTrusted()))
        return retune;
    const auto offset = (movingToAhead ? nearestNote (pitchAhead, key) : note.getNote()) - pitchAhead;
    if (std::abs (offset) > heldNearTargetCents)
        return retune;
    retune = derived.centreWeight * offset + (1.0 - derived.centreWeight) * retune;
    correction = retune;
    attackCounter = derived.attackLength;
    return retune;
}

bool NoteTargeting::isSteadyAhead (int key) const noexcept
{
    const auto low = voiceAhead.lowestCents, high = voiceAhead.highestCents;
    return std::isfinite (low) && std::isfinite (high) && high - low <= steadyAheadCents && std::abs (voiceAhead.driftCentsPerSecond) <= aheadDriftLimit()
        && nearestNote (low, key) == nearestNote (high, key);
}

double NoteTargeting::aheadDriftLimit() const noexcept
{
    return slope.isGliding() ? driftAheadCentsPerSecond : std::max (driftAheadCentsPerSecond, driftAheadShareOfSlope * std::abs (slope.getSlope()));
}

double NoteTargeting::noteAhead (int key) const noexcept
{
    // A step or a scoop on its way to a pitch the voice is already heard
    // holding nearer another note: not a vibrato's swing (a move shorter
    // than the widest swing, or than the vibrato found, unless it was over
    // as quickly as only a step is), nor a slow glide.
    const auto pitchAhead = voiceAhead.pitchCents;
    const auto swing = aheadMoveCents + (vibrato.isPresent() ? 2.0 * vibrato.getDepth() : 0.0);
    const auto movedPastASwing = std::abs (pitchAhead - slope.getMoveStart()) >= swing
        || (slope.isQuickStep() && std::abs (pitchAhead - slope.getHeldBeforeMove()) >= quickStepCents);
    // A glide is only taken to have reached a note where the voice ahead has
    // stayed held for a while: one odd set of estimates is not a landing.
    const auto steadyLongEnough = steadyAheadSteps >= (slope.isGliding() ? glidingSteadyAheadLength : 1);
    if (! note.hasNote() || ! slope.hasMovedQuickly() || ! movedPastASwing || ! steadyLongEnough)
        return std::numeric_limits<double>::quiet_NaN();
    const auto ahead = nearestNote (pitchAhead, key);
    return ahead != note.getNote() ? ahead : std::numeric_limits<double>::quiet_NaN();
}

void NoteTargeting::restartCentre() noexcept
{
    centre.restart();
    centreRestartedSinceMove = true;
}

void NoteTargeting::forgetNote() noexcept
{
    movingToAhead = false;
    note.forget();
    vibrato.forget();
}

void NoteTargeting::updateNeedle (double heardWet) noexcept
{
    if (! voiced || ! note.hasNote())
    {
        needle.lose();
        return;
    }

    // The voice the listeners hear: the sung pitch plus the shift actually
    // mixed in.
    const auto target = note.getNote();
    needle.follow (finalShift * heardWet + currentPitch - target, currentPitch - target, target);
}

double NoteTargeting::getTargetCents() const noexcept
{
    return note.hasNote() ? note.getNote() : std::numeric_limits<double>::quiet_NaN();
}

double NoteTargeting::getNeedleCents() const noexcept
{
    return needle.get();
}
} // namespace lumisola::dsp
