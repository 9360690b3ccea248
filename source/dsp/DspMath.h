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

/** The A above middle C: 440 Hz, 6900 cents on the MIDI scale. */
constexpr double a4Hz = 440.0;
constexpr double a4Cents = 6900.0;

/** A frequency in Hz (above 0) as a pitch in cents on the MIDI scale. */
inline double hzToCents (double hz) noexcept
{
    return centsPerOctave * std::log2 (hz / a4Hz) + a4Cents;
}

/** A pitch in cents on the MIDI scale as a frequency in Hz. */
inline double centsToHz (double cents) noexcept
{
    return a4Hz * std::exp2 ((cents - a4Cents) / centsPerOctave);
}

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

/** The smallest power of two at or above atLeast (1 for anything up to 1):
    the length of a ring that wraps by masking its index. */
inline int nextPowerOfTwo (int atLeast) noexcept
{
    auto length = 1;
    while (length < atLeast)
        length <<= 1;
    return length;
}

/** Which way a sampled curve bends at the point being refined. */
enum class Extremum
{
    minimum,
    maximum
};

/** Where the parabola through (-1, before), (0, at) and (1, after) has its
    vertex, as an offset from the middle point held within half a step either
    way; 0 where the three points do not bend the way the extremum asked for
    does (a minimum bends up, a maximum down) or lie on a line. */
inline double parabolicVertexOffset (double before, double at, double after, Extremum extremum) noexcept
{
    constexpr double largestOffset = 0.5;
    const auto curvature = before - 2.0 * at + after;
    const auto bendsAsAsked = extremum == Extremum::minimum ? curvature > 0.0 : curvature < 0.0;
    return bendsAsAsked ? std::clamp ((before - after) * 0.5 / curvature, -largestOffset, largestOffset) : 0.0;
}

/** A duration in whole samples, rounded halves away from zero, never below one. */
inline int atLeastOneSample (double seconds, double sampleRate) noexcept
{
    return std::max (1, (int) std::lround (seconds * sampleRate));
}
} // namespace lumisola::dsp
