#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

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

    /** Called by the processor after the host restored a state: the user-preset
        list is forgotten, so the list and the current preset are read again
        from storage and from the restored properties. */
    void stateRestored();

    /** "cvPresetFactory" as an integer, -1 when absent. */
    int getFactoryIndex() const;

    /** True when a factory preset or a user preset file is remembered. */
    bool hasCurrentPreset() const;

    /** "cvPresetFile" as text, empty when absent. It comes from the host's
        saved state, so it is a hint to look up, never a path to open. */
    juce::String getPresetFilePath() const;

    /** Called after every change of the current preset and after a restore. */
    std::function<void()> onPresetChanged;

protected:
    /** A user preset as listed: the name it shows and the file holding it. */
    struct UserPreset
    {
        juce::String name;
        juce::File file;
    };

    void notifyPresetChanged();

    /** The user presets as last read, in list order; nullptr when they have
        to be read again. */
    const std::vector<UserPreset>* getCachedUserPresets() const noexcept;
    /** Remembers a freshly read list until the next change or restore. */
    const std::vector<UserPreset>& cacheUserPresets (std::vector<UserPreset> list) const;
    void forgetUserPresets() noexcept;

    juce::AudioProcessorValueTreeState& parameters;

private:
    // Reading the list opens every preset file, far too slow for the preset
    // bar's refreshes, so it is kept until something changes it.
    mutable std::optional<std::vector<UserPreset>> userPresets;

    JUCE_DECLARE_NON_COPYABLE (PresetSource)
};
} // namespace corvane
