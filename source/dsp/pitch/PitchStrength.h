#pragma once

#include "ControlRanges.h"

namespace lumisola::dsp
{
/** The PITCH settings (0..100) where the engine changes how it corrects,
    shared by the note targeting and the held-note correction so both change
    at the same places. */
namespace PitchStrength
{
/** The held-note correction at its lightest: only held notes far off are
    pulled, slowly. */
inline constexpr double lightest = 1.0;
/** Held notes corrected naturally (the default PITCH); above it the
    continuous retune speeds up and the note's centre counts more. */
inline constexpr double natural = 40.0;
/** Held notes corrected firmly; above it the continuous retune is blended
    in, all of it at full PITCH. */
inline constexpr double firm = 70.0;
inline constexpr double full = ControlRanges::knobMaximum;
} // namespace PitchStrength
} // namespace lumisola::dsp
