#include "pitch/HeldNoteCorrection.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>
#include <vector>

using namespace lumisola::dsp;

namespace
{
using testsupport::largestStep;

constexpr double sampleRateHz = 48000.0;
constexpr double fastPitchHz = 3.0;
constexpr int allNotes = 0;
constexpr int cMajor = 1;
constexpr int cSharpMajor = 2;
constexpr double rampInSeconds = 0.1;
/** At PITCH 40 a note is judged once it has been held steady for 120 ms. */
constexpr double windowSecondsAt40 = 0.12;
constexpr double releaseSeconds = 0.06;

/** Feeds a correction the way the engine does: every voiced sample brings
    the sung pitch and its 3 Hz smoothed pitch, which starts at the first
    pitch sung. Returns the correction after every sample. */
class Singer
{
public:
    Singer (HeldNoteCorrection& target, int keyIndex, double rate = sampleRateHz)
        : correction (target)
        , key (keyIndex)
        , sampleRate (rate)
        , fastCoefficient (1.0 - std::exp (-twoPi * fastPitchHz / rate))
    {
    }

    std::vector<double> sing (const std::function<double (double)>& centsAtSeconds, double seconds)
    {
        std::vector<double> trace;
        const auto numSamples = std::lround (seconds * sampleRate);
        for (long n = 0; n < numSamples; ++n)
        {
            const auto pitch = centsAtSeconds ((double) n / sampleRate);
            fastPitch = started ? fastPitch + (pitch - fastPitch) * fastCoefficient : pitch;
            started = true;
            correction.step (pitch, fastPitch, key);
            trace.push_back (correction.getCorrectionCents());
        }
        return trace;
    }

    std::vector<double> hold (double cents, double seconds)
    {
        return sing ([cents] (double) { return cents; }, seconds);
    }

private:
    HeldNoteCorrection& correction;
    int key;
    double sampleRate;
    double fastCoefficient;
    double fastPitch = 0.0;
    bool started = false;
};

HeldNoteCorrection preparedAt (double strength, double rate = sampleRateHz)
{
    HeldNoteCorrection correction;
    correction.setStrength (strength);
    correction.prepare (rate);
    return correction;
}

double largestMagnitude (const std::vector<double>& trace)
{
    auto largest = 0.0;
    for (const auto value : trace)
        largest = std::max (largest, std::abs (value));
    return largest;
}

} // namespace

