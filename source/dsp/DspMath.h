#pragma once

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
/** The few numbers and conversions every block of the signal path designs
    with. Design-time helpers: called from prepare and setters, and per
    sample only while a setting glides (PITCH's 30 ms ramp redesigns the note
    targeting at each of its samples). */

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

/** Pitch in cents: an octave, and the semitone every note lies on. */
constexpr int centsPerOctave = 1200;
constexpr int centsPerSemitone = 100;
constexpr int semitonesPerOctave = centsPerOctave / centsPerSemitone;

/** Every block of the signal path handles mono and stereo. */
constexpr int maxVoiceChannels = 2;

/** The rate every block designs for when asked for one not above 0. */
constexpr double fallbackSampleRateHz = 48000.0;

/** sampleRate, or the fallback rate when it is not above 0. */
inline double sampleRateOrFallback (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : fallbackSampleRateHz;
}

/** One-pole smoother coefficient k (v += (u - v) * k) for a time constant in
    seconds. */
inline double onePoleCoefficientForTime (double seconds, double sampleRate) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

/** One-pole smoother coefficient k for a corner frequency in Hz. */
inline double onePoleCoefficientForCorner (double hz, double sampleRate) noexcept
{
    return 1.0 - std::exp (-twoPi * hz / sampleRate);
}

/** A duration in whole samples, rounded halves away from zero, never below one. */
inline int atLeastOneSample (double seconds, double sampleRate) noexcept
{
    return std::max (1, (int) std::lround (seconds * sampleRate));
}
} // namespace lumisola::dsp
