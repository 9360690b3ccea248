#include "measure/PitchMeasure.h"
#include "pitch/PeriodMarks.h"
#include "pitch/PitchDetector.h"
#include "support/LookAhead.h"
#include "support/RealtimeGuard.h"
#include "support/ShifterRig.h"
#include "support/Signals.h"
#include "support/SungVoice.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace lumisola::dsp;

namespace
{
using testsupport::largestStep;
using testsupport::sing;

constexpr double noteCents = 5700.0; // 220 Hz

/** The shifted voice fades in over 10 ms and out over the 14 ms the
    periodicity is judged ahead of the output; the flags stay down for 30 ms
    after the detector loses the voice. */
constexpr double riseSeconds = 0.01;
constexpr double lookAheadWindowSeconds = 0.014;
constexpr double hangSeconds = 0.03;

/** What a run of the shifter at a fixed shift left at each output sample
    o (the output written D samples after input sample o was taken). */
struct ShiftedRun
{
    std::vector<float> input, output;
    std::vector<double> wet;
};

/** Runs voice in mono through a fresh shifter rig at shiftCents and
    wetAmount, followed by one look-ahead of silence. */
ShiftedRun runShifted (double sampleRate, const std::vector<float>& voice, double shiftCents, double wetAmount)
{
    testsupport::ShifterRig engine;
    engine.prepare (sampleRate, 1);
    engine.setShift (shiftCents, wetAmount);

    ShiftedRun run;
    run.input = voice;
    testsupport::runThroughLookAhead (engine, voice, [&] (int64_t o, float written) {
        if (o < 0)
            return;
        run.output.push_back (written);
        run.wet.push_back (engine.getWet());
    });
    return run;
}

/** An estimate of voice and the output sample at which the engine takes
    it: once the output has reached its time stamp, after every estimate
    queued before it and not before it is made. */
struct Taken
{
    int64_t outputTime = 0;
    EstimateQueue::Estimate estimate;
};

std::vector<Taken> estimatesAtTheOutput (double sampleRate, const std::vector<float>& voice)
{
    PitchDetector detector;
    detector.prepare (sampleRate);
    const auto lookAhead = detector.getSizes().lookAheadSamples;
    auto& queue = detector.getEstimates();
    std::vector<Taken> taken;
    int64_t latest = 0;
    for (size_t n = 0; n < voice.size(); ++n)
    {
        detector.processSample (voice[n], (int64_t) n);
        while (! queue.isEmpty())
        {
            const auto estimate = queue.pop();
            latest = std::max ({ latest, estimate.timeStamp, (int64_t) n - lookAhead });
            taken.push_back ({ latest, estimate });
        }
    }
    return taken;
}

size_t sampleAt (double seconds, double sampleRate)
{
    return (size_t) std::lround (seconds * sampleRate);
}

/** The first output sample from from on at which the wet moves in
    direction (+1 up, -1 down), or wet.size(). */
size_t firstMove (const std::vector<double>& wet, size_t from, int direction)
{
    for (auto o = std::max<size_t> (from, 1); o < wet.size(); ++o)
        if (direction * (wet[o] - wet[o - 1]) > 0.0)
            return o;
    return wet.size();
}

/** How a voice that breaks after 0.3 s comes back: the output sample at
    which the output takes the first voiced estimate after the break (-1
    when none), where the shifted voice starts to fade out and where it
    starts to come back (wet.size() when it does not), and the run's wet. */
struct VoiceBack
{
    int64_t voicedAgain = -1;
    size_t fadeOut = 0, shiftedAgain = 0;
    std::vector<double> wet;
};

VoiceBack voiceBackAfterABreak (double sampleRate, const std::vector<float>& voice)
{
    VoiceBack back;
    const auto taken = estimatesAtTheOutput (sampleRate, voice);
    const auto unvoiced = std::find_if (taken.begin(), taken.end(), [&] (const Taken& t) { return t.outputTime > (int64_t) sampleAt (0.3, sampleRate) && ! t.estimate.voiced; });
    const auto foundAgain = std::find_if (unvoiced, taken.end(), [] (const Taken& t) { return t.estimate.voiced; });
    if (foundAgain != taken.end())
        back.voicedAgain = foundAgain->outputTime;

    back.wet = runShifted (sampleRate, voice, 100.0, 1.0).wet;
    back.fadeOut = firstMove (back.wet, sampleAt (0.3, sampleRate), -1);
    back.shiftedAgain = firstMove (back.wet, back.fadeOut, +1);
    return back;
}
} // namespace

