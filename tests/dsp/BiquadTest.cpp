/*
 * Tests the Biquad filter against fixed cookbook coefficients and measured gains for its low-pass,
 * high-pass, peaking, high-shelf and band-pass designs. The tests also cover how the corner
 * frequency is clamped, how decaying state is flushed to exact zero, and whether the pair and run
 * paths match processSample bit for bit. The helpers design and gainDbAt are shared by all the
 * tests. Most tests are tables of cases looped through them.
 */
#include "Biquad.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace lumisola::dsp;

namespace
{
enum class Kind
{
    lowPass,
    highPass
};

// Builds coefficients from one Biquad::design call, picking the low-pass or high-pass form of it.
Biquad::Coefficients design (Kind kind, double sampleRate, double cornerHz, double q)
{
    const auto d = Biquad::design (sampleRate, cornerHz, q);
    return kind == Kind::lowPass ? Biquad::lowPass (d) : Biquad::highPass (d);
}

// An 80 Hz Butterworth high-pass at 48 kHz. Built fresh on each call, so the two filters in the
// pair test start identical.
Biquad voiceHighPass()
{
    Biquad filter;
    filter.setCoefficients (Biquad::highPass (Biquad::design (48000.0, 80.0, Biquad::butterworthQ)));
    return filter;
}

// Measures steady-state gain by running a quarter second of unit sine through a fresh filter and
// state. The amplitude cancels in the ratio of output to input power. At 48 kHz that is 12000
// samples, and power is summed from sample 6000 on.
double gainDbAt (const Biquad::Coefficients& coefficients, double sampleRate, double frequencyHz)
{
    Biquad filter;
    filter.setCoefficients (coefficients);
    Biquad::State state;
    const auto numSamples = (int) (sampleRate / 4.0);
    const auto input = testsupport::sine (numSamples, frequencyHz, sampleRate, 1.0f);
    double inPower = 0.0, outPower = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (double) input[(size_t) i];
        const auto y = filter.processSample (x, state);
        // Only the second half is summed, so the start-up transient of the filter stays out of the
        // ratio.
        if (i >= numSamples / 2)
        {
            inPower += x * x;
            outPower += y * y;
        }
    }
    // An output of exact silence would give minus infinity here.
    return 10.0 * std::log10 (outPower / inPower);
}
} // namespace

TEST (Biquad, CoefficientsMatchTheCookbook)
{
    struct Case
    {
        Kind kind;
        double rate, hz, q;
        Biquad::Coefficients expected;
    };
    const Case cases[] = {
        { Kind::lowPass, 48000.0, 1000.0, Biquad::butterworthQ, { 0.0039161235, 0.0078322470, 0.0039161235, -1.8153396117, 0.8310041056 } },
        { Kind::highPass, 48000.0, 300.0, Biquad::butterworthQ, { 0.9726136466, -1.9452272931, 0.9726136466, -1.9444771541, 0.9459774321 } },
        { Kind::lowPass, 44100.0, 4000.0, Biquad::butterworthQ, { 0.0572002210, 0.1144004421, 0.0572002210, -1.2188761084, 0.4476769925 } },
        { Kind::highPass, 96000.0, 200.0, 0.5, { 0.9870372454, -1.9740744909, 0.9870372454, -1.9739899254, 0.9741590564 } },
    };
    for (const auto& c : cases)
    {
        const auto got = design (c.kind, c.rate, c.hz, c.q);
        // Labels any failing EXPECT with the corner and rate of its case.
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.rate);
        EXPECT_NEAR (got.b0, c.expected.b0, 1e-10);
        EXPECT_NEAR (got.b1, c.expected.b1, 1e-10);
        EXPECT_NEAR (got.b2, c.expected.b2, 1e-10);
        EXPECT_NEAR (got.a1, c.expected.a1, 1e-10);
        EXPECT_NEAR (got.a2, c.expected.a2, 1e-10);
    }
}

