/*
 * Checks PitchEngine from the outside: its latency after prepare, its exact delay of the voice,
 * which channels it reads and writes, reset, clamping of its settings, the pitch it reports on
 * synthesised sung voices, and that block processing matches sample-by-sample processing. The
 * helpers feed the engine one sample at a time through an array of channel pointers and collect
 * getVoicedPitch() as they go. Each test makes its own engine and calls prepare before the samples
 * it checks.
 */
#include "PitchEngine.h"
#include "support/LookAhead.h"
#include "support/Signals.h"
#include "support/SungVoice.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace lumisola::dsp;

namespace
{
// Takes the channels by value, processes every sample index across all channels in place, and
// returns the changed copies. All channels must be at least as long as channels[0]. The pointer
// array has three slots, so at most three channels may be given.
std::vector<std::vector<float>> runEngine (PitchEngine& engine, std::vector<std::vector<float>> channels, int numChannelsPassed)
{
    for (size_t i = 0; i < channels[0].size(); ++i)
    {
        // Zero-initialised, so slots beyond channels.size() stay null.
        float* pointers[3] {};
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = &channels[c][i];
        // Passes numChannelsPassed rather than channels.size(), so a test can hand over more or
        // fewer channels than were prepared. Channels beyond the count are not passed and come
        // back unchanged.
        engine.processSample (pointers, numChannelsPassed);
    }
    return channels;
}

/** Runs a mono voice through a fresh engine, followed by one look-ahead of
    silence so the output catches up with the input. Element o of the result
    is getVoicedPitch() when output sample o (input sample o + D) was written. */
std::vector<double> pitchAtOutput (double sampleRate, std::vector<float> voice)
{
    PitchEngine engine;
    engine.prepare (sampleRate, 1);
    std::vector<double> pitch;
    // Callbacks with a negative o are dropped, so index o of pitch lines up with output sample o.
    testsupport::runThroughLookAhead (engine, std::move (voice), [&] (int64_t o, float) {
        if (o >= 0)
            pitch.push_back (engine.getVoicedPitch());
    });
    return pitch;
}

using testsupport::sing;

// Rounds to the nearest sample; for example, 0.05 s at 44100 Hz gives 2205.
size_t sampleAt (double seconds, double sampleRate)
{
    return (size_t) std::lround (seconds * sampleRate);
}
} // namespace

// The look-ahead is 30 ms: 0.03 × 44100 = 1323, 0.03 × 48000 = 1440 and 0.03 × 96000 = 2880. A
// zero or negative rate gets 1440, the 48 kHz figure. Before prepare the latency is 0.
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

// The float comparisons are exact. The first d outputs must be 0, and output i must be input i − d
// bit for bit on both channels.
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

// Three setups are checked. Unprepared, the engine leaves the channel as it is. Prepared mono, it
// changes channel 0 but not channel 1. Prepared with five channels and given three, it leaves
// channel 2 alone, so at most two channels are touched.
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
    // Exactly one look-ahead of silence after reset must come out all zeros, so none of the noise
    // held before the reset is released.
    const auto out = runEngine (engine, { std::vector<float> ((size_t) engine.getLatencySamples(), 0.0f) }, 1);
    for (const auto x : out[0])
        ASSERT_EQ (x, 0.0f);
}

