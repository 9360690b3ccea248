#include "ShineStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace lumisola::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int tickIntervalSamples = 8;
constexpr float quietAmplitude = 0.01f;
constexpr float sibilantAmplitude = 0.5f;
constexpr double sibilantHz = 7000.0;
constexpr double deEssCentreHz = 7071.0;

int samplesFor (double seconds)
{
    return (int) std::lround (seconds * rate);
}

/** Drives a stage the way the chain does: prepared, reset, presence set for
    the shine, one frame per call and a tick on every 8th sample. */
struct Feeder
{
    explicit Feeder (float shineToUse)
        : shine (shineToUse)
    {
        stage.prepare (rate);
        stage.reset();
        stage.updatePresence (shine);
    }

    void frame (float* voice, int numChannels)
    {
        stage.processSample (voice, numChannels, shine, count % tickIntervalSamples == 0);
        ++count;
    }

    float mono (float x)
    {
        frame (&x, 1);
        return x;
    }

    ShineStage stage;
    float shine;
    long count = 0;
};

double meanSquareDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (to - from));
}

/** Gain of a copy of filter at frequencyHz, from the second half of one second of sine. */
double filterGainDb (const Biquad& filter, double frequencyHz)
{
    const auto numSamples = samplesFor (1.0);
    auto signal = testsupport::sine (numSamples, frequencyHz, rate, 1.0f);
    const auto inDb = meanSquareDb (signal, signal.size() / 2, signal.size());
    Biquad::State state;
    for (auto& x : signal)
        x = (float) filter.processSample (x, state);
    return meanSquareDb (signal, signal.size() / 2, signal.size()) - inDb;
}

/** Gain of the whole stage at frequencyHz for a quiet sine that wakes neither
    the de-esser nor the leveller, so what is measured is the presence EQ. */
double quietStageGainDb (float shine, double frequencyHz)
{
    Feeder feeder (shine);
    const auto input = testsupport::sine (samplesFor (0.5), frequencyHz, rate, quietAmplitude);
    std::vector<float> output (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        output[i] = feeder.mono (input[i]);
        EXPECT_EQ (feeder.stage.getDeEssReductionDb(), 0.0f);
        EXPECT_EQ (feeder.stage.getLevelGain(), 1.0f);
    }
    const auto from = input.size() / 2;
    return meanSquareDb (output, from, output.size()) - meanSquareDb (input, from, input.size());
}

double gainToDb (float gain)
{
    return 20.0 * std::log10 ((double) gain);
}

/** Steady leveller change for a voice overDb above the threshold: ratio 1 + m S. */
double steadyLevelChangeDb (float shine, double overDb)
{
    const auto depthTimesShine = std::min (10.0 * shine, 1.0) * shine;
    return -depthTimesShine * std::max (overDb, 0.0) / (1.0 + depthTimesShine);
}

/** Amplitude of a 1 kHz sine whose mean square after the presence EQ is postEqDb. */
float amplitudeAfterPresence (float shine, double postEqDb)
{
    const auto eqDb = quietStageGainDb (shine, 1000.0);
    return (float) std::sqrt (2.0 * std::pow (10.0, (postEqDb - eqDb) / 10.0));
}
} // namespace

