#include "PitchEngine.h"
#include "measure/PitchMeasure.h"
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

constexpr double noteCents = 5700.0; // 220 Hz

/** What a run of the shifter at a fixed shift left at each output sample
    o (the output written D samples after input sample o was taken). */
struct ShiftedRun
{
    std::vector<float> input, output;
    std::vector<double> wet;
    std::vector<bool> flagged;
    int mostGrains = 0;
};

using testsupport::sing;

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
        run.mostGrains = std::max (run.mostGrains, engine.getShifter().getNumGrains());
        if (o < 0)
            return;
        run.output.push_back (written);
        run.wet.push_back (engine.getWet());
        run.flagged.push_back (engine.getShifter().getFlags().isFlagged (o));
    });
    return run;
}

size_t sampleAt (double seconds, double sampleRate)
{
    return (size_t) std::lround (seconds * sampleRate);
}
} // namespace

TEST (PitchShifter, WindowAndHangFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int lookAheadWindow, hang;
    };
    for (const auto& c : { Case { 44100.0, 617, 1323 }, Case { 48000.0, 672, 1440 } })
    {
        PitchEngine engine;
        engine.prepare (c.rate, 2);
        const auto& flags = engine.getShifter().getFlags();
        EXPECT_EQ (flags.getLookAheadWindowSamples(), c.lookAheadWindow) << c.rate;
        EXPECT_EQ (flags.getHangSamples(), c.hang) << c.rate;
    }
}

TEST (PitchShifter, NoShiftKeepsTheVoiceDelayedByExactlyTheLookAheadWhileGrainsRun)
{
    constexpr float roundingTolerance = 1.0e-6f;
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto run = runShifted (rate, sing (testvoice::heldNote (noteCents, 0.6), rate), 0.0, 1.0);
        ASSERT_GT (run.mostGrains, 0);
        ASSERT_EQ (*std::max_element (run.wet.begin(), run.wet.end()), 1.0);
        for (size_t o = 0; o < run.input.size(); ++o)
            ASSERT_NEAR (run.output[o], run.input[o], roundingTolerance) << "output sample " << o << ", wet " << run.wet[o];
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

TEST (PitchShifter, FadingVoiceIsDryBeforeItsUnflaggedSamplesReachTheOutput)
{
    // A note, its release, then breath: once the voice stops repeating its
    // samples are unflagged, and by the time the first of them is output the
    // wet ramp must already be back at the plain delayed voice.
    constexpr double rate = 48000.0;
    for (const auto releaseSeconds : { 0.03, 0.2 })
    {
        SCOPED_TRACE (releaseSeconds);
        testvoice::Contour contour;
        contour.segments = { { 0.5, noteCents, noteCents }, { 0.3, 0.0, 0.0, 0.0, 5.0, 1.0, false } };
        testvoice::VoiceSettings settings;
        settings.sampleRate = rate;
        settings.releaseSeconds = releaseSeconds;
        const auto run = runShifted (rate, testvoice::synthesise (contour, settings), 100.0, 1.0);

        const auto shifted = std::count (run.wet.begin(), run.wet.end(), 1.0);
        const auto unflaggedAfterNote = std::count (run.flagged.begin() + (std::ptrdiff_t) sampleAt (0.5, rate), run.flagged.end(), false);
        ASSERT_GT (shifted, (std::ptrdiff_t) sampleAt (0.3, rate));
        ASSERT_GT (unflaggedAfterNote, (std::ptrdiff_t) sampleAt (0.2, rate));
        for (size_t o = 0; o < run.output.size(); ++o)
        {
            if (run.flagged[o])
                continue;
            ASSERT_EQ (run.wet[o], 0.0) << "output sample " << o;
            ASSERT_EQ (run.output[o], run.input[o]) << "output sample " << o;
        }
    }
}

TEST (PitchShifter, ShiftedVoiceHasNoClicks)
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
        EXPECT_LE (largestStep (run.output), 2.0f * largestStep (run.input));
    }
}

TEST (PitchShifter, MarksLieOnePeriodApartAtEveryRate)
{
    // From 96 kHz on the marks are searched coarse to fine; they must still
    // follow the voice one sung period apart. A mark may snap to a glottal
    // peak a little off the best correlation, so single steps vary by up to
    // about 1.5 %; on average they are the period.
    constexpr double noteSeconds = 0.6;
    constexpr double settledSeconds = 0.1;
    constexpr double stepTolerance = 0.025;
    constexpr double meanTolerance = 0.01;
    for (const auto rate : { 48000.0, 96000.0, 192000.0 })
    {
        for (const auto vowel : { 0, 2 })
        {
            SCOPED_TRACE (testing::Message() << "vowel " << vowel << " at " << rate);
            testsupport::ShifterRig engine;
            engine.prepare (rate, 1);
            engine.setShift (30.0, 1.0);
            auto voice = sing (testvoice::heldNote (noteCents, noteSeconds), rate, vowel);
            for (auto& sample : voice)
            {
                float* channels[] = { &sample };
                engine.processSample (channels, 1);
            }

            const auto period = rate / (440.0 * std::exp2 ((noteCents - 6900.0) / 1200.0));
            const auto& marks = engine.getShifter().getMarks();
            auto steps = 0;
            auto first = 0.0, last = 0.0;
            for (int i = 1; i < marks.size(); ++i)
            {
                if ((double) marks[i - 1].time < settledSeconds * rate)
                    continue;
                const auto position = (double) marks[i].time + marks[i].frac;
                const auto step = position - ((double) marks[i - 1].time + marks[i - 1].frac);
                EXPECT_NEAR (step, period, stepTolerance * period) << "mark at " << marks[i].time;
                if (steps++ == 0)
                    first = position - step;
                last = position;
            }
            ASSERT_GT (steps, 10);
            EXPECT_NEAR ((last - first) / steps, period, meanTolerance * period);
        }
    }
}

TEST (PitchShifter, ANewNotesMarksAreSearchedOneAtATime)
{
    // A mark search costs about a period squared, so the marks a new note
    // catches up on must not all be searched in its first sample: at 192 kHz
    // that alone overran a 64-sample block. At most the first mark and one
    // search share a sample, and every note still gets its marks.
    constexpr double rate = 192000.0;
    testsupport::ShifterRig engine;
    engine.prepare (rate, 1);
    engine.setShift (30.0, 1.0);
    auto voice = sing (testvoice::notesApart ({ { 0.3, 4500.0, 4500.0 }, { 0.3, 6000.0, 6000.0 }, { 0.3, 5200.0, 5200.0 } }, 0.2), rate);

    int64_t newest = -1;
    auto mostInOneSample = 0;
    auto placed = 0;
    for (size_t n = 0; n < voice.size(); ++n)
    {
        float* channels[] = { &voice[n] };
        engine.processSample (channels, 1);
        const auto& marks = engine.getShifter().getMarks();
        auto added = 0;
        for (int i = marks.size() - 1; i >= 0 && marks[i].time > newest; --i)
            ++added;
        if (marks.size() > 0)
            newest = std::max (newest, marks[marks.size() - 1].time);
        mostInOneSample = std::max (mostInOneSample, added);
        placed += added;
    }
    EXPECT_LE (mostInOneSample, 2);
    // Three notes of 0.3 s at 92 to 262 Hz: well over a hundred periods.
    EXPECT_GT (placed, 100);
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
