#pragma once

#include <vector>

/** The project's reference pitch measure for tests, benches and pitch
    reports, deliberately independent of the plug-in's own detector so one
    cannot hide the other's mistakes.

    Pitch is in cents on the MIDI scale: 1200 * log2 (hz / 440) + 6900.
*/
namespace pitchmeasure
{

/** The fundamental of a steady stretch of samples, or NaN when the stretch
    is not clearly periodic within minHz..maxHz (silence, noise, too short).

    Uses the normalised square difference of the stretch with itself shifted,
    weighted towards the stretch's middle so a moving pitch is read there,
    takes the shortest strong period so a missing or weak fundamental does not
    read an octave off, and refines it with parabolic interpolation on the
    longest whole multiple of the period that still repeats as strongly.
    The stretch must hold at least two of the longest periods. */
double measurePitchCents (const float* samples, int numSamples, double sampleRate, double minHz = 60.0, double maxHz = 1200.0);

/** measurePitchCents on frames of frameSeconds every hopSeconds. Element i
    measures the samples from i * hopSeconds on, so it belongs to the time
    i * hopSeconds + frameSeconds / 2. Only whole frames are measured; bad
    arguments give an empty result. */
std::vector<double> trackPitchCents (const std::vector<float>& samples,
    double sampleRate,
    double frameSeconds,
    double hopSeconds,
    double minHz = 60.0,
    double maxHz = 1200.0);

} // namespace pitchmeasure
