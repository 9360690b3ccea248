#include "presets/PresetParameters.h"

#include "plugin/ParameterIds.h"

#include <cmath>

namespace
{
constexpr float modifiedTolerance = 0.0001f;
} // namespace

PresetParameters::PresetParameters (juce::AudioProcessorValueTreeState& parameterState)
    : state (parameterState)
{
}

bool PresetParameters::isExcluded (const juce::String& paramID)
{
    return paramID == ParameterIds::key || paramID == ParameterIds::sing || paramID == ParameterIds::bypass;
}

const juce::RangedAudioParameter* PresetParameters::find (const juce::String& paramID) const
{
    return isExcluded (paramID) ? nullptr : state.getParameter (paramID);
}

void PresetParameters::apply (const ValueMap& values) const
{
    forEach ([&values] (juce::RangedAudioParameter& parameter) {
        const auto found = values.find (parameter.getParameterID());
        const auto normalised = found != values.end()
            ? parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (found->second))
            : parameter.getDefaultValue();

        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    });
}

PresetParameters::ValueMap PresetParameters::current() const
{
    ValueMap values;
    forEach ([&values] (juce::RangedAudioParameter& parameter) {
        values[parameter.getParameterID()] = parameter.convertFrom0to1 (parameter.getValue());
    });
    return values;
}

float PresetParameters::expectedNormalisedValue (const juce::RangedAudioParameter& parameter, const ValueMap& values)
{
    const auto found = values.find (parameter.getParameterID());
    if (found == values.end())
        return parameter.getDefaultValue();

    // What the parameter would report after being set to the preset's value:
    // the round trip through its own conversions includes its snapping.
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (parameter.convertTo0to1 (found->second)));
}

bool PresetParameters::differFrom (const ValueMap& values) const
{
    auto differs = false;
    forEach ([&] (juce::RangedAudioParameter& parameter) {
        if (std::abs (parameter.getValue() - expectedNormalisedValue (parameter, values)) > modifiedTolerance)
            differs = true;
    });
    return differs;
}
