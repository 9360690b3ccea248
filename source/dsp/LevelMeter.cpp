/*
 * Keeps a moving mean square of the output: each frame's channel-averaged power is summed into a
 * 10 ms slot, and each full slot goes into a 30-slot ring whose total becomes the level.
 */
#include "LevelMeter.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lumisola::dsp
{
void LevelMeter::prepare (double sampleRate) noexcept
{
    sampleRate = sampleRateOrFallback (sampleRate);
    meterBlockLength = atLeastOneSample (slotSeconds, sampleRate);
}

void LevelMeter::reset() noexcept
{
    meterCount = 0;
    meterIndex = 0;
    meterSum = 0.0;
    meterRing.fill (0.0);
    meanSquare = 0.0f;
}

void LevelMeter::meterSample (const float* output, int numChannels) noexcept
{
    const auto n = std::min (numChannels, 2);
    if (n < 1)
        return;

    auto power = 0.0f;
    for (int c = 0; c < n; ++c)
        power += output[c] * output[c];
    // Dividing by the channel count makes stereo 0.5, 0.5 give 0.5 / 2 = 0.25, the same as a mono
    // 0.5.
    meterSum += (double) (power / (float) n);

    if (++meterCount < meterBlockLength)
        return;

    meterRing[(size_t) meterIndex] = meterSum;
    meterSum = 0.0;
    meterCount = 0;
    meterIndex = (meterIndex + 1) % numSlots;
    // Always divided by the whole window, so slots not yet filled since reset() count as zeros.
    meanSquare = (float) (std::accumulate (meterRing.begin(), meterRing.end(), 0.0) / ((double) meterBlockLength * numSlots));
}

float LevelMeter::getOutputLevelDb() const noexcept
{
    // Clamping to 1e-12 keeps log10 finite on silence and bottoms out at -120 dB.
    return 10.0f * std::log10 (std::max (meanSquare, floorPower));
}
} // namespace lumisola::dsp
