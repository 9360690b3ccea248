#include "HallReverb.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

using namespace lumisola::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int shortestLine48k = 1399;

using Frames = std::vector<std::array<float, 2>>;

/** Runs the hall over numSamples frames in runs of runLength (one run when
    0), with input on both channels (one value per frame, silence once it
    runs out). Each output frame starts as `cleared`; from sample `changeAt`
    on, the knob stands at `laterAmount`. */
Frames run (HallReverb& hall, const std::vector<float>& input, int numSamples, float amount, float cleared = 0.0f, int changeAt = -1, float laterAmount = 0.0f, int runLength = 0)
{
    std::vector<float> in ((size_t) numSamples, 0.0f), amounts ((size_t) numSamples, amount);
    std::copy_n (input.begin(), std::min (input.size(), in.size()), in.begin());
    if (changeAt >= 0 && changeAt < numSamples)
        std::fill (amounts.begin() + changeAt, amounts.end(), laterAmount);
    std::vector<float> left ((size_t) numSamples, cleared), right ((size_t) numSamples, cleared);
    const auto step = runLength > 0 ? runLength : numSamples;
    for (int start = 0; start < numSamples; start += step)
    {
        const float* inputs[] { in.data() + start, in.data() + start };
        float* outputs[] { left.data() + start, right.data() + start };
        hall.processRun (inputs, outputs, std::min (step, numSamples - start), amounts.data() + start);
    }

    Frames out ((size_t) numSamples);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = { left[i], right[i] };
    return out;
}

HallReverb makeHall (double sampleRate = rate, int numChannels = 2)
{
    HallReverb hall;
    hall.prepare (sampleRate, numChannels);
    return hall;
}

double nominalT60Seconds (double amount)
{
    return 0.6 + 2.4 * amount;
}

/** Decay time of the stereo impulse response in the band below 1 kHz, where
    the 6 kHz damping barely acts: Schroeder backward integration of the
    energy, a straight line fitted between -5 and -35 dB, extended to -60 dB. */
double measureT60Seconds (float amount)
{
    auto hall = makeHall();
    const auto out = run (hall, { 1.0f }, (int) (1.3 * nominalT60Seconds (amount) * rate), amount);

    Biquad bandLimit;
    bandLimit.setCoefficients (Biquad::lowPass (Biquad::design (rate, 1000.0, Biquad::butterworthQ)));
    Biquad::State left, right;
    std::vector<double> energy (out.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto l = bandLimit.processSample ((double) out[i][0], left);
        const auto r = bandLimit.processSample ((double) out[i][1], right);
        energy[i] = l * l + r * r;
    }

    for (size_t i = energy.size() - 1; i > 0; --i)
        energy[i - 1] += energy[i];

    double n = 0.0, sumT = 0.0, sumDb = 0.0, sumTT = 0.0, sumTDb = 0.0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (energy[i] / energy[0]);
        if (db > -5.0 || db < -35.0)
            continue;
        const auto t = (double) i / rate;
        n += 1.0;
        sumT += t;
        sumDb += db;
        sumTT += t * t;
        sumTDb += t * db;
    }
    const auto slopeDbPerSecond = (n * sumTDb - sumT * sumDb) / (n * sumTT - sumT * sumT);
    return -60.0 / slopeDbPerSecond;
}

bool isAudibleOrSilent (float y)
{
    return y == 0.0f || std::abs (y) >= 1.0e-30f;
}

/** The samples where the left output jumps to at least four times its
    previous size: each line's echo sets in with such a step, while the
    damping and the output high-pass only let it fade smoothly. */
std::vector<int> echoOnsets (const Frames& out)
{
    constexpr float jump = 4.0f;
    constexpr float floorRelativeToPeak = 1.0e-3f;
    float peak = 0.0f;
    for (const auto& f : out)
        peak = std::max (peak, std::abs (f[0]));

    std::vector<int> onsets;
    for (size_t i = 1; i < out.size(); ++i)
        if (std::abs (out[i][0]) > jump * std::abs (out[i - 1][0]) && std::abs (out[i][0]) > floorRelativeToPeak * peak)
            onsets.push_back ((int) i);
    return onsets;
}
} // namespace

