#include "OutputLimiter.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
void OutputLimiter::prepare (double sampleRate) noexcept
{
    sampleRate = sampleRateOrFallback (sampleRate);
    kLimiter = (float) std::exp (-1.0 / (releaseSeconds * sampleRate));
}

void OutputLimiter::reset() noexcept
{
    limiterGain = 1.0f;
}

void OutputLimiter::limitSample (const float* mix, float* limited, int numChannels) noexcept
{
    const auto n = std::min (numChannels, maxChannels);

    auto peak = 0.0f;
    for (int c = 0; c < n; ++c)
        peak = std::max (peak, std::abs (mix[c]));
    const auto need = peak > ceiling ? ceiling / peak : 1.0f;

    // In 32-bit arithmetic the release step stalls a hair below unity; once it
    // can no longer move, the gain has arrived and the mix passes untouched.
    const auto released = limiterGain + (1.0f - limiterGain) * (1.0f - kLimiter);
    limiterGain = released == limiterGain ? 1.0f : released;
    limiterGain = std::min (limiterGain, need);

    for (int c = 0; c < n; ++c)
        limited[c] = limiterGain < 1.0f ? std::clamp (limiterGain * mix[c], -ceiling, ceiling) : mix[c];
}
} // namespace lumisola::dsp
