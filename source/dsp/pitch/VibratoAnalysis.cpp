/*
 * Counts the samples and the largest deviation of each half-cycle between sign changes of the
 * deviation. A sign change scores the half-cycle just ended, and two valid ones in a row raise the
 * depth, which decays every sample.
 */
#include "pitch/VibratoAnalysis.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
constexpr double shortestHalfCycleSeconds = 0.045;
constexpr double longestHalfCycleSeconds = 0.17;
constexpr int halfCyclesForVibrato = 2;
constexpr double peakLimitCents = 80.0;
constexpr double depthDecaySeconds = 0.3;
} // namespace

void VibratoAnalysis::prepare (double sampleRate) noexcept
{
    halfCycleMin = atLeastOneSample (shortestHalfCycleSeconds, sampleRate);
    halfCycleMax = atLeastOneSample (longestHalfCycleSeconds, sampleRate);
    // Per-sample factor of an exponential decay with a 0.3 s time constant; at 48 kHz it is exp
    // (-1 / 14400).
    depthDecay = std::exp (-1.0 / (depthDecaySeconds * sampleRate));
}

void VibratoAnalysis::forget() noexcept
{
    halfCycleLength = 0;
    previousSign = 0;
    validHalfCycles = 0;
    halfCyclePeak = 0.0;
    depth = 0.0;
}

void VibratoAnalysis::analyse (double deviation) noexcept
{
    crossing = 0;
    // Counted no further than the longest vibrato half-cycle: a tone held for
    // hours must not overflow the count, and any longer one is no vibrato.
    halfCycleLength = std::min (halfCycleLength + 1, halfCycleMax + 1);
    halfCyclePeak = std::max (halfCyclePeak, std::abs (deviation));

    if (deviation != 0.0)
    {
        const auto sign = deviation > 0.0 ? 1 : -1;
        if (sign != previousSign)
        {
            // A previousSign of 0 means no half-cycle has begun since forget, so the first sign
            // change scores nothing. A deviation of exactly 0 keeps the previous sign and
            // lengthens the half-cycle.
            if (previousSign != 0 && halfCycleLength >= halfCycleMin && halfCycleLength <= halfCycleMax
                && halfCyclePeak <= peakLimitCents)
            {
                validHalfCycles = std::min (validHalfCycles + 1, halfCyclesForVibrato);
                if (validHalfCycles >= halfCyclesForVibrato)
                    depth = std::max (depth, halfCyclePeak);
            }
            else
            {
                validHalfCycles = 0;
            }

            // Going from negative to positive reports a rise (+1), and from positive to negative a
            // fall (-1); the first sign after forget reports none.
            crossing = previousSign < 0 ? 1 : (previousSign > 0 ? -1 : 0);
            previousSign = sign;
            halfCycleLength = 0;
            halfCyclePeak = 0.0;
        }
    }

    depth *= depthDecay;
}
} // namespace lumisola::dsp