TEST (PitchEngine, SettingsAreClamped)
{
    // Out of range, PITCH and KEY sound exactly like their range's nearest
    // end, and that end sounds unlike another value, so the setting is taken.
    struct Case
    {
        const char* what;
        float strength;
        int key;
        float clampedStrength;
        int clampedKey;
        float otherStrength;
        int otherKey;
    };
    // NaN strength must sound like 0. KEY 13 must sound like 12, and KEY −1 like 0. The other
    // values (55, 11, 2) show that the clamped end really differs from a setting inside the range.
    const Case cases[] {
        { "PITCH 150", 150.0f, 0, 100.0f, 0, 55.0f, 0 },
        { "PITCH -3", -3.0f, 0, 0.0f, 0, 55.0f, 0 },
        { "PITCH NaN", std::nanf (""), 0, 0.0f, 0, 55.0f, 0 },
        { "KEY 13", 100.0f, 13, 100.0f, 12, 100.0f, 11 },
        { "KEY -1", 100.0f, -1, 100.0f, 0, 100.0f, 2 },
    };

    constexpr double rate = 48000.0;
    const auto voice = sing (testvoice::melody ({ { 6020, 0.3 }, { 6130, 0.3 }, { 6480, 0.3 }, { 6690, 0.3 } }, 0.05), rate);
    auto render = [&] (float strength, int key, bool robot) {
        // Changed while a note is sung, so PITCH ramps from its default to
        // the value the engine takes.
        const auto change = (std::ptrdiff_t) (0.8 * rate);
        PitchEngine engine;
        engine.prepare (rate, 1);
        // Both halves go through the same engine, so its state carries across the point where the
        // settings change.
        auto out = runEngine (engine, { { voice.begin(), voice.begin() + change } }, 1)[0];
        engine.setStrength (strength);
        engine.setKey (key);
        engine.setRobot (robot);
        const auto rest = runEngine (engine, { { voice.begin() + change, voice.end() } }, 1)[0];
        out.insert (out.end(), rest.begin(), rest.end());
        return out;
    };
    for (const auto& c : cases)
    {
        const auto clamped = render (c.clampedStrength, c.clampedKey, false);
        // Compares whole rendered vectors, so the clamped and unclamped settings must give
        // sample-identical output.
        EXPECT_EQ (render (c.strength, c.key, false), clamped) << c.what;
        EXPECT_NE (render (c.otherStrength, c.otherKey, false), clamped) << c.what;
    }

    // ROBOT acts on the strong retune above PITCH 70.
    EXPECT_NE (render (100.0f, 0, true), render (100.0f, 0, false)) << "ROBOT";
}

TEST (PitchEngine, ReportsNoPitchOnSilence)
{
    PitchEngine engine;
    engine.prepare (48000.0, 1);
    // 4800 samples is 0.1 s at 48 kHz. Both readouts stay NaN, which means no pitch.
    runEngine (engine, { std::vector<float> (4800, 0.0f) }, 1);
    EXPECT_TRUE (std::isnan (engine.getVoicedPitch()));
    EXPECT_TRUE (std::isnan (engine.getNeedleCents()));
}

TEST (PitchEngine, HeldVowelNotesReadWithinAFewCents)
{
    constexpr double noteSeconds = 0.5;
    constexpr double settleSeconds = 0.05;
    struct Case
    {
        double rate, cents;
        int vowel;
    };
    // Covers vowels 0 to 4 at notes between 5700 and 7600 cents, at both rates.
    for (const auto& c : { Case { 44100.0, 5700.0, 0 }, Case { 44100.0, 6030.0, 1 }, Case { 44100.0, 6900.0, 2 }, Case { 44100.0, 7600.0, 3 }, Case { 48000.0, 5700.0, 4 }, Case { 48000.0, 6030.0, 0 }, Case { 48000.0, 6900.0, 1 }, Case { 48000.0, 7600.0, 2 } })
    {
        SCOPED_TRACE (testing::Message() << c.cents << " cents, vowel " << c.vowel << " at " << c.rate);
        const auto pitch = pitchAtOutput (c.rate, sing (testvoice::heldNote (c.cents, noteSeconds), c.rate, c.vowel));
        // Skips 50 ms at each end of the 0.5 s note. At 44100 Hz, output samples 2205 to 19844
        // must each read within 3 cents.
        for (auto o = sampleAt (settleSeconds, c.rate); o < sampleAt (noteSeconds - settleSeconds, c.rate); ++o)
            ASSERT_NEAR (pitch[o], c.cents, 3.0) << "output sample " << o;
    }
}