TEST (PitchShifter, NoShiftKeepsTheVoiceDelayedByExactlyTheLookAhead)
{
    // With no shift the grains read the very samples being output, so the
    // output is the input delayed by D while the shifted voice is heard in
    // full; a semitone up, the same grains change what is heard there.
    constexpr float roundingTolerance = 1.0e-6f;
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto voice = sing (testvoice::heldNote (noteCents, 0.6), rate);
        const auto unshifted = runShifted (rate, voice, 0.0, 1.0);
        const auto shifted = runShifted (rate, voice, 100.0, 1.0);
        ASSERT_EQ (*std::max_element (unshifted.wet.begin(), unshifted.wet.end()), 1.0);
        for (size_t o = 0; o < voice.size(); ++o)
            ASSERT_NEAR (unshifted.output[o], voice[o], roundingTolerance) << "output sample " << o << ", wet " << unshifted.wet[o];

        auto voiceEnergy = 0.0, changeEnergy = 0.0;
        for (size_t o = 0; o < voice.size(); ++o)
        {
            if (shifted.wet[o] != 1.0)
                continue;
            voiceEnergy += (double) voice[o] * voice[o];
            changeEnergy += ((double) shifted.output[o] - voice[o]) * ((double) shifted.output[o] - voice[o]);
        }
        ASSERT_GT (voiceEnergy, 0.0);
        EXPECT_GT (changeEnergy, 0.1 * voiceEnergy);
    }
}

TEST (PitchShifter, ShiftMovesTheFundamental)
{
    constexpr double noteSeconds = 0.8;
    constexpr double measureFromSeconds = 0.2, measureToSeconds = 0.6;
    constexpr double toleranceCents = 3.0;
    struct Case
    {
        double rate, shiftCents;
        int vowel;
    };
    // At 96 and 192 kHz the marks are searched coarse to fine.
    for (const auto& c : { Case { 48000.0, 100.0, 0 }, Case { 48000.0, -100.0, 0 }, Case { 44100.0, 100.0, 2 }, Case { 44100.0, -100.0, 4 }, Case { 96000.0, 100.0, 0 }, Case { 192000.0, -100.0, 2 }, Case { 192000.0, 100.0, 4 } })
    {
        SCOPED_TRACE (testing::Message() << c.shiftCents << " cents, vowel " << c.vowel << " at " << c.rate);
        const auto run = runShifted (c.rate, sing (testvoice::heldNote (noteCents, noteSeconds), c.rate, c.vowel), c.shiftCents, 1.0);
        const auto from = sampleAt (measureFromSeconds, c.rate);
        const auto length = (int) (sampleAt (measureToSeconds, c.rate) - from);
        ASSERT_EQ (run.wet[from], 1.0);
        EXPECT_NEAR (pitchmeasure::measurePitchCents (run.output.data() + from, length, c.rate), noteCents + c.shiftCents, toleranceCents);
        EXPECT_NEAR (pitchmeasure::measurePitchCents (run.input.data() + from, length, c.rate), noteCents, toleranceCents);
    }
}

