#include "pitch/NoteTargeting.h"
#include "PitchEngine.h"
#include "measure/PitchMeasure.h"
#include "support/LookAhead.h"
#include "support/Signals.h"
#include "support/SungVoice.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace lumisola::dsp;

namespace
{
using testsupport::largestStep;

constexpr double rate = 48000.0;
constexpr double frameSeconds = 0.03;
constexpr double hopSeconds = 0.005;
// The voices here sing between 190 and 330 Hz.
constexpr double lowestHz = 150.0;
constexpr double highestHz = 800.0;

struct Settings
{
    float strength = 40.0f;
    int key = 0;
    bool robot = false;
};

/** What the engine wrote for each output sample o (the output that left the
    engine D samples after input sample o was taken), with the note it aimed
    at and its needle then. */
struct TargetedRun
{
    std::vector<float> input, output;
    std::vector<double> target, needle, voicedPitch, wet;
};

std::vector<float> sing (const testvoice::Contour& contour, int vowel = 0)
{
    return testsupport::sing (contour, rate, vowel);
}

TargetedRun runTargeted (const std::vector<float>& voice, const Settings& settings)
{
    PitchEngine engine;
    engine.setStrength (settings.strength);
    engine.setKey (settings.key);
    engine.setRobot (settings.robot);
    engine.prepare (rate, 1);

    TargetedRun run;
    run.input = voice;
    testsupport::runThroughLookAhead (engine, voice, [&] (int64_t o, float written) {
        if (o < 0)
            return;
        run.output.push_back (written);
        run.target.push_back (engine.getTargetCents());
        run.needle.push_back (engine.getNeedleCents());
        run.voicedPitch.push_back (engine.getVoicedPitch());
        run.wet.push_back (engine.getWet());
    });
    return run;
}

/** The output pitch every hopSeconds; element i belongs to i * hopSeconds + frameSeconds / 2. */
std::vector<double> outputPitch (const TargetedRun& run)
{
    return pitchmeasure::trackPitchCents (run.output, rate, frameSeconds, hopSeconds, lowestHz, highestHz);
}

size_t frameAt (double seconds)
{
    return (size_t) std::max (0L, std::lround ((seconds - frameSeconds / 2.0) / hopSeconds));
}

/** The frames whose middle lies in [fromSeconds, toSeconds). */
std::vector<double> framesBetween (const std::vector<double>& track, double fromSeconds, double toSeconds)
{
    const auto first = std::min (frameAt (fromSeconds), track.size());
    const auto last = std::min (frameAt (toSeconds), track.size());
    return { track.begin() + (long) first, track.begin() + (long) last };
}

double median (std::vector<double> values)
{
    values.erase (std::remove_if (values.begin(), values.end(), [] (double v) { return std::isnan (v); }), values.end());
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}

/** A targeting run stepped once per sample of rate, with an estimate at every
    step, KEY at ALL and the shifted voice heard. Each call returns the shift
    after every step. */
class EstimateFeed
{
public:
    EstimateFeed (float pitch, bool robot)
        : strength (pitch)
    {
        targeting.prepare (rate, strength);
        targeting.setRobot (robot);
    }

    void setStrength (float pitch) noexcept { strength = pitch; }
    void setRobot (bool robot) noexcept { targeting.setRobot (robot); }

    /** centsAtSeconds counts from the start of this call. */
    std::vector<double> sing (const std::function<double (double)>& centsAtSeconds, double seconds)
    {
        return run (true, centsAtSeconds, seconds);
    }

    std::vector<double> hold (double cents, double seconds)
    {
        return sing ([cents] (double) { return cents; }, seconds);
    }

    std::vector<double> rest (double seconds)
    {
        const auto unvoiced = [] (double) { return 0.0; };
        return run (false, unvoiced, seconds);
    }

private:
    std::vector<double> run (bool voiced, const std::function<double (double)>& centsAtSeconds, double seconds)
    {
        std::vector<double> shifts;
        const auto numSamples = std::lround (seconds * rate);
        for (long n = 0; n < numSamples; ++n, ++time)
        {
            targeting.followStrength (strength);
            targeting.takeEstimate (voiced, centsAtSeconds ((double) n / rate), time);
            targeting.advance (0, 1.0);
            shifts.push_back (targeting.getShiftCents());
        }
        return shifts;
    }