TEST (PitchEngine, SlidesAreReadInStepWithTheDelayedVoice)
{
    // On a slide of 1200 cents per second one cent is 0.83 ms, so the
    // reading at each output sample shows how well the estimates' time stamps
    // match the audio the look-ahead releases.
    constexpr double leadSeconds = 0.3;
    constexpr double slideSeconds = 1.0;
    constexpr double settleSeconds = 0.05;
    struct Case
    {
        double rate, fromCents, toCents;
    };
    for (const auto& c : { Case { 44100.0, 5700.0, 6900.0 }, Case { 44100.0, 6900.0, 5700.0 }, Case { 48000.0, 5700.0, 6900.0 }, Case { 48000.0, 6900.0, 5700.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.fromCents << " -> " << c.toCents << " at " << c.rate);
        testvoice::Contour contour;
        contour.segments = { { leadSeconds, c.fromCents, c.fromCents }, { slideSeconds, c.fromCents, c.toCents }, { leadSeconds, c.toCents, c.toCents } };
        const auto pitch = pitchAtOutput (c.rate, sing (contour, c.rate));

        auto errorSum = 0.0;
        auto count = 0;
        // Checks the slide between 0.35 s and 1.25 s, leaving 50 ms at each end of the slide.
        for (auto o = sampleAt (leadSeconds + settleSeconds, c.rate); o < sampleAt (leadSeconds + slideSeconds - settleSeconds, c.rate); ++o)
        {
            // The pitch at output sample o is compared with the contour at input time o / rate.
            // Output o carries input o, so the look-ahead itself adds no error.
            const auto error = pitch[o] - contour.centsAt ((double) o / c.rate);
            ASSERT_LT (std::abs (error), 5.0) << "output sample " << o;
            errorSum += error;
            ++count;
        }
        // Each sample may be off by up to 5 cents, but the mean error must stay under 1 cent. At
        // 1200 cents per second, a steady 1 ms offset in the time stamps would give a mean of
        // about 1.2 cents and fail.
        EXPECT_LT (std::abs (errorSum / count), 1.0);
    }
}

TEST (PitchEngine, NotesAndGapsLineUpWithTheDelayedVoice)
{
    // A note is reported voiced once K2 estimates agree (8 ms at 48 kHz) after
    // the voice has faded in, and stays voiced while the analysed span still
    // repeats, so its edges lag by a few milliseconds; inside the gaps there
    // is no pitch.
    constexpr double noteSeconds = 0.4;
    constexpr double gapSeconds = 0.15;
    constexpr double onsetLagLowestSeconds = 0.0, onsetLagHighestSeconds = 0.015;
    constexpr double endLagLowestSeconds = -0.008, endLagHighestSeconds = 0.015;
    const std::vector<double> notes { 7600.0, 6900.0, 6030.0, 5700.0 };
    std::vector<std::pair<double, double>> melody;
    for (const auto cents : notes)
        melody.emplace_back (cents, noteSeconds);
    const auto contour = testvoice::melody (melody, gapSeconds);

    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto pitch = pitchAtOutput (rate, sing (contour, rate));

        for (size_t k = 0; k < notes.size(); ++k)
        {
            SCOPED_TRACE (notes[k]);
            // Note k starts at k × 0.55 s. Each window reaches half a gap, 75 ms, to either side
            // of the note. For example, note 1 is searched from 0.475 s to 1.025 s.
            const auto start = (double) k * (noteSeconds + gapSeconds);
            const auto end = start + noteSeconds;
            const auto from = sampleAt (std::max (0.0, start - 0.5 * gapSeconds), rate);
            // The last window can run past the end of the readings, so it is capped at
            // pitch.size().
            const auto to = std::min (pitch.size(), sampleAt (end + 0.5 * gapSeconds, rate));

            std::vector<size_t> voiced;
            for (auto o = from; o < to; ++o)
                if (! std::isnan (pitch[o]))
                    voiced.push_back (o);
            ASSERT_FALSE (voiced.empty());

            const auto onsetLag = (double) voiced.front() / rate - start;
            const auto endLag = (double) voiced.back() / rate - end;
            EXPECT_GE (onsetLag, onsetLagLowestSeconds);
            EXPECT_LE (onsetLag, onsetLagHighestSeconds);
            EXPECT_GE (endLag, endLagLowestSeconds);
            EXPECT_LE (endLag, endLagHighestSeconds);
            // The voiced indices are collected in order. Their count equals their span only if no
            // sample in between is unvoiced.
            EXPECT_EQ (voiced.back() - voiced.front() + 1, voiced.size()) << "the note is voiced without a break";
        }
    }
}