TEST (HallReverb, EveryLineEchoesAfterItsOwnPrimeLength)
{
    // The lines are the distinct primes nearest 29, 37.3, 43.7, 51.1, 59.3,
    // 67.9, 73.1 and 83 ms at each rate; with the knob at 0 the voice enters
    // them after 20 ms. At 1648 Hz the 67.9 and 73.1 ms lines both lie
    // nearest 113 samples, so the later one takes the next free prime, 127;
    // there 20 ms is 32.96 samples and the voice enters almost wholly on the
    // 33rd.
    struct Case
    {
        double rate;
        int preDelay;
        std::array<int, HallReverb::numLines> lines;
    };
    const Case cases[] = {
        { 44100.0, 882, { 1279, 1637, 1931, 2251, 2617, 2999, 3221, 3659 } },
        { 48000.0, 960, { 1399, 1789, 2099, 2447, 2843, 3259, 3511, 3989 } },
        { 96000.0, 1920, { 2789, 3581, 4201, 4903, 5693, 6521, 7019, 7963 } },
        { 1648.0, 33, { 47, 61, 71, 83, 97, 113, 127, 137 } },
    };
    for (const auto& c : cases)
    {
        auto hall = makeHall (c.rate);
        const auto onsets = echoOnsets (run (hall, { 1.0f }, c.preDelay + c.lines.back() + 10, 0.0f));
        for (size_t j = 0; j < c.lines.size(); ++j)
        {
            const auto arrival = c.preDelay + c.lines[j];
            EXPECT_TRUE (std::binary_search (onsets.begin(), onsets.end(), arrival)) << c.rate << " Hz, line " << j << ": no echo sets in at sample " << arrival;
        }
    }
}

TEST (HallReverb, FirstSoundArrivesAfterThePreDelayAndTheShortestLine)
{
    struct Case
    {
        double rate;
        int numChannels;
        float amount;
        int expected;
    };
    const Case cases[] = {
        { 48000.0, 2, 0.0f, 960 + shortestLine48k },
        { 48000.0, 2, 0.5f, 1920 + shortestLine48k },
        { 48000.0, 2, 1.0f, 2880 + shortestLine48k },
        { 48000.0, 1, 1.0f, 2880 + shortestLine48k },
        { 44100.0, 2, 0.0f, 882 + 1279 },
        { 44100.0, 2, 1.0f, 2646 + 1279 },
        { 96000.0, 2, 1.0f, 5760 + 2789 },
        { 0.0, 2, 0.5f, 1920 + shortestLine48k }, // no rate given: 48 kHz
        { 10.0, 2, 1.0f, 2 },                     // less than a sample of pre-delay, the shortest line two samples
    };
    for (const auto& c : cases)
    {
        auto hall = makeHall (c.rate, c.numChannels);
        const auto out = run (hall, { 1.0f }, c.expected + 10, c.amount);
        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            int first = -1;
            for (size_t i = 0; i < out.size() && first < 0; ++i)
                if (out[i][(size_t) channel] != 0.0f)
                    first = (int) i;
            EXPECT_EQ (first, c.expected) << c.rate << " Hz, amount " << c.amount << ", channel " << channel << " of " << c.numChannels;
        }
    }
}

TEST (HallReverb, DecayTimeFollowsTheKnob)
{
    for (const auto amount : { 0.0f, 0.5f, 1.0f })
    {
        const auto expected = nominalT60Seconds (amount);
        EXPECT_NEAR (measureT60Seconds (amount), expected, 0.1 * expected) << "amount " << amount;
    }
}