TEST (ShineStage, SectionsAndDetectionBandsActWhereTheyShouldAt48k)
{
    // At SHINE 1 each presence section gives its gain where it acts and
    // leaves the rest of the voice alone; the hiss detector hears the band
    // round 7071 Hz and the body detector the voice below 4 kHz; the de-ess
    // cut at rest passes everything.
    ShineStage stage;
    stage.prepare (rate);
    stage.updatePresence (1.0f);

    struct Case
    {
        const char* name;
        const Biquad& filter;
        double hz, expectedDb, toleranceDb;
    };
    for (const auto& c : { Case { "3 kHz peak at its centre", stage.getPresenceSection (0), 3000.0, 4.0, 0.02 },
             Case { "3 kHz peak, far below", stage.getPresenceSection (0), 150.0, 0.0, 0.05 },
             Case { "air shelf well above", stage.getPresenceSection (1), 16000.0, 4.5, 0.3 },
             Case { "air shelf well below", stage.getPresenceSection (1), 500.0, 0.0, 0.05 },
             Case { "300 Hz dip at its centre", stage.getPresenceSection (2), 300.0, -2.0, 0.02 },
             Case { "300 Hz dip, far above", stage.getPresenceSection (2), 6000.0, 0.0, 0.05 },
             Case { "hiss band at its centre", stage.getSibilanceBand(), 7071.0, 0.0, 0.02 },
             Case { "hiss band, two octaves below", stage.getSibilanceBand(), 1768.0, -15.0, 1.5 },
             Case { "body band at its corner", stage.getBodyBand(), 4000.0, -3.0, 0.05 },
             Case { "body band, well below", stage.getBodyBand(), 500.0, 0.0, 0.02 },
             Case { "de-ess cut at rest", stage.getDeEssBand(), 7071.0, 0.0, 1.0e-6 } })
        EXPECT_NEAR (filterGainDb (c.filter, c.hz), c.expectedDb, c.toleranceDb) << c.name;
}

TEST (ShineStage, PresenceResponse)
{
    struct Case
    {
        float shine;
        double hz, expectedDb;
    };
    for (const auto& c : { Case { 1.0f, 3000.0, 4.2 },
             Case { 1.0f, 12000.0, 4.6 },
             Case { 1.0f, 300.0, -1.9 },
             Case { 0.4f, 3000.0, 1.7 },
             Case { 0.4f, 12000.0, 1.8 },
             Case { 0.4f, 300.0, -0.8 } })
        EXPECT_NEAR (quietStageGainDb (c.shine, c.hz), c.expectedDb, 0.1) << "S " << c.shine << " at " << c.hz << " Hz";
}

TEST (ShineStage, ZeroShinePassesVoiceBitIdentical)
{
    Feeder feeder (1.0f);
    const auto input = testsupport::noise (samplesFor (0.3), testsupport::testSeed(), 0.9f);
    const auto switchAt = input.size() / 3;
    auto wasDeEssing = false;
    auto wasLevelling = false;

    for (size_t i = 0; i < input.size(); ++i)
    {
        feeder.shine = i < switchAt ? 1.0f : 0.0f;
        const auto y = feeder.mono (input[i]);
        if (i < switchAt)
        {
            wasDeEssing = wasDeEssing || feeder.stage.getDeEssReductionDb() > 0.0f;
            wasLevelling = wasLevelling || feeder.stage.getLevelGain() < 1.0f;
            continue;
        }
        ASSERT_EQ (y, input[i]) << "sample " << i;
        ASSERT_EQ (feeder.stage.getDeEssReductionDb(), 0.0f) << "sample " << i;
    }
    EXPECT_TRUE (wasDeEssing && wasLevelling) << "the period at S = 1 must have set the stage to work";
}

