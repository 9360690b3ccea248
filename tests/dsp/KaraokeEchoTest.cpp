#include "KaraokeEcho.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace lumisola::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int leftLength48k = 9600;
constexpr int rightLength48k = 10320;

using Frames = std::vector<std::array<float, 2>>;

/** Runs the echo over numSamples frames in runs of runLength (one run when
    0); input is fed to channel `channel` (both when channel < 0) and silence
    follows once it runs out. */
Frames run (KaraokeEcho& echo, const std::vector<float>& input, int channel, int numSamples, float amount, int runLength = 0)
{
    std::vector<float> in[2] { std::vector<float> ((size_t) numSamples, 0.0f), std::vector<float> ((size_t) numSamples, 0.0f) };
    for (int c = 0; c < 2; ++c)
        if (channel < 0 || channel == c)
            std::copy_n (input.begin(), std::min (input.size(), (size_t) numSamples), in[c].begin());
    const std::vector<float> amounts ((size_t) numSamples, amount);
    std::vector<float> left ((size_t) numSamples, 0.0f), right ((size_t) numSamples, 0.0f);
    const auto step = runLength > 0 ? runLength : numSamples;
    for (int start = 0; start < numSamples; start += step)
    {
        const float* ins[] { in[0].data() + start, in[1].data() + start };
        float* outs[] { left.data() + start, right.data() + start };
        echo.processRun (ins, outs, std::min (step, numSamples - start), amounts.data() + start);
    }

    Frames out ((size_t) numSamples);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = { left[i], right[i] };
    return out;
}

KaraokeEcho makeEcho (double sampleRate = rate, int numChannels = 2)
{
    KaraokeEcho echo;
    echo.prepare (sampleRate, numChannels);
    return echo;
}

double rmsOf (const Frames& frames, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) frames[(size_t) i][(size_t) channel] * frames[(size_t) i][(size_t) channel];
    return std::sqrt (sum / (double) (to - from));
}

/** RMS of the settled middle of repeat `repeat` (1 = first) of a burst of
    burstLength samples, relative to the burst's own RMS. */
double repeatLevel (const Frames& frames, const std::vector<float>& burst, int loopLength, int repeat)
{
    const auto burstLength = (int) burst.size();
    const auto settle = burstLength / 4;
    double inSum = 0.0;
    for (int i = settle; i < burstLength; ++i)
        inSum += (double) burst[(size_t) i] * burst[(size_t) i];
    const auto inRms = std::sqrt (inSum / (double) (burstLength - settle));
    const auto start = repeat * loopLength;
    return rmsOf (frames, 0, start + settle, start + burstLength) / inRms;
}

std::vector<float> impulse()
{
    return { 1.0f };
}

/** The first sample at which channel sounds, or -1 when it never does. */
int firstSound (const Frames& frames, size_t channel)
{
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i][channel] != 0.0f)
            return (int) i;
    return -1;
}

/** Gain in dB of one pass round channel's loop filters at hz, from the
    spectrum Y of the whole echo of an impulse at the lowest feedback g:
    with H the filters and L the loop, Y = H z^-L / (1 - g H z^-L), so
    |H| = |Y| / |1 + g Y| however long the filters ring against the loop. */
double loopGainDb (const Frames& frames, size_t channel, double hz, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto phase = twoPi * hz * (double) i / sampleRate;
        re += (double) frames[i][channel] * std::cos (phase);
        im -= (double) frames[i][channel] * std::sin (phase);
    }
    const auto g = KaraokeEcho::lowestFeedback;
    return 20.0 * std::log10 (std::hypot (re, im) / std::hypot (1.0 + g * re, g * im));
}
} // namespace

