#include "presets/PresetSource.h"

namespace corvane
{
PresetSource::PresetSource (juce::AudioProcessorValueTreeState& parameterState)
    : parameters (parameterState)
{
}

void PresetSource::loadPrevious()
{
    const auto count = getNumPresets();
    if (count <= 0)
        return;

    const auto current = std::max (0, getCurrentIndex());
    loadPreset ((current - 1 + count) % count);
}

void PresetSource::loadNext()
{
    const auto count = getNumPresets();
    if (count <= 0)
        return;

    const auto current = std::max (0, getCurrentIndex());
    loadPreset ((current + 1) % count);
}

void PresetSource::stateRestored()
{
    notifyPresetChanged();
}

int PresetSource::getFactoryIndex() const
{
    const auto& property = parameters.state.getProperty (factoryIndexProperty);
    return property.isVoid() ? -1 : (int) property;
}

bool PresetSource::hasCurrentPreset() const
{
    return getFactoryIndex() >= 0 || parameters.state.getProperty (presetFileProperty).toString().isNotEmpty();
}

void PresetSource::notifyPresetChanged()
{
    if (onPresetChanged)
        onPresetChanged();
}
} // namespace corvane
