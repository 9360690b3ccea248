#include "ShineStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace lumisola::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int tickIntervalSamples = 8;
constexpr float quietAmplitude = 0.01f;
constexpr float sibilantAmplitude = 0.5f;
/** A sibilant loud enough for the full de-ess cut, quiet enough that the
    leveller stays out. */
constexpr float quietSibilantAmplitude = 0.05f;
constexpr double sibilantHz = 7000.0;
constexpr double deEssCentreHz = 7071.0;

/** 2^-10, about 60 dB down: floating point scales by a power of two exactly. */
constexpr float twinScale = 1.0f / 1024.0f;

using Audio = std::vector<std::vector<float>>;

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
        stage.processSample (voice, numChannels, shine, ticking && count % tickIntervalSamples == 0);
        ++count;
    }

    float mono (float x)
    {
        frame (&x, 1);
        return x;
    }

    /** The voice (1 or 2 channels) through the stage; shineAt, when given,
        sets S for each sample. */
    Audio render (Audio voice, const std::function<float (size_t)>& shineAt = nullptr)
    {
        for (size_t i = 0; i < voice[0].size(); ++i)
        {
            if (shineAt)
                shine = shineAt (i);
            float voiceFrame[2] {};
            for (size_t c = 0; c < voice.size(); ++c)
                voiceFrame[c] = voice[c][i];
            frame (voiceFrame, (int) voice.size());
            for (size_t c = 0; c < voice.size(); ++c)
                voice[c][i] = voiceFrame[c];
        }
        return voice;
    }

    ShineStage stage;
    float shine;
    /** Without ticks the detector, the de-ess cut and the leveller gain stay as they are. */
    bool ticking = true;
    long count = 0;
};

/** What a stage makes of a voice, next to what a twin stage makes of the
    same voice 60 dB down, scaled back up. Down there neither the leveller
    nor the de-esser wakes, and the presence EQ carries a power-of-two
    scaling through exactly, so the twin gives the voice through the presence
    EQ alone: the ratio of the two is the gain the leveller and the de-ess
    cut applied. */
struct WithTwin
{
    Audio out, eqOnly;
};

WithTwin renderWithQuietTwin (float shine, const Audio& voice, const std::function<float (size_t)>& shineAt = nullptr)
{
    auto quiet = voice;
    for (auto& channel : quiet)
        for (auto& x : channel)
            x *= twinScale;

    Feeder stage (shine), twin (shine);
    WithTwin result { stage.render (voice, shineAt), twin.render (quiet, shineAt) };
    for (auto& channel : result.eqOnly)
        for (auto& x : channel)
            x /= twinScale;
    return result;
}

double meanSquareDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (to - from));
}

/** Mean square in dB of the whole cycles of a sine of frequencyHz that fit
    in the last `seconds` of x, so no part cycle tilts the reading. */
double tailMeanSquareDb (const std::vector<float>& x, double frequencyHz, double seconds)
{
    const auto cycles = std::floor (seconds * frequencyHz);
    const auto length = (size_t) std::lround (cycles * rate / frequencyHz);
    return meanSquareDb (x, x.size() - length, x.size());
}

/** The gain of channel 0 in each stretch of 8 samples from one tick to the
    next, dB: the leveller renews its gain only on a tick. */
std::vector<double> gainsPerTickDb (const WithTwin& rendered)
{
    const auto& out = rendered.out[0];
    const auto& eqOnly = rendered.eqOnly[0];
    std::vector<double> gains;
    for (size_t start = 0; start + tickIntervalSamples <= out.size(); start += tickIntervalSamples)
    {
        auto outSum = 0.0, eqSum = 0.0;
        for (auto i = start; i < start + tickIntervalSamples; ++i)
        {
            outSum += std::abs ((double) out[i]);
            eqSum += std::abs ((double) eqOnly[i]);
        }
        gains.push_back (20.0 * std::log10 (outSum / eqSum));
    }
    return gains;
}

double secondsOfTicks (size_t ticks)
{
    return (double) ticks * tickIntervalSamples / rate;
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
    }
    return tailMeanSquareDb (output, frequencyHz, 0.25) - tailMeanSquareDb (input, frequencyHz, 0.25);
}