TEST (KaraokeEcho, FirstRepeatArrivesOneLoopAfterTheVoice)
{
    // 200 ms on the left and 215 ms on the right, in whole samples; a mono
    // echo has only the left loop.
    struct Case
    {
        double rate;
        int channelsAsked, left, right; // right -1: never sounds
    };
    const Case cases[] = {
        { 48000.0, 2, leftLength48k, rightLength48k },
        { 44100.0, 2, 8820, 9482 },
        { 96000.0, 6, 19200, 20640 },
        { 48000.0, 1, leftLength48k, -1 },
        { 48000.0, 0, leftLength48k, -1 },
        { 0.0, 2, leftLength48k, rightLength48k },
        { -44100.0, 2, leftLength48k, rightLength48k },
    };
    for (const auto& c : cases)
    {
        auto echo = makeEcho (c.rate, c.channelsAsked);
        const auto out = run (echo, impulse(), -1, std::max (c.left, c.right) + 1, 0.5f);
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channelsAsked << " channels asked");
        EXPECT_EQ (firstSound (out, 0), c.left);
        EXPECT_EQ (firstSound (out, 1), c.right);
    }
}

TEST (KaraokeEcho, LoopFiltersAreThreeDecibelsDownAtThreeHundredHertzAndFourKilohertz)
{
    // Below 8 kHz the low-pass corner stops just short of Nyquist, at
    // 0.495 * rate; at 500 Hz both corners stop there, and each passes
    // half the power.
    struct Case
    {
        double rate, hz, gainDb;
    };
    const Case cases[] = {
        { 48000.0, 300.0, -3.01 },
        { 48000.0, 4000.0, -3.01 },
        { 44100.0, 300.0, -3.01 },
        { 44100.0, 4000.0, -3.01 },
        { 8000.0, 300.0, -3.01 },
        { 8000.0, 3960.0, -3.01 },
        { 500.0, 247.5, -6.02 },
    };
    constexpr int numLoops = 25;
    for (const auto& c : cases)
    {
        auto echo = makeEcho (c.rate);
        const auto out = run (echo, impulse(), -1, numLoops * (int) (KaraokeEcho::rightDelaySeconds * c.rate), 0.0f);
        for (const size_t channel : { 0u, 1u })
            EXPECT_NEAR (loopGainDb (out, channel, c.hz, c.rate), c.gainDb, 0.05) << c.rate << " Hz rate, " << c.hz << " Hz, channel " << channel;
    }
}

TEST (KaraokeEcho, EachChannelRepeatsOnItsOwnAndFades)
{
    constexpr int numRepeats = 4;
    for (const auto channel : { 0, 1 })
    {
        auto echo = makeEcho();
        const auto length = channel == 0 ? leftLength48k : rightLength48k;
        const auto out = run (echo, impulse(), channel, (numRepeats + 1) * length, 0.5f);

        float previousPeak = std::numeric_limits<float>::max();
        for (int repeat = 1; repeat <= numRepeats; ++repeat)
        {
            float peak = 0.0f;
            for (int i = repeat * length; i < (repeat + 1) * length; ++i)
                peak = std::max (peak, std::abs (out[(size_t) i][(size_t) channel]));
            EXPECT_GT (peak, 0.0f) << "channel " << channel << " repeat " << repeat;
            EXPECT_LT (peak, previousPeak) << "channel " << channel << " repeat " << repeat;
            previousPeak = peak;
        }

        const auto other = (size_t) (1 - channel);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [other] (const auto& f) { return f[other] == 0.0f; }))
            << "channel " << channel << " must not leak into the other channel";
    }
}

TEST (KaraokeEcho, RepeatsAreBandLimited)
{
    constexpr int burstLength = 4800;
    const auto levelAt = [] (double hz) {
        auto echo = makeEcho();
        const auto burst = testsupport::sine (burstLength, hz, rate);
        return 20.0 * std::log10 (repeatLevel (run (echo, burst, 0, 2 * leftLength48k, 0.0f), burst, leftLength48k, 1));
    };

    const auto midDb = levelAt (1000.0);
    EXPECT_NEAR (midDb, 0.0, 0.1) << "the voice band passes the loop almost untouched";
    for (const auto hz : { 100.0, 12000.0 })
        EXPECT_LT (levelAt (hz), midDb - 15.0) << hz << " Hz";
}

