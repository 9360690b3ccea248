#include "Biquad.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace lumisola::dsp;

namespace
{
constexpr double butterworthTwoQ = 1.4142;

enum class Kind
{
    lowPass,
    highPass
};

Biquad::Coefficients design (Kind kind, double sampleRate, double cornerHz, double twoQ)
{
    return kind == Kind::lowPass ? Biquad::lowPass (sampleRate, cornerHz, twoQ)
                                 : Biquad::highPass (sampleRate, cornerHz, twoQ);
}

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
        if (i >= numSamples / 2)
        {
            inPower += x * x;
            outPower += y * y;
        }
    }
    return 10.0 * std::log10 (outPower / inPower);
}
} // namespace

TEST (Biquad, CoefficientsMatchTheCookbook)
{
    struct Case
    {
        Kind kind;
        double rate, hz, twoQ;
        Biquad::Coefficients expected;
    };
    const Case cases[] = {
        { Kind::lowPass, 48000.0, 1000.0, butterworthTwoQ, { 0.0039161235, 0.0078322470, 0.0039161235, -1.8153396117, 0.8310041056 } },
        { Kind::highPass, 48000.0, 300.0, butterworthTwoQ, { 0.9726136466, -1.9452272931, 0.9726136466, -1.9444771541, 0.9459774321 } },
        { Kind::lowPass, 44100.0, 4000.0, butterworthTwoQ, { 0.0572002210, 0.1144004421, 0.0572002210, -1.2188761084, 0.4476769925 } },
        { Kind::highPass, 96000.0, 200.0, 1.0, { 0.9870372454, -1.9740744909, 0.9870372454, -1.9739899254, 0.9741590564 } },
    };
    for (const auto& c : cases)
    {
        const auto got = design (c.kind, c.rate, c.hz, c.twoQ);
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
    const Case cases[] = {
        { Kind::lowPass, 4000.0, 4000.0, -3.01, 0.05 },
        { Kind::lowPass, 4000.0, 500.0, 0.0, 0.02 },
        { Kind::lowPass, 4000.0, 16000.0, -32.4, 0.2 },
        { Kind::highPass, 300.0, 300.0, -3.01, 0.05 },
        { Kind::highPass, 300.0, 5000.0, 0.0, 0.02 },
        { Kind::highPass, 300.0, 75.0, -24.1, 0.3 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainDbAt (design (c.kind, rate, c.cornerHz, butterworthTwoQ), rate, c.probeHz), c.expectedDb, c.toleranceDb)
            << (c.kind == Kind::lowPass ? "low-pass " : "high-pass ") << c.cornerHz << " Hz probed at " << c.probeHz << " Hz";
}

TEST (Biquad, CornerIsLimitedToOneHertzAndJustBelowNyquist)
{
    struct Case
    {
        Kind kind;
        double rate, askedHz, limitedHz;
    };
    const Case cases[] = {
        { Kind::lowPass, 48000.0, 30000.0, 23760.0 },
        { Kind::lowPass, 8000.0, 4000.0, 3960.0 },
        { Kind::highPass, 44100.0, 1.0e6, 21829.5 },
        { Kind::highPass, 48000.0, 0.1, 1.0 },
        { Kind::lowPass, 48000.0, -50.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto got = design (c.kind, c.rate, c.askedHz, butterworthTwoQ);
        const auto expected = design (c.kind, c.rate, c.limitedHz, butterworthTwoQ);
        SCOPED_TRACE (testing::Message() << c.askedHz << " Hz at " << c.rate);
        EXPECT_EQ (got.b0, expected.b0);
        EXPECT_EQ (got.b1, expected.b1);
        EXPECT_EQ (got.a1, expected.a1);
        EXPECT_EQ (got.a2, expected.a2);
    }

    EXPECT_NEAR (gainDbAt (Biquad::lowPass (8000.0, 4000.0, butterworthTwoQ), 8000.0, 3960.0), -3.01, 0.05)
        << "a corner at Nyquist must land at 0.495 * sampleRate";
}

TEST (Biquad, DecayingTailFlushesToExactZero)
{
    Biquad filter;
    filter.setCoefficients (Biquad::lowPass (48000.0, 1000.0, butterworthTwoQ));
    Biquad::State state;
    filter.processSample (1.0, state);

    const auto isFlushedOrAudible = [] (double v) { return v == 0.0 || std::abs (v) >= Biquad::flushThreshold; };
    for (int i = 0; i < 2000; ++i)
    {
        const auto y = filter.processSample (0.0, state);
        ASSERT_TRUE (isFlushedOrAudible (y) && isFlushedOrAudible (state.s1) && isFlushedOrAudible (state.s2))
            << "sample " << i << ": the tail must drop to exact zero instead of running on denormals";
    }
    EXPECT_EQ (state.s1, 0.0);
    EXPECT_EQ (state.s2, 0.0);

    Biquad::State tiny { 0.9e-30, -0.9e-30 };
    Biquad passThrough;
    EXPECT_EQ (passThrough.processSample (0.0, tiny), 0.9e-30);
    EXPECT_EQ (tiny.s1, 0.0);
    EXPECT_EQ (tiny.s2, 0.0);
}
