#include "pitch/NearestNote.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace lumisola::dsp;

namespace
{
constexpr int allNotes = 0;
constexpr int cMajor = 1;
constexpr int cSharpMajor = 2;
constexpr int bMajor = 12;
} // namespace

TEST (NearestNote, RoundsToTheSemitoneForAllNotes)
{
    struct Case
    {
        double pitchCents;
        double expected;
    };
    // Exactly between two notes the lower one wins, on both sides of zero,
    // as it does in a major key.
    const Case cases[] { { 6000.0, 6000.0 }, { 6049.9, 6000.0 }, { 6050.0, 6000.0 }, { 6150.0, 6100.0 }, { 6150.1, 6200.0 }, { 5970.0, 6000.0 }, { 49.0, 0.0 }, { -49.0, 0.0 }, { -50.0, -100.0 }, { -150.0, -200.0 }, { -1234.0, -1200.0 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (nearestNote (c.pitchCents, allNotes), c.expected) << c.pitchCents;
        EXPECT_EQ (nearestNote (c.pitchCents, -3), c.expected) << "below 0 is ALL too, " << c.pitchCents;
    }
}

TEST (NearestNote, PicksTheNearestScaleNoteOfAKey)
{
    struct Case
    {
        int key;
        double pitchCents;
        double expected;
    };
    const Case cases[] {
        { cMajor, 6100.0, 6000.0 }, // C#: C and D tie, the lower wins
        { cMajor, 6101.0, 6200.0 },
        { cMajor, 6099.0, 6000.0 },
        { cMajor, 5600.0, 5500.0 }, // G#: G and A tie
        { cMajor, 6850.0, 6900.0 }, // between G# and A
        { cMajor, 6450.0, 6400.0 }, // halfway between E and F: the lower wins
        { cMajor, 6451.0, 6500.0 },
        { cMajor, 6599.0, 6500.0 }, // F#, just below it
        { cMajor, 6030.0, 6000.0 },
        { cMajor, 5999.0, 6000.0 },   // from just below the octave
        { cMajor, -1100.0, -1200.0 }, // a C# below MIDI note 0 ties the same way
        { cMajor, -1030.0, -1000.0 },
        { cSharpMajor, 6100.0, 6100.0 }, // its tonic
        { cSharpMajor, 6000.0, 6000.0 }, // B# = C, its seventh
        { cSharpMajor, 6200.0, 6100.0 }, // D, between C# and D#
        { bMajor, 6000.0, 5900.0 },      // C, between B and C#
        { bMajor, 6550.0, 6600.0 },      // between F and F#, F not in B major
        { 13, 6100.0, 6000.0 },          // past B the keys wrap round to C
    };
    for (const auto& c : cases)
        EXPECT_EQ (nearestNote (c.pitchCents, c.key), c.expected) << "key " << c.key << ", " << c.pitchCents;
}

TEST (NearestNote, EveryKeyHoldsItsSevenDegrees)
{
    // A note of the key is its own nearest note; any other note is pulled
    // away. With "ALL" every note stays.
    const int majorDegrees[] { 0, 2, 4, 5, 7, 9, 11 };
    for (int key = 1; key <= 12; ++key)
    {
        for (int semitone = -24; semitone < 24; ++semitone)
        {
            const auto degree = ((semitone - (key - 1)) % 12 + 12) % 12;
            const auto inKey = std::find (std::begin (majorDegrees), std::end (majorDegrees), degree) != std::end (majorDegrees);
            const auto note = 100.0 * semitone;
            EXPECT_EQ (nearestNote (note, key) == note, inKey) << "key " << key << ", semitone " << semitone;
            EXPECT_EQ (nearestNote (note, allNotes), note) << semitone;
        }
    }
}

TEST (NearestNote, APitchNearANoteOutsideTheKeyGoesToTheKeyNoteOnItsSide)
{
    // Every note outside a major scale lies between two of its notes. A pitch
    // 10 cents to one side of it is chosen as the key's note on that side,
    // with the one on the other side second; "ALL" keeps the note itself.
    const int outsideDegrees[] { 1, 3, 6, 8, 10 };
    for (int key = 1; key <= 12; ++key)
    {
        for (int octave = -2; octave < 2; ++octave)
        {
            for (const auto degree : outsideDegrees)
            {
                const auto outside = 100.0 * (12 * octave + key - 1 + degree);
                for (const auto side : { -1.0, 1.0 })
                {
                    const auto pitch = outside + 10.0 * side;
                    const auto choice = twoNearestNotes (pitch, key);
                    SCOPED_TRACE (testing::Message() << "key " << key << ", " << pitch << " cents");
                    EXPECT_EQ (choice.nearest, outside + 100.0 * side);
                    EXPECT_EQ (choice.second, outside - 100.0 * side);
                    EXPECT_EQ (nearestNote (pitch, key), choice.nearest);

                    const auto all = twoNearestNotes (pitch, allNotes);
                    EXPECT_EQ (all.nearest, outside);
                    EXPECT_EQ (all.second, outside + 100.0 * side);
                }
            }
        }
    }
}

TEST (NearestNote, APitchThatIsNotFiniteStaysAsItIs)
{
    for (const auto key : { allNotes, cMajor })
    {
        EXPECT_TRUE (std::isnan (nearestNote (std::numeric_limits<double>::quiet_NaN(), key)));
        EXPECT_EQ (nearestNote (std::numeric_limits<double>::infinity(), key), std::numeric_limits<double>::infinity());
    }
}
