#include "dsp/pitch/NoteTargeting.h"

#include "dsp/DspMath.h"
#include "dsp/pitch/NearestNote.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double maxStrength = HeldNoteCorrection::maxStrength;

constexpr double fastPitchHz = 3.0;
constexpr double slowReferenceHz = 1.5;
constexpr double centreSmoothingSeconds = 0.04;
constexpr double strengthRampSeconds = 0.03;
constexpr double noteHoldSeconds = 0.15;
constexpr double restartGapSeconds = 0.05;
constexpr double shortestHalfCycleSeconds = 0.045;
constexpr double longestHalfCycleSeconds = 0.17;
// Two valid half-cycles in a row make a vibrato.
constexpr int halfCyclesForVibrato = 2;
constexpr double vibratoDepthDecaySeconds = 0.3;
constexpr double fullAttackSeconds = 0.06;

// The retune glides from 30 ms at PITCH 40 to 12 ms (2 ms with ROBOT) at 100.
constexpr double gentleStrength = 40.0;
constexpr double retuneSecondsAtGentle = 0.03;
constexpr double retuneSecondsAtFull = 0.012;
constexpr double robotRetuneSecondsAtFull = 0.002;
constexpr double blendStartStrength = 70.0;
constexpr double leadHz = 3.0;
constexpr double shortestAttackShare = 0.2;
constexpr double vibratoWindowCents = 150.0;
constexpr double robotExtraWindowCents = 850.0;

constexpr double deviationLimitCents = 60.0;
constexpr double vibratoPeakLimitCents = 80.0;
constexpr double vibratoPresentCents = 1.0;
constexpr double switchMarginCents = 20.0;
constexpr double switchDepthCapCents = 150.0;
constexpr double heldNearTargetCents = 50.0;
constexpr double settledCorrectionCents = 1e-9;
constexpr double bypassShiftCents = 0.01;
constexpr double needleLimitCents = 50.0;
constexpr double needleFarCents = 150.0;

// The sung pitch's slope is read through a 40 Hz smoothing, enough to see a
// step's end within a few milliseconds while the detector's jitter stays far
// below the steadiness limit.
constexpr double slopeHz = 80.0;
// Below this the voice is steady (a held note, the crest of a vibrato, a
// slow glide); a legato step moves several times faster. ROBOT takes the new
// note as the voice lands; the natural retune waits for the slide to settle a
// little more, since the note's centre is measured from the moment it is
// taken.
constexpr double steadyCentsPerSecond = 1000.0;
constexpr double robotSteadyCentsPerSecond = 1500.0;
constexpr double steadyDwellSeconds = 0.005;
// The slowest vibrato the note's centre allows for, and how far the
// detector's readings of a steady note spread.
constexpr double slowestVibratoHz = 5.0;
constexpr double detectorJitterCents = 6.0;
constexpr double newNoteCents = 35.0;
constexpr double attackSkipSeconds = 0.003;
constexpr double centreTrustSeconds = 0.006;

} // namespace

void NoteTargeting::prepare (double newSampleRate, double strength)
{
    sampleRate = sampleRateOrFallback (newSampleRate);
    k3 = onePoleCoefficientForCorner (fastPitchHz, sampleRate);
    k1p5 = onePoleCoefficientForCorner (slowReferenceHz, sampleRate);
    k40 = onePoleCoefficientForTime (centreSmoothingSeconds, sampleRate);
    wetStep = 1.0 / atLeastOneSample (wetRampSeconds, sampleRate);
    wetFallStep = 1.0 / atLeastOneSample (wetFallSeconds, sampleRate);
    strengthRampLength = atLeastOneSample (strengthRampSeconds, sampleRate);
    noteHoldLength = atLeastOneSample (noteHoldSeconds, sampleRate);
    restartGap = atLeastOneSample (restartGapSeconds, sampleRate);
    halfCycleMin = atLeastOneSample (shortestHalfCycleSeconds, sampleRate);
    halfCycleMax = atLeastOneSample (longestHalfCycleSeconds, sampleRate);
    depthDecay = std::exp (-1.0 / (vibratoDepthDecaySeconds * sampleRate));
    derived.attackLength = atLeastOneSample (fullAttackSeconds, sampleRate);
    kSlope = onePoleCoefficientForCorner (slopeHz, sampleRate);
    steadyDwell = atLeastOneSample (steadyDwellSeconds, sampleRate);
    attackSkip = atLeastOneSample (attackSkipSeconds, sampleRate);
    centreTrustCount = centreTrustSeconds * sampleRate;
    heldNote.prepare (sampleRate);
    reset (strength);
}

