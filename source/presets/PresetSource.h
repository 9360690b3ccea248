#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace corvane
{
/** The preset provider the preset bar talks to; a product supplies the
    presets and how they apply. All calls belong to the message thread.

    Which preset is current lives in two properties of the parameter tree, so
    the host's saved state carries it: "cvPresetFactory" (index of a factory
    preset) and "cvPresetFile" (path of a user preset file).
*/
class PresetSource
{
public:
    static inline const juce::Identifier factoryIndexProperty { "cvPresetFactory" };
    static inline const juce::Identifier presetFileProperty { "cvPresetFile" };

    explicit PresetSource (juce::AudioProcessorValueTreeState& parameterState);
    virtual ~PresetSource() = default;

    /** Factory presets first, then user presets. */
    virtual int getNumPresets() const = 0;
    virtual int getNumFactoryPresets() const = 0;
    /** Index of the current preset, -1 for none. */
    virtual int getCurrentIndex() const = 0;
    /** The name of a preset; empty for an index outside the list. */
    virtual juce::String getPresetName (int index) const = 0;
    virtual juce::String getCurrentPresetName() const = 0;
    virtual bool isFactoryIndex (int index) const = 0;
    /** Steps back through the whole list, wrapping from the first to the last. */
    virtual void loadPrevious();
    /** Steps on through the whole list, wrapping from the last to the first. */
    virtual void loadNext();
    /** Applies a preset; an index outside the list changes nothing. */
    virtual void loadPreset (int index) = 0;
    virtual bool saveUserPreset (const juce::String& name) = 0;
    virtual bool deleteCurrentPreset() = 0;
    /** True when the parameters no longer match the current factory preset. */
    virtual bool isModified() const = 0;
    virtual bool canManageUserPresets() const = 0;
    virtual bool canExchangeFiles() const = 0;
    virtual bool exportPreset (const juce::File& file) = 0;
    virtual bool importPreset (const juce::File& file) = 0;
    virtual juce::String getFileWildcard() const = 0;

    /** Called by the processor after the host restored a state: the current
        preset is read again from the restored properties. */
    void stateRestored();

    /** "cvPresetFactory" as an integer, -1 when absent. */
    int getFactoryIndex() const;

    /** True when a factory preset or a user preset file is remembered. */
    bool hasCurrentPreset() const;

    /** Called after every change of the current preset and after a restore. */
    std::function<void()> onPresetChanged;

protected:
    void notifyPresetChanged();

    juce::AudioProcessorValueTreeState& parameters;

private:
    JUCE_DECLARE_NON_COPYABLE (PresetSource)
};
} // namespace corvane