TEST (ShineStage, RunsGiveExactlyTheOutputOfSampleBySample)
{
    // SHINE rises from 0, holds, falls back to 0, rests and comes back, so
    // runs start, stop and resume the sections part-way through.
    const auto length = samplesFor (0.25);
    const auto shineAt = [length] (int i) {
        const auto t = (float) i / (float) length;
        if (t < 0.1f || (t >= 0.7f && t < 0.8f))
            return 0.0f;
        if (t >= 0.8f)
            return 0.5f;
        return std::clamp (std::min (t - 0.1f, 0.7f - t) * 5.0f, 0.0f, 1.0f);
    };
    std::vector<float> shine ((size_t) length);
    std::vector<char> ticks ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        shine[(size_t) i] = shineAt (i);
        ticks[(size_t) i] = i % tickIntervalSamples == 0;
    }

    const auto hiss = testsupport::sine (length, sibilantHz, rate, sibilantAmplitude);
    std::vector<std::vector<float>> input { testsupport::noise (length, testsupport::testSeed(), 0.9f),
        testsupport::noise (length, testsupport::testSeed() + 1, 0.9f) };
    for (auto& channel : input)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] += hiss[i];

    for (const auto numChannels : { 1, 2 })
    {
        Feeder bySample (0.7f);
        auto expected = input;
        auto mostReduction = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            float frame[] { expected[0][(size_t) i], expected[1][(size_t) i] };
            bySample.stage.processSample (frame, numChannels, shine[(size_t) i], ticks[(size_t) i] != 0);
            for (int c = 0; c < numChannels; ++c)
                expected[(size_t) c][(size_t) i] = frame[c];
            mostReduction = std::max (mostReduction, bySample.stage.getDeEssReductionDb());
        }
        ASSERT_GT (mostReduction, 1.0f) << "the hiss must have set the de-esser to work";

        for (const auto runLength : { 5, 32, 77 })
        {
            Feeder inRuns (0.7f);
            auto actual = input;
            for (int start = 0; start < length; start += runLength)
            {
                float* channels[] { actual[0].data() + start, actual[1].data() + start };
                bool runTicks[77] {};
                const auto count = std::min (runLength, length - start);
                for (int i = 0; i < count; ++i)
                    runTicks[i] = ticks[(size_t) (start + i)] != 0;
                inRuns.stage.processRun (channels, numChannels, count, shine.data() + start, runTicks);
            }
            EXPECT_EQ (actual, expected) << numChannels << " channels, runs of " << runLength;
            EXPECT_EQ (inRuns.stage.getDeEssReductionDb(), bySample.stage.getDeEssReductionDb());
            EXPECT_EQ (inRuns.stage.getLevelGain(), bySample.stage.getLevelGain());
        }
    }
}

TEST (ShineStage, QuietVoiceInRunsPassesThePresenceSectionsInOrder)
{
    // Too quiet to be de-essed or levelled, so the voice only passes the
    // 3 kHz peak, the air shelf and the 300 Hz dip, one after the other.
    constexpr int runLength = 32;
    const auto length = samplesFor (0.1);
    const auto left = testsupport::noise (length, testsupport::testSeed(), quietAmplitude);
    const auto right = testsupport::noise (length, testsupport::testSeed() + 1, quietAmplitude);

    Feeder feeder (1.0f);
    const auto throughPresence = [&feeder] (std::vector<float> voice) {
        Biquad::State states[ShineStage::numPresenceSections] {};
        for (auto& x : voice)
            for (int s = 0; s < ShineStage::numPresenceSections; ++s)
                x = (float) feeder.stage.getPresenceSection (s).processSample (x, states[s]);
        return voice;
    };
    const auto expectedLeft = throughPresence (left);
    const auto expectedRight = throughPresence (right);

    auto actualLeft = left, actualRight = right;
    const std::vector<float> shine (runLength, 1.0f);
    bool ticks[runLength] {};
    for (int i = 0; i < runLength; i += tickIntervalSamples)
        ticks[i] = true;
    for (int start = 0; start < length; start += runLength)
    {
        float* channels[] { actualLeft.data() + start, actualRight.data() + start };
        feeder.stage.processRun (channels, 2, std::min (runLength, length - start), shine.data(), ticks);
    }
    EXPECT_EQ (actualLeft, expectedLeft);
    EXPECT_EQ (actualRight, expectedRight);
    EXPECT_EQ (feeder.stage.getDeEssReductionDb(), 0.0f);
    EXPECT_EQ (feeder.stage.getLevelGain(), 1.0f);
}

