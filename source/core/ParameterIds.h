#pragma once

/** The parameter IDs of the plug-in: what hosts automate, presets name and
    saved states store. Changing one breaks every saved project. */
namespace ParameterIds
{
inline constexpr const char* shine = "shine";
inline constexpr const char* space = "space";
inline constexpr const char* echo = "echo";
inline constexpr const char* pitch = "pitch";
inline constexpr const char* key = "key";
inline constexpr const char* sing = "sing";
inline constexpr const char* robot = "robot";

/** Every parameter ID carries this version hint. */
inline constexpr int versionHint = 1;
} // namespace ParameterIds

/** Every knob's range: SHINE, SPACE, ECHO and PITCH run from 0 to 100. */
namespace ParameterRanges
{
inline constexpr int knobMinimum = 0;
inline constexpr int knobMaximum = 100;
} // namespace ParameterRanges

/** The parameters' defaults: what a new instance and the DEFAULT preset
    start from. The parameter layout the host sees and the signal path's own
    settings record both take them from here. */
namespace ParameterDefaults
{
inline constexpr int shine = 40;
inline constexpr int space = 30;
inline constexpr int echo = 20;
inline constexpr int pitch = 40;
/** "ALL": every note a target. */
inline constexpr int key = 0;
inline constexpr bool sing = true;
inline constexpr bool robot = false;
} // namespace ParameterDefaults
