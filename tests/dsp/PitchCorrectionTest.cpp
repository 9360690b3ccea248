// Singing through the whole chain (effects at 0) and reading the result with
// the reference pitch measure, not the engine's own detector: what a singer
// hears when PITCH and ROBOT work on real lines.

#include "measure/PitchMeasure.h"
#include "study/SungNotes.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
const pitchstudy::Frames frames { 0.025, 0.005 };
constexpr double lowestHz = 90.0;
constexpr double highestHz = 1100.0;
constexpr double flatCents = -30.0;
constexpr double restSeconds = 0.3;

std::vector<double> pitchTrack (const std::vector<float>& audio)
{
    return pitchmeasure::trackPitchCents (audio, rate, frames.frameSeconds, frames.hopSeconds, lowestHz, highestHz);
}

std::vector<float> sing (const testvoice::Contour& contour, int vowel)
{
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    settings.vowel = vowel;
    return testvoice::synthesise (contour, settings);
}

// Semitone, whole-tone, third and fourth steps, up and down.
const std::vector<double> maleLine { 4800, 4900, 5100, 5300, 5100, 5000, 4800, 5200, 5500, 5300 };
const std::vector<double> femaleLine { 6400, 6500, 6700, 6900, 6700, 6600, 6400, 6800, 7100, 6900 };

struct Line
{
    const char* name;
    testvoice::Contour contour;
};

std::vector<Line> legatoLines()
{
    return { { "male, 30 cents flat", pitchstudy::legatoLine (maleLine, { flatCents }) },
        { "female, 30 cents flat", pitchstudy::legatoLine (femaleLine, { flatCents }) },
        { "female, each note off by its own amount", pitchstudy::legatoLine (femaleLine, { -30, -10, -35, 15, -25, 25, -20, 35, 10 }) } };
}

} // namespace

TEST (PitchCorrection, LegatoNotesAreCorrectedSoonAfterTheVoiceArrives)
{
    for (const auto& line : legatoLines())
    {
        for (const auto vowel : { 0, 2 })
        {
            const auto out = pitchTrack (pitchstudy::correctThroughChain (sing (line.contour, vowel), rate, 100.0f, false));
            for (const auto& note : pitchstudy::sungNotes (line.contour))
            {
                if (! note.afterMove)
                    continue;
                SCOPED_TRACE (std::string (line.name) + ", vowel " + std::to_string (vowel) + ", note at " + std::to_string (note.start) + " s");
                // The new note's own correction is taken whole once its
                // centre is trusted; gliding to it from the previous note's
                // took up to 58 ms where the two notes are off by different
                // amounts.
                EXPECT_LE (pitchstudy::settleMs (out, frames, note, note.start, 5.0), 45.0);

                const auto [first, last] = frames.between (note.start + 0.1, note.end - 0.04, out.size());
                std::vector<double> errors;
                for (auto i = first; i < last; ++i)
                    errors.push_back (std::abs (out[i] - note.target));
                EXPECT_LE (pitchstudy::percentile (errors, 0.5), 2.0);
            }
        }
    }
}

TEST (PitchCorrection, ANoteReachedByAGlideOrAStepIsOnItsNoteAsTheVoiceLands)
{
    // Two notes off by different amounts, joined by a 60 ms glide or a hard
    // step: the detector hears the new note held before the output gets
    // there, so its own correction is heard from the moment the voice lands,
    // not the previous note's (which left a glide 50 cents off for 20 ms
    // more). A step between two notes sung towards each other moves less
    // than a semitone, no further than a vibrato swings, but it is over far
    // sooner than a swing (the 47-cent step was left 50 cents off for 30 ms).
    struct Case
    {
        const char* name;
        double from, to, glideSeconds;
    };
    const Case cases[] = { { "glide up", 6462.0, 6721.0, 0.06 },
        { "glide down", 5238.0, 4965.0, 0.06 },
        { "47-cent step down", 6872.0, 6825.0, 0.0 },
        { "55-cent step up", 5130.0, 5185.0, 0.0 } };
    for (const auto robot : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (robot ? ", ROBOT" : ""));
            testvoice::Contour contour;
            contour.segments = { { 0.4, c.from, c.from }, { c.glideSeconds, c.from, c.to }, { 0.35, c.to, c.to } };
            const auto out = pitchTrack (pitchstudy::correctThroughChain (sing (contour, 0), rate, 100.0f, robot));
            const auto notes = pitchstudy::sungNotes (contour);
            ASSERT_EQ (notes.size(), 2u);
            const auto& note = notes[1];
            const auto [first, last] = frames.between (note.start + 0.02, note.start + 0.06, out.size());
            for (auto i = first; i < last; ++i)
                EXPECT_NEAR (out[i], note.target, 10.0) << "at " << frames.timeOf (i) << " s";
        }
    }
}

