#include "presets/PresetNames.h"

namespace PresetNames
{
namespace
{
// Dots and spaces at either end hide a file, name a folder ("..") or are dropped by Windows;
// a leading tilde would make the framework read the name as a path from a home folder.
const char* const fileNameLeadingCharacters = " .~";
const char* const fileNameTrailingCharacters = " .";
// Names Windows keeps for devices, with or without an extension.
const char* const reservedDeviceNames[] { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
const char* const reservedNamePrefix = "_";

bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

bool isReservedDeviceName (const juce::String& stem)
{
    const auto base = stem.upToFirstOccurrenceOf (".", false, false).trimEnd();
    for (const auto* reserved : reservedDeviceNames)
        if (base.equalsIgnoreCase (reserved))
            return true;
    return false;
}
} // namespace

juce::String clean (const juce::String& name)
{
    juce::String cleaned;
    for (auto position = name.getCharPointer(); ! position.isEmpty();)
    {
        const auto c = position.getAndAdvance();
        if (! isControlCharacter (c))
            cleaned += juce::String::charToString (c);
    }
    return cleaned.trim();
}

juce::String fileNameStemFor (const juce::String& presetName)
{
    const auto stem = juce::File::createLegalFileName (clean (presetName))
                          .trimCharactersAtStart (fileNameLeadingCharacters)
                          .substring (0, maxFileNameStemLength)
                          .trimCharactersAtEnd (fileNameTrailingCharacters);

    if (stem.isEmpty())
        return fallback;
    return isReservedDeviceName (stem) ? reservedNamePrefix + stem : stem;
}
} // namespace PresetNames
