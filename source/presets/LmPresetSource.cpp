#include "presets/LmPresetSource.h"

#include "presets/FactoryPresets.h"

#include <algorithm>

namespace
{
constexpr int numFactoryPresets = (int) kFactoryPresets.size();
const juce::String defaultPresetName { "DEFAULT" };
} // namespace

LmPresetSource::LmPresetSource (juce::AudioProcessorValueTreeState& parameterState, juce::File folder)
    : PresetSource (parameterState)
    , presetParameters (parameterState)
    , userPresetFolder (std::move (folder))
{
}

juce::File LmPresetSource::getDefaultUserPresetFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#if JUCE_MAC
    base = base.getChildFile ("Application Support");
#endif
    return base.getChildFile ("Corvane").getChildFile ("LUMISOLA").getChildFile ("Presets");
}

int LmPresetSource::getNumPresets() const
{
    return numFactoryPresets + (int) getUserPresets().size();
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
    if (isFactoryIndex (factoryIndex))
        return factoryIndex;

    const auto user = findCurrentUserPreset();
    return user >= 0 ? numFactoryPresets + user : -1;
}

juce::String LmPresetSource::getPresetName (int index) const
{
    if (isFactoryIndex (index))
        return kFactoryPresets[(size_t) index].name;

    const auto& users = getUserPresets();
    const auto user = index - numFactoryPresets;
    return user >= 0 && user < (int) users.size() ? users[(size_t) user].name : juce::String();
}

juce::String LmPresetSource::getCurrentPresetName() const
{
    const auto current = getCurrentIndex();
    return current >= 0 ? getPresetName (current) : defaultPresetName;
}

PresetParameters::ValueMap LmPresetSource::valuesOfFactoryPreset (int index)
{
    PresetParameters::ValueMap values;
    for (const auto& entry : kFactoryPresets[(size_t) index])
        values[entry.paramID] = entry.value;
    return values;
}

void LmPresetSource::loadPreset (int index)
{
    if (isFactoryIndex (index))
    {
        presetParameters.apply (valuesOfFactoryPreset (index));

        parameters.state.setProperty (factoryIndexProperty, index, nullptr);
        parameters.state.removeProperty (presetFileProperty, nullptr);
        notifyPresetChanged();
        return;
    }

    const auto& users = getUserPresets();
    const auto user = index - numFactoryPresets;
    if (user < 0 || user >= (int) users.size())
        return;

    const auto file = users[(size_t) user].file;
    if (const auto content = PresetFile::read (file, presetParameters))
    {
        presetParameters.apply (content->values);
        makeUserPresetCurrent (file);
    }
}

bool LmPresetSource::isModified() const
{
    const auto factoryIndex = getFactoryIndex();
    if (! hasCurrentPreset() || ! isFactoryIndex (factoryIndex))
        return false;

    return presetParameters.differFrom (valuesOfFactoryPreset (factoryIndex));
}

bool LmPresetSource::canManageUserPresets() const
{
    return true;
}

bool LmPresetSource::canExchangeFiles() const
{
    return true;
}

juce::String LmPresetSource::getFileWildcard() const
{
    return juce::String ("*") + fileExtension;
}

//==============================================================================
bool LmPresetSource::saveUserPreset (const juce::String& name)
{
    const auto cleanName = PresetNames::clean (name);
    if (cleanName.isEmpty())
        return false;

    const auto existing = findUserPresetNamed (cleanName);
    const auto file = existing >= 0 ? getUserPresets()[(size_t) existing].file : newUserPresetFile (cleanName);
    if (! storeUserPreset (file, { cleanName, presetParameters.current() }))
        return false;

    makeUserPresetCurrent (file);
    return true;
}

bool LmPresetSource::deleteCurrentPreset()
{
    const auto current = findCurrentUserPreset();
    if (current < 0)
        return false;

    const auto file = getUserPresets()[(size_t) current].file;
    if (! file.deleteFile())
        return false;

    forgetUserPresets();
    parameters.state.removeProperty (presetFileProperty, nullptr);
    notifyPresetChanged();
    return true;
}

