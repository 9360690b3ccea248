/*
 * Builds the parameter layout the host sees: four whole-number knobs over the shared 0..100 range,
 * a KEY choice over the key names, and two on/off switches. Each ID carries the same version hint.
 * Each default comes from ParameterDefaults.
 */
#include "core/ParameterLayout.h"

#include "core/ParameterIds.h"

namespace
{
juce::ParameterID makeId (const char* id)
{
    return { id, ParameterIds::versionHint };
}

std::unique_ptr<juce::AudioParameterInt> makeKnob (const char* id, const char* name, int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt> (makeId (id), name, ParameterRanges::knobMinimum, ParameterRanges::knobMaximum, defaultValue);
}
} // namespace

// The KEY choice stores an index into this list, so reordering it changes what saved states mean.
// The list is built once, on the first call.
const juce::StringArray& getKeyNames()
{
    static const juce::StringArray names { "ALL", "C / Am", "C# / A#m", "D / Bm", "D# / Cm", "E / C#m", "F / Dm", "F# / D#m", "G / Em", "G# / Fm", "A / F#m", "A# / Gm", "B / G#m" };
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The order of these add calls sets the order in which the processor holds its parameters.
    layout.add (makeKnob (ParameterIds::shine, "SHINE", ParameterDefaults::shine));
    layout.add (makeKnob (ParameterIds::space, "SPACE", ParameterDefaults::space));
    layout.add (makeKnob (ParameterIds::echo, "ECHO", ParameterDefaults::echo));
    layout.add (makeKnob (ParameterIds::pitch, "PITCH", ParameterDefaults::pitch));
    // Default index 0 selects "ALL".
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeId (ParameterIds::key), "KEY", getKeyNames(), ParameterDefaults::key));
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId (ParameterIds::sing), "SING", ParameterDefaults::sing));
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId (ParameterIds::robot), "ROBOT", ParameterDefaults::robot));

    return layout;
}
