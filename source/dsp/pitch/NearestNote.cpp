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

/** The scan around floor(pitch / 100): every major scale has a note in any
    six neighbouring semitones, and the nearest one is never further out. */
constexpr int lowestScanOffset = -2;
constexpr int highestScanOffset = 3;
} // namespace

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

double nearestNote (double pitchCents, int key) noexcept
{
    if (! std::isfinite (pitchCents))
        return pitchCents;

    if (key <= 0)
        return std::round (pitchCents / centsPerSemitone) * centsPerSemitone;

    const auto base = std::floor (pitchCents / centsPerSemitone);
    auto best = base * centsPerSemitone;
    auto bestDistance = -1.0;
    for (int offset = lowestScanOffset; offset <= highestScanOffset; ++offset)
    {
        const auto semitone = base + offset;
        if (! isSemitoneInKey (semitone, key))
            continue;

        // Scanning upwards, only a strictly closer note displaces the lower one.
        const auto distance = std::abs (semitone * centsPerSemitone - pitchCents);
        if (bestDistance < 0.0 || distance < bestDistance)
        {
            best = semitone * centsPerSemitone;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace lumisola::dsp
