#include "dsp/PitchEngine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::vector<float>> runEngine (PitchEngine& engine, std::vector<std::vector<float>> channels, int numChannelsPassed)
{
    for (size_t i = 0; i < channels[0].size(); ++i)
    {
        float* pointers[3] {};
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = &channels[c][i];
        engine.processSample (pointers, numChannelsPassed);
    }
    return channels;
}
} // namespace

TEST (PitchEngine, LookAheadIsThirtyMilliseconds)
{
    struct Case
    {
        double rate;
        int expected;
    };
    for (const auto& c : { Case { 44100.0, 1323 }, Case { 48000.0, 1440 }, Case { 96000.0, 2880 }, Case { 0.0, 1440 }, Case { -5.0, 1440 } })
    {
        PitchEngine engine;
        EXPECT_EQ (engine.getLatencySamples(), 0);
        engine.prepare (c.rate, 2);
        EXPECT_EQ (engine.getLatencySamples(), c.expected) << c.rate;
    }
}

TEST (PitchEngine, PassesTheVoiceDelayedByExactlyTheLookAhead)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        PitchEngine engine;
        engine.prepare (rate, 2);
        const auto d = (size_t) engine.getLatencySamples();
        const auto left = testsupport::noise (20000, testsupport::testSeed());
        const auto right = testsupport::noise (20000, testsupport::testSeed() + 7);
        const auto out = runEngine (engine, { left, right }, 2);

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (out[0][i], i < d ? 0.0f : left[i - d]) << rate << " Hz, sample " << i;
            ASSERT_EQ (out[1][i], i < d ? 0.0f : right[i - d]) << rate << " Hz, sample " << i;
        }
    }
}

TEST (PitchEngine, TouchesOnlyPreparedAndAtMostTwoChannels)
{
    const auto input = testsupport::noise (3000, testsupport::testSeed());

    PitchEngine unprepared;
    EXPECT_EQ (runEngine (unprepared, { input }, 1)[0], input);

    PitchEngine mono;
    mono.prepare (48000.0, 1);
    const auto monoOut = runEngine (mono, { input, input }, 2);
    EXPECT_NE (monoOut[0], input);
    EXPECT_EQ (monoOut[1], input);

    PitchEngine stereo;
    stereo.prepare (48000.0, 5);
    const auto stereoOut = runEngine (stereo, { input, input, input }, 3);
    EXPECT_NE (stereoOut[1], input);
    EXPECT_EQ (stereoOut[2], input);
}

TEST (PitchEngine, ResetEmptiesTheLookAhead)
{
    PitchEngine engine;
    engine.prepare (48000.0, 1);
    runEngine (engine, { testsupport::noise (1000, testsupport::testSeed()) }, 1);
    engine.reset();
    const auto out = runEngine (engine, { std::vector<float> (1440, 0.0f) }, 1);
    for (const auto x : out[0])
        ASSERT_EQ (x, 0.0f);
}

TEST (PitchEngine, SettingsAreClamped)
{
    PitchEngine engine;
    struct StrengthCase
    {
        float given, stored;
    };
    for (const auto& c : { StrengthCase { 55.0f, 55.0f }, StrengthCase { 150.0f, 100.0f }, StrengthCase { -3.0f, 0.0f }, StrengthCase { std::nanf (""), 0.0f } })
    {
        engine.setStrength (c.given);
        EXPECT_EQ (engine.getStrength(), c.stored);
    }
    for (const auto& [given, stored] : { std::pair { 5, 5 }, std::pair { -1, 0 }, std::pair { 13, 12 } })
    {
        engine.setKey (given);
        EXPECT_EQ (engine.getKey(), stored);
    }
    engine.setRobot (true);
    EXPECT_TRUE (engine.isRobot());
}

TEST (PitchEngine, ReportsNoPitchOnSilence)
{
    PitchEngine engine;
    engine.prepare (48000.0, 1);
    runEngine (engine, { std::vector<float> (4800, 0.0f) }, 1);
    EXPECT_TRUE (std::isnan (engine.getVoicedPitch()));
    EXPECT_TRUE (std::isnan (engine.getNeedleCents()));
}
