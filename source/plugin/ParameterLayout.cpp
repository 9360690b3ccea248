#include "plugin/ParameterLayout.h"

#include "ControlRanges.h"
#include "plugin/ControlTexts.h"
#include "plugin/ParameterIds.h"

namespace
{
namespace ControlDefaults = lumisola::dsp::ControlDefaults;
namespace ControlRanges = lumisola::dsp::ControlRanges;

juce::ParameterID makeId (const char* id)
{
    return { id, ParameterIds::versionHint };
}

std::unique_ptr<juce::AudioParameterInt> makeKnob (const char* id, const char* name, int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt> (makeId (id), name, ControlRanges::knobMinimum, ControlRanges::knobMaximum, defaultValue);
}
} // namespace

const juce::StringArray& getKeyNames()
{
    static const juce::StringArray names (ControlTexts::keyNames.data(), (int) ControlTexts::keyNames.size());
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeKnob (ParameterIds::shine, "SHINE", ControlDefaults::shine));
    layout.add (makeKnob (ParameterIds::space, "SPACE", ControlDefaults::space));
    layout.add (makeKnob (ParameterIds::echo, "ECHO", ControlDefaults::echo));
    layout.add (makeKnob (ParameterIds::pitch, "PITCH", ControlDefaults::pitch));
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeId (ParameterIds::key), "KEY", getKeyNames(), ControlDefaults::key));
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId (ParameterIds::sing), "SING", ControlDefaults::sing));
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId (ParameterIds::robot), "ROBOT", ControlDefaults::robot));
    // Last, so the knobs and switches keep the indices hosts have stored.
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId (ParameterIds::bypass), "Bypass", false));

    return layout;
}
