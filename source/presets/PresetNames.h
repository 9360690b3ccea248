#pragma once

#include <juce_core/juce_core.h>

/** Preset names as the user types them, and the file names made from them.
    A name is never used as a path: the file name is derived from it and the
    real name is kept inside the file. Any thread; no state. */
namespace PresetNames
{
/** Longest file name derived from a preset name, without the extension, in
    characters: even at four UTF-8 bytes each, with a number and the
    extension added, it stays below the 255 bytes file systems allow. */
constexpr int maxFileNameStemLength = 48;

/** The name given to a preset whose file names none and whose file name
    leaves nothing, and the file name of a name that leaves nothing. */
inline const juce::String fallback { "preset" };

/** A preset name as it is kept: trimmed, without control characters. */
juce::String clean (const juce::String& name);

/** The file name, without extension, for a preset name: legal on every
    system, without separators, control characters, surrounding dots or
    spaces or a leading tilde, at most maxFileNameStemLength characters,
    never a reserved device name and never empty. */
juce::String fileNameStemFor (const juce::String& presetName);
} // namespace PresetNames
