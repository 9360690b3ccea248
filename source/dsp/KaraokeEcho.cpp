#include "KaraokeEcho.h"

#include "Biquad.h"
#include "DspMath.h"
#include "FloatQuad.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
constexpr float flushThreshold = (float) Biquad::flushThreshold;

/** The four loop filters with their coefficients and states in registers
    for a run. */
struct LoopFilters
{
    FloatQuad b0, b1, b2, a1, a2;
    FloatQuad x1, x2, y1, y2;

    LoopFilters (const float (&coefficients)[5][4], const float (&states)[4][4]) noexcept
        : b0 (floatquad::load (coefficients[0]))
        , b1 (floatquad::load (coefficients[1]))
        , b2 (floatquad::load (coefficients[2]))
        , a1 (floatquad::load (coefficients[3]))
        , a2 (floatquad::load (coefficients[4]))
        , x1 (floatquad::load (states[0]))
        , x2 (floatquad::load (states[1]))
        , y1 (floatquad::load (states[2]))
        , y2 (floatquad::load (states[3]))
    {
    }

    void storeStates (float (&states)[4][4]) const noexcept
    {
        floatquad::store (states[0], x1);
        floatquad::store (states[1], x2);
        floatquad::store (states[2], y1);
        floatquad::store (states[3], y2);
    }

    /** One step of every lane. The low-passes take the high-passes' output
        from two steps back, so only the last output lies on the chain from
        one step to the next, through one multiply and one subtraction. */
    void step (FloatQuad x) noexcept
    {
        const auto y = (((b1 * x1 + b2 * x2) - a2 * y2) + b0 * x) - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }

    /** One step whose result only the lanes in keep take up. */
    void stepLanes (FloatQuad x, floatquad::Bits keep) noexcept
    {
        const auto before = *this;
        step (x);
        x1 = keep ? x1 : before.x1;
        x2 = keep ? x2 : before.x2;
        y1 = keep ? y1 : before.y1;
        y2 = keep ? y2 : before.y2;
    }

    /** The input of a step: what came back round the loops for the
        high-passes, and for the low-passes the first two lanes of handedOn,
        the high-passes' output from two frames back. */
    static FloatQuad inputOf (float left, float right, FloatQuad handedOn) noexcept
    {
        return __builtin_shufflevector (FloatQuad { left, right, 0.0f, 0.0f }, handedOn, 0, 1, 4, 5);
    }

    /** Sets each of the lanes whose four states all lie below the flush
        threshold to exact rest, so a dying tail never runs on denormals and
        ends in exact zero. */
    void settleIfTiny (floatquad::Bits lanes) noexcept
    {
        using floatquad::magnitude;
        const auto sounding = ~lanes | (magnitude (x1) >= flushThreshold) | (magnitude (x2) >= flushThreshold)
            | (magnitude (y1) >= flushThreshold) | (magnitude (y2) >= flushThreshold);
        x1 = sounding ? x1 : FloatQuad {};
        x2 = sounding ? x2 : FloatQuad {};
        y1 = sounding ? y1 : FloatQuad {};
        y2 = sounding ? y2 : FloatQuad {};
    }
};

constexpr floatquad::Bits highPassLanes { -1, -1, 0, 0 };
constexpr floatquad::Bits lowPassLanes { 0, 0, -1, -1 };
} // namespace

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

    const auto highPass = Biquad::highPass (Biquad::design (fs, highPassHz, Biquad::butterworthQ));
    const auto lowPass = Biquad::lowPass (Biquad::design (fs, lowPassHz, Biquad::butterworthQ));
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto& c = lane < 2 ? highPass : lowPass;
        const double values[5] = { c.b0, c.b1, c.b2, c.a1, c.a2 };
        for (int k = 0; k < 5; ++k)
            coefficients[k][lane] = (float) values[k];
    }

    reset();
}

void KaraokeEcho::reset() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        std::fill (line[c].begin(), line[c].end(), 0.0f);
        position[c] = 0;
    }
    for (auto& state : states)
        std::fill (std::begin (state), std::end (state), 0.0f);
    quietFrames = 0;
    silentSamples = silentAfter;
}

void KaraokeEcho::processRun (const float* const* input, float* const* output, int numSamples, const float* amounts) noexcept
{
    if (channels == 0 || numSamples < 1)
        return;

    auto sounding = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            sounding |= input[c][i] != 0.0f;
    const auto quietIn = sounding == 0;
    if (quietIn && silentSamples >= silentAfter)
    {
        // The lines and filters hold zeros and none come in: the echo sounds
        // nothing and stays as it is. Where the read points stand makes no
        // difference to lines of zeros, so it need not run.
        for (int c = 0; c < channels; ++c)
            std::fill (output[c], output[c] + numSamples, 0.0f);
        return;
    }

    wroteSound = false;
    for (int start = 0; start < numSamples;)
    {
        // Up to where the first loop wraps, each line's frames lie in a row.
        auto count = std::min (maxBatch, numSamples - start);
        for (int c = 0; c < channels; ++c)
            count = std::min (count, length[c] - position[c]);

        const float* in[maxChannels] {};
        float* out[maxChannels] {};
        for (int c = 0; c < channels; ++c)
        {
            in[c] = input[c] + start;
            out[c] = output[c] + start;
        }
        if (channels == 2)
            runLoops<2> (in, out, count, amounts + start);
        else
            runLoops<1> (in, out, count, amounts + start);

        for (int c = 0; c < channels; ++c)
        {
            position[c] += count;
            if (position[c] == length[c])
                position[c] = 0;
        }
        start += count;
    }

    // Zeros in and out for as long as the longer line leave both lines
    // holding zeros.
    auto statesAtRest = true;
    for (const auto& state : states)
        for (const auto value : state)
            statesAtRest = statesAtRest && value == 0.0f;
    const auto atRest = quietIn && ! wroteSound && statesAtRest;
    silentSamples = atRest ? std::min (silentSamples + numSamples, silentAfter) : 0;
}