/** Steady leveller change for a voice overDb above the threshold: ratio 1 + m S. */
double steadyLevelChangeDb (float shine, double overDb)
{
    const auto depthTimesShine = std::min (10.0 * shine, 1.0) * shine;
    return -depthTimesShine * std::max (overDb, 0.0) / (1.0 + depthTimesShine);
}

/** Amplitude of a sine at frequencyHz whose mean square after the presence EQ is postEqDb. */
float amplitudeAfterPresence (float shine, double postEqDb, double frequencyHz = 1000.0)
{
    const auto eqDb = quietStageGainDb (shine, frequencyHz);
    return (float) std::sqrt (2.0 * std::pow (10.0, (postEqDb - eqDb) / 10.0));
}

/** The loud phrase the leveller tests sing: a steady 1 kHz tone 12 dB above
    the leveller's -24 dBFS threshold after the presence EQ. */
std::vector<float> loudPhrase (float shine, double seconds)
{
    return testsupport::sine (samplesFor (seconds), 1000.0, rate, amplitudeAfterPresence (shine, -12.0));
}
} // namespace

TEST (ShineStage, PresenceResponse)
{
    // The cascade of the presence sections, heard on quiet sines that wake
    // neither the de-esser nor the leveller: a 3 kHz peak (+4 S dB, Q 0.8), a
    // 6 kHz shelf (+4.5 S dB, slope 1) and a 300 Hz dip (-2 S dB, Q 1), each
    // from the audio-EQ cookbook. At 7071 Hz the de-ess cut at rest passes
    // the voice untouched; at 150 Hz only the dip's lower skirt acts, at
    // 16 kHz mostly the shelf.
    struct Case
    {
        float shine;
        double hz, expectedDb;
    };
    for (const auto& c : { Case { 1.0f, 150.0, -0.60 },
             Case { 1.0f, 300.0, -1.94 },
             Case { 1.0f, 500.0, -0.76 },
             Case { 1.0f, 1000.0, 0.52 },
             Case { 1.0f, 3000.0, 4.22 },
             Case { 1.0f, 7071.0, 4.09 },
             Case { 1.0f, 12000.0, 4.62 },
             Case { 1.0f, 16000.0, 4.57 },
             Case { 0.4f, 300.0, -0.78 },
             Case { 0.4f, 3000.0, 1.68 },
             Case { 0.4f, 12000.0, 1.85 } })
        EXPECT_NEAR (quietStageGainDb (c.shine, c.hz), c.expectedDb, 0.02) << "S " << c.shine << " at " << c.hz << " Hz";
}

TEST (ShineStage, DeEssCutAtRestPassesTheVoice)
{
    // Until a tick renews it, the de-ess cut stays where prepare() or
    // setDeEssNeutral() put it: a quiet tone at the cut's centre then gets
    // the presence EQ's gain and nothing else, on a fresh stage as well as on
    // one set neutral right after cutting 10 dB.
    const auto eqDb = quietStageGainDb (1.0f, deEssCentreHz);
    for (const auto cutFirst : { false, true })
    {
        Feeder feeder (1.0f);
        if (cutFirst)
        {
            for (const auto x : testsupport::sine (samplesFor (0.1), sibilantHz, rate, quietSibilantAmplitude))
                feeder.mono (x);
            ASSERT_NEAR (feeder.stage.getDeEssReductionDb(), 10.0f, 0.01f);
            feeder.stage.setDeEssNeutral();
        }
        feeder.ticking = false;

        const auto input = testsupport::sine (samplesFor (0.3), deEssCentreHz, rate, quietAmplitude);
        std::vector<float> output (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            output[i] = feeder.mono (input[i]);
        const auto gainDb = tailMeanSquareDb (output, deEssCentreHz, 0.1) - tailMeanSquareDb (input, deEssCentreHz, 0.1);
        EXPECT_NEAR (gainDb, eqDb, 0.005) << (cutFirst ? "set neutral after cutting" : "fresh");
    }
}

TEST (ShineStage, ZeroShinePassesVoiceBitIdentical)
{
    const auto input = testsupport::noise (samplesFor (0.3), testsupport::testSeed(), 0.9f);
    const auto switchAt = input.size() / 3;
    const auto shineAt = [switchAt] (size_t i) { return i < switchAt ? 1.0f : 0.0f; };

    Feeder feeder (1.0f);
    auto wasDeEssing = false;
    for (size_t i = 0; i < input.size(); ++i)
    {
        feeder.shine = shineAt (i);
        const auto y = feeder.mono (input[i]);
        if (i < switchAt)
        {
            wasDeEssing = wasDeEssing || feeder.stage.getDeEssReductionDb() > 0.0f;
            continue;
        }
        ASSERT_EQ (y, input[i]) << "sample " << i;
        ASSERT_EQ (feeder.stage.getDeEssReductionDb(), 0.0f) << "sample " << i;
    }

    // The last 20 ms at S = 1 came out well below the presence EQ's output:
    // the leveller was at work when SHINE went to 0.
    const auto rendered = renderWithQuietTwin (1.0f, { input }, shineAt);
    const auto from = switchAt - (size_t) samplesFor (0.02);
    const auto levelledDb = meanSquareDb (rendered.out[0], from, switchAt) - meanSquareDb (rendered.eqOnly[0], from, switchAt);
    EXPECT_TRUE (wasDeEssing && levelledDb < -6.0) << "the period at S = 1 must have set the stage to work: " << levelledDb << " dB";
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
    Audio input { testsupport::noise (length, testsupport::testSeed(), 0.9f), testsupport::noise (length, testsupport::testSeed() + 1, 0.9f) };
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
        }
    }
}

