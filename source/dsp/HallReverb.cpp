#include "HallReverb.h"

#include "DoublePair.h"
#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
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
    silentAfter = preDelayLength;
    for (int j = 0; j < numLines; ++j)
    {
        line[j].assign ((size_t) length[j], 0.0);
        lineData[j] = line[j].data();
        silentAfter = std::max (silentAfter, length[j]);
    }

    dampingCoefficient = onePoleCoefficientForCorner (dampingHz, sampleRate);
    outputHighPass.setCoefficients (Biquad::highPass (Biquad::design (sampleRate, outputHighPassHz, Biquad::butterworthQ)));

    reset();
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

    monoOutputState = {};
    stereoOutputState = {};
    silentSamples = silentAfter;

    cachedAmount = -1.0;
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
    if (x == 0.0 && silentSamples >= silentAfter)
    {
        // Every buffer and state holds zeros and none come in: the hall
        // sounds nothing and stays as it is. Where the lines' read points
        // stand makes no difference to lines of zeros, so it need not run.
        for (int c = 0; c < channels; ++c)
            output[c] = 0.0f;
        return;
    }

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

    // The lines go two to a vector: each lane's damping, gain and flush are
    // the arithmetic of one line alone, and the taps and the reflection's sum
    // are still added up line by line in order.
    DoublePair u[linePairs];
    double left = 0.0, right = 0.0, sum = 0.0;
    for (int p = 0; p < linePairs; ++p)
    {
        const auto j = 2 * p;
        const DoublePair y { lineData[j][position[j]], lineData[j + 1][position[j + 1]] };
        auto state = loadPair (dampingState + j);
        state = Biquad::flushTiny (state + (y - state) * dampingCoefficient);
        storePair (dampingState + j, state);
        u[p] = state * loadPair (gain + j);

        const auto toLeft = loadPair (tapLeft + j) * u[p];
        const auto toRight = loadPair (tapRight + j) * u[p];
        left += toLeft[0];
        left += toLeft[1];
        right += toRight[0];
        right += toRight[1];
        sum += u[p][0];
        sum += u[p][1];
    }

    const auto householder = householderShare * sum;
    const auto frac = preDelaySamples - wholeDelay;
    const auto injection = ((1.0 - frac) * newer + frac * older) * injectionGain;

    // Odd lines take the voice inverted, so the injection carries no common
    // part for the reflection to fold back into every line at once.
    const DoublePair signedInjection { injection, -injection };
    auto wroteSound = false;
    for (int p = 0; p < linePairs; ++p)
    {
        const auto j = 2 * p;
        const auto written = Biquad::flushTiny (u[p] - householder + signedInjection);
        wroteSound |= isNonZero (written);
        lineData[j][position[j]] = written[0];
        lineData[j + 1][position[j + 1]] = written[1];
        for (const auto k : { j, j + 1 })
            if (++position[k] >= length[k])
                position[k] = 0;
    }

    if (channels == 1)
    {
        output[0] = (float) Biquad::flushTiny (outputHighPass.processSample (0.5 * (left + right), monoOutputState));
    }
    else
    {
        const auto out = outputHighPass.processPair (DoublePair { left, right }, stereoOutputState);
        storeAsFloats (output, Biquad::flushTiny (out));
    }

    // Zeros in and out for as long as the longest path through the hall
    // leave every buffer holding zeros.
    const auto atRest = x == 0.0 && ! wroteSound && statesAreZero();
    silentSamples = atRest ? std::min (silentSamples + 1, silentAfter) : 0;
}

bool HallReverb::statesAreZero() const noexcept
{
    for (int j = 0; j < numLines; j += 2)
        if (isNonZero (loadPair (dampingState + j)))
            return false;
    return monoOutputState.isAtRest() && stereoOutputState.isAtRest();
}
} // namespace lumisola::dsp