void NoteTargeting::reset (double strength) noexcept
{
    currentStrength = rampTarget = strength;
    rampRemaining = 0;
    rampStep = 0.0;

    voiced = hadVoiced = centreOffsetValid = hasReading = false;
    currentPitch = fastPitch = correction = finalShift = attack = 0.0;
    centreOffset = 0.0;
    lastVoicedTime = 0;
    attackCounter = 0;
    slopePitch = slope = 0.0;
    steadySamples = samplesSinceOnset = 0;
    restartCentre();
    target = 0.0;
    slowReference = 0.0;
    forgetNote();
    wet = needle = needleTarget = 0.0;

    heldNote.reset();
    computeDerived();
}

void NoteTargeting::followStrength (double strength) noexcept
{
    if (strength == rampTarget)
        return;

    rampTarget = strength;
    rampRemaining = strengthRampLength;
    rampStep = (rampTarget - currentStrength) / strengthRampLength;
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
    const auto s = std::clamp (currentStrength, 0.0, maxStrength);
    const auto atFull = robot ? robotRetuneSecondsAtFull : retuneSecondsAtFull;
    derived.retuneSeconds = s <= gentleStrength
        ? retuneSecondsAtGentle
        : retuneSecondsAtGentle * std::pow (atFull / retuneSecondsAtGentle, (s - gentleStrength) / (maxStrength - gentleStrength));
    derived.retuneCoefficient = onePoleCoefficientForTime (derived.retuneSeconds, sampleRate);
    derived.lead = 1.0 + twoPi * leadHz * derived.retuneSeconds;

    const auto aboveBlendStart = std::clamp ((s - blendStartStrength) / (maxStrength - blendStartStrength), 0.0, 1.0);
    derived.robotDepth = robot ? aboveBlendStart : 0.0;

    const auto aboveGentle = std::clamp ((s - gentleStrength) / (maxStrength - gentleStrength), 0.0, 1.0);
    derived.centreWeight = robot ? 0.0 : aboveGentle;

    const auto shortest = robot ? shortestAttackShare * (1.0 - derived.robotDepth) : shortestAttackShare;
    derived.attackLength = std::max (1, (int) std::lround ((1.0 - (1.0 - shortest) * aboveGentle) * fullAttackSeconds * sampleRate));
    attackCounter = std::min (attackCounter, derived.attackLength);

    derived.vibratoWindowCents = vibratoWindowCents + robotExtraWindowCents * derived.robotDepth;
    heldNote.setStrength (s);
    derived.blend = aboveBlendStart;
    computedForStrength = currentStrength;
}

bool NoteTargeting::takeEstimate (bool isVoiced, double pitchCents, int64_t outputTime) noexcept
{
    auto jump = false;
    if (isVoiced)
    {
        jump = hadVoiced && std::abs (pitchCents - currentPitch) > restartJumpCents;
        const auto restart = ! hadVoiced || outputTime - lastVoicedTime > restartGap || jump;

        if (jump)
            heldNote.clear();

        // A voice onset starts the smoothers at the new pitch and fades the
        // correction in again.
        if (restart && ! voiced)
        {
            fastPitch = slopePitch = pitchCents;
            slope = 0.0;
            steadySamples = samplesSinceOnset = 0;
            restartCentre();
            centreOffsetValid = false;
            centreOffset = 0.0;
            correction = 0.0;
            attackCounter = 0;
            heldNote.clear();
        }

        currentPitch = pitchCents;
        lastVoicedTime = outputTime;
        hadVoiced = true;
    }

    voiced = isVoiced;
    return jump;
}

void NoteTargeting::advance (int key, bool periodicAhead) noexcept
{
    if (rampRemaining > 0)
    {
        --rampRemaining;
        currentStrength = rampRemaining == 0 ? rampTarget : currentStrength + rampStep;
    }
    if (currentStrength != computedForStrength)
        computeDerived();

    double retune = 0.0;
    if (voiced)
        retune = followVoice (key);
    else
        forgetNote();

    correction += (retune - correction) * derived.retuneCoefficient;
    if (retune == 0.0 && std::abs (correction) < settledCorrectionCents)
        correction = 0.0;

    // When the voice ends the shift glides out with the retune while the wet
    // ramp fades the shifted voice: cutting it at once would step the pitch
    // of the voice still being heard.
    if (voiced)
        attack = std::min (1.0, (double) attackCounter / derived.attackLength);
    if (voiced && attackCounter < derived.attackLength)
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

    updateWet (periodicAhead, bypass);
    updateNeedle();
}