TEST (ShineStage, SustainedSibilantIsCutQuicklyByTenTimesShine)
{
    struct Case
    {
        float shine;
        double fullReductionDb;
    };
    for (const auto& c : { Case { 1.0f, 10.0 }, Case { 0.4f, 4.0 }, Case { 0.1f, 1.0 } })
    {
        Feeder feeder (c.shine);
        const auto input = testsupport::sine (samplesFor (0.1), sibilantHz, rate, sibilantAmplitude);
        const auto at2ms = (size_t) samplesFor (0.002);
        const auto at10ms = (size_t) samplesFor (0.01);
        auto after2msDb = 0.0, lowestFrom10msDb = c.fullReductionDb, highestDb = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
        {
            feeder.mono (input[i]);
            const auto reductionDb = (double) feeder.stage.getDeEssReductionDb();
            highestDb = std::max (highestDb, reductionDb);
            if (i == at2ms)
                after2msDb = reductionDb;
            if (i >= at10ms)
                lowestFrom10msDb = std::min (lowestFrom10msDb, reductionDb);
        }
        EXPECT_GE (after2msDb, 0.3 * c.fullReductionDb) << "S " << c.shine;
        EXPECT_GE (lowestFrom10msDb, 0.99 * c.fullReductionDb) << "S " << c.shine;
        EXPECT_LE (highestDb, c.fullReductionDb + 1.0e-4) << "S " << c.shine;

        const auto& cut = feeder.stage.getDeEssBand();
        EXPECT_NEAR (filterGainDb (cut, deEssCentreHz), -c.fullReductionDb, 0.02) << "S " << c.shine;
        EXPECT_GT (filterGainDb (cut, 1000.0), -0.3) << "S " << c.shine << ": the cut must stay off the body of the voice";
    }
}

TEST (ShineStage, ReductionReleasesWithSixtyMillisecondTimeConstant)
{
    struct Case
    {
        const char* after;
        float amplitude;
        double detectorLetsGoWithinSeconds;
    };
    for (const auto& c : { Case { "silence", 0.0f, 0.04 }, Case { "a vowel", 0.5f, 0.02 } })
    {
        Feeder feeder (1.0f);
        for (const auto x : testsupport::sine (samplesFor (0.1), sibilantHz, rate, sibilantAmplitude))
            feeder.mono (x);
        ASSERT_GE (feeder.stage.getDeEssReductionDb(), 9.9f) << c.after;

        const auto vowel = testsupport::sine (samplesFor (0.3), 500.0, rate, c.amplitude);
        size_t i = 0;
        while (i < vowel.size() && feeder.stage.getSibilance() > 0.0f)
            feeder.mono (vowel[i++]);
        ASSERT_LE ((double) i / rate, c.detectorLetsGoWithinSeconds) << "after " << c.after;

        const auto released = (double) feeder.stage.getDeEssReductionDb();
        const auto sixtyMs = (size_t) samplesFor (0.06);
        for (const auto periods : { 1, 2 })
        {
            for (const auto end = i + sixtyMs; i < end; ++i)
                feeder.mono (vowel[i]);
            EXPECT_NEAR ((double) feeder.stage.getDeEssReductionDb() / released, std::exp (-periods), 0.005)
                << periods << " x 60 ms after the detector let go, after " << c.after;
        }
    }
}

TEST (ShineStage, VoiceWithQuietSibilanceBandIsNeverDeEssed)
{
    // Presence lifts 7 kHz over 500 Hz by about 4.8 dB at S = 1 and 1.9 dB
    // at S = 0.4; these gaps leave the 7 kHz band 12 to 13 dB below the body
    // where the detector listens, beyond the 10 dB at which it gives up.
    struct Case
    {
        float shine;
        double sibilantBelowBodyDb;
    };
    for (const auto& c : { Case { 1.0f, 17.0 }, Case { 0.4f, 15.0 } })
    {
        Feeder feeder (c.shine);
        const auto numSamples = samplesFor (0.5);
        const auto body = testsupport::sine (numSamples, 500.0, rate, 0.5f);
        const auto hiss = testsupport::sine (numSamples, sibilantHz, rate, 0.5f * (float) std::pow (10.0, -c.sibilantBelowBodyDb / 20.0));
        for (size_t i = 0; i < body.size(); ++i)
        {
            feeder.mono (body[i] + hiss[i]);
            ASSERT_EQ (feeder.stage.getDeEssReductionDb(), 0.0f) << "S " << c.shine << " sample " << i;
        }
    }
}