TEST (HallReverb, TailIgnoresKnobChangesBelowOneTenThousandth)
{
    // The knob moves once the impulse has passed the pre-delay, so only the
    // lines' decay can tell the runs apart.
    constexpr int changeAt = 3000;
    constexpr int numSamples = 2 * (int) rate;
    constexpr float settled = 0.5f;
    auto reference = makeHall();
    const auto steady = run (reference, { 1.0f }, numSamples, settled);

    for (const auto nudged : { 0.50009f, 0.49991f })
    {
        auto hall = makeHall();
        EXPECT_EQ (run (hall, { 1.0f }, numSamples, settled, 0.0f, changeAt, nudged), steady) << "knob at " << nudged;
    }

    const auto lateEnergy = [] (const Frames& out) {
        double sum = 0.0;
        for (auto i = out.size() / 2; i < out.size(); ++i)
            sum += (double) out[i][0] * out[i][0] + (double) out[i][1] * out[i][1];
        return sum;
    };
    auto moved = makeHall();
    EXPECT_GT (lateEnergy (run (moved, { 1.0f }, numSamples, settled, 0.0f, changeAt, 0.5002f)), lateEnergy (steady))
        << "a real move of the knob lengthens the hall";
}

TEST (HallReverb, MonoIsTheMeanOfLeftAndRight)
{
    constexpr float amount = 0.7f;
    const auto input = testsupport::noise (4800, testsupport::testSeed());
    auto mono = makeHall (rate, 1);
    auto stereo = makeHall (rate, 2);
    const auto monoOut = run (mono, input, 12000, amount);
    const auto stereoOut = run (stereo, input, 12000, amount);

    float loudest = 0.0f;
    for (size_t i = 0; i < monoOut.size(); ++i)
    {
        ASSERT_NEAR (monoOut[i][0], 0.5f * (stereoOut[i][0] + stereoOut[i][1]), 1.0e-6f) << "sample " << i;
        loudest = std::max (loudest, std::abs (monoOut[i][0]));
    }
    EXPECT_GT (loudest, 0.01f);
}

TEST (HallReverb, LeftAndRightAreDecorrelated)
{
    auto hall = makeHall();
    const auto out = run (hall, testsupport::noise (4800, testsupport::testSeed()), 48000, 0.5f);

    double ll = 0.0, rr = 0.0, lr = 0.0;
    for (const auto& f : out)
    {
        ll += (double) f[0] * f[0];
        rr += (double) f[1] * f[1];
        lr += (double) f[0] * f[1];
    }
    EXPECT_GT (ll, 1.0);
    EXPECT_NEAR (rr / ll, 1.0, 0.2) << "both sides carry the same energy";
    EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.3) << "a mono voice must come back wide";
}