TEST (PitchCorrection, AGlideThroughSeveralNotesStaysAGlide)
{
    // A portamento over five semitones passes notes without stopping on
    // them: the voice heard ahead of the output is never held on one, so no
    // note's correction may stand in on the way (that turned the demo song's
    // glide up to C5 into a staircase, the output moving 35 cents either side
    // of the voice). The glide carries the correction of the note it left,
    // keeping its shape; going down, it lets that correction go once on the
    // way (40 cents, where the voice is taken as having moved on), never
    // coming back to it.
    struct Case
    {
        const char* name;
        double from, to, seconds, spreadCents;
    };
    const Case cases[] = { { "up", 6690.0, 7235.0, 0.35, 15.0 }, { "down", 5240.0, 4760.0, 0.3, 50.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testvoice::Contour contour;
        contour.segments = { { 0.4, c.from, c.from }, { c.seconds, c.from, c.to }, { 0.4, c.to, c.to } };
        const auto out = pitchTrack (pitchstudy::correctThroughChain (sing (contour, 0), rate, 100.0f, false));
        const auto [first, last] = frames.between (0.4 + 0.08, 0.4 + c.seconds - 0.04, out.size());
        std::vector<double> shifts;
        for (auto i = first; i < last; ++i)
            shifts.push_back (out[i] - contour.centsAt (frames.timeOf (i)));
        ASSERT_GT (shifts.size(), 30u);
        const auto [lowest, highest] = std::minmax_element (shifts.begin(), shifts.end());
        EXPECT_LE (*highest - *lowest, c.spreadCents) << "shift from " << *lowest << " to " << *highest;
    }
}

TEST (PitchCorrection, VibratoStaysInTheVoiceWhileItsCentreIsCorrected)
{
    const auto contour = testvoice::notesApart ({ { 1.4, 6580.0, 6580.0, 40.0, 5.5 }, { 1.4, 5225.0, 5225.0, 25.0, 6.0 } }, restSeconds);
    const auto input = sing (contour, 0);
    const auto in = pitchTrack (input);
    const auto out = pitchTrack (pitchstudy::correctThroughChain (input, rate, 100.0f, false));
    for (const auto& note : pitchstudy::sungNotes (contour))
    {
        SCOPED_TRACE ("vibrato around " + std::to_string (note.centre));
        EXPECT_NEAR (pitchstudy::vibratoDepth (out, frames, note) / pitchstudy::vibratoDepth (in, frames, note), 1.0, 0.05);

        const auto [first, last] = frames.between (note.start + 0.5, note.end - 0.1, out.size());
        const std::vector<double> heard (out.begin() + (long) first, out.begin() + (long) last);
        EXPECT_NEAR (pitchstudy::percentile (heard, 0.5), note.target, 6.0);
    }
}

TEST (PitchCorrection, OnPitchSingingIsLeftAlone)
{
    const auto heldAndLegato = testvoice::notesApart ({ { 0.7, 5000.0, 5000.0 }, { 0.7, 6200.0, 6200.0 }, { 0.7, 6900.0, 6900.0 } }, restSeconds);
    const auto legato = testvoice::legatoMelody ({ { 5500, 0.4 }, { 5700, 0.35 }, { 5900, 0.5 }, { 6000, 0.3 }, { 5900, 0.45 }, { 5500, 0.5 } }, 0.05);
    const auto vibrato = testvoice::notesApart ({ { 1.2, 6400.0, 6400.0, 40.0, 5.5 } }, restSeconds);

    struct Case
    {
        float pitch;
        bool robot;
        std::vector<const testvoice::Contour*> contours;
    };
    // ROBOT removes a vibrato by design, so it is only sung plain notes.
    const Case cases[] = {
        { 40.0f, false, { &heldAndLegato, &legato, &vibrato } },
        { 70.0f, false, { &heldAndLegato, &legato, &vibrato } },
        { 100.0f, false, { &heldAndLegato, &legato, &vibrato } },
        { 100.0f, true, { &heldAndLegato, &legato } },
    };
    for (const auto& c : cases)
    {
        std::vector<double> moves;
        for (const auto* contour : c.contours)
        {
            const auto input = sing (*contour, 0);
            const auto in = pitchTrack (input);
            const auto out = pitchTrack (pitchstudy::correctThroughChain (input, rate, c.pitch, c.robot));
            // From 50 ms into each note: before that ROBOT may still hold
            // the note the voice comes from.
            for (const auto& note : pitchstudy::sungNotes (*contour, true))
            {
                const auto [first, last] = frames.between (note.start + 0.05, note.end, out.size());
                for (auto i = first; i < last; ++i)
                    if (std::abs (in[i] - contour->centsAt (frames.timeOf (i))) <= 50.0)
                        moves.push_back (std::abs (out[i] - in[i]));
            }
        }
        SCOPED_TRACE ("PITCH " + std::to_string (c.pitch) + (c.robot ? " ROBOT" : ""));
        EXPECT_LE (pitchstudy::percentile (moves, 0.95), 3.0);
    }
}

TEST (PitchCorrection, RobotStepsStraightToTheNewNoteWithoutOneInBetween)
{
    for (const auto& line : legatoLines())
    {
        const auto out = pitchTrack (pitchstudy::correctThroughChain (sing (line.contour, 0), rate, 100.0f, true));
        for (const auto& note : pitchstudy::sungNotes (line.contour))
        {
            if (! note.afterMove)
                continue;
            SCOPED_TRACE (std::string (line.name) + ", note at " + std::to_string (note.start) + " s");
            EXPECT_LE (pitchstudy::longestWrongNoteMs (out, frames, note, note.start - 0.1), 20.0);
            EXPECT_LE (pitchstudy::firstArrivalMs (out, frames, note, note.start, 20.0), 45.0);
        }
    }
}

TEST (PitchCorrection, OnsetsAndLegatoStepsCarryNoOctaveError)
{
    // Breathy onsets, plain ones where ROBOT's shift is already full as the
    // shifted voice fades in, and a low line whose quick steps the detector
    // must follow rather than fade the shifted voice out mid-step.
    const auto breathyNotes = testvoice::notesApart ({ { 0.7, 5070.0, 5070.0 }, { 0.7, 6225.0, 6225.0 }, { 0.7, 6880.0, 6880.0 }, { 0.7, 5500.0, 5500.0 } }, restSeconds);
    const auto plainNotes = testvoice::notesApart ({ { 0.7, 4820.0, 4820.0 }, { 0.7, 6565.0, 6565.0 }, { 0.7, 7140.0, 7140.0 }, { 0.7, 5960.0, 5960.0 } }, restSeconds);
    const auto lowLine = pitchstudy::legatoLine ({ 4800, 4900, 5100, 5300, 5100, 5000, 4800, 5200, 5500, 5300, 5200, 5000 }, { -30.0 });
    const struct
    {
        const char* name;
        const testvoice::Contour* contour;
        bool breathy;
    } takes[] = { { "breathy", &breathyNotes, true }, { "plain", &plainNotes, false }, { "legato", &lowLine, false } };

    for (const auto& take : takes)
    {
        for (const auto vowel : { 0, 2 })
        {
            const auto input = take.breathy ? testvoice::synthesise (*take.contour, pitchstudy::breathyVoice (rate, vowel)) : sing (*take.contour, vowel);
            for (const auto robot : { false, true })
            {
                SCOPED_TRACE (std::string (take.name) + ", vowel " + std::to_string (vowel) + (robot ? ", ROBOT" : ""));
                const auto output = pitchstudy::correctThroughChain (input, rate, 100.0f, robot);
                EXPECT_EQ (pitchstudy::octaveErrorTimes (*take.contour, pitchstudy::octaveTrack (input, rate), pitchstudy::octaveTrack (output, rate)), std::vector<double> {});
            }
        }
    }
}

TEST (PitchCorrection, ALeapAfterARestIsCorrectedFromItsStart)
{
    // More than an octave and a half apart, across 350 ms of silence.
    const auto contour = testvoice::notesApart ({ { 0.6, 4520.0, 4520.0 }, { 0.7, 6680.0, 6680.0 }, { 0.6, 7220.0, 7220.0 }, { 0.7, 4975.0, 4975.0 } }, 0.35);
    const auto out = pitchTrack (pitchstudy::correctThroughChain (sing (contour, 0), rate, 100.0f, false));
    for (const auto& note : pitchstudy::sungNotes (contour))
    {
        SCOPED_TRACE ("note " + std::to_string (note.centre));
        EXPECT_LE (pitchstudy::settleMs (out, frames, note, note.start, 5.0), 100.0);
    }
}

TEST (PitchCorrection, SyllablesAfterConsonantsAreCorrectedSoonAfterTheyStart)
{
    // A line of words in a low voice: syllables after stops, hisses and
    // hummed consonants, scooped ones among them (some landing near the
    // half-way line from where the scoop began), short ones plainly off,
    // every note off by its own amount. Each plain syllable is heard on its
    // note soon after it starts and stays there.
    testvoice::Words words;
    words.seed = 1;
    const auto contour = testvoice::sungWords (words);
    const auto input = sing (contour, 0);
    for (const auto robot : { false, true })
    {
        const auto out = pitchTrack (pitchstudy::correctThroughChain (input, rate, 100.0f, robot));
        for (const auto& note : pitchstudy::sungNotes (contour))
        {
            if (note.vibratoCents > 0.0)
                continue;
            SCOPED_TRACE (std::string (robot ? "ROBOT, " : "") + "syllable at " + std::to_string (note.start) + " s sung " + std::to_string (note.centre) + (note.scooped ? ", scooped" : ""));
            EXPECT_LE (pitchstudy::settleForMs (out, frames, note, 15.0, 0.05), 80.0);
            if (note.end - note.start + note.scoopSeconds >= 0.3)
            {
                EXPECT_NEAR (pitchstudy::medianErrorCents (out, frames, note), 0.0, 10.0);
            }
        }
    }
}

TEST (PitchCorrection, ASyllableIsCorrectedFromItsFirstPeriods)
{
    // The frames that end 22 to 32 ms into a plain syllable (after a
    // consonant, neither scooped nor reached by a step) are read mostly from
    // its first periods: they are on the note only when those periods were
    // corrected with the rest. Taking the note only once the detector's
    // first estimate came due left more than a third of them off.
    const std::pair<uint32_t, double> voices[] { { 1, 4500.0 }, { 2, 5700.0 } };
    int counted = 0, off = 0;
    for (const auto& [seed, lowest] : voices)
    {
        testvoice::Words words;
        words.seed = seed;
        words.lowestCents = lowest;
        words.highestCents = lowest + 1900.0;
        const auto contour = testvoice::sungWords (words);
        const auto out = pitchTrack (pitchstudy::correctThroughChain (sing (contour, 0), rate, 100.0f, false));
        for (const auto& note : pitchstudy::sungNotes (contour))
        {
            if (note.scooped || note.afterMove || note.vibratoCents > 0.0)
                continue;
            const auto [first, last] = frames.between (note.start + 0.01, note.start + 0.02, out.size());
            for (auto i = first; i < last; ++i, ++counted)
                off += std::isnan (out[i]) || std::abs (out[i] - note.target) > 15.0 ? 1 : 0;
        }
    }
    ASSERT_GT (counted, 60);
    EXPECT_LE (off, counted / 4) << off << " of " << counted;
}

TEST (PitchCorrection, AVibratoNearTheHalfWayLineKeepsTheNoteItIsCentredOn)
{
    // Long notes sung 42 and 44 cents flat with a 30-cent vibrato: the lower
    // swings reach well past the half-way line to the note below, yet the
    // note the singer means is the one the vibrato is centred on. Without
    // ROBOT the centre is moved onto it; with ROBOT the voice never steps to
    // the note below.
    for (const auto cents : { 5956.0, 6458.0 })
    {
        const auto contour = testvoice::notesApart ({ { 1.2, cents, cents, 30.0, 5.5 } }, restSeconds);
        const auto input = sing (contour, 0);
        const auto note = pitchstudy::sungNotes (contour).front();
        SCOPED_TRACE ("vibrato around " + std::to_string (cents));
        EXPECT_NEAR (pitchstudy::medianErrorCents (pitchTrack (pitchstudy::correctThroughChain (input, rate, 100.0f, false)), frames, note), 0.0, 10.0);
        EXPECT_LE (pitchstudy::longestWrongNoteMs (pitchTrack (pitchstudy::correctThroughChain (input, rate, 100.0f, true)), frames, note, note.start), 20.0);
    }
}

TEST (PitchCorrection, NotesFromSilenceAreOnTheirNoteWithinFortyFiveMilliseconds)
{
    // Held notes 20 to 40 cents off, each out of silence: the shifted voice
    // fades in as soon as the detector finds the voice, and the note's
    // correction is whole from the start, taken from the voice already
    // heard ahead of the output until the note's centre is trusted (waiting
    // for that centre kept the median near 25 ms, fading the correction in
    // as well near 40 ms).
    const auto contour = testvoice::notesApart ({ { 0.7, 4820.0, 4820.0 }, { 0.7, 5375.0, 5375.0 }, { 0.7, 6030.0, 6030.0 }, { 0.7, 6565.0, 6565.0 }, { 0.7, 7140.0, 7140.0 }, { 0.7, 5960.0, 5960.0 } }, restSeconds);
    for (const auto vowel : { 0, 2 })
    {
        const auto input = sing (contour, vowel);
        for (const auto robot : { false, true })
        {
            const auto out = pitchTrack (pitchstudy::correctThroughChain (input, rate, 100.0f, robot));
            std::vector<double> settles;
            for (const auto& note : pitchstudy::sungNotes (contour))
                settles.push_back (pitchstudy::settleMs (out, frames, note, note.start, 5.0));
            SCOPED_TRACE (std::string ("vowel ") + std::to_string (vowel) + (robot ? ", ROBOT" : ""));
            EXPECT_LE (pitchstudy::percentile (settles, 0.5), 20.0);
            EXPECT_LE (pitchstudy::percentile (settles, 1.0), 45.0);
        }
    }
}