TEST (ShineStage, LevellerSettlesAtRatioOnePlusShine)
{
    struct Case
    {
        float shine;
        double postEqDb;
    };
    for (const auto& c : { Case { 1.0f, -12.0 }, Case { 0.4f, -12.0 }, Case { 1.0f, -18.0 }, Case { 1.0f, -30.0 } })
    {
        Feeder feeder (c.shine);
        auto signal = testsupport::sine (samplesFor (12.0), 1000.0, rate, amplitudeAfterPresence (c.shine, c.postEqDb));
        for (auto& x : signal)
            x = feeder.mono (x);

        const auto settledDb = meanSquareDb (signal, signal.size() - (size_t) samplesFor (0.5), signal.size());
        const auto expectedDb = c.postEqDb + steadyLevelChangeDb (c.shine, c.postEqDb + 24.0);
        EXPECT_NEAR (settledDb, expectedDb, 0.1) << "S " << c.shine << " at " << c.postEqDb << " dB";
    }
}

TEST (ShineStage, LevellerLetsGoOfALoudPhraseOverAFifthOfASecond)
{
    // A short loud phrase, then the voice drops below the leveller's
    // threshold: the gain comes back with the 200 ms release (after the 20 ms
    // level follower has let the target go), neither snapping back nor
    // holding on for seconds.
    for (const auto shine : { 1.0f, 0.4f })
    {
        Feeder feeder (shine);
        for (const auto x : testsupport::sine (samplesFor (0.15), 1000.0, rate, amplitudeAfterPresence (shine, -12.0)))
            feeder.mono (x);
        const auto reductionAtDropDb = -gainToDb (feeder.stage.getLevelGain());
        ASSERT_GT (reductionAtDropDb, 1.0) << "S " << shine;

        const auto quiet = testsupport::sine (samplesFor (1.5), 1000.0, rate, amplitudeAfterPresence (shine, -40.0));
        size_t i = 0;
        while (i < quiet.size() && -gainToDb (feeder.stage.getLevelGain()) > reductionAtDropDb * std::exp (-1.0))
            feeder.mono (quiet[i++]);
        const auto letGoSeconds = (double) i / rate;
        EXPECT_GT (letGoSeconds, 0.15) << "S " << shine;
        EXPECT_LT (letGoSeconds, 0.24) << "S " << shine;
    }
}

TEST (ShineStage, LevellerHoldsSuddenRiseDownHarderForAMoment)
{
    for (const auto shine : { 1.0f, 0.4f })
    {
        Feeder feeder (shine);
        const auto steadyDb = -steadyLevelChangeDb (shine, 12.0);
        const auto signal = testsupport::sine (samplesFor (1.0), 1000.0, rate, amplitudeAfterPresence (shine, -12.0));

        auto deepestDb = 0.0;
        size_t deepestAt = 0;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            feeder.mono (signal[i]);
            const auto reductionDb = -gainToDb (feeder.stage.getLevelGain());
            if (reductionDb > deepestDb)
            {
                deepestDb = reductionDb;
                deepestAt = i;
            }
        }
        const auto afterOneSecondDb = -gainToDb (feeder.stage.getLevelGain());

        EXPECT_GE (deepestDb, 1.4 * steadyDb) << "S " << shine;
        EXPECT_LE (deepestDb, 2.0 * steadyDb) << "S " << shine;
        EXPECT_LE ((double) deepestAt / rate, 0.1) << "S " << shine;
        const auto extraHoldDb = deepestDb - steadyDb;
        EXPECT_GE (afterOneSecondDb - steadyDb, 0.25 * extraHoldDb) << "S " << shine << ": the hold relaxes over seconds";
        EXPECT_LE (afterOneSecondDb - steadyDb, 0.85 * extraHoldDb) << "S " << shine << ": the hold relaxes over seconds";
    }
}