TEST (PitchShifter, ShiftedVoiceKeepsItsPitchFromPeriodToPeriod)
{
    // The grains are cut around marks one sung period apart; from 96 kHz on
    // the marks are searched coarse to fine. A mark a period off would leave
    // a period too long or too short in the output: every 20 ms of it (four
    // periods) is still read a semitone up, 233.1 Hz.
    constexpr double noteSeconds = 0.6;
    constexpr double fromSeconds = 0.1, toSeconds = 0.5;
    constexpr double frameSeconds = 0.02, hopSeconds = 0.0025;
    constexpr double toleranceCents = 20.0;
    for (const auto rate : { 48000.0, 96000.0, 192000.0 })
    {
        for (const auto vowel : { 0, 2 })
        {
            SCOPED_TRACE (testing::Message() << "vowel " << vowel << " at " << rate);
            const auto run = runShifted (rate, sing (testvoice::heldNote (noteCents, noteSeconds), rate, vowel), 100.0, 1.0);
            ASSERT_EQ (run.wet[sampleAt (fromSeconds, rate)], 1.0);
            const std::vector<float> settled (run.output.begin() + (std::ptrdiff_t) sampleAt (fromSeconds, rate), run.output.begin() + (std::ptrdiff_t) sampleAt (toSeconds, rate));
            const auto track = pitchmeasure::trackPitchCents (settled, rate, frameSeconds, hopSeconds, 150.0, 400.0);
            ASSERT_GT (track.size(), 100u);
            for (size_t i = 0; i < track.size(); ++i)
                ASSERT_NEAR (track[i], noteCents + 100.0, toleranceCents) << "frame from " << fromSeconds + (double) i * hopSeconds << " s";
        }
    }
}

TEST (PitchShifter, AHeldNoteShiftedALittleStaysSteadyOnEveryVowel)
{
    // A steady note moved by 10 cents must come out as steady as it went in.
    // Marks that followed the voice's peaks above 1 kHz, which are weak and
    // wander, came up to 4.7 samples early or late; on e and o the grains
    // then moved the held note by up to 14 cents for a few periods. The
    // marks now follow the waveform period by period.
    constexpr double rate = 48000.0;
    constexpr double cents = 6490.0;
    constexpr double shiftCents = 10.0;
    constexpr double fromSeconds = 0.3, toSeconds = 1.0;
    constexpr double frameSeconds = 0.025, hopSeconds = 0.0025;
    constexpr double toleranceCents = 2.0;
    for (const auto vowel : { 0, 1, 2, 3, 4 })
    {
        SCOPED_TRACE (testing::Message() << "vowel " << vowel);
        const auto run = runShifted (rate, sing (testvoice::heldNote (cents, 1.2), rate, vowel), shiftCents, 1.0);
        ASSERT_EQ (run.wet[sampleAt (fromSeconds, rate)], 1.0);
        const std::vector<float> held (run.output.begin() + (std::ptrdiff_t) sampleAt (fromSeconds, rate), run.output.begin() + (std::ptrdiff_t) sampleAt (toSeconds, rate));
        const auto track = pitchmeasure::trackPitchCents (held, rate, frameSeconds, hopSeconds, 150.0, 800.0);
        ASSERT_GT (track.size(), 200u);
        for (size_t i = 0; i < track.size(); ++i)
            ASSERT_NEAR (track[i], cents + shiftCents, toleranceCents) << "frame from " << fromSeconds + (double) i * hopSeconds << " s";
    }
}

TEST (PitchShifter, ShiftedVoiceFadesInOnTheReadNoteAndIsGoneBeforeTheBreath)
{
    // A note, its release, then breath. The shifted voice fades in over 10 ms
    // once the output has taken the note's first voiced estimate, and out
    // over the 14 ms it looks ahead once the voice stops repeating there, so
    // not one sample of the breath is shifted.
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto releaseSeconds : { 0.03, 0.2 })
        {
            SCOPED_TRACE (testing::Message() << releaseSeconds << " s release at " << rate);
            constexpr double noteSeconds = 0.5;
            testvoice::Contour contour;
            contour.segments = { { noteSeconds, noteCents, noteCents }, { 0.3, 0.0, 0.0, 0.0, 5.0, 1.0, false } };
            testvoice::VoiceSettings settings;
            settings.sampleRate = rate;
            settings.releaseSeconds = releaseSeconds;
            const auto voice = testvoice::synthesise (contour, settings);
            const auto run = runShifted (rate, voice, 100.0, 1.0);
            ASSERT_GT (std::count (run.wet.begin(), run.wet.end(), 1.0), (std::ptrdiff_t) sampleAt (0.3, rate));

            const auto taken = estimatesAtTheOutput (rate, voice);
            const auto firstVoiced = std::find_if (taken.begin(), taken.end(), [] (const Taken& t) { return t.estimate.voiced; });
            ASSERT_NE (firstVoiced, taken.end());
            const auto fadeIn = firstMove (run.wet, 0, +1);
            EXPECT_GE ((int64_t) fadeIn, firstVoiced->outputTime);
            const auto full = (size_t) (std::find (run.wet.begin() + (std::ptrdiff_t) fadeIn, run.wet.end(), 1.0) - run.wet.begin());
            EXPECT_NEAR ((double) (full - fadeIn + 1), riseSeconds * rate, 1.0);

            const auto fadeOut = firstMove (run.wet, full, -1);
            const auto dry = (size_t) (std::find (run.wet.begin() + (std::ptrdiff_t) fadeOut, run.wet.end(), 0.0) - run.wet.begin());
            EXPECT_NEAR ((double) (dry - fadeOut + 1), lookAheadWindowSeconds * rate, 1.0);

            const auto breath = sampleAt (noteSeconds, rate);
            EXPECT_LE (dry, breath);
            for (auto o = breath; o < run.output.size(); ++o)
            {
                ASSERT_EQ (run.wet[o], 0.0) << "output sample " << o;
                ASSERT_EQ (run.output[o], run.input[o]) << "output sample " << o;
            }
        }
    }
}