TEST (PitchEngine, ListensOnlyToTheChannelsItUses)
{
    // Channels 0 and 1 carry the voice in opposite polarity, so their mean is
    // silence; channel 2 carries another voice.
    constexpr double rate = 48000.0;
    const auto voice = sing (testvoice::heldNote (6900.0, 0.3), rate);
    auto inverted = voice;
    for (auto& x : inverted)
        x = -x;
    const auto other = sing (testvoice::heldNote (6000.0, 0.3), rate);

    struct Case
    {
        int prepared, passed;
        bool voiced;
    };
    // With 2 prepared and 2 passed, the engine hears the silent mean of channels 0 and 1. With 3
    // passed, the other voice on channel 2 is still ignored. With 1 prepared, only channel 0 is
    // heard, so the voice is found.
    for (const auto& c : { Case { 2, 2, false }, Case { 2, 3, false }, Case { 1, 2, true } })
    {
        SCOPED_TRACE (testing::Message() << c.prepared << " prepared, " << c.passed << " passed");
        PitchEngine engine;
        engine.prepare (rate, c.prepared);
        runEngine (engine, { voice, inverted, other }, c.passed);
        EXPECT_EQ (! std::isnan (engine.getVoicedPitch()), c.voiced);
    }
}

TEST (PitchEngine, ResetEvaluatesAgainFromTheFirstSample)
{
    // After a reset nothing of the last note is left: no pitch, and a new
    // note sung from the very next sample is read and shifted exactly as by
    // a freshly prepared engine, in step with the same evaluations.
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        PitchEngine engine;
        engine.setStrength (100.0f);
        engine.prepare (rate, 1);
        runEngine (engine, { sing (testvoice::heldNote (6900.0, 0.3), rate) }, 1);
        // The held note must have been found before the reset, so the NaN after it shows that the
        // reset cleared the pitch.
        ASSERT_FALSE (std::isnan (engine.getVoicedPitch()));

        engine.reset();
        EXPECT_TRUE (std::isnan (engine.getVoicedPitch()));

        PitchEngine fresh;
        fresh.setStrength (100.0f);
        fresh.prepare (rate, 1);
        auto afterReset = sing (testvoice::heldNote (6230.0, 0.3), rate);
        auto expected = afterReset;
        auto voicedSamples = 0;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            float* resetChannels[] { &afterReset[i] };
            float* freshChannels[] { &expected[i] };
            // Both engines get the same new note sample for sample, and their pitch and output
            // must agree at every sample.
            engine.processSample (resetChannels, 1);
            fresh.processSample (freshChannels, 1);
            const auto pitch = engine.getVoicedPitch(), freshPitch = fresh.getVoicedPitch();
            // NaN never compares equal to NaN, so two unvoiced readings are accepted separately.
            ASSERT_TRUE (pitch == freshPitch || (std::isnan (pitch) && std::isnan (freshPitch))) << "sample " << i;
            ASSERT_EQ (afterReset[i], expected[i]) << "sample " << i;
            voicedSamples += std::isnan (pitch) ? 0 : 1;
        }
        // At least one sample must be voiced, so the comparison covers voiced evaluations and not
        // only silence.
        EXPECT_GT (voicedSamples, 0);
    }
}

TEST (PitchEngine, NeedleShowsHowFarTheHeardVoiceIsFromItsNote)
{
    // Sung 30 cents sharp: without PITCH the listeners hear it 30 cents
    // sharp; corrected, they hear it on the note.
    constexpr double rate = 48000.0;
    constexpr double readSeconds = 0.9;
    struct Case
    {
        float strength;
        bool robot;
        double needle;
    };
    for (const auto& c : { Case { 0.0f, false, 30.0 }, Case { 40.0f, false, 0.0 }, Case { 100.0f, false, 0.0 }, Case { 100.0f, true, 0.0 } })
    {
        SCOPED_TRACE (testing::Message() << "PITCH " << c.strength << (c.robot ? ", ROBOT" : ""));
        auto voice = sing (testvoice::heldNote (6030.0, 1.0), rate);
        PitchEngine engine;
        engine.setStrength (c.strength);
        engine.setRobot (c.robot);
        engine.prepare (rate, 1);
        // Reads once output has reached input time 0.9 s: 0.9 s plus the latency, in samples.
        const auto readAt = sampleAt (readSeconds, rate) + (size_t) engine.getLatencySamples();
        for (size_t n = 0; n <= readAt; ++n)
        {
            float* channels[] = { &voice[n] };
            engine.processSample (channels, 1);
        }
        // The voice is sung at 6030 cents. With PITCH 0 the needle reads about +30. With PITCH 40
        // or 100, with or without ROBOT, it reads about 0, within 2 cents.
        EXPECT_NEAR (engine.getNeedleCents(), c.needle, 2.0);
        // The target is exactly 6000 cents in every case.
        EXPECT_EQ (engine.getTargetCents(), 6000.0);
    }
}

