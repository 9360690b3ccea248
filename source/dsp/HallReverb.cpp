#include "HallReverb.h"

#include "DspMath.h"
#include "FloatQuad.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace lumisola::dsp
{
namespace
{
constexpr double secondsPerMillisecond = 0.001;
constexpr float flushThreshold = (float) Biquad::flushThreshold;
constexpr float tapGain = 0.3f;
constexpr float householderShare = 2.0f / (float) HallReverb::numLines;

using floatquad::flushedBelow;

/** Four rows of four become four columns of four. */
void transpose (FloatQuad& r0, FloatQuad& r1, FloatQuad& r2, FloatQuad& r3) noexcept
{
    const auto t0 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
    const auto t1 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
    const auto t2 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
    const auto t3 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
}

/** One frame of the damping on four lines: the one-pole low-pass, whose
    state counts as zero once it has fallen below the flush threshold, so a
    line falling silent comes to rest in exact zero. */
FloatQuad damp (FloatQuad state, FloatQuad in, float keep, float take) noexcept
{
    return (floatquad::magnitude (state) < flushThreshold ? FloatQuad {} : state * keep) + in * take;
}

/** What the lines hand on at one frame (or four frames, lane by lane): the
    sum the reflection takes back, and the left and right taps. The signs
    of the taps per line are + + - - + - + - on the left and + - + - - + + -
    on the right, so the two sides share no common part. */
template <typename Sample>
struct LineMix
{
    Sample sum, left, right;
};

template <typename Sample>
LineMix<Sample> mixLines (const Sample (&u)[HallReverb::numLines]) noexcept
{
    const auto s01 = u[0] + u[1];
    const auto s23 = u[2] + u[3];
    const auto d67 = u[6] - u[7];
    return { (s01 + s23) + ((u[4] + u[5]) + (u[6] + u[7])),
        tapGain * ((s01 - s23) + ((u[4] - u[5]) + d67)),
        tapGain * (((u[0] - u[1]) + (u[2] - u[3])) + ((u[5] - u[4]) + d67)) };
}

/** What line j takes back: its own output less the reflection's share of the
    sum, plus the voice. Odd lines take the voice inverted, so the injection
    carries no common part for the reflection to fold back into every line
    at once. */
template <typename Sample>
Sample lineInput (int j, Sample u, Sample reflected, Sample injection) noexcept
{
    return flushedBelow ((j % 2) == 0 ? (u - reflected) + injection : (u - reflected) - injection, flushThreshold);
}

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

    // A batch is written into the pre-delay before any of it is read, so the
    // ring holds a batch beyond the longest delay.
    const auto longestDelaySamples = (int) std::ceil (longestPreDelaySeconds * sampleRate) + preDelaySpareSamples;
    preDelayLength = std::max (preDelaySpareSamples, longestDelaySamples) + maxBatch;
    preDelay.assign ((size_t) preDelayLength, 0.0f);

    computeLineLengths();
    silentAfter = preDelayLength;
    for (int j = 0; j < numLines; ++j)
    {
        line[j].assign ((size_t) length[j], 0.0f);
        silentAfter = std::max (silentAfter, length[j]);
    }

    dampingCoefficient = (float) onePoleCoefficientForCorner (dampingHz, sampleRate);
    inputHighPass.coefficients = Biquad::highPass (Biquad::design (sampleRate, highPassHz, Biquad::butterworthQ));

    reset();
}

void HallReverb::reset() noexcept
{
    std::fill (preDelay.begin(), preDelay.end(), 0.0f);
    preDelayPosition = 0;

    for (int j = 0; j < numLines; ++j)
    {
        std::fill (line[j].begin(), line[j].end(), 0.0f);
        position[j] = 0;
        dampingState[j] = 0.0f;
    }

    inputHighPass.reset();
    quietFrames = 0;
    silentSamples = silentAfter;

    cachedAmount = -1.0;
    gainsStale = true;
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

void HallReverb::followAmount (float newAmount) noexcept
{
    if (std::abs ((double) newAmount - cachedAmount) > amountTolerance)
    {
        cachedAmount = (double) newAmount;
        gainsStale = true;
    }
}

void HallReverb::processRun (const float* const* input, float* const* output, int numSamples, const float* amounts) noexcept
{
    if (preDelayLength <= 0)
        return;

    for (int start = 0; start < numSamples; start += maxBatch)
    {
        const auto count = std::min (maxBatch, numSamples - start);
        const float* left = input[0] + start;
        const float* right = input[channels - 1] + start;
        auto sounding = 0;
        for (int i = 0; i < count; ++i)
        {
            voice[i] = flushedBelow (channels == 2 ? (left[i] + right[i]) * 0.5f : left[i], flushThreshold);
            sounding |= voice[i] != 0.0f;
        }

        // The knob mostly stands still through a batch.
        const auto* knob = amounts + start;
        auto moving = 0;
        for (int i = 0; i < count; ++i)
            moving |= knob[i] != knob[0];
        // Only the first frame's amount counts while the knob stands still.
        for (int i = 0; i < (moving == 0 ? 1 : count); ++i)
            amount[i] = knob[i] > 0.0f ? std::min (knob[i], 1.0f) : 0.0f;

        float* out[maxChannels] {};
        for (int c = 0; c < channels; ++c)
            out[c] = output[c] + start;

        if (sounding == 0 && silentSamples >= silentAfter)
        {
            // Every buffer and state holds zeros and none come in: the hall
            // sounds nothing and stays as it is. Where the lines' read points
            // stand makes no difference to lines of zeros, so it need not run.
            for (int i = 0; i < (moving == 0 ? 1 : count); ++i)
                followAmount (amount[i]);
            for (int c = 0; c < channels; ++c)
                std::fill (out[c], out[c] + count, 0.0f);
            continue;
        }

        preDelayBatch (count, moving == 0);
        wroteSound = false;

        // The gains hold still between the frames where the knob has moved
        // far enough to redesign them.
        for (int begin = 0; begin < count;)
        {
            followAmount (amount[begin]);
            if (gainsStale)
            {
                // 60 dB over T60: 10^(-3 L / (T60 fs)) for a line of L
                // samples, as a power of two (cheaper while the knob glides).
                const auto t60Seconds = shortestT60Seconds + t60SecondsPerAmount * cachedAmount;
                const auto exponentPerSample = -3.0 * std::log2 (10.0) / (t60Seconds * sampleRate);
                for (int j = 0; j < numLines; ++j)
                    gain[j] = (float) std::exp2 (exponentPerSample * (double) length[j]);
                gainsStale = false;
            }
            auto end = moving == 0 ? count : begin + 1;
            while (end < count && std::abs ((double) amount[end] - cachedAmount) <= amountTolerance)
                ++end;
            if (channels == 2)
                runLines<2> (out, begin, end);
            else
                runLines<1> (out, begin, end);
            begin = end;
        }

        // Zeros in and out for as long as the longest path through the hall
        // leave every buffer holding zeros.
        const auto atRest = sounding == 0 && ! wroteSound && statesAreZero();
        silentSamples = atRest ? std::min (silentSamples + count, silentAfter) : 0;
    }
}

void HallReverb::preDelayBatch (int count, bool steady) noexcept
{
    const auto firstPart = std::min (count, preDelayLength - preDelayPosition);
    std::copy (voice, voice + firstPart, preDelay.data() + preDelayPosition);
    std::copy (voice + firstPart, voice + count, preDelay.data());

    const auto delayOf = [this] (float knob, int& whole, float& frac) {
        const auto preDelaySamples = (preDelayMsPerAmount * (double) knob + shortestPreDelayMs) * secondsPerMillisecond * sampleRate;
        const auto wholeDelay = std::trunc (preDelaySamples);
        whole = (int) wholeDelay;
        frac = (float) (preDelaySamples - wholeDelay);
    };
    // The frame written before newer, on the ring.
    const auto olderOf = [this] (int newer) { return newer > 0 ? newer - 1 : preDelayLength - 1; };
    const auto wrapped = [this] (int index) { return index < 0 ? index + preDelayLength : (index >= preDelayLength ? index - preDelayLength : index); };

    if (steady)
    {
        int whole = 0;
        auto frac = 0.0f;
        delayOf (amount[0], whole, frac);
        const auto fresh = (1.0f - frac) * injectionGain, stale = frac * injectionGain;
        const float* ring = preDelay.data();
        for (int i = 0; i < count;)
        {
            // Frames whose newer and older reads both lie in a row on the ring.
            const auto newer = wrapped (preDelayPosition + i - whole);
            const auto inRow = newer == 0 ? 1 : std::min (count - i, preDelayLength - newer);
            if (newer == 0)
            {
                injection[i] = ring[0] * fresh + ring[preDelayLength - 1] * stale;
            }
            else
            {
                for (int k = 0; k < inRow; ++k)
                    injection[i + k] = ring[newer + k] * fresh + ring[newer + k - 1] * stale;
            }
            i += inRow;
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            int whole = 0;
            auto frac = 0.0f;
            delayOf (amount[i], whole, frac);
            const auto newer = wrapped (preDelayPosition + i - whole);
            injection[i] = preDelay[(size_t) newer] * ((1.0f - frac) * injectionGain) + preDelay[(size_t) olderOf (newer)] * (frac * injectionGain);
        }
    }

    preDelayPosition += count;
    if (preDelayPosition >= preDelayLength)
        preDelayPosition -= preDelayLength;
}

template <int numChannels>
void HallReverb::runLines (float* const* output, int begin, int end) noexcept
{
    const auto take = dampingCoefficient;
    const auto keep = 1.0f - dampingCoefficient;
    const auto lowGain = floatquad::load (gain), highGain = floatquad::load (gain + 4);
    auto low = floatquad::load (dampingState), high = floatquad::load (dampingState + 4);
    auto highPass = inputHighPass;
    auto quiet = quietFrames;
    floatquad::Bits written {};

    // The 200 Hz high-pass on the voice entering the lines, frame i. Once the
    // voice has been silent for a while, it comes to rest if its states have
    // died away.
    const auto highPassFrame = [&] (int i) {
        const auto x = (double) injection[i];
        injection[i] = (float) highPass.process (x);
        if (x != 0.0)
        {
            quiet = 0;
        }
        else if (++quiet == settleAfterQuietFrames)
        {
            highPass.settleIfTiny();
            quiet = 0;
        }
    };

    for (int i = begin; i < end;)
    {
        // Up to where the first line wraps, every line's frames lie in a row.
        auto n = end - i;
        float* cell[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            n = std::min (n, length[j] - position[j]);
            cell[j] = line[j].data() + position[j];
        }

        // Each group of four frames goes through two steps: every line's
        // output through its damping and gain, into lineOut, with the voice
        // through the high-pass; then the reflection, the lines' new input
        // and the taps. The first step runs along two chains from frame to
        // frame, the second does not: each group's second step goes along
        // with the next group's first, so the processor works on both at
        // once.
        const auto dampGroup = [&] (int k) {
            // Four frames of every line, turned so each vector holds the
            // eight lines' outputs at one frame, damped and scaled in order,
            // and turned back so each vector holds one line's four frames.
            FloatQuad lines[numLines];
            for (int j = 0; j < numLines; ++j)
                lines[j] = floatquad::load (cell[j] + k);
            transpose (lines[0], lines[1], lines[2], lines[3]);
            transpose (lines[4], lines[5], lines[6], lines[7]);
            for (int f = 0; f < 4; ++f)
            {
                low = damp (low, lines[f], keep, take);
                high = damp (high, lines[4 + f], keep, take);
                lines[f] = low * lowGain;
                lines[4 + f] = high * highGain;
            }
            transpose (lines[0], lines[1], lines[2], lines[3]);
            transpose (lines[4], lines[5], lines[6], lines[7]);
            for (int j = 0; j < numLines; ++j)
                floatquad::store (lineOut[j] + k, lines[j]);

            if (floatquad::anyBitSet (floatquad::load (injection + i + k) == 0.0f))
            {
                for (int f = 0; f < 4; ++f)
                    highPassFrame (i + k + f);
            }
            else
            {
                for (int f = 0; f < 4; ++f)
                    injection[i + k + f] = (float) highPass.process ((double) injection[i + k + f]);
                quiet = 0;
            }
        };
        const auto dampFrame = [&] (int k) {
            low = damp (low, FloatQuad { cell[0][k], cell[1][k], cell[2][k], cell[3][k] }, keep, take);
            high = damp (high, FloatQuad { cell[4][k], cell[5][k], cell[6][k], cell[7][k] }, keep, take);
            const auto lowOut = low * lowGain, highOut = high * highGain;
            for (int j = 0; j < 4; ++j)
            {
                lineOut[j][k] = lowOut[j];
                lineOut[4 + j][k] = highOut[j];
            }
            highPassFrame (i + k);
        };

        float* const left = output[0] + i;
        float* const right = output[numChannels - 1] + i;
        const auto toOutput = [&] (auto l, auto r, int f) {
            using floatquad::flushedBelow;
            const auto first = flushedBelow (numChannels == 2 ? l : (l + r) * 0.5f, flushThreshold);
            if constexpr (std::is_same_v<decltype (l), float>)
            {
                left[f] = first;
                if (numChannels == 2)
                    right[f] = flushedBelow (r, flushThreshold);
            }
            else
            {
                floatquad::store (left + f, first);
                if (numChannels == 2)
                    floatquad::store (right + f, flushedBelow (r, flushThreshold));
            }
        };
        const auto reflectGroup = [&] (int k) {
            FloatQuad u[numLines];
            for (int j = 0; j < numLines; ++j)
                u[j] = floatquad::load (lineOut[j] + k);
            const auto mix = mixLines (u);
            const auto reflected = mix.sum * householderShare;
            const auto in = floatquad::load (injection + i + k);
            for (int j = 0; j < numLines; ++j)
            {
                const auto w = lineInput (j, u[j], reflected, in);
                written |= (floatquad::Bits) w;
                floatquad::store (cell[j] + k, w);
            }
            toOutput (mix.left, mix.right, k);
        };
        const auto reflectFrame = [&] (int k) {
            float u[numLines];
            for (int j = 0; j < numLines; ++j)
                u[j] = lineOut[j][k];
            const auto mix = mixLines (u);
            const auto reflected = mix.sum * householderShare;
            for (int j = 0; j < numLines; ++j)
            {
                const auto w = lineInput (j, u[j], reflected, injection[i + k]);
                written[0] |= w != 0.0f ? 1 : 0;
                cell[j][k] = w;
            }
            toOutput (mix.left, mix.right, k);
        };

        const auto groups = n / 4;
        for (int g = 0; g <= groups; ++g)
        {
            if (g < groups)
                dampGroup (4 * g);
            if (g > 0)
                reflectGroup (4 * g - 4);
        }
        for (int k = 4 * groups; k < n; ++k)
        {
            dampFrame (k);
            reflectFrame (k);
        }

        for (int j = 0; j < numLines; ++j)
        {
            position[j] += n;
            if (position[j] == length[j])
                position[j] = 0;
        }
        i += n;
    }

    floatquad::store (dampingState, low);
    floatquad::store (dampingState + 4, high);
    inputHighPass = highPass;
    quietFrames = quiet;
    wroteSound = wroteSound || floatquad::anyBitSet (written);
}

bool HallReverb::statesAreZero() const noexcept
{
    for (const auto state : dampingState)
        if (state != 0.0f)
            return false;
    return inputHighPass.isAtRest();
}
} // namespace lumisola::dsp
