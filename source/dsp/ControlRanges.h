#pragma once

#include "DspMath.h"

namespace lumisola::dsp
{

/** The controls the signal path takes, in the units a host and a preset use:
    their ranges and the values a new instance starts from. The plug-in's
    parameter layout builds its parameters from these, so the host, the
    presets and the chain always agree. */
namespace ControlRanges
{
/** SHINE, SPACE, ECHO and PITCH all run from 0 to 100. */
inline constexpr int knobMinimum = 0;
inline constexpr int knobMaximum = 100;

/** KEY: 0 is "ALL" (every semitone a target), 1..12 the major keys on C..B. */
inline constexpr int keyAll = 0;
inline constexpr int numMajorKeys = semitonesPerOctave;
inline constexpr int keyMaximum = numMajorKeys;
} // namespace ControlRanges

/** What a new instance and the DEFAULT preset start from. */
namespace ControlDefaults
{
inline constexpr int shine = 40;
inline constexpr int space = 30;
inline constexpr int echo = 20;
inline constexpr int pitch = 40;
inline constexpr int key = ControlRanges::keyAll;
inline constexpr bool sing = true;
inline constexpr bool robot = false;
} // namespace ControlDefaults
} // namespace lumisola::dsp