template <int numChannels>
void KaraokeEcho::runLoops (const float* const* input, float* const* output, int count, const float* amounts) noexcept
{
    // The knob mostly stands still through a run.
    float feedback[maxBatch];
    auto moving = 0;
    for (int i = 0; i < count; ++i)
        moving |= amounts[i] != amounts[0];
    const auto feedbackFor = [] (float amount) {
        const auto e = amount > 0.0f ? std::min (amount, 1.0f) : 0.0f;
        return (float) (lowestFeedback + feedbackPerAmount * (double) e);
    };
    if (moving == 0)
        std::fill (feedback, feedback + count, feedbackFor (amounts[0]));
    else
        for (int i = 0; i < count; ++i)
            feedback[i] = feedbackFor (amounts[i]);

    // What comes back round the loops this run was written at least one loop
    // ago: the filters take it all before anything new goes in.
    const float* back[maxChannels] {};
    for (int c = 0; c < numChannels; ++c)
        back[c] = line[c].data() + position[c];
    const auto rightAt = [&back] (int i) { return numChannels == 2 ? back[1][i] : 0.0f; };

    // Once the loops have sent back nothing but zeros for a while, a filter
    // whose states have died away comes to rest: settleAfter[i] marks each
    // 16th frame of silence in a row coming back, after which the
    // high-passes, and two frames later the low-passes, settle.
    bool settleAfter[maxBatch] {};
    auto silentBack = 0;
    for (int i = 0; i < count; ++i)
        silentBack |= (back[0][i] == 0.0f) & (back[numChannels - 1][i] == 0.0f);
    auto anySettling = false;
    if (silentBack == 0)
    {
        quietFrames = 0;
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            quietFrames = back[0][i] == 0.0f && rightAt (i) == 0.0f ? quietFrames + 1 : 0;
            if (quietFrames == settleAfterQuietFrames)
            {
                settleAfter[i] = anySettling = true;
                quietFrames = 0;
            }
        }
    }

    // The low-passes run two frames behind the high-passes: the first two
    // steps are the high-passes' alone, the last two the low-passes'. What
    // leaves them goes straight to the output; handed[2 * i + c] keeps what
    // the high-pass of channel c handed on at frame i, so settling the
    // high-passes never touches what the low-passes have still to take.
    float unused[maxBatch];
    float* echo[2] { output[0], numChannels == 2 ? output[1] : unused };
    float handed[2 * maxBatch];
    LoopFilters filters (coefficients, states);
    const auto handOn = [&] (int i) {
        handed[2 * i] = filters.y1[0];
        handed[2 * i + 1] = filters.y1[1];
    };
    const auto passOn = [&] (int i) {
        echo[0][i] = filters.y1[2];
        echo[1][i] = filters.y1[3];
    };
    // At step i the high-passes take frame i and the low-passes frame i - 2;
    // the steps at either end leave out the lanes with no frame to take.
    const auto stepAt = [&] (int i) {
        const auto highPassing = i < count;
        const auto lowPassing = i >= 2;
        const FloatQuad lowIn { lowPassing ? handed[2 * i - 4] : 0.0f, lowPassing ? handed[2 * i - 3] : 0.0f, 0.0f, 0.0f };
        const auto x = LoopFilters::inputOf (highPassing ? back[0][i] : 0.0f, highPassing ? rightAt (i) : 0.0f, lowIn);
        if (highPassing && lowPassing)
            filters.step (x);
        else if (highPassing || lowPassing)
            filters.stepLanes (x, highPassing ? highPassLanes : lowPassLanes);
        if (highPassing)
            handOn (i);
        if (lowPassing)
            passOn (i - 2);
        if (highPassing && settleAfter[i])
            filters.settleIfTiny (highPassLanes);
        if (lowPassing && settleAfter[i - 2])
            filters.settleIfTiny (lowPassLanes);
    };
    for (int i = 0; i < std::min (2, count); ++i)
        stepAt (i);
    if (anySettling)
    {
        for (int i = 2; i < count; ++i)
            stepAt (i);
    }
    else
    {
        // Nothing settles in this run, so the high-passes' output from two
        // frames back is still their state.
        for (int i = 2; i < count; ++i)
        {
            filters.step (LoopFilters::inputOf (back[0][i], rightAt (i), filters.y2));
            handOn (i);
            passOn (i - 2);
        }
    }
    for (int i = std::max (2, count); i < count + 2; ++i)
        stepAt (i);
    filters.storeStates (states);

    auto wrote = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        float* cell = line[c].data() + position[c];
        for (int i = 0; i < count; ++i)
        {
            cell[i] = floatquad::flushedBelow (input[c][i] + output[c][i] * feedback[i], flushThreshold);
            wrote |= cell[i] != 0.0f;
        }
    }
    wroteSound = wroteSound || wrote != 0;
}
} // namespace lumisola::dsp