double NoteTargeting::followVoice (int key) noexcept
{
    const auto c = currentPitch;
    if (std::abs (c - fastPitch) > restartJumpCents)
    {
        fastPitch = c;
        vibratoDepth = 0.0;
        centreOffsetValid = false;
        heldNote.clear();
    }
    else
    {
        fastPitch += (c - fastPitch) * k3;
    }
    followSlope (c);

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
    const auto vibratoPresent = vibratoDepth > vibratoPresentCents;
    const auto reference = vibratoPresent ? fastPitch + halfDeviation : c;
    const auto nearest = nearestNote (reference, key);

    analyseVibrato (f);
    chooseTarget (reference, nearest, key);

    return followCentre (target - (fastPitch + removed));
}

void NoteTargeting::followSlope (double pitch) noexcept
{
    const auto previous = slopePitch;
    slopePitch += (pitch - slopePitch) * kSlope;
    slope += ((slopePitch - previous) * sampleRate - slope) * kSlope;

    const auto steadyLimit = robot ? robotSteadyCentsPerSecond : steadyCentsPerSecond;
    steadySamples = std::abs (slope) < steadyLimit ? std::min (steadySamples + 1, steadyDwell) : 0;
    samplesSinceOnset = std::min (samplesSinceOnset + 1, attackSkip);
}

bool NoteTargeting::isSteady() const noexcept
{
    return steadySamples >= steadyDwell;
}

void NoteTargeting::restartCentre() noexcept
{
    centreSum = 0.0;
    centreCount = 0.0;
    lowestSung = std::numeric_limits<double>::infinity();
    highestSung = -std::numeric_limits<double>::infinity();
    cycleStartDirection = 0;
    cycleStartSum = cycleStartCount = 0.0;
    wholeCyclesSum = wholeCyclesCount = 0.0;
}

void NoteTargeting::analyseVibrato (double deviation) noexcept
{
    crossingThisSample = 0;
    // Counted no further than the longest vibrato half-cycle: a tone held for
    // hours must not overflow the count, and any longer one is no vibrato.
    halfCycleLength = std::min (halfCycleLength + 1, halfCycleMax + 1);
    halfCyclePeak = std::max (halfCyclePeak, std::abs (deviation));

    if (deviation != 0.0)
    {
        const auto sign = deviation > 0.0 ? 1 : -1;
        if (sign != previousSign)
        {
            // A half-cycle of 45 to 170 ms is a vibrato of about 2.9 to 11 Hz;
            // two in a row make it count.
            if (previousSign != 0 && halfCycleLength >= halfCycleMin && halfCycleLength <= halfCycleMax
                && halfCyclePeak <= vibratoPeakLimitCents)
            {
                validHalfCycles = std::min (validHalfCycles + 1, halfCyclesForVibrato);
                if (validHalfCycles >= halfCyclesForVibrato)
                    vibratoDepth = std::max (vibratoDepth, halfCyclePeak);
            }
            else
            {
                validHalfCycles = 0;
            }

            crossingThisSample = previousSign < 0 ? 1 : (previousSign > 0 ? -1 : 0);
            previousSign = sign;
            halfCycleLength = 0;
            halfCyclePeak = 0.0;
        }
    }

    vibratoDepth *= depthDecay;
}

void NoteTargeting::chooseTarget (double reference, double nearest, int key) noexcept
{
    slowReference = hasTarget ? slowReference + (reference - slowReference) * k1p5 : reference;

    // While a vibrato is present the candidate follows the slower reference,
    // so the vibrato's swings do not flip the note.
    const auto vibratoPresent = vibratoDepth > vibratoPresentCents;
    const auto candidate = vibratoPresent ? nearestNote (slowReference, key) : nearest;

    if (hasTarget && candidate != target)
        ++disagreementCount;
    else
        disagreementCount = vibratoPresent && disagreementCount - 1 > 0 ? disagreementCount - 1 : 0;

    const auto previousTarget = target;
    const auto margin = 2.0 * std::min (switchDepthCapCents, vibratoDepth) + switchMarginCents;
    if (disagreementCount >= noteHoldLength)
    {
        target = candidate;
        disagreementCount = 0;
    }
    else if (! hasTarget)
    {
        target = nearest;
        hasTarget = true;
        disagreementCount = 0;
    }
    else if (isSteady() && std::abs (reference - target) - std::abs (reference - nearest) > margin)
    {
        if (nearest != target)
        {
            slowReference = reference;
            vibratoDepth = 0.0;
        }
        target = nearest;
        disagreementCount = 0;
    }

    if (target != previousTarget)
        restartCentre();
}

