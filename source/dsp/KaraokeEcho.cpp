#include "KaraokeEcho.h"

#include "DoublePair.h"
#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
void KaraokeEcho::prepare (double sampleRate, int numChannels)
{
    const auto fs = sampleRateOrFallback (sampleRate);
    channels = numChannels >= 2 ? 2 : 1;

    length[0] = atLeastOneSample (leftDelaySeconds, fs);
    line[0].resize ((size_t) length[0]);

    if (channels == 2)
    {
        length[1] = atLeastOneSample (rightDelaySeconds, fs);
        line[1].resize ((size_t) length[1]);
    }
    else
    {
        length[1] = 0;
        line[1].clear();
    }

    silentAfter = std::max (length[0], length[1]);

    highPass.setCoefficients (Biquad::highPass (Biquad::design (fs, highPassHz, Biquad::butterworthQ)));
    lowPass.setCoefficients (Biquad::lowPass (Biquad::design (fs, lowPassHz, Biquad::butterworthQ)));

    reset();
}

void KaraokeEcho::reset() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        std::fill (line[c].begin(), line[c].end(), 0.0f);
        position[c] = 0;
        highPassState[c] = {};
        lowPassState[c] = {};
    }
    highPassPair = {};
    lowPassPair = {};
    silentSamples = silentAfter;
}

void KaraokeEcho::processSample (const float* input, float* output, float amount) noexcept
{
    auto quietIn = true;
    for (int c = 0; c < channels; ++c)
        quietIn = quietIn && input[c] == 0.0f;
    if (quietIn && silentSamples >= silentAfter)
    {
        // The lines and filters hold zeros and none come in: the echo sounds
        // nothing and stays as it is. Where the read points stand makes no
        // difference to lines of zeros, so it need not run.
        for (int c = 0; c < channels; ++c)
            output[c] = 0.0f;
        return;
    }

    const auto e = amount > 0.0f ? (double) std::min (amount, 1.0f) : 0.0;
    const auto feedback = lowestFeedback + feedbackPerAmount * e;
    auto wroteSound = false;

    // A prepared stereo echo has both loops, their filters side by side; the
    // outputs leave with one store, since the chain reads the pair whole.
    if (channels == maxChannels)
    {
        storeAsFloats (output, runStereoLoops (input, feedback, wroteSound));
    }
    else
    {
        for (int c = 0; c < channels; ++c)
            output[c] = length[c] > 0 ? (float) runLoop (c, input[c], feedback, wroteSound) : 0.0f;
    }

    // Zeros in and out for as long as the longer line leave both lines
    // holding zeros.
    const auto atRest = quietIn && ! wroteSound && statesAreZero();
    silentSamples = atRest ? std::min (silentSamples + 1, silentAfter) : 0;
}

bool KaraokeEcho::statesAreZero() const noexcept
{
    for (int c = 0; c < maxChannels; ++c)
        if (! highPassState[c].isAtRest() || ! lowPassState[c].isAtRest())
            return false;
    return highPassPair.isAtRest() && lowPassPair.isAtRest();
}

DoublePair KaraokeEcho::runStereoLoops (const float* input, double feedback, bool& wroteSound) noexcept
{
    auto& left = line[0][(size_t) position[0]];
    auto& right = line[1][(size_t) position[1]];
    const auto z = lowPass.processPair (highPass.processPair (DoublePair { (double) left, (double) right }, highPassPair), lowPassPair);
    const auto fed = Biquad::flushTiny (DoublePair { (double) input[0], (double) input[1] } + z * feedback);
    left = (float) fed[0];
    right = (float) fed[1];
    wroteSound |= isNonZero (fed);

    for (int c = 0; c < maxChannels; ++c)
        if (++position[c] >= length[c])
            position[c] = 0;
    return z;
}

double KaraokeEcho::runLoop (int c, float input, double feedback, bool& wroteSound) noexcept
{
    auto& cell = line[c][(size_t) position[c]];
    const auto z = lowPass.processSample (highPass.processSample ((double) cell, highPassState[c]), lowPassState[c]);
    cell = (float) Biquad::flushTiny ((double) input + z * feedback);
    wroteSound |= cell != 0.0f;

    if (++position[c] >= length[c])
        position[c] = 0;
    return z;
}
} // namespace lumisola::dsp
