/*
 * Checks LevelMeter's timing and levels: a 300 ms window that moves in 10 ms sub-blocks, a floor
 * of −120 dB, and the same reading for mono and stereo at one level. feed pushes one constant
 * frame through meterSample again and again, so each test controls exactly how many samples of
 * each level arrive. Every test calls prepare and then reset before it feeds anything.
 */
#include "LevelMeter.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace lumisola::dsp;

namespace
{
void feed (LevelMeter& meter, float left, float right, int numChannels, int samples)
{
    const float frame[] { left, right };
    for (int i = 0; i < samples; ++i)
        meter.meterSample (frame, numChannels);
}
} // namespace

TEST (LevelMeter, MovesIn10msStepsOverA300msWindowAtEveryRate)
{
    // After a reset a steady tone first lifts the reading when the first
    // 10 ms sub-block closes, and the reading reaches its final value when
    // the 300 ms window has filled: 30 steps. A rate of 0 means 48 kHz.
    for (const auto& [sampleRate, stepSamples] : { std::pair { 44100.0, 441 }, std::pair { 48000.0, 480 }, std::pair { 96000.0, 960 }, std::pair { 0.0, 480 } })
    {
        LevelMeter meter;
        meter.prepare (sampleRate);
        meter.reset();

        int firstRise = 0, finalReached = 0;
        auto previous = meter.getOutputLevelDb();
        // 40 steps run 10 past the 30 that fill the window, so any later change would show up in
        // finalReached.
        for (int sample = 1; sample <= 40 * stepSamples; ++sample)
        {
            feed (meter, 0.5f, 0.0f, 1, 1);
            const auto reading = meter.getOutputLevelDb();
            if (reading != previous)
            {
                firstRise = firstRise == 0 ? sample : firstRise;
                finalReached = sample;
            }
            previous = reading;
        }
        EXPECT_EQ (firstRise, stepSamples) << sampleRate;
        EXPECT_EQ (finalReached, 30 * stepSamples) << sampleRate;
        // 20 log10(0.5) = −6.0206 dB.
        EXPECT_NEAR (previous, -6.0206f, 0.001f) << sampleRate;
    }
}

TEST (LevelMeter, ReadsTheLevelOfTheLast300ms)
{
    LevelMeter meter;
    meter.prepare (48000.0);
    meter.reset();
    EXPECT_EQ (meter.getOutputLevelDb(), -120.0f);

    // 14400 samples are exactly 300 ms at 48 kHz.
    feed (meter, 0.5f, -0.5f, 2, 14400);
    EXPECT_NEAR (meter.getOutputLevelDb(), -6.02f, 0.01f);

    feed (meter, 0.0f, 0.0f, 2, 14400);
    EXPECT_EQ (meter.getOutputLevelDb(), -120.0f);
}

TEST (LevelMeter, FillsUpSubBlockBySubBlockAfterAReset)
{
    LevelMeter meter;
    meter.prepare (48000.0);
    meter.reset();
    for (int k = 1; k <= 30; ++k)
    {
        feed (meter, 0.5f, 0.0f, 1, 479);
        const auto before = meter.getOutputLevelDb();
        feed (meter, 0.5f, 0.0f, 1, 1);
        // After k of 30 sub-blocks the window holds k/30 of the full power; for k = 15 that is
        // −6.0206 − 3.0103 = −9.031 dB.
        EXPECT_NEAR (meter.getOutputLevelDb(), -6.0206f + 10.0f * std::log10 ((float) k / 30.0f), 0.001f) << k;
        EXPECT_LT (before, meter.getOutputLevelDb()) << "the reading moves only when a sub-block closes";
    }
}

TEST (LevelMeter, MonoAndStereoOfTheSameLevelReadTheSame)
{
    LevelMeter mono, stereo;
    for (auto* meter : { &mono, &stereo })
    {
        meter->prepare (44100.0);
        meter->reset();
    }
    // 13230 samples are exactly 300 ms at 44.1 kHz.
    feed (mono, 0.25f, 0.0f, 1, 13230);
    feed (stereo, 0.25f, 0.25f, 2, 13230);
    EXPECT_EQ (mono.getOutputLevelDb(), stereo.getOutputLevelDb());
}