double NoteTargeting::followCentre (double retune) noexcept
{
    if (derived.centreWeight <= 0.0)
        return retune;

    // The attack's first moments say little about where the note will sit.
    if (samplesSinceOnset >= attackSkip)
    {
        centreSum += currentPitch;
        centreCount += 1.0;
        lowestSung = std::min (lowestSung, currentPitch);
        highestSung = std::max (highestSung, currentPitch);

        // Each time the voice crosses its smoothed pitch in the same direction
        // as at the first crossing, a vibrato cycle is complete: the mean
        // between the first and the latest such moment covers whole cycles
        // only. Counting from the first crossing either way gets there up to
        // half a cycle sooner than waiting for a rise.
        if (crossingThisSample != 0)
        {
            if (cycleStartDirection == 0)
            {
                cycleStartSum = centreSum;
                cycleStartCount = centreCount;
                cycleStartDirection = crossingThisSample;
            }
            else if (crossingThisSample == cycleStartDirection)
            {
                wholeCyclesSum = centreSum - cycleStartSum;
                wholeCyclesCount = centreCount - cycleStartCount;
            }
        }
    }

    // A voice that settles clearly away from a steady centre sings a new note
    // even when the target stays the same. A vibrato swings to both sides of
    // its centre, so its swing is wider than its distance from the centre.
    if (centreCount >= centreTrustCount && isSteady())
    {
        const auto departure = std::abs (currentPitch - noteCentre());
        if (departure > newNoteCents && highestSung - lowestSung <= departure + detectorJitterCents)
            restartCentre();
    }

    // A note held near its target has its centre moved onto the target,
    // leaving vibrato and slides in the voice.
    if (centreCount >= centreTrustCount)
    {
        const auto offset = target - noteCentre();
        if (std::abs (offset) <= heldNearTargetCents)
        {
            centreOffset = offset - std::clamp (offset, -centreDoubt(), centreDoubt());
            centreOffsetValid = true;
        }
        else if (centreOffsetValid)
        {
            centreOffset -= centreOffset * k40;
        }
    }

    return derived.centreWeight * centreOffset + (1.0 - derived.centreWeight) * retune;
}

double NoteTargeting::noteCentre() const noexcept
{
    // Over whole vibrato cycles once there are enough of them to hold the
    // trusted amount of the note, else over everything sung so far.
    if (wholeCyclesCount >= centreTrustCount)
        return wholeCyclesSum / wholeCyclesCount;
    return centreSum / centreCount;
}

double NoteTargeting::centreDoubt() const noexcept
{
    if (wholeCyclesCount >= centreTrustCount)
        return 0.0;

    // A mean over part of a vibrato cycle is pulled towards where the cycle
    // began, by at most the swing over (2 pi rate time) for the slowest
    // vibrato: only what lies beyond that doubt is corrected, so a vibrato
    // sung on its note is left where it is.
    const auto swing = std::max (0.0, highestSung - lowestSung - detectorJitterCents);
    return swing / (twoPi * slowestVibratoHz * centreCount / sampleRate);
}

void NoteTargeting::forgetNote() noexcept
{
    hasTarget = false;
    disagreementCount = 0;
    halfCycleLength = 0;
    previousSign = 0;
    validHalfCycles = 0;
    halfCyclePeak = 0.0;
    vibratoDepth = 0.0;
}

void NoteTargeting::updateWet (bool periodicAhead, bool bypass) noexcept
{
    const auto goal = voiced && periodicAhead && ! bypass ? 1.0 : 0.0;
    wet = wet < goal ? std::min (goal, wet + wetStep) : std::max (goal, wet - wetFallStep);
}

void NoteTargeting::updateNeedle() noexcept
{
    if (! voiced || ! hasTarget)
    {
        hasReading = false;
        return;
    }

    // The voice the listeners hear: the sung pitch plus the shift actually
    // mixed in. Far from the note (while the note is held over a leap) the
    // reading does not follow.
    const auto heard = std::clamp (finalShift * wet + currentPitch - target, -needleLimitCents, needleLimitCents);
    const auto far = std::abs (currentPitch - target) > needleFarCents;
    if (! hasReading || target != needleTarget)
    {
        needle = far ? 0.0 : heard;
        needleTarget = target;
    }
    else if (! far)
    {
        needle += (heard - needle) * k3;
    }
    hasReading = true;
}

double NoteTargeting::getTargetCents() const noexcept
{
    return hasTarget ? target : std::numeric_limits<double>::quiet_NaN();
}

double NoteTargeting::getNeedleCents() const noexcept
{
    return hasReading ? needle : std::numeric_limits<double>::quiet_NaN();
}