TEST (PitchShifter, ShiftedVoiceWaitsOutTheHangWhenTheDetectorLosesTheVoice)
{
    // A voice 4 dB above the detector's gate dips by 20 dB: the detector
    // loses it while it still repeats. From the loss the flags stay down for 30 ms
    // of checks, each judging the audio up to a period behind it, so the
    // lost audio is heard dry. After a short dip the output takes the voice's
    // next voiced estimate while the hang's audio is still ahead, and the
    // shifted voice comes back only once that has passed: between 30 ms less
    // the longest period and 30 ms after the loss. After the hang the last
    // period keeps being tested, so after a longer dip the shifted voice
    // comes back on the very sample the output takes that estimate.
    constexpr double dipStartSeconds = 0.5;
    constexpr double voiceRms = 5.0e-4;
    constexpr float dipLevel = 0.1f;
    struct Case
    {
        double dipSeconds;
        bool foundWhileTheHangIsAhead;
    };
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : { Case { 0.03, true }, Case { 0.07, false } })
        {
            SCOPED_TRACE (testing::Message() << c.dipSeconds << " s dip at " << rate);
            auto voice = sing (testvoice::heldNote (noteCents, 1.0), rate);
            auto energy = 0.0;
            for (auto i = sampleAt (0.2, rate); i < sampleAt (0.4, rate); ++i)
                energy += (double) voice[i] * voice[i];
            const auto gain = (float) (voiceRms / std::sqrt (energy / (double) (sampleAt (0.4, rate) - sampleAt (0.2, rate))));
            for (size_t i = 0; i < voice.size(); ++i)
            {
                const auto inDip = i >= sampleAt (dipStartSeconds, rate) && i < sampleAt (dipStartSeconds + c.dipSeconds, rate);
                voice[i] *= inDip ? gain * dipLevel : gain;
            }

            // Where the detector lost the voice, and when the output takes
            // its first voiced estimate after that.
            PitchDetector detector;
            detector.prepare (rate);
            const auto& tracker = detector.getPeriodTracker();
            int64_t lostAt = -1;
            for (size_t n = 0; n < voice.size() && lostAt < 0; ++n)
            {
                const auto wasVoiced = tracker.isVoiced();
                detector.processSample (voice[n], (int64_t) n);
                if (wasVoiced && ! tracker.isVoiced())
                    lostAt = (int64_t) n;
            }
            ASSERT_GT (lostAt, (int64_t) sampleAt (dipStartSeconds, rate));
            const auto b = voiceBackAfterABreak (rate, voice);
            ASSERT_GE (b.voicedAgain, 0);
            ASSERT_LT (b.shiftedAgain, b.wet.size());
            EXPECT_EQ (*std::min_element (b.wet.begin() + (std::ptrdiff_t) b.fadeOut, b.wet.begin() + (std::ptrdiff_t) b.shiftedAgain), 0.0);

            const auto back = (int64_t) b.shiftedAgain;
            if (c.foundWhileTheHangIsAhead)
            {
                const auto hang = (int64_t) std::lround (hangSeconds * rate);
                EXPECT_LT (b.voicedAgain, back);
                EXPECT_GE (back - lostAt, hang - detector.getSizes().maxPeriodSamples);
                EXPECT_LE (back - lostAt, hang);
            }
            else
            {
                EXPECT_EQ (back, b.voicedAgain);
            }
        }
    }
}