TEST (ShineStage, QuietStereoVoiceInRunsIsEachChannelThroughTheSameLinearEq)
{
    // Too quiet to be de-essed or levelled: in runs each channel comes out
    // exactly as it does alone, sample by sample, and the stage is linear
    // (the voice 24 dB down comes out exactly 24 dB down), so nothing that
    // hangs on the level touched it.
    constexpr int runLength = 32;
    constexpr float scale = 1.0f / 16.0f;
    const auto length = samplesFor (0.1);
    const Audio input { testsupport::noise (length, testsupport::testSeed(), quietAmplitude),
        testsupport::noise (length, testsupport::testSeed() + 1, quietAmplitude) };

    const auto inRuns = [&] (Audio voice) {
        Feeder feeder (1.0f);
        const std::vector<float> shine (runLength, 1.0f);
        bool ticks[runLength] {};
        for (int i = 0; i < runLength; i += tickIntervalSamples)
            ticks[i] = true;
        for (int start = 0; start < length; start += runLength)
        {
            float* channels[] { voice[0].data() + start, voice[1].data() + start };
            feeder.stage.processRun (channels, 2, std::min (runLength, length - start), shine.data(), ticks);
        }
        EXPECT_EQ (feeder.stage.getDeEssReductionDb(), 0.0f);
        return voice;
    };

    const auto actual = inRuns (input);
    for (size_t c = 0; c < input.size(); ++c)
        EXPECT_EQ (actual[c], Feeder (1.0f).render ({ input[c] })[0]) << "channel " << c;

    auto quieter = input;
    for (auto& channel : quieter)
        for (auto& x : channel)
            x *= scale;
    auto expectedQuieter = actual;
    for (auto& channel : expectedQuieter)
        for (auto& x : channel)
            x *= scale;
    EXPECT_EQ (inRuns (quieter), expectedQuieter);
}

TEST (ShineStage, DeEssCutFollowsWhatTheDetectorHearsInALoneTone)
{
    // At S = 1 a lone steady tone, set to levelDb (mean square, dBFS) after
    // the presence EQ, settles at a cut of 10 dB times the detector's
    // verdict. The verdict rises over 6 dB above -36 dBFS of hiss and over
    // 6 dB as the hiss comes within 10 dB of the body. The hiss band is a
    // band-pass at 7071 Hz (Q 1.41, 0 dB at its centre), the body band a
    // low-pass at 4 kHz (Q 0.7071), both from the audio-EQ cookbook; the
    // expected cuts follow from their responses at each frequency.
    struct Case
    {
        const char* what;
        double hz, levelDb, expectedCutDb;
    };
    for (const auto& c : { Case { "centre, below the floor", 7071.0, -38.0, 0.0 },
             Case { "centre, halfway up the loudness ramp", 7071.0, -33.0, 5.0 },
             Case { "centre, loud enough", 7071.0, -28.0, 10.0 },
             Case { "an octave above: hiss band 10.6 dB down", 14142.0, -24.0, 2.38 },
             Case { "hiss band 8.2 dB down, body band 2.0 dB down", 3500.0, -18.0, 6.33 },
             Case { "hiss band 9.9 dB down, body band 1.2 dB down", 3000.0, -18.0, 2.03 },
             Case { "hiss band 11.9 dB down, body band 0.6 dB down: body", 2500.0, -18.0, 0.0 } })
    {
        Feeder feeder (1.0f);
        for (const auto x : testsupport::sine (samplesFor (0.3), c.hz, rate, amplitudeAfterPresence (1.0f, c.levelDb, c.hz)))
            feeder.mono (x);
        EXPECT_NEAR (feeder.stage.getDeEssReductionDb(), c.expectedCutDb, 0.05) << c.what << ", " << c.hz << " Hz at " << c.levelDb << " dB";
    }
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
    }
}

