#pragma once

#include "presets/PresetSource.h"

#include <map>

/** LUMISOLA's presets: the seven factory presets, then the user's own presets,
    applied to the processor's parameters. Presets never touch "key" and
    "sing": the song's key and the talk switch belong to the moment, not to a
    sound.

    Message thread only. Parameters change through their parameter objects,
    one change gesture each, so hosts record and automation follows.

    User presets
    - Storage: one ".lumisola" file per preset, directly inside a per-user
      folder (by default the user's application-data folder,
      "Corvane/LUMISOLA/Presets"; the processor can be given another one). The
      folder is created by the first save or import, not before.
    - File names: a preset's name is typed by the user and is never used as a
      path. The file name is derived from it (see fileNameStemFor) and the real
      name is kept inside the file. Two names that give the same file name get
      numbered files ("AB (2).lumisola"), so no save lands in another preset's
      file. Names lose surrounding white space and control characters; a name
      that is empty then is not saved.
    - Saving under the name of an existing user preset (letter case ignored)
      replaces that preset in its file; otherwise a new preset is added. The
      saved preset becomes the current one; the parameters do not change.
    - List order: by name in natural order ignoring letter case ("c9" before
      "c10"), then by file name, so it is stable while the files stay the same.
      Files that are not valid presets, and hidden files, are not listed.
    - Applying a user preset follows the factory rules: "key" and "sing" are
      never set, a parameter the file does not list goes to its default, each
      parameter gets its own gesture. A user preset is never reported as
      modified.
    - Deleting removes the current user preset's file. The parameters stay
      as they are, so the sound does not jump mid-song, and no preset is
      current afterwards (index -1, shown as "DEFAULT").
    - Export writes the current preset's name and the present values to the
      chosen file, exactly where the user chose it; it does not change the
      current preset. A file written into the user-preset folder joins the
      list.
    - Import reads a file completely or not at all: a file that is not a
      preset (too big, not the plain XML these files are written in, another
      root, an unknown format version, a value that is not a finite number
      inside its parameter's range) answers false and changes nothing. Unknown parameter IDs, "key" and "sing" are
      ignored and missing parameters take their defaults, as in a factory
      preset. A valid file is added to the user presets (under a numbered name
      when its name is taken, never replacing one) and applied, so the user
      hears what came in. A file that already is one of the user presets is
      only applied.
    - The only cache is the list of names and files. It is dropped by every
      save, delete and import, by an export into the user folder and by
      stateRestored; values are read from the file whenever a preset is
      applied. Presets another instance saves meanwhile appear after the next
      of these.
    - "cvPresetFile" from a host's state is only compared with the listed
      files: a path outside the folder, a missing file or one that is not a
      preset names no current preset, and nothing is ever opened or deleted
      through it.
*/
class LmPresetSource final : public corvane::PresetSource
{
public:
    static constexpr const char* fileExtension = ".lumisola";
    /** Written into every preset file; files of a newer format are refused. */
    static constexpr int formatVersion = 1;
    /** Preset files are a few hundred bytes; anything bigger is not ours. */
    static constexpr juce::int64 maxPresetFileBytes = 64 * 1024;
    /** Longest file name derived from a preset name, without the extension,
        in characters: even at four UTF-8 bytes each, with a number and the
        extension added, it stays below the 255 bytes file systems allow. */
    static constexpr int maxFileNameStemLength = 48;

    LmPresetSource (juce::AudioProcessorValueTreeState& parameterState, juce::File userPresetFolder);

    /** The per-user folder the product keeps its user presets in. */
    static juce::File getDefaultUserPresetFolder();

    const juce::File& getUserPresetFolder() const noexcept { return userPresetFolder; }

    /** The file name, without extension, for a preset name: legal on every
        system, without separators, control characters, surrounding dots or
        spaces or a leading tilde, at most maxFileNameStemLength characters,
        never a reserved device name and never empty. */
    static juce::String fileNameStemFor (const juce::String& presetName);

    /** A preset name as it is kept: trimmed, without control characters. */
    static juce::String cleanPresetName (const juce::String& name);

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

    struct PresetContent
    {
        juce::String name;
        ValueMap values;
    };

    static ValueMap valuesOfFactoryPreset (int index);
    static float expectedNormalisedValue (const juce::RangedAudioParameter& parameter, const ValueMap& values);

    template <typename Fn>
    void forEachPresetParameter (Fn&& fn) const;

    void applyValues (const ValueMap& values);
    ValueMap currentValues() const;

    const std::vector<UserPreset>& getUserPresets() const;
    std::vector<UserPreset> readUserPresets() const;
    int findUserPreset (const juce::String& path) const;
    int findCurrentUserPreset() const;
    int findUserPresetNamed (const juce::String& name) const;
    juce::String unusedUserPresetName (const juce::String& name) const;
    juce::File newUserPresetFile (const juce::String& name) const;
    bool storeUserPreset (const juce::File& file, const PresetContent& content);
    void makeUserPresetCurrent (const juce::File& file);

    std::optional<PresetContent> readPresetFile (const juce::File& file) const;
    std::optional<PresetContent> parsePreset (const juce::MemoryBlock& data, const juce::File& file) const;
    std::optional<juce::String> presetFileText (const PresetContent& content) const;
    static bool writeText (const juce::File& file, const juce::String& text);

    juce::File userPresetFolder;
};
