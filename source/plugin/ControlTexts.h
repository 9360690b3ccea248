#pragma once

#include <array>

/** Texts the plug-in shows for its controls, in plain C++ so that every
    format's description of them (the parameters, the LV2 ports) reads the
    same words. */
namespace ControlTexts
{
/** The display texts of the "key" values 0..12: "ALL", then the major keys
    on C..B, each with its relative minor. */
inline constexpr std::array<const char*, 13> keyNames { "ALL", "C / Am", "C# / A#m", "D / Bm", "D# / Cm", "E / C#m", "F / Dm", "F# / D#m", "G / Em", "G# / Fm", "A / F#m", "A# / Gm", "B / G#m" };

/** What AUTO says while it listens, once it has found a key, and when it
    gave up for want of singing. */
inline constexpr const char* autoListening = "LISTENING";
inline constexpr const char* autoDone = "DONE";
inline constexpr const char* autoNoVoice = "NO VOICE";
} // namespace ControlTexts