TEST (ShineStage, ReductionReleasesWithSixtyMillisecondTimeConstant)
{
    // After the sibilant stops the detector lets go within 40 ms if silence
    // follows, within 20 ms if a vowel does (its body outweighs the fading
    // hiss sooner). From then on nothing holds the cut up: it falls by e
    // every 60 ms, and a detector still holding on would slow that fall.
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
        for (const auto end = (size_t) samplesFor (c.detectorLetsGoWithinSeconds); i < end; ++i)
            feeder.mono (vowel[i]);
        const auto released = (double) feeder.stage.getDeEssReductionDb();
        ASSERT_GT (released, 1.0) << "after " << c.after;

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

        const auto settledDb = tailMeanSquareDb (signal, 1000.0, 0.5);
        const auto expectedDb = c.postEqDb + steadyLevelChangeDb (c.shine, c.postEqDb + 24.0);
        EXPECT_NEAR (settledDb, expectedDb, 0.1) << "S " << c.shine << " at " << c.postEqDb << " dB";
    }
}

TEST (ShineStage, LevellerLetsGoOfALoudPhraseOverAFifthOfASecond)
{
    // A short loud phrase, then the voice drops below the leveller's
    // threshold: the gain on the output comes back with the 200 ms release
    // (after the 20 ms level follower has let the target go), neither
    // snapping back nor holding on for seconds.
    for (const auto shine : { 1.0f, 0.4f })
    {
        auto voice = loudPhrase (shine, 0.15);
        const auto dropTick = voice.size() / tickIntervalSamples;
        const auto quiet = testsupport::sine (samplesFor (1.5), 1000.0, rate, amplitudeAfterPresence (shine, -40.0));
        voice.insert (voice.end(), quiet.begin(), quiet.end());

        const auto gainsDb = gainsPerTickDb (renderWithQuietTwin (shine, { voice }));
        const auto reductionAtDropDb = -gainsDb[dropTick - 1];
        ASSERT_GT (reductionAtDropDb, 1.0) << "S " << shine;

        auto tick = dropTick;
        while (tick < gainsDb.size() && -gainsDb[tick] > reductionAtDropDb * std::exp (-1.0))
            ++tick;
        const auto letGoSeconds = secondsOfTicks (tick - dropTick);
        EXPECT_GT (letGoSeconds, 0.15) << "S " << shine;
        EXPECT_LT (letGoSeconds, 0.24) << "S " << shine;
    }
}

TEST (ShineStage, LevellerHoldsSuddenRiseDownHarderForAMoment)
{
    for (const auto shine : { 1.0f, 0.4f })
    {
        const auto steadyDb = -steadyLevelChangeDb (shine, 12.0);
        const auto gainsDb = gainsPerTickDb (renderWithQuietTwin (shine, { loudPhrase (shine, 1.0) }));

        const auto deepest = std::min_element (gainsDb.begin(), gainsDb.end());
        const auto deepestDb = -*deepest;
        const auto afterOneSecondDb = -gainsDb.back();

        EXPECT_GE (deepestDb, 1.4 * steadyDb) << "S " << shine;
        EXPECT_LE (deepestDb, 2.0 * steadyDb) << "S " << shine;
        EXPECT_LE (secondsOfTicks ((size_t) (deepest - gainsDb.begin())), 0.1) << "S " << shine;
        const auto extraHoldDb = deepestDb - steadyDb;
        EXPECT_GE (afterOneSecondDb - steadyDb, 0.25 * extraHoldDb) << "S " << shine << ": the hold relaxes over seconds";
        EXPECT_LE (afterOneSecondDb - steadyDb, 0.85 * extraHoldDb) << "S " << shine << ": the hold relaxes over seconds";
    }
}

