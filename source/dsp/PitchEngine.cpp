#include "dsp/PitchEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double fallbackSampleRate = 48000.0;

int roundHalfAway (double x) noexcept
{
    return (int) std::lround (x);
}
} // namespace

int PitchEngine::computeRingLength (int latency, double sampleRate) noexcept
{
    // The shifter reads up to four of the longest periods behind the
    // look-ahead point, so the ring must hold them all.
    const auto analysisRate = 0.5 * sampleRate;
    const auto shortestPeriod = std::max (2, (int) std::floor (analysisRate / shortestPeriodHz));
    const auto longestPeriod = std::max (shortestPeriod + 1, (int) std::ceil (analysisRate / longestPeriodHz));
    const auto needed = latency + 4 * (2 * longestPeriod) + ringSpareSamples;

    auto length = 1;
    while (length < needed)
        length <<= 1;
    return length;
}

void PitchEngine::prepare (double sampleRate, int numChannels)
{
    if (! (sampleRate > 0.0))
        sampleRate = fallbackSampleRate;

    preparedChannels = std::clamp (numChannels, 1, maxChannels);
    latencySamples = roundHalfAway (lookAheadSeconds * sampleRate);

    const auto ringLength = computeRingLength (latencySamples, sampleRate);
    ringMask = ringLength - 1;
    for (auto& ring : inputRings)
        ring.assign ((size_t) ringLength, 0.0f);

    reset();
}

void PitchEngine::reset() noexcept
{
    for (auto& ring : inputRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    sampleCounter = 0;
}

void PitchEngine::processSample (float* const* samples, int numChannels) noexcept
{
    const auto used = std::min ({ preparedChannels, numChannels, maxChannels });
    if (samples == nullptr || used <= 0)
        return;

    const auto writeIndex = (size_t) (sampleCounter & ringMask);
    const auto readIndex = (size_t) ((sampleCounter - latencySamples) & ringMask);

    for (int c = 0; c < used; ++c)
    {
        auto& ring = inputRings[c];
        ring[writeIndex] = *samples[c];
        *samples[c] = ring[readIndex];
    }

    ++sampleCounter;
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
    return std::numeric_limits<double>::quiet_NaN();
}

double PitchEngine::getNeedleCents() const noexcept
{
    return std::numeric_limits<double>::quiet_NaN();
}
