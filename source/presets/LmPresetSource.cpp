#include "presets/LmPresetSource.h"

#include "core/ParameterIds.h"
#include "presets/FactoryPresets.h"

namespace
{
constexpr int numFactoryPresets = (int) kFactoryPresets.size();
constexpr float modifiedTolerance = 0.0001f;
const juce::String defaultPresetName { "DEFAULT" };
} // namespace

LmPresetSource::LmPresetSource (juce::AudioProcessorValueTreeState& parameterState)
    : PresetSource (parameterState)
{
}

bool LmPresetSource::isExcludedFromPresets (const juce::String& paramID)
{
    return paramID == ParameterIds::key || paramID == ParameterIds::sing;
}

int LmPresetSource::getNumPresets() const
{
    return numFactoryPresets;
}

int LmPresetSource::getNumFactoryPresets() const
{
    return numFactoryPresets;
}

bool LmPresetSource::isFactoryIndex (int index) const
{
    return index >= 0 && index < numFactoryPresets;
}

int LmPresetSource::getCurrentIndex() const
{
    const auto factoryIndex = getFactoryIndex();
    return isFactoryIndex (factoryIndex) ? factoryIndex : -1;
}

juce::String LmPresetSource::getPresetName (int index) const
{
    return isFactoryIndex (index) ? juce::String (kFactoryPresets[(size_t) index].name) : juce::String();
}

juce::String LmPresetSource::getCurrentPresetName() const
{
    const auto factoryIndex = getFactoryIndex();
    return isFactoryIndex (factoryIndex) ? getPresetName (factoryIndex) : defaultPresetName;
}

LmPresetSource::ValueMap LmPresetSource::valuesOfFactoryPreset (int index)
{
    ValueMap values;
    for (const auto& entry : kFactoryPresets[(size_t) index])
        values[entry.paramID] = entry.value;
    return values;
}

template <typename Fn>
void LmPresetSource::forEachPresetParameter (Fn&& fn) const
{
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! isExcludedFromPresets (ranged->getParameterID()))
                fn (*ranged);
}

void LmPresetSource::applyValues (const ValueMap& values)
{
    forEachPresetParameter ([&values] (juce::RangedAudioParameter& parameter) {
        const auto found = values.find (parameter.getParameterID());
        const auto normalised = found != values.end()
            ? parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (found->second))
            : parameter.getDefaultValue();

        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    });
}

void LmPresetSource::loadPreset (int index)
{
    if (! isFactoryIndex (index))
        return;

    applyValues (valuesOfFactoryPreset (index));

    parameters.state.setProperty (factoryIndexProperty, index, nullptr);
    parameters.state.removeProperty (presetFileProperty, nullptr);
    notifyPresetChanged();
}

float LmPresetSource::expectedNormalisedValue (const juce::RangedAudioParameter& parameter, const ValueMap& values)
{
    const auto found = values.find (parameter.getParameterID());
    if (found == values.end())
        return parameter.getDefaultValue();

    // What the parameter would report after being set to the preset's value:
    // the round trip through its own conversions includes its snapping.
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (parameter.convertTo0to1 (found->second)));
}

bool LmPresetSource::isModified() const
{
    const auto factoryIndex = getFactoryIndex();
    if (! hasCurrentPreset() || ! isFactoryIndex (factoryIndex))
        return false;

    const auto values = valuesOfFactoryPreset (factoryIndex);
    auto modified = false;
    forEachPresetParameter ([&] (juce::RangedAudioParameter& parameter) {
        if (std::abs (parameter.getValue() - expectedNormalisedValue (parameter, values)) > modifiedTolerance)
            modified = true;
    });
    return modified;
}

bool LmPresetSource::saveUserPreset (const juce::String&)
{
    return false;
}

bool LmPresetSource::deleteCurrentPreset()
{
    return false;
}

bool LmPresetSource::canManageUserPresets() const
{
    return false;
}

bool LmPresetSource::canExchangeFiles() const
{
    return false;
}

bool LmPresetSource::exportPreset (const juce::File&)
{
    return false;
}

bool LmPresetSource::importPreset (const juce::File&)
{
    return false;
}

juce::String LmPresetSource::getFileWildcard() const
{
    return "*.lumisola";
}
