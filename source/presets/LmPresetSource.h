#pragma once

#include "presets/PresetSource.h"

#include <map>

/** LUMISOLA's presets: the seven factory presets applied to the processor's
    parameters. Presets never touch "key" and "sing": the song's key and the
    talk switch belong to the moment, not to a sound.

    Message thread only. Parameters change through their parameter objects,
    one change gesture each, so hosts record and automation follows.
*/
class LmPresetSource final : public corvane::PresetSource
{
public:
    explicit LmPresetSource (juce::AudioProcessorValueTreeState& parameterState);

    int getNumPresets() const override;
    int getNumFactoryPresets() const override;
    int getCurrentIndex() const override;
    juce::String getPresetName (int index) const override;
    juce::String getCurrentPresetName() const override;
    bool isFactoryIndex (int index) const override;
    void loadPreset (int index) override;
    bool saveUserPreset (const juce::String& name) override;
    bool deleteCurrentPreset() override;
    bool isModified() const override;
    bool canManageUserPresets() const override;
    bool canExchangeFiles() const override;
    bool exportPreset (const juce::File& file) override;
    bool importPreset (const juce::File& file) override;
    juce::String getFileWildcard() const override;

    /** True for the IDs that presets never set or compare. */
    static bool isExcludedFromPresets (const juce::String& paramID);

private:
    using ValueMap = std::map<juce::String, float>;

    static ValueMap valuesOfFactoryPreset (int index);
    static float expectedNormalisedValue (const juce::RangedAudioParameter& parameter, const ValueMap& values);

    template <typename Fn>
    void forEachPresetParameter (Fn&& fn) const;

    void applyValues (const ValueMap& values);
};
