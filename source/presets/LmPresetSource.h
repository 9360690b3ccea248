#pragma once

#include "presets/PresetFile.h"
#include "presets/PresetNames.h"
#include "presets/PresetParameters.h"
#include "presets/PresetSource.h"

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
      path. The file name is derived from it (see PresetNames) and the real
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
    - Import reads a file completely or not at all (see PresetFile): a file
      that is not a preset answers false and changes nothing. Missing
      parameters take their defaults, as in a factory preset. A valid file
      is added to the user presets (under a numbered name when its name is
      taken, never replacing one) and applied, so the user hears what came
      in. A file that already is one of the user presets is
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
    static constexpr const char* fileExtension = PresetFile::extension;
    static constexpr int formatVersion = PresetFile::formatVersion;
    static constexpr juce::int64 maxPresetFileBytes = PresetFile::maxBytes;
    static constexpr int maxFileNameStemLength = PresetNames::maxFileNameStemLength;

    LmPresetSource (juce::AudioProcessorValueTreeState& parameterState, juce::File userPresetFolder);

    /** The per-user folder the product keeps its user presets in. */
    static juce::File getDefaultUserPresetFolder();

    const juce::File& getUserPresetFolder() const noexcept { return userPresetFolder; }

    static juce::String fileNameStemFor (const juce::String& presetName) { return PresetNames::fileNameStemFor (presetName); }
    static juce::String cleanPresetName (const juce::String& name) { return PresetNames::clean (name); }
    static bool isExcludedFromPresets (const juce::String& paramID) { return PresetParameters::isExcluded (paramID); }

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

private:
    static PresetParameters::ValueMap valuesOfFactoryPreset (int index);

    const std::vector<UserPreset>& getUserPresets() const;
    std::vector<UserPreset> readUserPresets() const;
    int findUserPreset (const juce::String& path) const;
    int findCurrentUserPreset() const;
    int findUserPresetNamed (const juce::String& name) const;
    juce::String unusedUserPresetName (const juce::String& name) const;
    juce::File newUserPresetFile (const juce::String& name) const;
    bool storeUserPreset (const juce::File& file, const PresetFile::Content& content);
    void makeUserPresetCurrent (const juce::File& file);

    PresetParameters presetParameters;
    juce::File userPresetFolder;
};
