#pragma once

#include <cmath>

/** Pitch on the MIDI cent scale (6900 = A4 = 440 Hz) for the project's
    reference tools: the pitch measure and the test-voice synthesiser share
    this conversion, and neither takes it from the plug-in, so a wrong
    conversion in the plug-in cannot hide behind an equally wrong reference. */
namespace pitchmeasure
{
inline constexpr double a4Hz = 440.0;
inline constexpr double a4Cents = 6900.0;
inline constexpr double centsPerOctave = 1200.0;

inline double hzToCents (double hz)
{
    return centsPerOctave * std::log2 (hz / a4Hz) + a4Cents;
}

inline double centsToHz (double cents)
{
    return a4Hz * std::exp2 ((cents - a4Cents) / centsPerOctave);
}
} // namespace pitchmeasure
