/*
 * Turns the rise and fall times into per-sample steps, then moves the wet amount one step towards
 * its goal each sample without overshooting it.
 */
#include "pitch/WetFade.h"

#include "DspMath.h"

#include <algorithm>

namespace lumisola::dsp
{
void WetFade::prepare (double sampleRate) noexcept
{
    riseStep = 1.0 / atLeastOneSample (riseSeconds, sampleRate);
    fallStep = 1.0 / atLeastOneSample (fallSeconds, sampleRate);
}

void WetFade::moveTowards (double goal) noexcept
{
    wet = wet < goal ? std::min (goal, wet + riseStep) : std::max (goal, wet - fallStep);
}
} // namespace lumisola::dsp