TEST (Biquad, ButterworthResponseIsThreeDecibelsDownAtTheCorner)
{
    struct Case
    {
        Kind kind;
        double cornerHz, probeHz, expectedDb, toleranceDb;
    };
    constexpr double rate = 48000.0;
    // The 75 Hz probe is two octaves under the 300 Hz corner, where the second-order Butterworth
    // magnitude gives about -24.1 dB.
    const Case cases[] = {
        { Kind::lowPass, 4000.0, 4000.0, -3.01, 0.05 },
        { Kind::lowPass, 4000.0, 500.0, 0.0, 0.02 },
        { Kind::lowPass, 4000.0, 16000.0, -32.4, 0.2 },
        { Kind::highPass, 300.0, 300.0, -3.01, 0.05 },
        { Kind::highPass, 300.0, 5000.0, 0.0, 0.02 },
        { Kind::highPass, 300.0, 75.0, -24.1, 0.3 },
        { Kind::highPass, 80.0, 80.0, -3.01, 0.05 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainDbAt (design (c.kind, rate, c.cornerHz, Biquad::butterworthQ), rate, c.probeHz), c.expectedDb, c.toleranceDb)
            << (c.kind == Kind::lowPass ? "low-pass " : "high-pass ") << c.cornerHz << " Hz probed at " << c.probeHz << " Hz";
}

TEST (Biquad, PeakShelfAndBandGiveTheirGainWhereTheyAct)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* name;
        Biquad::Coefficients coefficients;
        double probeHz, expectedDb, toleranceDb;
    };
    const auto peak = Biquad::design (rate, 3000.0, 0.9);
    const auto shelf = Biquad::design (rate, 6000.0, Biquad::butterworthQ);
    const auto band = Biquad::design (rate, 7071.0, 2.0);
    // The 0 dB peak must pass the sine almost unchanged, hence its tolerance of 1e-6 dB.
    const Case cases[] = {
        { "peak +4 dB at its centre", Biquad::peaking (peak, 4.0), 3000.0, 4.0, 0.05 },
        { "peak -10 dB at its centre", Biquad::peaking (peak, -10.0), 3000.0, -10.0, 0.05 },
        { "peak, far below", Biquad::peaking (peak, 4.0), 200.0, 0.0, 0.05 },
        { "peak at 0 dB passes", Biquad::peaking (peak, 0.0), 3000.0, 0.0, 1e-6 },
        { "shelf +4.5 dB well above", Biquad::highShelf (shelf, 4.5), 18000.0, 4.5, 0.15 },
        { "shelf, well below", Biquad::highShelf (shelf, 4.5), 300.0, 0.0, 0.05 },
        { "band 0 dB at its centre", Biquad::bandPass (band), 7071.0, 0.0, 0.05 },
        { "band, an octave and a half below", Biquad::bandPass (band), 2500.0, -14.8, 0.3 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainDbAt (c.coefficients, rate, c.probeHz), c.expectedDb, c.toleranceDb) << c.name;
}