bool LmPresetSource::exportPreset (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    const auto text = PresetFile::textFor ({ getCurrentPresetName(), presetParameters.current() }, presetParameters);
    if (! text.has_value() || ! PresetFile::write (file, *text))
        return false;

    if (file.getParentDirectory() == userPresetFolder)
    {
        forgetUserPresets();
        notifyPresetChanged();
    }
    return true;
}

bool LmPresetSource::importPreset (const juce::File& file)
{
    const auto content = PresetFile::read (file, presetParameters);
    if (! content.has_value())
        return false;

    const auto listed = findUserPreset (file.getFullPathName());
    if (listed >= 0)
    {
        loadPreset (numFactoryPresets + listed);
        return true;
    }

    const PresetFile::Content added { unusedUserPresetName (content->name), content->values };
    const auto target = newUserPresetFile (added.name);
    if (! storeUserPreset (target, added))
        return false;

    presetParameters.apply (added.values);
    makeUserPresetCurrent (target);
    return true;
}

//==============================================================================
const std::vector<corvane::PresetSource::UserPreset>& LmPresetSource::getUserPresets() const
{
    if (const auto* cached = getCachedUserPresets())
        return *cached;
    return cacheUserPresets (readUserPresets());
}

std::vector<corvane::PresetSource::UserPreset> LmPresetSource::readUserPresets() const
{
    std::vector<UserPreset> users;
    if (! userPresetFolder.isDirectory())
        return users;

    const auto files = userPresetFolder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, getFileWildcard());
    for (const auto& file : files)
        if (const auto content = PresetFile::read (file, presetParameters))
            users.push_back ({ content->name, file });

    std::sort (users.begin(), users.end(), [] (const UserPreset& a, const UserPreset& b) {
        if (const auto byName = a.name.compareNatural (b.name); byName != 0)
            return byName < 0;
        return a.file.getFileName().compare (b.file.getFileName()) < 0;
    });
    return users;
}

int LmPresetSource::findUserPreset (const juce::String& path) const
{
    // Compared as text: the path may come from a host's state and is never opened.
    const auto& users = getUserPresets();
    for (size_t i = 0; i < users.size(); ++i)
        if (users[i].file.getFullPathName() == path)
            return (int) i;
    return -1;
}

int LmPresetSource::findCurrentUserPreset() const
{
    const auto path = getPresetFilePath();
    if (getFactoryIndex() >= 0 || path.isEmpty())
        return -1;
    return findUserPreset (path);
}

int LmPresetSource::findUserPresetNamed (const juce::String& name) const
{
    const auto& users = getUserPresets();
    for (size_t i = 0; i < users.size(); ++i)
        if (users[i].name.equalsIgnoreCase (name))
            return (int) i;
    return -1;
}

juce::String LmPresetSource::unusedUserPresetName (const juce::String& name) const
{
    auto candidate = name;
    for (int number = 2; findUserPresetNamed (candidate) >= 0; ++number)
        candidate = name + " (" + juce::String (number) + ")";
    return candidate;
}

juce::File LmPresetSource::newUserPresetFile (const juce::String& name) const
{
    return userPresetFolder.getNonexistentChildFile (PresetNames::fileNameStemFor (name), fileExtension, true);
}

bool LmPresetSource::storeUserPreset (const juce::File& file, const PresetFile::Content& content)
{
    // The file name came from a preset name: whatever it was, the file must
    // sit directly in the user-preset folder.
    const auto text = PresetFile::textFor (content, presetParameters);
    if (! text.has_value() || file.getParentDirectory() != userPresetFolder || ! userPresetFolder.createDirectory().wasOk())
        return false;

    if (! PresetFile::write (file, *text))
        return false;

    forgetUserPresets();
    return true;
}

void LmPresetSource::makeUserPresetCurrent (const juce::File& file)
{
    parameters.state.setProperty (presetFileProperty, file.getFullPathName(), nullptr);
    parameters.state.removeProperty (factoryIndexProperty, nullptr);
    notifyPresetChanged();
}
