#include "support/ShifterRig.h"

#include "pitch/NoteTargeting.h"

#include <algorithm>
#include <cmath>

namespace testsupport
{
using namespace lumisola::dsp;

void ShifterRig::prepare (double sampleRate, int numChannels)
{
    detector.prepare (sampleRate);
    const auto& sizes = detector.getSizes();
    preparedChannels = std::clamp (numChannels, 1, maxChannels);
    ringMask = sizes.inputRingLength - 1;
    for (auto& ring : inputRings)
        ring.assign ((size_t) sizes.inputRingLength + (size_t) PitchShifter::channelRingSpareSamples, 0.0f);
    shifter.prepare (sizes);
    wet.prepare (sizes.sampleRate);
    reset();
}

void ShifterRig::reset() noexcept
{
    for (auto& ring : inputRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    sampleCounter = 0;
    detector.reset();
    shifter.reset();
    wet.reset();
    voiced = hadVoiced = false;
    lastVoicedPitch = 0.0;
}

void ShifterRig::setShift (double shiftCents, double newWetAmount) noexcept
{
    shift = shiftCents;
    wetAmount = std::clamp (newWetAmount, 0.0, 1.0);
}

void ShifterRig::processSample (float* const* samples, int numChannels) noexcept
{
    const auto used = std::min (preparedChannels, numChannels);
    const auto writeIndex = (size_t) (sampleCounter & ringMask);
    auto voiceSum = 0.0;
    for (int c = 0; c < used; ++c)
    {
        PitchShifter::writeChannelRing (inputRings[c].data(), writeIndex, (size_t) ringMask + 1, *samples[c]);
        voiceSum += (double) *samples[c];
    }

    detector.processSample (voiceSum / used, sampleCounter);
    shifter.analyse (sampleCounter, detector.getPeriodTracker(), detector.getBandRing().data(), detector.getEnvelopeRing().data());

    const auto outputTime = sampleCounter - getLatencySamples();
    const auto periodicAhead = outputTime >= 0 && shifter.updateLookAhead (outputTime);
    takeEstimatesUpTo (outputTime);

    wet.moveTowards (voiced && periodicAhead ? wetAmount : 0.0);

    shifter.schedule (outputTime, shift, wet.get());
    const float* rings[maxChannels] = { inputRings[0].data(), inputRings[1].data() };
    const auto sampleWet = wet.get();
    shifter.renderRun (outputTime, 1, &sampleWet, rings, samples, used);
    ++sampleCounter;
}

void ShifterRig::takeEstimatesUpTo (int64_t outputTime) noexcept
{
    auto& estimates = detector.getEstimates();
    while (! estimates.isEmpty() && estimates.front().timeStamp <= outputTime)
    {
        const auto estimate = estimates.pop();
        if (estimate.voiced)
        {
            if (hadVoiced && std::abs (estimate.pitchCents - lastVoicedPitch) > NoteTargeting::restartJumpCents)
                shifter.stop();
            lastVoicedPitch = estimate.pitchCents;
            hadVoiced = true;
        }
        voiced = estimate.voiced;
    }
}
} // namespace testsupport
