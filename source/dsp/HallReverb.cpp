#include "dsp/HallReverb.h"

#include "dsp/DoublePair.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double secondsPerMillisecond = 0.001;

bool isPrime (int n) noexcept
{
    if (n < 2)
        return false;
    for (int divisor = 2; divisor * divisor <= n; ++divisor)
        if (n % divisor == 0)
            return false;
    return true;
}

bool contains (const int* values, int count, int value) noexcept
{
    return std::find (values, values + count, value) != values + count;
}
} // namespace

void HallReverb::prepare (double newSampleRate, int numChannels)
{
    sampleRate = sampleRateOrFallback (newSampleRate);
    channels = numChannels >= 2 ? 2 : 1;

    preDelayLength = std::max (preDelaySpareSamples, (int) std::ceil (longestPreDelaySeconds * sampleRate) + preDelaySpareSamples);
    preDelay.assign ((size_t) preDelayLength, 0.0);

    computeLineLengths();
    for (int j = 0; j < numLines; ++j)
        line[j].assign ((size_t) length[j], 0.0);

    dampingCoefficient = onePoleCoefficientForCorner (dampingHz, sampleRate);
    outputHighPass.setCoefficients (Biquad::highPass (sampleRate, outputHighPassHz, outputHighPassTwoQ));

    reset();
    computeGains (preparedAmount);
    cachedAmount = -1.0;
}

void HallReverb::reset() noexcept
{
    std::fill (preDelay.begin(), preDelay.end(), 0.0);
    preDelayPosition = 0;

    for (int j = 0; j < numLines; ++j)
    {
        std::fill (line[j].begin(), line[j].end(), 0.0);
        position[j] = 0;
        dampingState[j] = 0.0;
    }

    for (auto& state : outputState)
        state = {};

    cachedAmount = -1.0;
}

int HallReverb::getLineLength (int lineIndex) const noexcept
{
    return lineIndex >= 0 && lineIndex < numLines ? length[lineIndex] : 0;
}

double HallReverb::getLineGain (int lineIndex) const noexcept
{
    return lineIndex >= 0 && lineIndex < numLines ? gain[lineIndex] : 0.0;
}

void HallReverb::computeLineLengths() noexcept
{
    // Each line gets the prime nearest its nominal length (the lower one on a
    // tie) that no earlier line has taken, so no two lines share a period.
    for (int j = 0; j < numLines; ++j)
    {
        const auto nominal = std::max (2, (int) std::lround (lineMilliseconds[j] * secondsPerMillisecond * sampleRate));
        const auto isFree = [&] (int n) { return isPrime (n) && ! contains (length, j, n); };

        for (int offset = 0;; ++offset)
        {
            if (isFree (nominal - offset))
            {
                length[j] = nominal - offset;
                break;
            }
            if (isFree (nominal + offset))
            {
                length[j] = nominal + offset;
                break;
            }
        }
    }
}

void HallReverb::computeGains (double amount) noexcept
{
    const auto t60Seconds = shortestT60Seconds + t60SecondsPerAmount * amount;
    for (int j = 0; j < numLines; ++j)
        gain[j] = std::pow (10.0, -3.0 * (double) length[j] / (t60Seconds * sampleRate));
    cachedAmount = amount;
}

void HallReverb::processSample (const float* input, float* output, float amount) noexcept
{
    if (preDelayLength <= 0)
    {
        for (int c = 0; c < channels; ++c)
            output[c] = 0.0f;
        return;
    }

    const auto s = amount > 0.0f ? (double) std::min (amount, 1.0f) : 0.0;
    if (std::abs (s - cachedAmount) > amountTolerance)
        computeGains (s);

    const auto x = channels == 2 ? 0.5 * ((double) input[0] + (double) input[1]) : (double) input[0];
    preDelay[(size_t) preDelayPosition] = Biquad::flushTiny (x);

    const auto preDelaySamples = (preDelayMsPerAmount * s + shortestPreDelayMs) * secondsPerMillisecond * sampleRate;
    const auto wholeDelay = std::trunc (preDelaySamples);
    auto i0 = preDelayPosition - (int) wholeDelay;
    while (i0 < 0)
        i0 += preDelayLength;
    auto i1 = i0 - 1;
    if (i1 < 0)
        i1 += preDelayLength;
    const auto newer = preDelay[(size_t) i0];
    const auto older = preDelay[(size_t) i1];
    if (++preDelayPosition >= preDelayLength)
        preDelayPosition = 0;

    double u[numLines];
    double left = 0.0, right = 0.0, sum = 0.0;
    for (int j = 0; j < numLines; ++j)
    {
        const auto y = line[j][(size_t) position[j]];
        dampingState[j] = Biquad::flushTiny (dampingState[j] + (y - dampingState[j]) * dampingCoefficient);
        u[j] = dampingState[j] * gain[j];
        left += tapLeft[j] * u[j];
        right += tapRight[j] * u[j];
        sum += u[j];
    }

    const auto householder = householderShare * sum;
    const auto frac = preDelaySamples - wholeDelay;
    const auto injection = ((1.0 - frac) * newer + frac * older) * injectionGain;

    // Odd lines take the voice inverted, so the injection carries no common
    // part for the reflection to fold back into every line at once.
    for (int j = 0; j < numLines; ++j)
    {
        const auto signedInjection = (j % 2 == 0) ? injection : -injection;
        line[j][(size_t) position[j]] = Biquad::flushTiny (u[j] - householder + signedInjection);
        if (++position[j] >= length[j])
            position[j] = 0;
    }

    if (channels == 1)
    {
        output[0] = (float) Biquad::flushTiny (outputHighPass.processSample (0.5 * (left + right), outputState[0]));
    }
    else
    {
        const auto outLeft = Biquad::flushTiny (outputHighPass.processSample (left, outputState[0]));
        const auto outRight = Biquad::flushTiny (outputHighPass.processSample (right, outputState[1]));
        storeAsFloats (output, DoublePair { outLeft, outRight });
    }
}