TEST (ShineStage, SibilanceOnEitherChannelCutsBothAroundTheHissBand)
{
    // A sibilant on one channel, quiet enough that the leveller stays out and
    // loud enough for the full cut at every shine here, cuts a quiet probe on
    // the other channel by the de-ess cut's response at the probe: 10 S dB
    // at the 7071 Hz centre, and no more than a quarter of a dB at 1 kHz
    // (a peaking cut, Q 0.9), so the body of the voice keeps its weight.
    struct Case
    {
        float shine;
        double probeHz, expectedDb;
    };
    const auto numSamples = samplesFor (0.2);
    const auto hiss = testsupport::sine (numSamples, sibilantHz, rate, quietSibilantAmplitude);

    for (const auto& c : { Case { 1.0f, deEssCentreHz, -10.0 }, Case { 0.4f, deEssCentreHz, -4.0 }, Case { 0.1f, deEssCentreHz, -1.0 }, Case { 1.0f, 1000.0, -0.26 } })
    {
        const auto probe = testsupport::sine (numSamples, c.probeHz, rate, quietAmplitude);
        for (const auto sibilantChannel : { 0, 1 })
        {
            const auto probeChannel = 1 - sibilantChannel;
            std::vector<float> alone (probe.size()), beside (probe.size());
            Feeder mono (c.shine), stereo (c.shine);
            for (size_t i = 0; i < probe.size(); ++i)
            {
                alone[i] = mono.mono (probe[i]);

                float frame[2] {};
                frame[probeChannel] = probe[i];
                frame[sibilantChannel] = hiss[i];
                stereo.frame (frame, 2);
                beside[i] = frame[probeChannel];
            }

            const auto where = "S " + std::to_string (c.shine) + ", probe at " + std::to_string (c.probeHz) + " Hz on channel " + std::to_string (probeChannel);
            EXPECT_EQ (mono.stage.getDeEssReductionDb(), 0.0f) << where;
            EXPECT_NEAR (stereo.stage.getDeEssReductionDb(), 10.0f * c.shine, 0.01f) << where;
            EXPECT_NEAR (tailMeanSquareDb (beside, c.probeHz, 0.1) - tailMeanSquareDb (alone, c.probeHz, 0.1), c.expectedDb, 0.02) << where;
        }
    }
}

TEST (ShineStage, StableAndFiniteOnLoudNoise)
{
    // Noise this loud is levelled hard; the leveller only ever lowers the
    // voice and the de-ess cut only cuts, so every 10 ms of output carries
    // some but no more of the energy the presence EQ alone would give.
    constexpr float amplitude = 4.0f;
    const Audio input { testsupport::noise (samplesFor (1.0), testsupport::testSeed(), amplitude),
        testsupport::noise (samplesFor (1.0), testsupport::testSeed() + 1, amplitude) };
    const auto rendered = renderWithQuietTwin (1.0f, input);

    const auto tenMs = (size_t) samplesFor (0.01);
    for (size_t c = 0; c < input.size(); ++c)
    {
        const auto& out = rendered.out[c];
        const auto& eqOnly = rendered.eqOnly[c];
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out[i]) && std::abs (out[i]) < 2.0f * amplitude) << "channel " << c << " sample " << i << ": " << out[i];
        for (size_t from = 0; from + tenMs <= out.size(); from += tenMs)
        {
            const auto gainDb = meanSquareDb (out, from, from + tenMs) - meanSquareDb (eqOnly, from, from + tenMs);
            ASSERT_TRUE (std::isfinite (gainDb) && gainDb <= 0.0) << "channel " << c << " from sample " << from << ": " << gainDb << " dB";
        }
        const auto lastTenthDb = meanSquareDb (out, out.size() - 10 * tenMs, out.size()) - meanSquareDb (eqOnly, out.size() - 10 * tenMs, out.size());
        EXPECT_LT (lastTenthDb, -6.0) << "noise this loud must be levelled";
    }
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

    const auto sibilant = testsupport::sine (samplesFor (0.5), sibilantHz, rate, sibilantAmplitude);
    for (const auto x : sibilant)
    {
        float frame[2] { x, x };
        feeder.frame (frame, 2);
        ASSERT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1]));
        ASSERT_TRUE (std::isfinite (feeder.stage.getDeEssReductionDb()));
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
}