TEST (HeldNoteCorrection, ToleranceAndWindowFollowTheStrength)
{
    // The tolerance is the furthest a held note may sit off its note and be
    // left alone; the window is how long a note must be held before the
    // correction leaves 0. Both follow PITCH: 35 cents and 150 ms at 1 and
    // below, 20 and 120 at 40, 10 and 60 from 70, linear in between.
    struct Case
    {
        double rate;
        double strength;
        double toleranceCents;
        double windowSeconds;
    };
    const Case cases[] {
        { 48000.0, 0.0, 35.0, 0.15 },
        { 48000.0, 1.0, 35.0, 0.15 },
        { 48000.0, 20.5, 27.5, 0.135 },
        { 48000.0, 40.0, 20.0, 0.12 },
        { 48000.0, 55.0, 15.0, 0.09 },
        { 48000.0, 70.0, 10.0, 0.06 },
        { 48000.0, 85.0, 10.0, 0.06 },
        { 48000.0, -5.0, 35.0, 0.15 },
        { 48000.0, 150.0, 10.0, 0.06 },
        { 48000.0, std::nan (""), 35.0, 0.15 },
        { 44100.0, 40.0, 20.0, 0.12 },
        { 96000.0, 70.0, 10.0, 0.06 },
        { 0.0, 40.0, 20.0, 0.12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, strength " << c.strength);
        const auto rate = c.rate > 0.0 ? c.rate : sampleRateHz;
        const auto correctionHolding = [&c, rate] (double cents) {
            auto correction = preparedAt (c.strength, c.rate);
            Singer singer (correction, allNotes, rate);
            return singer.hold (cents, c.windowSeconds + 0.05);
        };

        // 40 cents sharp is corrected at every PITCH; 0 cents never is.
        auto leftAlone = 0.0, corrected = 40.0;
        while (corrected - leftAlone > 1e-3)
        {
            const auto middle = 0.5 * (leftAlone + corrected);
            if (correctionHolding (6000.0 + middle).back() == 0.0)
                leftAlone = middle;
            else
                corrected = middle;
        }
        EXPECT_NEAR (leftAlone, c.toleranceCents, 1e-3);

        const auto trace = correctionHolding (6040.0);
        const auto firstCorrected = std::find_if (trace.begin(), trace.end(), [] (double hc) { return hc != 0.0; }) - trace.begin();
        EXPECT_EQ (firstCorrected + 1, std::lround (c.windowSeconds * rate));
    }
}

TEST (HeldNoteCorrection, CorrectsOnlyHeldNotesClearlyOffTheirNote)
{
    struct Case
    {
        int key;
        double heldCents;
        double expectedCents;
    };
    // At PITCH 40 the tolerance is 20 cents. A note is corrected when it is
    // more than that off its note, no more than 60 off, and at least 20
    // cents closer to it than to the next allowed note.
    const Case cases[] {
        { allNotes, 6030.0, -30.0 },
        { allNotes, 5970.0, 30.0 },
        { allNotes, 6075.0, 25.0 },
        { allNotes, 6040.0, -40.0 }, // 60 - 40 = 20: just unambiguous
        { allNotes, 6015.0, 0.0 },   // within the tolerance
        { allNotes, 6020.0, 0.0 },   // on the tolerance
        { allNotes, 6048.0, 0.0 },   // 52 - 48 < 20: ambiguous
        { allNotes, 6000.0, 0.0 },
        { cMajor, 6030.0, -30.0 },
        { cMajor, 6170.0, 30.0 },  // C# is no target: D is nearer
        { cMajor, 6130.0, 0.0 },   // 70 cents from D: too far to pull
        { cMajor, 5600.0, 0.0 },   // G# between G and A
        { cMajor, 6430.0, -30.0 }, // E and F a semitone apart, as in ALL
        { cSharpMajor, 6130.0, -30.0 },
    };
    for (const auto& c : cases)
    {
        auto correction = preparedAt (40.0);
        Singer singer (correction, c.key);
        const auto trace = singer.hold (c.heldCents, 0.4);
        EXPECT_NEAR (trace.back(), c.expectedCents, 1e-9) << "key " << c.key << ", " << c.heldCents;
        if (c.expectedCents == 0.0)
        {
            EXPECT_EQ (largestMagnitude (trace), 0.0) << "key " << c.key << ", " << c.heldCents;
        }
    }
}

TEST (HeldNoteCorrection, GlidesInOverTheRampOnceTheWindowIsFull)
{
    struct Case
    {
        double rate;
        double strength;
        double windowSeconds;
        double heldCents;
        double goalCents;
    };
    const Case cases[] { { 48000.0, 40.0, 0.12, 6030.0, -30.0 }, { 48000.0, 0.0, 0.15, 6040.0, -40.0 }, { 48000.0, 70.0, 0.06, 6012.0, -12.0 }, { 44100.0, 40.0, 0.12, 5970.0, 30.0 } };
    for (const auto& c : cases)
    {
        auto correction = preparedAt (c.strength, c.rate);
        Singer singer (correction, allNotes, c.rate);
        const auto trace = singer.hold (c.heldCents, 0.6);

        const auto window = (size_t) std::lround (c.windowSeconds * c.rate);
        const auto ramp = (size_t) std::lround (rampInSeconds * c.rate);
        const auto step = c.goalCents / (double) ramp;
        EXPECT_EQ (trace[window - 2], 0.0) << c.rate << " Hz, strength " << c.strength << ": the window is not full yet";
        EXPECT_DOUBLE_EQ (trace[window - 1], step) << c.rate << " Hz, strength " << c.strength;
        EXPECT_NEAR (trace[window - 1 + ramp / 2], c.goalCents * (double) (ramp / 2 + 1) / (double) ramp, 1e-9);
        EXPECT_NEAR (trace[window + ramp - 3], c.goalCents - step, 1e-9);
        EXPECT_NEAR (trace[window + ramp - 2], c.goalCents, 1e-9) << "reached in " << ramp << " samples";
        EXPECT_NEAR (trace.back(), c.goalCents, 1e-9) << "and held";
        EXPECT_LE (largestStep (trace), std::abs (step) * (1.0 + 1e-9));
    }
}

TEST (HeldNoteCorrection, GlidesOutWhenTheNoteStartsToMove)
{
    struct Case
    {
        double rate;
        double slideCentsPerSecond;
    };
    for (const auto& c : { Case { 48000.0, 1000.0 }, Case { 48000.0, -2000.0 }, Case { 44100.0, 1000.0 } })
    {
        auto correction = preparedAt (40.0, c.rate);
        Singer singer (correction, allNotes, c.rate);
        const auto held = singer.hold (6030.0, 0.4);
        ASSERT_NEAR (held.back(), -30.0, 1e-9);

        const auto slide = singer.sing ([&c] (double t) { return 6030.0 + c.slideCentsPerSecond * t; }, 0.5);
        const auto releaseEnd = (size_t) (std::find (slide.begin(), slide.end(), 0.0) - slide.begin());
        ASSERT_LT (releaseEnd, slide.size()) << c.rate << " Hz, " << c.slideCentsPerSecond << " cents/s";
        EXPECT_TRUE (std::all_of (slide.begin() + (long) releaseEnd, slide.end(), [] (double hc) { return hc == 0.0; }));

        // The release is a run of equal steps towards 0, after the follow
        // has taken the correction to wherever the moving average led it.
        const auto releaseStep = slide[releaseEnd - 2] - slide[releaseEnd - 1];
        auto releaseStart = releaseEnd - 2;
        while (std::abs ((slide[releaseStart - 1] - slide[releaseStart]) - releaseStep) < 1e-9)
            --releaseStart;
        const auto releaseSamples = releaseSeconds * c.rate;
        EXPECT_NEAR ((double) (releaseEnd - releaseStart), releaseSamples, 1.0) << c.rate << " Hz, " << c.slideCentsPerSecond << " cents/s";
        EXPECT_NEAR (std::abs (releaseStep) * releaseSamples, std::abs (slide[releaseStart]), 1e-9) << "a linear glide from where it was";
        EXPECT_LE (largestStep (slide), largestMagnitude (slide) / releaseSamples * (1.0 + 1e-9)) << c.rate << " Hz, " << c.slideCentsPerSecond << " cents/s";
    }
}

TEST (HeldNoteCorrection, AMomentOfMovementCountsForExactlyOneWindow)
{
    struct Case
    {
        double strength;
        double spikeCents;    // one sample of the fast pitch off the held note
        int strengthChangeAt; // samples after the spike; -1 for none
        double laterStrength;
        int glidesInAgainAt; // -1: the correction never lets go
    };
    // A note held 38 cents sharp is corrected at every PITCH. A moment of
    // movement lets the correction go; it glides in again once a whole window
    // has passed without movement. Changing PITCH resizes the window at once,
    // but a longer window only counts as full once it has seen that many
    // samples.
    const Case cases[] {
        { 70.0, 80.0, -1, 0.0, 2880 },
        { 70.0, -80.0, -1, 0.0, 2880 },
        { 0.0, 51.0, -1, 0.0, 7200 },
        { 40.0, -51.0, -1, 0.0, 5760 },
        { 40.0, 50.0, -1, 0.0, -1 }, // 50 cents is still steady
        { 0.0, 80.0, 1000, 70.0, 2880 },
        { 70.0, -80.0, 1000, 0.0, 7200 },
        { 40.0, 80.0, 3000, 70.0, 3000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "strength " << c.strength << ", spike " << c.spikeCents << ", change at " << c.strengthChangeAt);
        auto correction = preparedAt (c.strength);
        for (int n = 0; n < 16000; ++n)
            correction.step (6038.0, 6038.0, allNotes);
        ASSERT_NEAR (correction.getCorrectionCents(), -38.0, 1e-9);

        auto glidesInAgainAt = -1;
        auto previous = correction.getCorrectionCents();
        for (int n = 0; n < 8000; ++n)
        {
            if (n == c.strengthChangeAt)
                correction.setStrength (c.laterStrength);
            correction.step (6038.0, n == 0 ? 6038.0 + c.spikeCents : 6038.0, allNotes);
            const auto now = correction.getCorrectionCents();
            if (c.glidesInAgainAt < 0)
            {
                ASSERT_NEAR (now, -38.0, 1e-9) << "sample " << n;
            }
            else if (glidesInAgainAt < 0 && std::abs (now) > std::abs (previous))
            {
                glidesInAgainAt = n;
            }
            previous = now;
        }
        if (c.glidesInAgainAt >= 0)
        {
            EXPECT_EQ (glidesInAgainAt, c.glidesInAgainAt);
        }
    }
}

TEST (HeldNoteCorrection, LeavesMovingPitchAlone)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> centsAtSeconds;
        bool corrected;
    };
    const auto vibrato = [] (double depthCents) {
        return [depthCents] (double t) { return 6030.0 + depthCents * std::sin (twoPi * 5.5 * t); };
    };
    const Case cases[] {
        { "fast slide", [] (double t) { return 5800.0 + 1000.0 * t; }, false },
        { "falling slide", [] (double t) { return 6300.0 - 1500.0 * t; }, false },
        { "wide vibrato", vibrato (80.0), false },
        { "narrow vibrato", vibrato (20.0), true },
    };
    for (const auto& c : cases)
    {
        auto correction = preparedAt (40.0);
        Singer singer (correction, allNotes);
        const auto trace = singer.sing (c.centsAtSeconds, 0.6);
        if (! c.corrected)
        {
            EXPECT_EQ (largestMagnitude (trace), 0.0) << c.name;
            continue;
        }

        // The narrow vibrato is a held note: its centre goes onto the note
        // while the correction stays too slow to flatten the vibrato.
        const std::vector<double> settled (trace.end() - (long) std::lround (0.2 * sampleRateHz), trace.end());
        const auto [lowest, highest] = std::minmax_element (settled.begin(), settled.end());
        EXPECT_NEAR (settled.back(), -30.0, 1.0) << c.name;
        EXPECT_LT (*highest - *lowest, 2.0) << c.name;
    }
}