TEST (Biquad, CornerIsLimitedToOneHertzAndJustBelowNyquist)
{
    struct Case
    {
        Kind kind;
        double rate, askedHz, limitedHz;
    };
    // The limited corners are 0.495 times the rate, for example 48000 * 0.495 = 23760 and 44100 *
    // 0.495 = 21829.5. Anything under 1 Hz, negatives included, becomes 1 Hz.
    const Case cases[] = {
        { Kind::lowPass, 48000.0, 30000.0, 23760.0 },
        { Kind::lowPass, 8000.0, 4000.0, 3960.0 },
        { Kind::highPass, 44100.0, 1.0e6, 21829.5 },
        { Kind::highPass, 48000.0, 0.1, 1.0 },
        { Kind::lowPass, 48000.0, -50.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto got = design (c.kind, c.rate, c.askedHz, Biquad::butterworthQ);
        const auto expected = design (c.kind, c.rate, c.limitedHz, Biquad::butterworthQ);
        SCOPED_TRACE (testing::Message() << c.askedHz << " Hz at " << c.rate);
        // Exact equality holds only if the clamped corner goes through the same arithmetic as
        // asking for the limit directly.
        EXPECT_EQ (got.b0, expected.b0);
        EXPECT_EQ (got.b1, expected.b1);
        EXPECT_EQ (got.a1, expected.a1);
        EXPECT_EQ (got.a2, expected.a2);
    }

    // A filter asked for 4000 Hz at 8 kHz is -3 dB at 3960 Hz, which shows the corner really moved
    // there.
    EXPECT_NEAR (gainDbAt (design (Kind::lowPass, 8000.0, 4000.0, Biquad::butterworthQ), 8000.0, 3960.0), -3.01, 0.05)
        << "a corner at Nyquist must land at 0.495 * sampleRate";
}

TEST (Biquad, DecayingTailFlushesToExactZero)
{
    Biquad filter;
    filter.setCoefficients (design (Kind::lowPass, 48000.0, 1000.0, Biquad::butterworthQ));
    Biquad::State state;
    // A single unit impulse; the loop that follows feeds only zeros, so the output is the decaying
    // tail.
    filter.processSample (1.0, state);

    // True only for exact zero or a magnitude of at least flushThreshold. Any value left in the
    // range between fails.
    const auto isFlushedOrAudible = [] (double v) { return v == 0.0 || std::abs (v) >= Biquad::flushThreshold; };
    for (int i = 0; i < 2000; ++i)
    {
        const auto y = filter.processSample (0.0, state);
        ASSERT_TRUE (isFlushedOrAudible (y) && isFlushedOrAudible (state.s1) && isFlushedOrAudible (state.s2))
            << "sample " << i << ": the tail must drop to exact zero instead of running on denormals";
    }
    EXPECT_EQ (state.s1, 0.0);
    EXPECT_EQ (state.s2, 0.0);

    const auto belowThreshold = 0.9 * Biquad::flushThreshold;
    // A state just under the threshold in both slots.
    Biquad::State tiny { belowThreshold, -belowThreshold };
    Biquad passThrough;
    // The default-constructed filter must hand s1 through as its output while flushing both states
    // to zero.
    EXPECT_EQ (passThrough.processSample (0.0, tiny), belowThreshold);
    EXPECT_EQ (tiny.s1, 0.0);
    EXPECT_EQ (tiny.s2, 0.0);
}

TEST (Biquad, PairsAndRunsGiveEachStreamExactlyWhatProcessSampleGives)
{
    constexpr size_t runLength = 32;
    const auto left = testsupport::noise (2000, testsupport::testSeed());
    const auto right = testsupport::noise (2000, testsupport::testSeed() + 1);
    const auto filter = voiceHighPass();

    // Each stream alone, one sample at a time, rounded to float as a float
    // stage hands it on.
    const auto alone = [&filter] (const std::vector<float>& input) {
        Biquad::State state;
        std::vector<float> output;
        for (const auto x : input)
            output.push_back ((float) filter.processSample (x, state));
        return output;
    };
    const auto expectedLeft = alone (left);
    const auto expectedRight = alone (right);

    // Both side by side in pairs.
    Biquad::PairState pairState;
    std::vector<float> pairLeft, pairRight;
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Both streams share one PairState; element 0 of the result is left and element 1 is
        // right.
        const auto y = filter.processPair (DoublePair { left[i], right[i] }, pairState);
        pairLeft.push_back ((float) y[0]);
        pairRight.push_back ((float) y[1]);
    }
    EXPECT_EQ (pairLeft, expectedLeft);
    EXPECT_EQ (pairRight, expectedRight);

    // Both in runs; the last sample comes after the runs as a pair, so the
    // states the runs hand back are checked too.
    auto runner = voiceHighPass();
    Biquad::PairState runState;
    std::vector<float> runLeft, runRight;
    // The loop stops one sample short of the end. The 1999 samples go out as 62 runs of 32 and one
    // final run of 15.
    for (size_t start = 0; start + 1 < left.size(); start += runLength)
    {
        auto run = runner.startRun (runState);
        for (auto i = start; i < std::min (start + runLength, left.size() - 1); ++i)
        {
            const auto y = run.process (DoublePair { left[i], right[i] });
            runLeft.push_back ((float) y[0]);
            runRight.push_back ((float) y[1]);
        }
        // Hands the run's state back into runState. The next startRun and the final processPair
        // both continue from it.
        runner.endRun (run, runState);
    }
    // The last sample goes through processPair, so any error in the state endRun returned would
    // show up in this final value.
    const auto last = runner.processPair (DoublePair { left.back(), right.back() }, runState);
    runLeft.push_back ((float) last[0]);
    runRight.push_back ((float) last[1]);
    EXPECT_EQ (runLeft, expectedLeft);
    EXPECT_EQ (runRight, expectedRight);
}
