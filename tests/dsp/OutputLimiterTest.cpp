/*
 * Tests a peak limiter fed one frame at a time: each test prepares it for a rate, resets it, then
 * drives limitSample sample by sample. The tests check that a peak comes out exactly at the
 * ceiling, that the gain then recovers with a 50 ms time constant, that quiet audio passes
 * unchanged once recovered, and that one gain is shared across channels.
 */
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

// Runs a single one-channel frame through the limiter and returns its output, so the gain state
// carries from call to call.
float limitMono (OutputLimiter& limiter, float x)
{
    float out[2] {};
    limiter.limitSample (&x, out, 1);
    return out[0];
}
} // namespace

TEST (OutputLimiter, ReleasesWithAFiftyMillisecondTimeConstantAtEveryRate)
{
    // After a peak, a quiet steady mix comes out short of itself by a share
    // that falls by e every 50 ms.
    constexpr float quiet = 0.1f;
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        OutputLimiter limiter;
        limiter.prepare (sampleRate);
        limiter.reset();
        limitMono (limiter, 4.0f);

        // Shortfall is the share of the quiet level still lost to gain reduction; for example, an
        // output of 0.09 gives 0.1.
        const auto shortfall = [&limiter] { return 1.0 - (double) limitMono (limiter, quiet) / quiet; };
        const auto fiftyMs = (int) std::lround (0.05 * sampleRate);
        const auto start = shortfall();
        // The loop starts at 1 and one more shortfall call follows it, so the second reading lands
        // exactly fiftyMs samples after the first, which is 2400 at 48 kHz.
        for (int i = 1; i < fiftyMs; ++i)
            limitMono (limiter, quiet);
        EXPECT_NEAR (shortfall() / start, std::exp (-1.0), 0.002) << sampleRate;
    }
}

TEST (OutputLimiter, FullScaleSinePeaksAtTheCeilingAndRecoversInAbout120ms)
{
    auto limiter = preparedLimiter();
    float peak = 0.0f;
    for (const auto x : testsupport::sine ((int) rate / 2, 441.0, rate, 1.0f))
        peak = std::max (peak, std::abs (limitMono (limiter, x)));
    EXPECT_FLOAT_EQ (peak, OutputLimiter::ceiling);

    // The last peak of the sine pulled the gain down to the ceiling; a quiet
    // steady mix shows it recover to within 1 % of unity.
    constexpr float quiet = 0.1f;
    int samples = 1;
    // The one-second cap ends the loop even if the gain never recovers.
    while (limitMono (limiter, quiet) < 0.99f * quiet && samples < (int) rate)
        ++samples;
    EXPECT_NEAR (samples / rate, 0.119, 0.012);
}

TEST (OutputLimiter, QuietMixPassesBitForBitOnceRecovered)
{
    auto limiter = preparedLimiter();
    const auto quiet = testsupport::noise (4800, testsupport::testSeed(), 0.8f);
    for (const auto x : quiet)
        ASSERT_EQ (limitMono (limiter, x), x);

    EXPECT_FLOAT_EQ (limitMono (limiter, 2.0f), OutputLimiter::ceiling);
    EXPECT_LT (limitMono (limiter, 0.5f), 0.25f) << "a peak pulls the gain down for the samples after it";
    // One second of silence is twenty release time constants, enough for the gain to return to
    // unity.
    for (int i = 0; i < (int) rate; ++i)
        limitMono (limiter, 0.0f);
    for (const auto x : quiet)
        ASSERT_EQ (limitMono (limiter, x), x) << "the release must arrive, not stall below unity";
}

TEST (OutputLimiter, OneGainForBothChannels)
{
    auto limiter = preparedLimiter();
    const float mix[] { 1.7826f, 0.5f };
    float out[2] {};
    limiter.limitSample (mix, out, 2);
    EXPECT_FLOAT_EQ (out[0], OutputLimiter::ceiling);
    // An output of 0.25 from 0.5 means a gain of one half, so 1.7826 is twice the ceiling.
    EXPECT_FLOAT_EQ (out[1], 0.25f) << "the louder channel sets the gain for both, keeping the image";
}
