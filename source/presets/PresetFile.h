#pragma once

#include "presets/PresetParameters.h"

#include <optional>

/** The ".lumisola" preset file: plain XML,
    <LUMISOLA_PRESET version="1" name="..."><VALUE id="shine" value="35"/>...
    with one VALUE per preset parameter, in the processor's order.

    A file is read completely or not at all: too big, not plain XML, another
    root, an unknown format version or a value that is not a finite number
    inside its parameter's range refuses the whole file. Unknown parameter
    IDs (a later version's), "key" and "sing" are passed over. Message thread
    only, like the parameters it checks against. */
class PresetFile
{
public:
    static constexpr const char* extension = ".lumisola";
    /** Written into every file; files of a newer format are refused. */
    static constexpr int formatVersion = 1;
    /** Preset files are a few hundred bytes; anything bigger is not ours. */
    static constexpr juce::int64 maxBytes = 64 * 1024;

    struct Content
    {
        juce::String name;
        PresetParameters::ValueMap values;
    };

    /** The file's preset, or nothing when it is not a preset file. A file
        that names no preset is named after the file. */
    static std::optional<Content> read (const juce::File& file, const PresetParameters& parameters);

    /** The file's text for a preset, or nothing when it would be too big to
        be read back. */
    static std::optional<juce::String> textFor (const Content& content, const PresetParameters& parameters);

    /** Writes text beside the file and moves it over, so a failed write
        leaves the old file. */
    static bool write (const juce::File& file, const juce::String& text);

private:
    static std::optional<Content> parse (const juce::MemoryBlock& data, const juce::File& file, const PresetParameters& parameters);
};