TEST (HallReverb, SilenceStaysSilentAndTailsEndInExactZero)
{
    auto fresh = makeHall();
    for (const auto& f : run (fresh, {}, 20000, 1.0f))
        ASSERT_TRUE (f[0] == 0.0f && f[1] == 0.0f);

    // The shortest hall needs about six seconds to fall the 600 dB to the
    // flush threshold; at 8 kHz those seconds cost few samples.
    constexpr double lowRate = 8000.0;
    auto hall = makeHall (lowRate);
    const auto out = run (hall, testsupport::noise (800, testsupport::testSeed()), (int) (8.0 * lowRate), 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (isAudibleOrSilent (out[i][0]) && isAudibleOrSilent (out[i][1])) << "sample " << i;
    EXPECT_EQ (out.back()[0], 0.0f);
    EXPECT_EQ (out.back()[1], 0.0f);

    hall.reset();
    EXPECT_EQ (run (hall, {}, 4000, 1.0f), Frames (4000));
}

TEST (HallReverb, TailEndsAndTheNextVoiceComesOutTheSameHoweverRunsAreCut)
{
    // The shortest hall falls the 600 dB to the flush threshold in about six
    // seconds; its damping and high-pass then come to rest at points set by
    // the signal alone, and the hall rests until the next voice.
    constexpr double lowRate = 8000.0;
    constexpr auto burst = 400;
    constexpr auto nextVoiceAt = (int) (8.0 * lowRate);
    constexpr auto numSamples = nextVoiceAt + (int) lowRate;
    auto input = testsupport::noise (nextVoiceAt + burst, testsupport::testSeed());
    std::fill (input.begin() + burst, input.begin() + nextVoiceAt, 0.0f);

    auto whole = makeHall (lowRate);
    const auto reference = run (whole, input, numSamples, 0.0f);
    EXPECT_TRUE (std::all_of (reference.begin() + nextVoiceAt - (int) lowRate / 2, reference.begin() + nextVoiceAt, [] (const auto& f) { return f[0] == 0.0f && f[1] == 0.0f; }))
        << "the tail has ended before the next voice";
    for (const auto runLength : { 1, 7, 64, 1000 })
    {
        auto hall = makeHall (lowRate);
        EXPECT_EQ (run (hall, input, numSamples, 0.0f, 0.0f, -1, 0.0f, runLength), reference) << "runs of " << runLength;
    }
}

TEST (HallReverb, LongestHallStaysStableUnderLoudNoise)
{
    constexpr int noiseSamples = (int) rate;
    constexpr int windowSamples = (int) (0.1 * rate);
    auto hall = makeHall();
    const auto out = run (hall, testsupport::noise (noiseSamples, testsupport::testSeed(), 4.0f), noiseSamples + (int) (3.0 * rate), 1.0f);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i][0]) && std::isfinite (out[i][1]) && std::abs (out[i][0]) < 10.0f && std::abs (out[i][1]) < 10.0f) << "sample " << i;

    const auto windowEnergy = [&out] (size_t end) {
        double sum = 0.0;
        for (auto i = end - (size_t) windowSamples; i < end; ++i)
            sum += (double) out[i][0] * out[i][0] + (double) out[i][1] * out[i][1];
        return sum;
    };
    const auto dropDb = 10.0 * std::log10 (windowEnergy (out.size()) / windowEnergy ((size_t) noiseSamples));
    EXPECT_LT (dropDb, -40.0) << "three seconds after the noise stops, the longest hall has died away";
}

TEST (HallReverb, AmountOutsideTheRangeActsAsTheNearestEnd)
{
    struct Case
    {
        float amount, equivalent;
    };
    const auto input = testsupport::noise (1000, testsupport::testSeed());
    for (const auto& c : { Case { -1.0f, 0.0f }, Case { 2.0f, 1.0f }, Case { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        auto outside = makeHall();
        auto inside = makeHall();
        EXPECT_EQ (run (outside, input, 6000, c.amount), run (inside, input, 6000, c.equivalent)) << "amount " << c.amount;
    }
}

TEST (HallReverb, WritesOnlyThePreparedChannels)
{
    constexpr float untouched = 123.0f;
    struct Case
    {
        int channelsAsked; // below 0: never prepared
        bool writesLeft, writesRight;
    };
    const auto input = testsupport::noise (1000, testsupport::testSeed());
    for (const auto& c : { Case { -1, false, false }, Case { 0, true, false }, Case { 1, true, false }, Case { 2, true, true }, Case { 6, true, true } })
    {
        HallReverb hall;
        if (c.channelsAsked >= 0)
            hall.prepare (rate, c.channelsAsked);
        const auto out = run (hall, input, 6000, 1.0f, untouched);

        const auto written = [&out] (size_t channel) {
            return std::count_if (out.begin(), out.end(), [channel] (const auto& f) { return f[channel] != untouched; });
        };
        SCOPED_TRACE (testing::Message() << c.channelsAsked << " channels asked");
        const auto all = (std::ptrdiff_t) out.size();
        EXPECT_EQ (written (0), c.writesLeft ? all : 0);
        EXPECT_EQ (written (1), c.writesRight ? all : 0);
        if (c.writesLeft)
        {
            EXPECT_NE (out.back()[0], 0.0f) << "the hall itself must sound";
        }
    }
}
