/*
 * Checks the stereo biquad used as an 80 Hz high-pass at 48 kHz: its coefficients against fixed
 * values, its measured gain at four frequencies, and that each channel index keeps separate state.
 * It also checks that a run opened with startRun and handed back with endRun gives exactly what
 * per-sample calls give, and that silence drives the state to exact zero and reset clears it.
 * makeVoiceHighPass builds a fresh filter for each use, and gainDbAt measures it with a one-second
 * sine.
 */
#include "StereoBiquad.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace lumisola::dsp;

namespace
{
constexpr double rate = 48000.0;

// The filter is taken by value, so each measurement starts from the state of the copy handed in,
// here always a fresh one. Only the second half of the sine is summed, which leaves out the
// start-up transient. The result is the power ratio in dB: output power half the input power gives
// 10·log10(0.5) ≈ -3.0 dB, the value expected at 80 Hz.
double gainDbAt (StereoBiquad filter, double frequencyHz)
{
    // One second of samples: 48000, of which the last 24000 are measured.
    const auto numSamples = (int) rate;
    const auto input = testsupport::sine (numSamples, frequencyHz, rate, 1.0f);
    double inPower = 0.0, outPower = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = filter.processSample (input[(size_t) i], 0);
        if (i >= numSamples / 2)
        {
            inPower += (double) input[(size_t) i] * input[(size_t) i];
            outPower += (double) y * y;
        }
    }
    return 10.0 * std::log10 (outPower / inPower);
}

StereoBiquad makeVoiceHighPass()
{
    StereoBiquad filter;
    filter.setCoefficients (StereoBiquad::makeHighPass (rate, 80.0, 0.7071));
    return filter;
}
} // namespace

TEST (StereoBiquad, VoiceHighPassCoefficientsAt48k)
{
    const auto c = StereoBiquad::makeHighPass (rate, 80.0, 0.7071);
    EXPECT_NEAR (c.b0, 0.99262247, 1e-8);
    EXPECT_NEAR (c.b1, -1.98524495, 1e-8);
    EXPECT_NEAR (c.b2, 0.99262247, 1e-8);
    EXPECT_NEAR (c.a1, -1.98519052, 1e-8);
    EXPECT_NEAR (c.a2, 0.98529937, 1e-8);
}

TEST (StereoBiquad, VoiceHighPassResponse)
{
    struct Case
    {
        double hz, expectedDb, toleranceDb;
    };
    // 20 Hz lies two octaves below the cutoff, where a second-order high-pass has fallen about 24
    // dB, so it gets a wider tolerance than the passband cases.
    for (const auto& c : { Case { 20.0, -24.1, 0.3 }, Case { 80.0, -3.0, 0.1 }, Case { 1000.0, 0.0, 0.05 }, Case { 8000.0, 0.0, 0.05 } })
        EXPECT_NEAR (gainDbAt (makeVoiceHighPass(), c.hz), c.expectedDb, c.toleranceDb) << c.hz << " Hz";
}

TEST (StereoBiquad, ChannelsKeepTheirOwnState)
{
    // both interleaves channel 0 and channel 1 while alone sees only channel 0, so any leak of
    // channel 1 into channel 0's state breaks the exact match.
    auto both = makeVoiceHighPass();
    auto alone = makeVoiceHighPass();
    const auto left = testsupport::noise (2000, testsupport::testSeed());
    const auto right = testsupport::noise (2000, testsupport::testSeed() + 1);

    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto y = both.processSample (left[i], 0);
        both.processSample (right[i], 1);
        ASSERT_EQ (y, alone.processSample (left[i], 0)) << "sample " << i;
    }
}

TEST (StereoBiquad, RunsGiveEachChannelExactlyWhatProcessSampleGives)
{
    constexpr size_t runLength = 32;
    const auto left = testsupport::noise (2000, testsupport::testSeed());
    const auto right = testsupport::noise (2000, testsupport::testSeed() + 1);

    // Channel by channel, one sample at a time; the last sample comes after
    // the runs, so the states the runs hand back are checked too.
    const auto alone = [] (const std::vector<float>& input, int channel) {
        auto filter = makeVoiceHighPass();
        auto output = input;
        for (auto& x : output)
            x = filter.processSample (x, channel);
        return output;
    };
    const auto expectedLeft = alone (left, 0);
    const auto expectedRight = alone (right, 1);

    auto filter = makeVoiceHighPass();
    std::vector<float> actualLeft, actualRight;
    // The loop stops one sample short, leaving the last sample to processSample after the runs.
    // With 2000 samples and runs of 32 that is 62 full runs, one run of 15 and one final sample.
    for (size_t start = 0; start + 1 < left.size(); start += runLength)
    {
        auto run = filter.startRun();
        for (auto i = start; i < std::min (start + runLength, left.size() - 1); ++i)
        {
            // The run works on a pair of doubles. Casting back to float must round exactly as
            // processSample does, since the comparison below is exact.
            const auto y = run.process (DoublePair { left[i], right[i] });
            actualLeft.push_back ((float) y[0]);
            actualRight.push_back ((float) y[1]);
        }
        // endRun writes the run's state back; the next run or the final processSample starts from
        // it.
        filter.endRun (run);
    }
    actualLeft.push_back (filter.processSample (left.back(), 0));
    actualRight.push_back (filter.processSample (right.back(), 1));

    EXPECT_EQ (actualLeft, expectedLeft);
    EXPECT_EQ (actualRight, expectedRight);
}

TEST (StereoBiquad, DecaysToExactZeroAndResetClears)
{
    auto filter = makeVoiceHighPass();
    for (const auto x : testsupport::noise (1000, testsupport::testSeed()))
        filter.processSample (x, 0);

    float last = 1.0f;
    // About 4.2 s of silence at 48 kHz after the noise.
    for (int i = 0; i < 200000; ++i)
        last = filter.processSample (0.0f, 0);
    EXPECT_EQ (last, 0.0f) << "tiny states must be flushed, not left to run on denormals";

    // Channel 1 is given non-zero state just before reset, so a zero-in, zero-out answer on that
    // channel shows that reset cleared it.
    filter.processSample (1.0f, 1);
    filter.reset();
    EXPECT_EQ (filter.processSample (0.0f, 1), 0.0f);
}
