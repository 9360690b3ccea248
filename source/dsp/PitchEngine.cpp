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

    const auto outputTime = sampleCounter - latencySamples;
    takeEstimatesUpTo (outputTime);

    const auto readIndex = (size_t) (outputTime & ringMask);
    for (int c = 0; c < used; ++c)
        *samples[c] = inputRings[c][readIndex];

    ++sampleCounter;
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

double PitchEngine::getVoicedPitch() const noexcept
{
    return voicedAtOutput ? currentPitchCents : std::numeric_limits<double>::quiet_NaN();
}

double PitchEngine::getNeedleCents() const noexcept
{
    return std::numeric_limits<double>::quiet_NaN();
}