TEST (KaraokeEcho, FeedbackRisesWithTheKnob)
{
    constexpr int burstLength = 4800;
    struct Case
    {
        float amount;
        double feedback;
    };
    for (const auto& c : { Case { 0.0f, 0.2 }, Case { 0.5f, 0.4 }, Case { 1.0f, 0.6 } })
    {
        auto echo = makeEcho();
        const auto burst = testsupport::sine (burstLength, 1000.0, rate);
        const auto out = run (echo, burst, 0, 4 * leftLength48k, c.amount);
        const auto first = repeatLevel (out, burst, leftLength48k, 1);
        const auto second = repeatLevel (out, burst, leftLength48k, 2);
        const auto third = repeatLevel (out, burst, leftLength48k, 3);

        SCOPED_TRACE (testing::Message() << "amount " << c.amount);
        EXPECT_NEAR (second / first, c.feedback * first, 1.0e-4) << "each pass scales by the feedback and the loop filters once";
        EXPECT_NEAR (third / second, c.feedback * first, 1.0e-4);
        EXPECT_GT (second / first, 0.98 * c.feedback);
        EXPECT_LE (second / first, c.feedback);
    }
}

TEST (KaraokeEcho, TailEndsAndTheNextVoiceComesOutTheSameHoweverRunsAreCut)
{
    // At ECHO 0 the repeats fall below the flush threshold within seconds; the
    // loop filters then come to rest at points set by the signal alone, and
    // the echo rests until the next voice.
    constexpr double lowRate = 8000.0;
    constexpr auto burst = 400;
    constexpr auto nextVoiceAt = (int) (6.0 * lowRate);
    constexpr auto numSamples = nextVoiceAt + (int) lowRate;
    auto input = testsupport::noise (nextVoiceAt + burst, testsupport::testSeed());
    std::fill (input.begin() + burst, input.begin() + nextVoiceAt, 0.0f);

    auto whole = makeEcho (lowRate);
    const auto reference = run (whole, input, -1, numSamples, 0.0f);
    EXPECT_TRUE (std::all_of (reference.begin() + nextVoiceAt - (int) lowRate / 2, reference.begin() + nextVoiceAt, [] (const auto& f) { return f[0] == 0.0f && f[1] == 0.0f; }))
        << "the tail has ended before the next voice";
    for (const auto runLength : { 1, 7, 64, 1000 })
    {
        auto echo = makeEcho (lowRate);
        EXPECT_EQ (run (echo, input, -1, numSamples, 0.0f, runLength), reference) << "runs of " << runLength;
    }
}

TEST (KaraokeEcho, AmountOutsideTheRangeActsAsTheNearestEnd)
{
    struct Case
    {
        float amount, equivalent;
    };
    const auto input = testsupport::noise (2000, testsupport::testSeed());
    for (const auto& c : { Case { -0.5f, 0.0f }, Case { 1.5f, 1.0f }, Case { 1.0e9f, 1.0f }, Case { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        auto outside = makeEcho();
        auto inside = makeEcho();
        EXPECT_EQ (run (outside, input, -1, 3 * rightLength48k, c.amount), run (inside, input, -1, 3 * rightLength48k, c.equivalent))
            << "amount " << c.amount;
    }
}

TEST (KaraokeEcho, WritesOnlyThePreparedChannels)
{
    constexpr float untouched = 123.0f;
    const float one = 1.0f;
    const float* in[] { &one, &one };

    KaraokeEcho unprepared;
    float left = untouched, right = untouched;
    float* out[] { &left, &right };
    unprepared.processRun (in, out, 1, &one);
    EXPECT_EQ (left, untouched);
    EXPECT_EQ (right, untouched);

    auto mono = makeEcho (rate, 1);
    for (int i = 0; i < 2 * leftLength48k; ++i)
    {
        right = untouched;
        mono.processRun (in, out, 1, &one);
        ASSERT_EQ (right, untouched) << "sample " << i;
    }
    EXPECT_NE (left, 0.0f) << "the mono loop itself must sound";
}