TEST (PitchEngine, ResetForgetsTheNoteAndTakesTheStrengthAtOnce)
{
    // After a reset the engine sounds exactly like one prepared with the new
    // PITCH: nothing of the old note, and no 30 ms glide from the old PITCH.
    constexpr double rate = 48000.0;
    PitchEngine engine;
    engine.setStrength (40.0f);
    engine.prepare (rate, 1);
    runEngine (engine, { sing (testvoice::heldNote (6030.0, 0.5), rate) }, 1);
    ASSERT_FALSE (std::isnan (engine.getNeedleCents()));
    ASSERT_FALSE (std::isnan (engine.getTargetCents()));
    // The note must have been read and shifted before the reset, so the cleared readouts and the
    // zero wet afterwards come from the reset.
    ASSERT_GT (engine.getWet(), 0.0);

    // The strength is changed before reset. The engine must then match a fresh engine set to 100
    // from the very first sample.
    engine.setStrength (100.0f);
    engine.reset();
    EXPECT_TRUE (std::isnan (engine.getNeedleCents()));
    EXPECT_TRUE (std::isnan (engine.getTargetCents()));
    EXPECT_EQ (engine.getWet(), 0.0);

    PitchEngine fresh;
    fresh.setStrength (100.0f);
    fresh.prepare (rate, 1);
    const auto voice = sing (testvoice::heldNote (6030.0, 0.3), rate);
    const auto afterReset = runEngine (engine, { voice }, 1);
    const auto expected = runEngine (fresh, { voice }, 1);
    // The whole outputs must be identical, with no glide from PITCH 40.
    EXPECT_EQ (afterReset[0], expected[0]);
}

TEST (PitchEngine, BlocksGiveExactlyTheOutputOfSampleBySample)
{
    // The block path conditions a run of samples ahead of their analysis; at
    // every rate each sample must still see what it sees sample by sample.
    for (const auto rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        testvoice::VoiceSettings settings;
        settings.sampleRate = rate;
        const auto voice = testvoice::synthesise (testvoice::melody ({ { 6200.0, 0.4 }, { 6400.0, 0.3 }, { 5900.0, 0.5 } }, 0.15), settings);
        const std::vector<std::vector<float>> stereo { voice, voice };

        // Reference run: one sample at a time, recording the pitch after each sample.
        PitchEngine bySample;
        bySample.setStrength (100.0f);
        bySample.prepare (rate, 2);
        auto expected = stereo;
        std::vector<double> expectedPitches;
        for (size_t i = 0; i < voice.size(); ++i)
        {
            float* samples[] { &expected[0][i], &expected[1][i] };
            bySample.processSample (samples, 2);
            expectedPitches.push_back (bySample.getVoicedPitch());
        }

        PitchEngine byBlock;
        byBlock.setStrength (100.0f);
        byBlock.prepare (rate, 2);
        auto actual = stereo;
        std::vector<double> pitches (voice.size());
        // The sizes cycle 1, 7, 32, 33, 100, 513, so block edges land at many different offsets
        // into the voice.
        const int blockSizes[] { 1, 7, 32, 33, 100, 513 };
        for (size_t start = 0, b = 0; start < voice.size(); ++b)
        {
            // The last block is cut to the samples left.
            const auto length = std::min ((size_t) blockSizes[b % std::size (blockSizes)], voice.size() - start);
            float* channels[] { actual[0].data() + start, actual[1].data() + start };
            // Fills pitches from start on, one value per sample of the block, to be compared with
            // expectedPitches below.
            byBlock.processBlock (channels, 2, (int) length, pitches.data() + start);
            start += length;
        }

        for (size_t c = 0; c < stereo.size(); ++c)
            for (size_t i = 0; i < voice.size(); ++i)
                ASSERT_EQ (actual[c][i], expected[c][i]) << "channel " << c << ", sample " << i;
        for (size_t i = 0; i < voice.size(); ++i)
            ASSERT_TRUE (pitches[i] == expectedPitches[i] || (std::isnan (pitches[i]) && std::isnan (expectedPitches[i]))) << "sample " << i;
    }
}
