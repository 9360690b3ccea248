/*
 * Glides the value to each new goal over a fixed length in equal steps: follow starts a ramp from
 * wherever the value stands, and advance moves one sample along it.
 */
#include "pitch/StrengthRamp.h"

#include "DspMath.h"

namespace lumisola::dsp
{
void StrengthRamp::prepare (double sampleRate) noexcept
{
    length = atLeastOneSample (rampSeconds, sampleRate);
}

void StrengthRamp::reset (double strength) noexcept
{
    value = goal = strength;
    remaining = 0;
    step = 0.0;
}

void StrengthRamp::follow (double strength) noexcept
{
    if (strength == goal)
        return;

    goal = strength;
    remaining = length;
    step = (goal - value) / length;
}

double StrengthRamp::advance() noexcept
{
    if (remaining > 0)
    {
        --remaining;
        // Landing on goal itself on the last step keeps rounding in the summed steps from leaving
        // the end value off.
        value = remaining == 0 ? goal : value + step;
    }
    return value;
}
} // namespace lumisola::dsp
