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
    targeting.prepare (sizes.sampleRate, strength);
    targeting.setRobot (robot);

    reset();
}

void PitchEngine::reset() noexcept
{
    for (auto& ring : inputRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    sampleCounter = 0;

    detector.reset();

    shifter.reset();
    targeting.reset (strength);
}

void PitchEngine::processSample (float* const* samples, int numChannels) noexcept
{
    const auto used = std::min ({ preparedChannels, numChannels, maxChannels });
    if (samples == nullptr || used <= 0)
        return;

    targeting.followStrength (strength);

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
    targeting.advance (key, periodicAhead);

    const float* rings[maxChannels] = { inputRings[0].data(), inputRings[1].data() };
    shifter.render (outputTime, targeting.getShiftCents(), targeting.getWet(), rings, samples, used);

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
    // Grains must not straddle a leap of the voice: the shifter restarts
    // from the marks of the new note.
    if (targeting.takeEstimate (estimate.voiced, estimate.pitchCents, outputTime))
        shifter.stop();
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
    targeting.setRobot (robot);
}

double PitchEngine::getVoicedPitch() const noexcept
{
    return targeting.isVoiced() ? targeting.getCurrentPitch() : std::numeric_limits<double>::quiet_NaN();
}

double PitchEngine::getNeedleCents() const noexcept
{
    return targeting.getNeedleCents();
}