TEST (ShineStage, SibilanceOnEitherChannelDeEssesBoth)
{
    // Quiet enough that the leveller stays out, loud enough for the detector.
    constexpr float stereoSibilantAmplitude = 0.05f;
    const auto numSamples = samplesFor (0.2);
    const auto probe = testsupport::sine (numSamples, deEssCentreHz, rate, quietAmplitude);
    const auto hiss = testsupport::sine (numSamples, sibilantHz, rate, stereoSibilantAmplitude);
    const auto from = (size_t) samplesFor (0.1);

    for (const auto sibilantChannel : { 0, 1 })
    {
        const auto probeChannel = 1 - sibilantChannel;
        std::vector<float> alone (probe.size()), beside (probe.size());
        Feeder mono (1.0f), stereo (1.0f);
        for (size_t i = 0; i < probe.size(); ++i)
        {
            alone[i] = mono.mono (probe[i]);

            float frame[2] {};
            frame[probeChannel] = probe[i];
            frame[sibilantChannel] = hiss[i];
            stereo.frame (frame, 2);
            beside[i] = frame[probeChannel];
        }

        EXPECT_EQ (mono.stage.getDeEssReductionDb(), 0.0f);
        EXPECT_NEAR (stereo.stage.getDeEssReductionDb(), 10.0f, 0.01f) << "sibilant on channel " << sibilantChannel;
        EXPECT_NEAR (meanSquareDb (beside, from, beside.size()) - meanSquareDb (alone, from, alone.size()), -10.0, 0.1)
            << "channel " << probeChannel << " beside a sibilant on channel " << sibilantChannel;
    }
}

TEST (ShineStage, StableAndFiniteOnLoudNoise)
{
    constexpr float amplitude = 4.0f;
    Feeder feeder (1.0f);
    const auto left = testsupport::noise (samplesFor (1.0), testsupport::testSeed(), amplitude);
    const auto right = testsupport::noise (samplesFor (1.0), testsupport::testSeed() + 1, amplitude);

    for (size_t i = 0; i < left.size(); ++i)
    {
        float frame[2] { left[i], right[i] };
        feeder.frame (frame, 2);
        for (const auto y : frame)
            ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 2.0f * amplitude) << "sample " << i << ": " << y;
        ASSERT_GE (feeder.stage.getDeEssReductionDb(), 0.0f);
        ASSERT_LE (feeder.stage.getDeEssReductionDb(), 10.0f);
        ASSERT_GT (feeder.stage.getLevelGain(), 0.0f);
        ASSERT_LE (feeder.stage.getLevelGain(), 1.0f);
    }
    EXPECT_LT (feeder.stage.getLevelGain(), 0.5f) << "noise this loud must be levelled";
}

TEST (ShineStage, AbsurdButFiniteSamplesNeverLatchItsEnvelopes)
{
    // Squares of samples like these overflow a float; the envelopes that
    // follow them must stay finite and the de-esser must work on afterwards.
    Feeder feeder (1.0f);
    for (const auto absurd : { 1.0e20f, -1.0e25f, 1.0e30f })
    {
        float frame[2] { absurd, -absurd };
        feeder.frame (frame, 2);
    }
    EXPECT_TRUE (std::isfinite (feeder.stage.getLevelGain()));

    const auto sibilant = testsupport::sine (samplesFor (0.5), sibilantHz, rate, sibilantAmplitude);
    for (const auto x : sibilant)
    {
        float frame[2] { x, x };
        feeder.frame (frame, 2);
        ASSERT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1]));
        ASSERT_TRUE (std::isfinite (feeder.stage.getDeEssReductionDb()));
        ASSERT_TRUE (std::isfinite (feeder.stage.getLevelGain()));
    }
    EXPECT_NEAR (feeder.stage.getDeEssReductionDb(), 10.0f, 0.1f) << "the de-esser works again";
}

TEST (ShineStage, ResetForgetsEverything)
{
    Feeder used (1.0f);
    for (const auto x : testsupport::noise (samplesFor (0.2), testsupport::testSeed(), 0.9f))
        used.mono (x);
    used.stage.reset();
    used.count = 0;

    Feeder fresh (1.0f);
    for (const auto x : testsupport::sine (samplesFor (0.1), sibilantHz, rate, sibilantAmplitude))
        ASSERT_EQ (used.mono (x), fresh.mono (x));
    EXPECT_EQ (used.stage.getDeEssReductionDb(), fresh.stage.getDeEssReductionDb());
    EXPECT_EQ (used.stage.getLevelGain(), fresh.stage.getLevelGain());
}
