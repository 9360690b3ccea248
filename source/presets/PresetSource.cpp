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
    forgetUserPresets();
    notifyPresetChanged();
}

int PresetSource::getFactoryIndex() const
{
    const auto& property = parameters.state.getProperty (factoryIndexProperty);
    return property.isVoid() ? -1 : (int) property;
}

bool PresetSource::hasCurrentPreset() const
{
    return getFactoryIndex() >= 0 || getPresetFilePath().isNotEmpty();
}

juce::String PresetSource::getPresetFilePath() const
{
    return parameters.state.getProperty (presetFileProperty).toString();
}

const std::vector<PresetSource::UserPreset>* PresetSource::getCachedUserPresets() const noexcept
{
    return userPresets.has_value() ? &*userPresets : nullptr;
}

const std::vector<PresetSource::UserPreset>& PresetSource::cacheUserPresets (std::vector<UserPreset> list) const
{
    userPresets = std::move (list);
    return *userPresets;
}

void PresetSource::forgetUserPresets() noexcept
{
    userPresets.reset();
}

void PresetSource::notifyPresetChanged()
{
    if (onPresetChanged)
        onPresetChanged();
}
} // namespace corvane
