#include "OutputLimiter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace lumisola::dsp;

namespace
{
constexpr double rate = 48000.0;

OutputLimiter preparedLimiter()
{
    OutputLimiter limiter;
    limiter.prepare (rate);
    limiter.reset();
    return limiter;
}

float limitMono (OutputLimiter& limiter, float x)
{
    float out[2] {};
    limiter.limitSample (&x, out, 1);
    return out[0];
}
} // namespace

TEST (OutputLimiter, ReleaseCoefficientIsFiftyMilliseconds)
{
    EXPECT_NEAR (preparedLimiter().getReleaseCoefficient(), 0.99958342f, 1e-7f);
}

TEST (OutputLimiter, FullScaleSinePeaksAtTheCeilingAndRecoversInAbout120ms)
{
    auto limiter = preparedLimiter();
    float peak = 0.0f;
    for (const auto x : testsupport::sine ((int) rate / 2, 441.0, rate, 1.0f))
        peak = std::max (peak, std::abs (limitMono (limiter, x)));
    EXPECT_FLOAT_EQ (peak, OutputLimiter::ceiling);

    // The last peak of the sine set the gain to the ceiling; quiet input lets it recover.
    int samples = 0;
    while (limiter.getGain() < 0.99f && samples < (int) rate)
    {
        limitMono (limiter, 0.1f);
        ++samples;
    }
    EXPECT_NEAR (samples / rate, 0.119, 0.012);
}

TEST (OutputLimiter, QuietMixPassesBitForBitOnceRecovered)
{
    auto limiter = preparedLimiter();
    const auto quiet = testsupport::noise (4800, testsupport::testSeed(), 0.8f);
    for (const auto x : quiet)
        ASSERT_EQ (limitMono (limiter, x), x);

    limitMono (limiter, 2.0f);
    EXPECT_LT (limiter.getGain(), 0.5f);
    for (int i = 0; i < (int) rate; ++i)
        limitMono (limiter, 0.0f);
    EXPECT_EQ (limiter.getGain(), 1.0f) << "the release must arrive, not stall below unity";
    for (const auto x : quiet)
        ASSERT_EQ (limitMono (limiter, x), x);
}

TEST (OutputLimiter, OneGainForBothChannels)
{
    auto limiter = preparedLimiter();
    const float mix[] { 1.7826f, 0.5f };
    float out[2] {};
    limiter.limitSample (mix, out, 2);
    EXPECT_FLOAT_EQ (out[0], OutputLimiter::ceiling);
    EXPECT_FLOAT_EQ (out[1], 0.25f) << "the louder channel sets the gain for both, keeping the image";
}
