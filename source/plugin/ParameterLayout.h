#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Builds the seven parameters in their fixed order: shine, space, echo,
    pitch, key, sing, robot. The one place their ranges and defaults live. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The display texts of the "key" values 0..12: "ALL", "C / Am" .. "B / G#m". */
const juce::StringArray& getKeyNames();