TEST (PitchShifter, ANewNoteFoundWithinTheHangIsShiftedAsSoonAsItIsFound)
{
    // A note, a 20 ms stop, and a note a major third lower: the detector
    // loses the voice in the stop and finds the new note within the hang.
    // The new note repeats at its own period from its start, so the shifted
    // voice comes back on the very sample the output takes its first voiced
    // estimate, not only once the hang after the loss has passed (as it does
    // when the same voice comes back after a dip).
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        testvoice::Contour contour;
        contour.segments = { { 0.5, noteCents, noteCents }, { 0.02, 0.0, 0.0, 0.0, 5.0, 0.0, false }, { 0.5, noteCents - 400.0, noteCents - 400.0 } };
        const auto b = voiceBackAfterABreak (rate, sing (contour, rate));
        ASSERT_GE (b.voicedAgain, 0);
        ASSERT_LT (b.shiftedAgain, b.wet.size());
        EXPECT_EQ ((int64_t) b.shiftedAgain, b.voicedAgain);
    }
}

TEST (PitchShifter, ShiftedVoiceStaysBoundedAndHasNoClicks)
{
    // Onset, release, and a leap of a fifth that restarts the grains.
    constexpr double rate = 48000.0;
    testvoice::Contour leap;
    leap.segments = { { 0.4, noteCents, noteCents }, { 0.4, noteCents + 700.0, noteCents + 700.0 } };
    struct Case
    {
        testvoice::Contour contour;
        double shiftCents;
    };
    for (const auto& c : { Case { testvoice::heldNote (noteCents, 0.6), 100.0 },
             Case { testvoice::heldNote (noteCents, 0.6), -100.0 },
             Case { testvoice::heldNote (noteCents + 900.0, 0.6), 300.0 },
             Case { leap, 100.0 },
             Case { leap, -200.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.contour.totalSeconds() << " s, " << c.shiftCents << " cents");
        const auto run = runShifted (rate, sing (c.contour, rate), c.shiftCents, 1.0);
        ASSERT_GT (std::count (run.wet.begin(), run.wet.end(), 1.0), 0);
        const auto peak = [] (const std::vector<float>& x) {
            return std::abs (*std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        };
        EXPECT_LE (peak (run.output), 1.5f * peak (run.input));
        EXPECT_LE (largestStep (run.output), 2.0f * largestStep (run.input));
    }
}

TEST (PeriodMarks, ANewNotesMarksAreSearchedOneAtATime)
{
    // A mark search costs about a period squared, so the marks a new note
    // catches up on must not all be searched in its first sample: at 192 kHz
    // that alone overran a 64-sample block. The marks' revision changes with
    // every mark added and when tracking starts or stops: in one sample at
    // most the first mark, the start of tracking and one search change it,
    // and every note still gets its marks.
    constexpr double rate = 192000.0;
    PitchDetector detector;
    detector.prepare (rate);
    const auto& sizes = detector.getSizes();
    PeriodMarks marks;
    marks.prepare (sizes);
    const auto voice = sing (testvoice::notesApart ({ { 0.3, 4500.0, 4500.0 }, { 0.3, 6000.0, 6000.0 }, { 0.3, 5200.0, 5200.0 } }, 0.2), rate);

    auto mostInOneSample = 0u;
    auto changes = 0u;
    for (size_t n = 0; n < voice.size(); ++n)
    {
        detector.processSample (voice[n], (int64_t) n);
        const auto before = marks.getRevision();
        marks.update ((int64_t) n, detector.getPeriodTracker(), detector.getBandRing().data(), detector.getEnvelopeRing().data(), sizes.inputRingLength - 1, sizes.minPeriodSamples);
        mostInOneSample = std::max (mostInOneSample, marks.getRevision() - before);
        changes += marks.getRevision() - before;
    }
    EXPECT_LE (mostInOneSample, 3u);
    // Three notes of 0.3 s at 92 to 262 Hz: well over a hundred periods.
    EXPECT_GT (changes, 100u);
}

TEST (PeriodMarks, SearchesOnlyTheVoiceThatHasArrived)
{
    // A mark search at sample n may read nothing after n: sample by sample
    // the rings hold stale audio there, while a block conditions ahead, so
    // a search that looked further would place its mark by how the host cuts
    // the audio. Here one copy of the rings carries a loud buzz in every slot
    // still to come; the marks must not notice it.
    constexpr double rate = 48000.0;
    PitchDetector detector;
    detector.prepare (rate);
    const auto& sizes = detector.getSizes();
    const auto ringLength = (size_t) sizes.inputRingLength;
    const auto mask = sizes.inputRingLength - 1;
    testvoice::Words words;
    words.numPhrases = 1;
    auto contour = testvoice::sungWords (words);
    contour.segments.resize (std::min<size_t> (contour.segments.size(), 12));
    const auto voice = sing (contour, rate);

    std::vector<double> band (2 * ringLength, 0.0);
    std::vector<float> envelope (ringLength, 0.0f);
    PeriodMarks plain, poisoned;
    plain.prepare (sizes);
    poisoned.prepare (sizes);
    auto compared = 0;
    for (size_t n = 0; n < voice.size(); ++n)
    {
        detector.processSample (voice[n], (int64_t) n);
        for (size_t ahead = 0; ahead <= (size_t) sizes.maxPeriodSamples; ++ahead)
        {
            const auto slot = (n + ahead) & (size_t) mask;
            const auto buzz = ahead % 2 == 0 ? 1.0 : -1.0;
            band[slot] = band[slot + ringLength] = ahead == 0 ? detector.getBandRing()[slot] : buzz;
            envelope[slot] = ahead == 0 ? detector.getEnvelopeRing()[slot] : 1.0f;
        }
        plain.update ((int64_t) n, detector.getPeriodTracker(), detector.getBandRing().data(), detector.getEnvelopeRing().data(), mask, sizes.minPeriodSamples);
        poisoned.update ((int64_t) n, detector.getPeriodTracker(), band.data(), envelope.data(), mask, sizes.minPeriodSamples);
        ASSERT_EQ (plain.getRevision(), poisoned.getRevision()) << "sample " << n;
        PeriodMarks::Match a, b;
        const auto s = (int64_t) n - sizes.lookAheadSamples;
        const auto found = plain.findNearest (s, a);
        ASSERT_EQ (found, poisoned.findNearest (s, b)) << "sample " << n;
        if (found)
        {
            ASSERT_EQ (a.position, b.position) << "sample " << n;
            ++compared;
        }
    }
    EXPECT_GT (compared, (int) (voice.size() / 4));
}

TEST (PitchShifter, StereoChannelsShareTheGrains)
{
    // The second channel carries the voice at half level: the same grains and
    // weights give exactly half the first channel's output.
    constexpr double rate = 48000.0;
    const auto voice = sing (testvoice::heldNote (noteCents, 0.5), rate);
    testsupport::ShifterRig engine;
    engine.prepare (rate, 2);
    engine.setShift (100.0, 1.0);
    auto shifted = 0;
    for (const auto x : voice)
    {
        float left = x, right = 0.5f * x;
        float* channels[] = { &left, &right };
        engine.processSample (channels, 2);
        ASSERT_EQ (right, 0.5f * left);
        shifted += engine.getWet() == 1.0 ? 1 : 0;
    }
    EXPECT_GT (shifted, 0);
}

TEST (PitchShifter, ShiftingAllocatesNothingAfterPrepare)
{
    if (! testsupport::RealtimeGuard::isAvailable())
        GTEST_SKIP() << "allocation hooks are compiled out";

    constexpr double rate = 48000.0;
    const auto voice = sing (testvoice::heldNote (noteCents, 0.4), rate);
    testsupport::ShifterRig engine;
    engine.prepare (rate, 2);
    engine.setShift (100.0, 1.0);

    const testsupport::RealtimeGuard guard;
    for (const auto x : voice)
    {
        float left = x, right = x;
        float* channels[] = { &left, &right };
        engine.processSample (channels, 2);
    }
    engine.reset();
    EXPECT_EQ (guard.getAllocations(), 0);
    EXPECT_EQ (guard.getLocks(), 0);
}
