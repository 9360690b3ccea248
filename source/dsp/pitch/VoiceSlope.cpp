#include "pitch/VoiceSlope.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
constexpr double slopeHz = 80.0;
constexpr double steadyDwellSeconds = 0.005;
constexpr double attackSkipSeconds = 0.003;
constexpr double slopeKnownSeconds = 0.01;
constexpr double heldCentsPerSecond = 300.0;
} // namespace

void VoiceSlope::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    coefficient = onePoleCoefficientForCorner (slopeHz, sampleRate);
    steadyDwell = atLeastOneSample (steadyDwellSeconds, sampleRate);
    attackSkip = atLeastOneSample (attackSkipSeconds, sampleRate);
    slopeKnown = atLeastOneSample (slopeKnownSeconds, sampleRate);
}

void VoiceSlope::reset() noexcept
{
    restartAt (0.0);
}

void VoiceSlope::restartAt (double pitch) noexcept
{
    smoothedPitch = pitch;
    slope = 0.0;
    steadySamples = heldSamples = samplesSinceOnset = 0;
}

void VoiceSlope::follow (double pitch, double steadyLimit) noexcept
{
    const auto previous = smoothedPitch;
    smoothedPitch += (pitch - smoothedPitch) * coefficient;
    slope += ((smoothedPitch - previous) * sampleRate - slope) * coefficient;

    steadySamples = std::abs (slope) < steadyLimit ? std::min (steadySamples + 1, steadyDwell) : 0;
    heldSamples = std::abs (slope) < heldCentsPerSecond ? std::min (heldSamples + 1, steadyDwell) : 0;
    samplesSinceOnset = std::min (samplesSinceOnset + 1, std::max (attackSkip, slopeKnown));
}
} // namespace lumisola::dsp