TEST (HeldNoteCorrection, LearnsTheSingersReferenceTuning)
{
    struct Note
    {
        double cents;
        double correctionAtEnd;
    };
    // At PITCH 70 (tolerance 10 cents) sung legato: every note change moves
    // the fast pitch by more than 50 cents, so each note gives one reading.
    // The fifth agreeing reading (median 12) shifts the grid in the very note
    // it comes from, and from then on 12 cents sharp is in tune.
    const Note notes[] {
        { 6012.0, -12.0 },
        { 6113.0, -13.0 },
        { 6211.0, -11.0 },
        { 6312.5, -12.5 },
        { 6411.5, 0.0 },
        { 6212.0, 0.0 },
        { 5985.0, 27.0 }, // 27 flat of the shifted grid
        { 6112.0, 0.0 },
        { 6012.0, 0.0 },
    };
    auto correction = preparedAt (70.0);
    Singer singer (correction, allNotes);
    for (const auto& note : notes)
    {
        const auto trace = singer.hold (note.cents, 0.4);
        EXPECT_NEAR (trace.back(), note.correctionAtEnd, 1e-9) << note.cents;
    }
}

TEST (HeldNoteCorrection, ReferenceNeedsFiveCloseReadings)
{
    struct Case
    {
        const char* name;
        std::vector<double> deviations; // cents off the grid, one held note each
        double expectedOffset;
    };
    const Case cases[] {
        { "four readings", { 12.0, 12.0, 12.0, 12.0 }, 0.0 },
        { "five readings", { 10.0, 14.0, 12.0, 13.0, 9.0 }, 12.0 },
        { "beyond 40 cents not recorded", { 12.0, 45.0, 12.0, -41.0, 12.0, 12.0 }, 0.0 },
        { "40 cents recorded", { -40.0, -40.0, -40.0, -40.0, -40.0 }, -15.0 },
        { "even count takes the mean of the middle two", { 10.0, 11.0, 12.0, 13.0, 14.0, 20.0 }, 12.5 },
        { "too widely spread", { 0.0, 5.0, 10.0, 25.0, 30.0 }, 0.0 },
        { "outer quarters may spread", { -30.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 35.0 }, 12.5 },
        { "median limited to 15", { 20.0, 22.0, 24.0, 26.0, 28.0 }, 15.0 },
        { "the oldest of nine forgotten", { 30.0, -20.0, -20.0, -20.0, -5.0, -5.0, -5.0, -5.0, -5.0 }, -5.0 },
    };
    // The readings alternate between C and D. The grid then shows in a probe
    // held 45 cents above A in C / Am: too far off a semitone to be a reading,
    // yet clearly nearer A than B, so it is pulled onto A as the grid has it.
    constexpr double probeAboveA = 45.0;
    for (const auto& c : cases)
    {
        auto correction = preparedAt (40.0);
        Singer singer (correction, cMajor);
        auto note = 6000.0;
        for (const auto deviation : c.deviations)
        {
            singer.hold (note + deviation, 0.3);
            note = note == 6000.0 ? 6200.0 : 6000.0;
        }
        const auto probe = singer.hold (6900.0 + probeAboveA, 0.4);
        EXPECT_NEAR (probe.back() + probeAboveA, c.expectedOffset, 1e-9) << c.name;
    }
}

