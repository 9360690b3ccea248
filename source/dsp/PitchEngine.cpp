#include "dsp/PitchEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

void PitchEngine::prepare (double sampleRate, int numChannels)
{
    detector.prepare (sampleRate);
    const auto& sizes = detector.getSizes();

    preparedChannels = std::clamp (numChannels, 1, maxChannels);
    latencySamples = sizes.lookAheadSamples;
    ringMask = sizes.inputRingLength - 1;
    for (auto& ring : inputRings)
        ring.assign ((size_t) sizes.inputRingLength, 0.0f);
    shifter.prepare (sizes);
    wetStep = 1.0 / std::max (1.0, (double) std::lround (wetRampSeconds * sizes.sampleRate));

    reset();
}

void PitchEngine::reset() noexcept
{
    for (auto& ring : inputRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    sampleCounter = 0;

    detector.reset();

    voicedAtOutput = false;
    currentPitchCents = 0.0;
    lastVoicedTime = 0;
    hadVoiced = false;

    shifter.reset();
    wet = 0.0;
}

void PitchEngine::processSample (float* const* samples, int numChannels) noexcept
{
    const auto used = std::min ({ preparedChannels, numChannels, maxChannels });
    if (samples == nullptr || used <= 0)
        return;

    const auto writeIndex = (size_t) (sampleCounter & ringMask);
    auto voiceSum = 0.0;
    for (int c = 0; c < used; ++c)
    {
        const auto x = *samples[c];
        inputRings[c][writeIndex] = x;
        voiceSum += (double) x;
    }

    detector.processSample (voiceSum / used, sampleCounter);
    shifter.analyse (sampleCounter, detector.getPeriodTracker(), detector.getBandRing().data(), detector.getEnvelopeRing().data());

    const auto outputTime = sampleCounter - latencySamples;
    const auto periodicAhead = outputTime >= 0 && shifter.updateLookAhead (outputTime);
    takeEstimatesUpTo (outputTime);
    advanceWet (periodicAhead);

    const float* rings[maxChannels] = { inputRings[0].data(), inputRings[1].data() };
    shifter.render (outputTime, shiftForced ? forcedShiftCents : 0.0, wet, rings, samples, used);

    ++sampleCounter;
}

void PitchEngine::advanceWet (bool periodicAhead) noexcept
{
    const auto goal = shiftForced && voicedAtOutput && periodicAhead ? forcedWet : 0.0;
    wet = wet < goal ? std::min (goal, wet + wetStep) : std::max (goal, wet - wetStep);
}

void PitchEngine::takeEstimatesUpTo (int64_t outputTime) noexcept
{
    auto& estimates = detector.getEstimates();
    while (! estimates.isEmpty() && estimates.front().timeStamp <= outputTime)
        takeEstimate (estimates.pop(), outputTime);
}

void PitchEngine::takeEstimate (const EstimateQueue::Estimate& estimate, int64_t outputTime) noexcept
{
    // Every estimate whose audio has reached the output is taken, oldest
    // first: the last one taken decides the voicing, the last voiced one the
    // pitch.
    if (estimate.voiced)
    {
        // Grains must not straddle a leap of the voice: the shifter restarts
        // from the marks of the new note.
        if (hadVoiced && std::abs (estimate.pitchCents - currentPitchCents) > restartJumpCents)
            shifter.stop();

        currentPitchCents = estimate.pitchCents;
        lastVoicedTime = outputTime;
        hadVoiced = true;
    }

    voicedAtOutput = estimate.voiced;
}

void PitchEngine::setStrength (float newStrength) noexcept
{
    strength = std::isnan (newStrength) ? 0.0f : std::clamp (newStrength, 0.0f, maxStrength);
}

void PitchEngine::setKey (int newKey) noexcept
{
    key = std::clamp (newKey, 0, maxKey);
}

void PitchEngine::setRobot (bool shouldBeRobot) noexcept
{
    robot = shouldBeRobot;
}

void PitchEngine::setForcedShift (double shiftCents, double wetAmount) noexcept
{
    shiftForced = true;
    forcedShiftCents = std::isnan (shiftCents) ? 0.0 : shiftCents;
    forcedWet = std::isnan (wetAmount) ? 0.0 : std::clamp (wetAmount, 0.0, 1.0);
}

void PitchEngine::clearForcedShift() noexcept
{
    shiftForced = false;
    forcedShiftCents = 0.0;
    forcedWet = 0.0;
}

double PitchEngine::getVoicedPitch() const noexcept
{
    return voicedAtOutput ? currentPitchCents : std::numeric_limits<double>::quiet_NaN();
}

double PitchEngine::getNeedleCents() const noexcept
{
    return std::numeric_limits<double>::quiet_NaN();
}
