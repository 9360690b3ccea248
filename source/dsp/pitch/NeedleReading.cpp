/*
 * Keeps a per-sample needle offset. The heard offset is clamped to ±50 cents. On the first sample
 * or a new note, the needle jumps straight to that offset, or to 0 if the sung voice is over 150
 * cents off. On later samples of the same note it eases towards the offset at a 3 Hz corner, and
 * it stands still while the voice is that far off. prepare sets the coefficient. lose() and
 * reset() hide the reading until the next follow().
 */
#include "pitch/NeedleReading.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumisola::dsp
{
namespace
{
constexpr double smoothingHz = 3.0;
constexpr double limitCents = 50.0;
constexpr double farCents = 150.0;
} // namespace

void NeedleReading::prepare (double sampleRate) noexcept
{
    coefficient = onePoleCoefficientForCorner (smoothingHz, sampleRate);
}

void NeedleReading::reset() noexcept
{
    needle = needleNote = 0.0;
    hasReading = false;
}

void NeedleReading::follow (double heardOffset, double sungOffset, double note) noexcept
{
    const auto heard = std::clamp (heardOffset, -limitCents, limitCents);
    const auto far = std::abs (sungOffset) > farCents;
    if (! hasReading || note != needleNote)
    {
        needle = far ? 0.0 : heard;
        needleNote = note;
    }
    else if (! far)
    {
        needle += (heard - needle) * coefficient;
    }
    hasReading = true;
}

double NeedleReading::get() const noexcept
{
    return hasReading ? needle : std::numeric_limits<double>::quiet_NaN();
}
} // namespace lumisola::dsp