TEST (HeldNoteCorrection, ClearForgetsTheNoteResetAlsoTheTuning)
{
    enum class Action
    {
        clear,
        reset,
        zero
    };
    struct Case
    {
        Action action;
        bool keepsNote; // window, average and glide
        double finalCents;
    };
    // Five notes 15 cents sharp teach a +15 grid, then a note 45 cents sharp
    // of it is being corrected by -30. The next note, 6280, is 35 cents
    // under 6300 on the learned grid and exactly on the tolerance (20 cents)
    // on the plain one, so its correction shows which grid is left.
    const Case cases[] { { Action::clear, false, 35.0 }, { Action::reset, false, 0.0 }, { Action::zero, true, 35.0 } };
    for (const auto& c : cases)
    {
        auto correction = preparedAt (40.0);
        Singer singer (correction, allNotes);
        for (const auto cents : { 6015.0, 6215.0, 6015.0, 6215.0, 6015.0, 6245.0 })
            singer.hold (cents, 0.3);
        ASSERT_NEAR (correction.getCorrectionCents(), -30.0, 1e-9) << "45 cents sharp, 30 of the learned grid";
        ASSERT_TRUE (correction.isActive());

        switch (c.action)
        {
            case Action::clear:
                correction.clear();
                break;
            case Action::reset:
                correction.reset();
                break;
            case Action::zero:
                correction.zeroCorrection();
                break;
        }
        const auto name = (int) c.action;
        EXPECT_EQ (correction.getCorrectionCents(), 0.0) << name;
        EXPECT_EQ (correction.isActive(), c.keepsNote) << name;

        // Within 50 cents of the last note, the new one is steady at once
        // when the window is kept.
        const auto trace = singer.hold (6280.0, 0.3);
        const auto window = (size_t) std::lround (windowSecondsAt40 * sampleRateHz);
        EXPECT_NEAR (trace.back(), c.finalCents, 1e-9) << name;
        if (c.keepsNote)
        {
            EXPECT_NE (trace.front(), 0.0) << name;
            EXPECT_LT (std::abs (trace.front()), 0.01) << name << ": follows on from 0 without a jump";
        }
        else
        {
            EXPECT_EQ (largestMagnitude (std::vector<double> (trace.begin(), trace.begin() + (long) window - 1)), 0.0) << name << ": the window fills again";
            const auto rampStep = c.finalCents / (rampInSeconds * sampleRateHz);
            EXPECT_DOUBLE_EQ (trace[window - 1], rampStep) << name << ": only the new note's pitches in the average";
        }
    }
}