    NoteTargeting targeting;
    float strength;
    int64_t time = 0;
};

/** The time constant of a glide that starts from `from` (the sample before
    glide[0]): milliseconds until 63 % (1 - 1/e) of the way to where the glide
    ends, interpolated between samples. */
double timeConstantMs (double from, const std::vector<double>& glide)
{
    const auto to = glide.back();
    const auto reached = std::exp (-1.0);
    auto before = 1.0;
    for (size_t i = 0; i < glide.size(); ++i)
    {
        const auto remaining = std::abs (glide[i] - to) / std::abs (from - to);
        if (remaining <= reached)
            return ((double) i + (before - reached) / (before - remaining)) * 1000.0 / rate;
        before = remaining;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

/** Where a rise slows most abruptly, in milliseconds from its first sample:
    the end of a linear fade-in multiplying a smoothly moving correction. */
double kneeMs (const std::vector<double>& rise)
{
    size_t knee = 0;
    auto largestDrop = 0.0;
    for (size_t n = 1; n + 1 < rise.size(); ++n)
    {
        const auto drop = (std::abs (rise[n]) - std::abs (rise[n - 1])) - (std::abs (rise[n + 1]) - std::abs (rise[n]));
        if (drop > largestDrop)
        {
            largestDrop = drop;
            knee = n;
        }
    }
    return (double) knee * 1000.0 / rate;
}

/** The share of a 20-cent, 5 Hz vibrato sung on its note that stays in the
    heard voice (the sung pitch plus the shift) once settled. */
double vibratoKept (float strength, bool robot)
{
    const auto vibrato = [] (double t) { return 6000.0 + 20.0 * std::sin (twoPi * 5.0 * t); };
    EstimateFeed feed (strength, robot);
    const auto shifts = feed.sing (vibrato, 1.2);
    auto lowest = std::numeric_limits<double>::max(), highest = std::numeric_limits<double>::lowest();
    for (auto n = (size_t) (0.6 * rate); n < shifts.size(); ++n)
    {
        const auto heard = vibrato ((double) n / rate) + shifts[n];
        lowest = std::min (lowest, heard);
        highest = std::max (highest, heard);
    }
    return (highest - lowest) / 40.0;
}

} // namespace

TEST (NoteTargeting, PitchAndRobotShapeTheShift)
{
    // Up to PITCH 70 only the held-note correction acts: a note held 30 cents
    // sharp is corrected, one 8 cents sharp is within its tolerance. From 70
    // to 100 the continuous retune is blended in linearly, so at 85 the shift
    // lies half way between the two. The retune's time constant shortens
    // exponentially from 30 ms at PITCH 40 to 12 ms at 100 (2 ms with ROBOT).
    // With ROBOT it fades in from its first move after an onset, over less
    // time the higher PITCH, down to a single sample at 100; without ROBOT
    // the correction follows the note's centre and is whole from its first
    // move, once that centre is trusted. With ROBOT the retune removes
    // the movement within a note, so a vibrato keeps 1 - blend of its swing.
    // Without it, PITCH above 40 moves a growing share of the retune (all of
    // it at 100) onto the note's centre, which leaves the vibrato alone: the
    // vibrato keeps 1 - blend x (1 - that share).
    struct Case
    {
        float strength;
        bool robot;
        double heldShiftCents;          // on a note held 30 cents sharp
        double retuneMs;                // of the shift's glide when that note ends; 0: it stays
        double attackMs;                // from its first move after the onset to the knee of its rise; 0: none in 50 ms
        double vibratoKept;             // of a 20-cent, 5 Hz vibrato sung on its note
        double slightlySharpShiftCents; // on a note held 8 cents sharp
    };
    // At full ROBOT what is left of the vibrato is how far a 2 ms retune lags
    // behind it: 2 pi x 5 Hz x 2 ms.
    const Case cases[] {
        { 0.0f, false, 0.0, 0.0, 0.0, 1.0, 0.0 },
        { 40.0f, true, -30.0, 0.0, 0.0, 1.0, 0.0 },
        { 55.0f, false, -30.0, 0.0, 0.0, 1.0, 0.0 },
        { 70.0f, false, -30.0, 0.0, 0.0, 1.0, 0.0 },
        { 70.0f, true, -30.0, 0.0, 0.0, 1.0, 0.0 },
        { 85.0f, false, -30.0, 15.089, 1.0 / 48.0, 0.875, -4.0 },
        { 85.0f, true, -30.0, 3.936, 19.5, 0.5, -4.0 },
        { 100.0f, false, -30.0, 12.0, 1.0 / 48.0, 1.0, -8.0 },
        { 100.0f, true, -30.0, 2.0, 1.0 / 48.0, 0.063, -8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "PITCH " << c.strength << (c.robot ? ", ROBOT" : ""));
        EstimateFeed feed (c.strength, c.robot);
        const auto held = feed.hold (6030.0, 0.5);
        const auto afterVoice = feed.rest (0.3);
        ASSERT_NEAR (held.back(), c.heldShiftCents, 1e-6);
        if (c.retuneMs == 0.0)
        {
            EXPECT_TRUE (std::all_of (afterVoice.begin(), afterVoice.end(), [&held] (double shift) { return shift == held.back(); }));
        }
        else
        {
            EXPECT_NEAR (timeConstantMs (held.back(), afterVoice), c.retuneMs, 0.002);
        }

        const std::vector<double> rise (held.begin(), held.begin() + (long) (0.05 * rate));
        if (c.attackMs == 0.0)
        {
            EXPECT_TRUE (std::all_of (rise.begin(), rise.end(), [] (double shift) { return shift == 0.0; }));
        }
        else
        {
            const auto firstMove = std::find_if (rise.begin(), rise.end(), [] (double shift) { return shift != 0.0; }) - rise.begin();
            EXPECT_NEAR (kneeMs (rise) - (double) (firstMove - 1) * 1000.0 / rate, c.attackMs, 0.001);
        }

        EXPECT_NEAR (vibratoKept (c.strength, c.robot), c.vibratoKept, 0.02);
        EXPECT_NEAR (EstimateFeed (c.strength, c.robot).hold (6008.0, 0.5).back(), c.slightlySharpShiftCents, 1e-6);
    }
}

TEST (NoteTargeting, PitchGlidesOverThirtyMilliseconds)
{
    // A note held 8 cents sharp is corrected by the continuous retune alone,
    // which is heard in proportion to how far PITCH lies above 70: the shift
    // follows PITCH's straight 30 ms glide from where it was.
    struct Case
    {
        float from, to;
        bool robot;
    };
    for (const auto& c : { Case { 40.0f, 100.0f, true }, Case { 70.0f, 85.0f, true }, Case { 85.0f, 100.0f, false } })
    {
        SCOPED_TRACE (testing::Message() << "PITCH " << c.from << " to " << c.to << (c.robot ? ", ROBOT" : ""));
        EstimateFeed feed (c.from, c.robot);
        feed.hold (6008.0, 0.5);
        feed.setStrength (c.to);
        const auto shifts = feed.hold (6008.0, 0.05);

        const auto glideSamples = 0.03 * rate;
        for (size_t n = 0; n < shifts.size(); ++n)
        {
            const auto pitch = c.from + (c.to - c.from) * std::min (1.0, (double) (n + 1) / glideSamples);
            ASSERT_NEAR (shifts[n], -8.0 * std::clamp ((pitch - 70.0) / 30.0, 0.0, 1.0), 1e-6) << "sample " << n;
        }
    }
}

TEST (NoteTargeting, RobotActsAtTheNextSample)
{
    // At PITCH 100 the shift glides out with the retune when the voice ends:
    // ROBOT switched at that moment already sets the retune's time constant.
    struct Case
    {
        bool robotBefore;
        double retuneMs;
    };
    for (const auto& c : { Case { false, 2.0 }, Case { true, 12.0 } })
    {
        EstimateFeed feed (100.0f, c.robotBefore);
        const auto held = feed.hold (6030.0, 0.5);
        feed.setRobot (! c.robotBefore);
        EXPECT_NEAR (timeConstantMs (held.back(), feed.rest (0.3)), c.retuneMs, 0.002) << "ROBOT turned " << (c.robotBefore ? "off" : "on");
    }
}

TEST (NoteTargeting, FullRobotKeepsALeapOnItsNotes)
{
    // A leap of 200 cents takes the voice further from its 3 Hz smoothing
    // than the 150 cents the plain retune treats as movement within a note;
    // full ROBOT removes it all the same, so a singer 30 cents sharp on both
    // notes keeps exactly the same shift through the leap.
    for (const auto leapCents : { 200.0, -200.0 })
    {
        EstimateFeed feed (100.0f, true);
        const auto before = feed.hold (6030.0, 0.4);
        ASSERT_NEAR (before.back(), -30.0, 1e-9);
        for (const auto shift : feed.hold (6030.0 + leapCents, 0.2))
            ASSERT_EQ (shift, before.back()) << "leap of " << leapCents << " cents";
    }
}

TEST (NoteTargeting, PitchZeroPassesTheVoiceDelayedExactly)
{
    // Both notes are held long enough and far enough off that any held-note
    // correction would engage.
    const auto voice = sing (testvoice::melody ({ { 6040.0, 0.6 }, { 6160.0, 0.6 } }, 0.1));
    const auto run = runTargeted (voice, { 0.0f, 0, true });
    for (size_t o = 0; o < voice.size(); ++o)
        ASSERT_EQ (run.output[o], voice[o]) << "output sample " << o;
    EXPECT_EQ (*std::max_element (run.wet.begin(), run.wet.end()), 0.0);
}

TEST (NoteTargeting, GentlePitchCorrectsOnlyClearlyOffHeldNotes)
{
    struct Case
    {
        double sung, expected;
    };
    for (const auto& c : { Case { 6030.0, 6000.0 }, Case { 6015.0, 6015.0 }, Case { 6048.0, 6048.0 } })
    {
        SCOPED_TRACE (testing::Message() << "sung " << c.sung);
        const auto run = runTargeted (sing (testvoice::heldNote (c.sung, 1.0)), { 40.0f, 0, false });
        const auto heard = median (framesBetween (outputPitch (run), 0.5, 0.95));
        EXPECT_NEAR (heard, c.expected, 2.0);
    }
}

TEST (NoteTargeting, FullPitchMovesTheCentreAndKeepsTheVibrato)
{
    const auto held = runTargeted (sing (testvoice::heldNote (6020.0, 0.6)), { 100.0f, 0, false });
    const auto heldTrack = outputPitch (held);
    for (const auto cents : framesBetween (heldTrack, 0.08, 0.55))
        EXPECT_NEAR (cents, 6000.0, 3.0);

    const auto vibrato = runTargeted (sing (testvoice::vibratoNote (6020.0, 20.0, 5.0, 1.2)), { 100.0f, 0, false });
    const auto frames = framesBetween (outputPitch (vibrato), 0.4, 1.1);
    EXPECT_NEAR (median (frames), 6000.0, 5.0);
    const auto [lowest, highest] = std::minmax_element (frames.begin(), frames.end());
    EXPECT_GT (*highest - *lowest, 30.0);
    EXPECT_LT (*highest - *lowest, 50.0);
}

TEST (NoteTargeting, RobotRemovesTheVibratoAndStepsBetweenNotes)
{
    const auto vibrato = runTargeted (sing (testvoice::vibratoNote (6020.0, 20.0, 5.0, 1.2)), { 100.0f, 0, true });
    for (const auto cents : framesBetween (outputPitch (vibrato), 0.1, 1.1))
        EXPECT_NEAR (cents, 6000.0, 8.0);

    // A steady glide over two semitones comes out as notes: nearly every
    // frame sits on a note, where the sung glide only passes through them.
    const auto run = runTargeted (sing (testvoice::glide (6000.0, 6200.0, 1.0)), { 100.0f, 0, true });
    const auto frames = framesBetween (outputPitch (run), 0.05, 0.95);
    const auto onNote = std::count_if (frames.begin(), frames.end(), [] (double cents) { return std::abs (cents - 100.0 * std::round (cents / 100.0)) < 5.0; });
    EXPECT_GT ((double) onNote / (double) frames.size(), 0.85);
}

TEST (NoteTargeting, KeyChoosesTheNote)
{
    struct Case
    {
        const char* what;
        Settings settings;
        double sung, heard;
    };
    for (const auto& c : { Case { "just below C# in C / Am: onto C", { 100.0f, 1, true }, 6090.0, 6000.0 },
             Case { "just above C# in C / Am: onto D", { 100.0f, 1, true }, 6110.0, 6200.0 },
             Case { "past half way in ALL: the upper note", { 100.0f, 0, true }, 6160.0, 6200.0 },
             Case { "G# in C / Am, ROBOT: onto A", { 100.0f, 1, true }, 5610.0, 5700.0 },
             Case { "G# in C / Am, too far for the centre", { 100.0f, 1, false }, 5610.0, 5610.0 },
             Case { "G# in C / Am at 85: a quarter at half weight", { 85.0f, 1, false }, 5610.0, 5610.0 + 90.0 * 0.25 * 0.5 } })
    {
        SCOPED_TRACE (c.what);
        const auto run = runTargeted (sing (testvoice::heldNote (c.sung, 0.8)), c.settings);
        EXPECT_NEAR (median (framesBetween (outputPitch (run), 0.3, 0.75)), c.heard, 2.0);
    }
}

TEST (NoteTargeting, ExactlyBetweenTwoNotesTheKeyDecides)
{
    // Sung exactly between two allowed notes, the first target is the lower
    // note, in a key and in ALL alike.
    struct Case
    {
        int key;
        double sung, target;
    };
    for (const auto& c : { Case { 1, 6100.0, 6000.0 }, Case { 0, 6150.0, 6100.0 }, Case { 1, 5600.0, 5500.0 } })
    {
        SCOPED_TRACE (testing::Message() << "key " << c.key << ", sung " << c.sung);
        NoteTargeting targeting;
        targeting.prepare (rate, 100.0);
        for (int64_t t = 0; t < 4800; ++t)
        {
            targeting.takeEstimate (true, c.sung, t);
            targeting.advance (c.key, 1.0);
            ASSERT_EQ (targeting.getTargetCents(), c.target) << "sample " << t;
        }
    }
}

TEST (NoteTargeting, AScoopThatBeganSlowlyLandsOnTheNoteItReaches)
{
    // Held for 30 ms on the half-way line below the note, then scooped up
    // 110 cents in 100 ms to 40 cents below it: the note ROBOT took at the
    // onset, settled by the held start, gives way to the one the voice
    // lands on once it has been held there for 25 ms (it took 130 ms, the
    // whole disagreement hold).
    constexpr double heldSeconds = 0.03, scoopSeconds = 0.1;
    constexpr double from = 5850.0, to = 5960.0;
    NoteTargeting targeting;
    targeting.prepare (rate, 100.0);
    targeting.setRobot (true);
    const auto heldEnd = (int64_t) (heldSeconds * rate), landing = heldEnd + (int64_t) (scoopSeconds * rate);
    int64_t tookNote = -1;
    for (int64_t t = 0; t < landing + (int64_t) (0.3 * rate); ++t)
    {
        const auto rise = t < heldEnd ? 0.0 : t >= landing ? 1.0
                                                           : 0.5 * (1.0 - std::cos (lumisola::dsp::pi * (double) (t - heldEnd) / (double) (landing - heldEnd)));
        targeting.takeEstimate (true, from + (to - from) * rise, t);
        targeting.advance (0, 1.0);
        if (tookNote < 0 && targeting.getTargetCents() == 6000.0)
            tookNote = t;
    }
    ASSERT_GE (tookNote, landing);
    EXPECT_LE ((double) (tookNote - landing) / rate, 0.03);
}

TEST (NoteTargeting, GlideInAKeySwitchesNotesPastTheMiddle)
{
    const auto contour = testvoice::glide (6000.0, 6200.0, 1.0);
    const auto run = runTargeted (sing (contour), { 100.0f, 1, true });

    auto switchAt = run.target.size();
    for (size_t o = 1; o < run.target.size(); ++o)
        if (run.target[o - 1] == 6000.0 && run.target[o] == 6200.0)
            switchAt = o;
    ASSERT_LT (switchAt, run.target.size());
    const auto sungAtSwitch = contour.centsAt ((double) switchAt / rate);
    EXPECT_NEAR (sungAtSwitch, 6115.0, 8.0);

    const auto track = outputPitch (run);
    const auto switchSeconds = (double) switchAt / rate;
    EXPECT_NEAR (median (framesBetween (track, 0.1, switchSeconds - 0.03)), 6000.0, 3.0);
    EXPECT_NEAR (median (framesBetween (track, switchSeconds + 0.03, 0.95)), 6200.0, 3.0);
}

TEST (NoteTargeting, NeedleIsAbsentWhileUnvoiced)
{
    const auto voice = sing (testvoice::melody ({ { 6030.0, 0.4 }, { 6030.0, 0.4 } }, 0.2));
    const auto run = runTargeted (voice, { 40.0f, 0, false });
    auto readings = 0;
    for (size_t o = 0; o < run.needle.size(); ++o)
    {
        ASSERT_EQ (std::isnan (run.needle[o]), std::isnan (run.voicedPitch[o])) << "output sample " << o;
        if (! std::isnan (run.needle[o]))
        {
            ++readings;
            ASSERT_LE (std::abs (run.needle[o]), 50.0);
        }
    }
    EXPECT_GT (readings, (int) rate / 2);
    EXPECT_TRUE (std::isnan (run.needle[(size_t) (0.5 * rate)]));
}

TEST (NoteTargeting, ALeapIsTakenWithoutStoppingOnTheNoteBetween)
{
    // A leap of 290 cents is below the restart jump, so the smoothers glide
    // after it; the note is judged on the sung pitch, so the target goes
    // straight from 6000 to 6300 and the needle shows the heard voice there.
    NoteTargeting targeting;
    targeting.prepare (rate, 40.0);
    int64_t t = 0;
    for (; t < 4800; ++t)
    {
        targeting.takeEstimate (true, 6000.0, t);
        targeting.advance (0, 0.0);
    }
    EXPECT_NEAR (targeting.getNeedleCents(), 0.0, 1e-9);

    std::vector<double> targets;
    for (; t < 9600; ++t)
    {
        targeting.takeEstimate (true, 6290.0, t);
        targeting.advance (0, 0.0);
        if (targets.empty() || targets.back() != targeting.getTargetCents())
            targets.push_back (targeting.getTargetCents());
    }
    EXPECT_EQ (targets, (std::vector<double> { 6000.0, 6300.0 }));
    EXPECT_NEAR (targeting.getNeedleCents(), -10.0, 0.5);
}

TEST (NoteTargeting, CorrectedHeldVowelsDoNotClick)
{
    struct Case
    {
        Settings settings;
        double sung;
        int vowel;
    };
    for (const auto& c : { Case { { 40.0f, 0, false }, 6030.0, 0 }, Case { { 100.0f, 0, false }, 6020.0, 1 }, Case { { 100.0f, 0, true }, 6040.0, 2 }, Case { { 85.0f, 1, false }, 5610.0, 3 } })
    {
        SCOPED_TRACE (testing::Message() << "sung " << c.sung << " at PITCH " << c.settings.strength);
        const auto voice = sing (testvoice::melody ({ { c.sung, 0.6 }, { c.sung + 250.0, 0.4 } }, 0.1), c.vowel);
        const auto run = runTargeted (voice, c.settings);
        EXPECT_GT (*std::max_element (run.wet.begin(), run.wet.end()), 0.99);
        EXPECT_LE (largestStep (run.output), 2.0f * largestStep (voice));
    }
}

TEST (NoteTargeting, ASingerWhoIsSharpTeachesTheReferenceTuning)
{
    // Notes sung about 12 cents sharp and held long enough to count as steady
    // teach the engine the singer's +12; a later note sung +12 sharp is then
    // left alone, where an engine that has not learned pulls it onto the grid.
    std::vector<std::pair<double, double>> notes;
    for (const auto cents : { 6012.0, 6213.0, 6411.0, 6512.5, 6711.5, 6412.0 })
        notes.emplace_back (cents, 0.5);
    auto tune = sing (testvoice::melody (notes, 0.0));
    const auto lastNote = sing (testvoice::heldNote (6212.0, 0.8));
    tune.insert (tune.end(), lastNote.begin(), lastNote.end());

    Settings gentle;
    gentle.strength = 70.0f;
    const auto endOfTune = (double) tune.size() / rate;
    const auto learned = runTargeted (tune, gentle);
    EXPECT_NEAR (median (framesBetween (outputPitch (learned), endOfTune - 0.5, endOfTune - 0.1)), 6212.0, 3.0)
        << "the last note is in tune by the singer's own reference";

    const auto untaught = runTargeted (lastNote, gentle);
    EXPECT_NEAR (median (framesBetween (outputPitch (untaught), 0.4, 0.7)), 6200.0, 3.0)
        << "without the learned tuning the same note is pulled onto the grid";
}

TEST (NoteTargeting, AVibratoAroundItsNoteKeepsTheNote)
{
    // A 6 Hz vibrato around 6020: at ±40 cents the note is C from the start;
    // at ±60 and ±75 the first swings may reach for C#, but once two
    // half-cycles have measured the vibrato the note stays C. At ±75 only the
    // measured vibrato keeps it there: its upper swings come clearly closer
    // to C# than the plain switching margin allows.
    struct Case
    {
        double depthCents, holdsFromSeconds;
    };
    for (const auto& c : { Case { 40.0, 0.0 }, Case { 60.0, 0.5 }, Case { 75.0, 0.5 } })
    {
        SCOPED_TRACE (testing::Message() << "±" << c.depthCents << " cents");
        NoteTargeting targeting;
        targeting.prepare (rate, 100.0);
        for (int64_t t = 0; t < (int64_t) (2.0 * rate); ++t)
        {
            const auto seconds = (double) t / rate;
            targeting.takeEstimate (true, 6020.0 + c.depthCents * std::sin (twoPi * 6.0 * seconds), t);
            targeting.advance (0, 1.0);
            if (seconds >= c.holdsFromSeconds)
            {
                ASSERT_EQ (targeting.getTargetCents(), 6000.0) << "at " << seconds << " s";
            }
        }
    }
}

TEST (NoteTargeting, AKeyChangeMidNoteTakesOverAfterTheNoteHold)
{
    // 6090 is C# in ALL; in C / Am its nearest note is C, but C is not
    // clearly closer than the note already held, so the new key wins only
    // after 150 ms of disagreement.
    NoteTargeting targeting;
    targeting.prepare (rate, 100.0);
    int64_t t = 0;
    for (; t < 24000; ++t)
    {
        targeting.takeEstimate (true, 6090.0, t);
        targeting.advance (0, 1.0);
    }
    ASSERT_EQ (targeting.getTargetCents(), 6100.0);

    const auto noteHold = (int64_t) (0.15 * rate);
    for (int64_t held = 1; held <= noteHold; ++held, ++t)
    {
        targeting.takeEstimate (true, 6090.0, t);
        targeting.advance (1, 1.0);
        ASSERT_EQ (targeting.getTargetCents(), held < noteHold ? 6100.0 : 6000.0) << held << " samples after the change";
    }
}
