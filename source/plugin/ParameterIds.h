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
/** The host's bypass: LUMISOLA's own parameter, so a host's saved project
    keeps it in the plug-in's state. */
inline constexpr const char* bypass = "bypass";

/** Every parameter ID carries this version hint. */
inline constexpr int versionHint = 1;
} // namespace ParameterIds
