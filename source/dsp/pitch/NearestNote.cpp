#include "pitch/NearestNote.h"
#include "DspMath.h"

#include <array>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
constexpr double largestIntegerSemitone = 1.0e15;

/** Which of the twelve semitones above the tonic a major scale uses. */
constexpr std::array<bool, semitonesPerOctave> majorScale { true, false, true, false, true, true, false, true, false, true, false, true };

/** The scans around floor(pitch / 100): every major scale has a note in any
    six neighbouring semitones, so the nearest one is never further out than
    -2..+3, and the second-nearest never further than -3..+4. */
constexpr int nearestScanBelow = -2;
constexpr int nearestScanAbove = 3;
constexpr int secondScanBelow = -3;
constexpr int secondScanAbove = 4;

/** Whether the note semitone * 100 cents belongs to key (semitone a whole
    number of any sign; a fraction counts as the semitone below it). Every
    note belongs to "ALL". */
bool isSemitoneInKey (double semitone, int key) noexcept
{
    if (key <= 0)
        return true;

    // Sung pitches are a few thousand cents, so whole semitones fit an integer
    // and the scale degree costs one integer remainder; only absurd values
    // take the floating-point remainder.
    const auto tonic = (key - 1) % semitonesPerOctave;
    const auto whole = std::floor (semitone);
    if (std::abs (whole) < largestIntegerSemitone)
    {
        auto degree = ((long long) whole - tonic) % semitonesPerOctave;
        if (degree < 0)
            degree += semitonesPerOctave;
        return majorScale[(size_t) degree];
    }

    auto degree = std::fmod (whole - tonic, (double) semitonesPerOctave);
    if (degree < 0.0)
        degree += semitonesPerOctave;
    return majorScale[(size_t) degree];
}

/** The two semitones round pitchCents, the lower counting as nearer on
    equal distance. */
NoteChoice nearestSemitones (double pitchCents) noexcept
{
    const auto below = std::floor (pitchCents / centsPerSemitone) * centsPerSemitone;
    const auto above = below + centsPerSemitone;
    if (above - pitchCents < pitchCents - below)
        return { above, below };
    return { below, above };
}

/** The nearest and second-nearest notes of key among the semitones from
    lowestOffset to highestOffset round floor(pitch / 100). Scanning upwards,
    only a strictly closer note displaces a lower one. */
NoteChoice scanKey (double pitchCents, int key, int lowestOffset, int highestOffset) noexcept
{
    const auto base = std::floor (pitchCents / centsPerSemitone);
    NoteChoice choice { base * centsPerSemitone, base * centsPerSemitone };
    auto nearestDistance = -1.0, secondDistance = -1.0;
    for (int offset = lowestOffset; offset <= highestOffset; ++offset)
    {
        const auto semitone = base + offset;
        if (! isSemitoneInKey (semitone, key))
            continue;

        const auto note = semitone * centsPerSemitone;
        const auto distance = std::abs (note - pitchCents);
        if (nearestDistance < 0.0 || distance < nearestDistance)
        {
            choice.second = choice.nearest;
            secondDistance = nearestDistance;
            choice.nearest = note;
            nearestDistance = distance;
        }
        else if (secondDistance < 0.0 || distance < secondDistance)
        {
            choice.second = note;
            secondDistance = distance;
        }
    }
    return choice;
}
} // namespace

double nearestNote (double pitchCents, int key) noexcept
{
    if (! std::isfinite (pitchCents))
        return pitchCents;
    if (key <= 0)
        return nearestSemitones (pitchCents).nearest;
    return scanKey (pitchCents, key, nearestScanBelow, nearestScanAbove).nearest;
}

NoteChoice twoNearestNotes (double pitchCents, int key) noexcept
{
    if (! std::isfinite (pitchCents))
        return { pitchCents, pitchCents };
    if (key <= 0)
        return nearestSemitones (pitchCents);
    return scanKey (pitchCents, key, secondScanBelow, secondScanAbove);
}
} // namespace lumisola::dsp
