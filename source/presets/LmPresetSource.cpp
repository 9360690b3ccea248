#include "presets/LmPresetSource.h"

#include "core/ParameterIds.h"
#include "presets/FactoryPresets.h"
#include "presets/UntrustedXml.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numFactoryPresets = (int) kFactoryPresets.size();
constexpr float modifiedTolerance = 0.0001f;
const juce::String defaultPresetName { "DEFAULT" };

// Preset files: <LUMISOLA_PRESET version="1" name="..."><VALUE id="shine" value="35"/>...
const juce::Identifier presetTag { "LUMISOLA_PRESET" };
const juce::Identifier valueTag { "VALUE" };
const juce::Identifier versionAttribute { "version" };
const juce::Identifier nameAttribute { "name" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };
constexpr int maxVersionDigits = 6;

const juce::String fallbackFileNameStem { "preset" };
// Dots and spaces at either end hide a file, name a folder ("..") or are dropped by Windows;
// a leading tilde would make the framework read the name as a path from a home folder.
const char* const fileNameLeadingCharacters = " .~";
const char* const fileNameTrailingCharacters = " .";
// Names Windows keeps for devices, with or without an extension.
const char* const reservedDeviceNames[] { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
const char* const reservedNamePrefix = "_";

bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

bool isReservedDeviceName (const juce::String& stem)
{
    const auto base = stem.upToFirstOccurrenceOf (".", false, false).trimEnd();
    for (const auto* reserved : reservedDeviceNames)
        if (base.equalsIgnoreCase (reserved))
            return true;
    return false;
}

std::optional<int> parseVersion (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed.length() > maxVersionDigits || ! trimmed.containsOnly ("0123456789"))
        return {};
    return trimmed.getIntValue();
}
} // namespace

LmPresetSource::LmPresetSource (juce::AudioProcessorValueTreeState& parameterState, juce::File folder)
    : PresetSource (parameterState)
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

juce::String LmPresetSource::cleanPresetName (const juce::String& name)
{
    juce::String cleaned;
    for (auto position = name.getCharPointer(); ! position.isEmpty();)
    {
        const auto c = position.getAndAdvance();
        if (! isControlCharacter (c))
            cleaned += juce::String::charToString (c);
    }
    return cleaned.trim();
}

juce::String LmPresetSource::fileNameStemFor (const juce::String& presetName)
{
    const auto stem = juce::File::createLegalFileName (cleanPresetName (presetName))
                          .trimCharactersAtStart (fileNameLeadingCharacters)
                          .substring (0, maxFileNameStemLength)
                          .trimCharactersAtEnd (fileNameTrailingCharacters);

    if (stem.isEmpty())
        return fallbackFileNameStem;
    return isReservedDeviceName (stem) ? reservedNamePrefix + stem : stem;
}

bool LmPresetSource::isExcludedFromPresets (const juce::String& paramID)
{
    return paramID == ParameterIds::key || paramID == ParameterIds::sing;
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

LmPresetSource::ValueMap LmPresetSource::currentValues() const
{
    ValueMap values;
    forEachPresetParameter ([&values] (juce::RangedAudioParameter& parameter) {
        values[parameter.getParameterID()] = parameter.convertFrom0to1 (parameter.getValue());
    });
    return values;
}

void LmPresetSource::loadPreset (int index)
{
    if (isFactoryIndex (index))
    {
        applyValues (valuesOfFactoryPreset (index));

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
    if (const auto content = readPresetFile (file))
    {
        applyValues (content->values);
        makeUserPresetCurrent (file);
    }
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
    const auto cleanName = cleanPresetName (name);
    if (cleanName.isEmpty())
        return false;

    const auto existing = findUserPresetNamed (cleanName);
    const auto file = existing >= 0 ? getUserPresets()[(size_t) existing].file : newUserPresetFile (cleanName);
    if (! storeUserPreset (file, { cleanName, currentValues() }))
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

    const auto text = presetFileText ({ getCurrentPresetName(), currentValues() });
    if (! text.has_value() || ! writeText (file, *text))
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
    const auto content = readPresetFile (file);
    if (! content.has_value())
        return false;

    const auto listed = findUserPreset (file.getFullPathName());
    if (listed >= 0)
    {
        loadPreset (numFactoryPresets + listed);
        return true;
    }

    const PresetContent added { unusedUserPresetName (content->name), content->values };
    const auto target = newUserPresetFile (added.name);
    if (! storeUserPreset (target, added))
        return false;

    applyValues (added.values);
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
        if (const auto content = readPresetFile (file))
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
    return userPresetFolder.getNonexistentChildFile (fileNameStemFor (name), fileExtension, true);
}

bool LmPresetSource::storeUserPreset (const juce::File& file, const PresetContent& content)
{
    // The file name came from a preset name: whatever it was, the file must
    // sit directly in the user-preset folder.
    const auto text = presetFileText (content);
    if (! text.has_value() || file.getParentDirectory() != userPresetFolder || ! userPresetFolder.createDirectory().wasOk())
        return false;

    if (! writeText (file, *text))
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

//==============================================================================
std::optional<LmPresetSource::PresetContent> LmPresetSource::readPresetFile (const juce::File& file) const
{
    const auto size = file.getSize();
    if (! file.existsAsFile() || size <= 0 || size > maxPresetFileBytes)
        return {};

    juce::FileInputStream input (file);
    if (input.failedToOpen())
        return {};

    // Read one byte more than allowed, so a file that grew after the size check is still refused.
    juce::MemoryBlock data;
    input.readIntoMemoryBlock (data, maxPresetFileBytes + 1);
    if ((juce::int64) data.getSize() > maxPresetFileBytes)
        return {};

    return parsePreset (data, file);
}

std::optional<LmPresetSource::PresetContent> LmPresetSource::parsePreset (const juce::MemoryBlock& data, const juce::File& file) const
{
    const auto root = UntrustedXml::parse (data.getData(), data.getSize(), { (std::size_t) maxPresetFileBytes });
    if (root == nullptr || ! root->hasTagName (presetTag.toString()))
        return {};

    const auto version = parseVersion (root->getStringAttribute (versionAttribute));
    if (! version.has_value() || *version < 1 || *version > formatVersion)
        return {};

    PresetContent content;
    content.name = cleanPresetName (root->getStringAttribute (nameAttribute));
    if (content.name.isEmpty())
        content.name = cleanPresetName (file.getFileNameWithoutExtension());
    if (content.name.isEmpty())
        content.name = fallbackFileNameStem;

    // Unknown IDs (a later version's parameters), "key" and "sing" are passed
    // over; a value for one of our parameters must be a number in its range,
    // or the whole file is refused.
    for (const auto* child : root->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto id = child->getStringAttribute (idAttribute);
        const auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr || isExcludedFromPresets (id))
            continue;

        const auto value = UntrustedXml::parseNumber (child->getStringAttribute (valueAttribute));
        const auto& range = parameter->getNormalisableRange();
        if (! value.has_value() || *value < range.start || *value > range.end)
            return {};

        content.values[id] = (float) *value;
    }
    return content;
}

std::optional<juce::String> LmPresetSource::presetFileText (const PresetContent& content) const
{
    juce::XmlElement root (presetTag);
    root.setAttribute (versionAttribute, formatVersion);
    root.setAttribute (nameAttribute, content.name);

    forEachPresetParameter ([&] (juce::RangedAudioParameter& parameter) {
        const auto found = content.values.find (parameter.getParameterID());
        if (found == content.values.end())
            return;

        auto* value = root.createNewChildElement (valueTag);
        value->setAttribute (idAttribute, found->first);
        value->setAttribute (valueAttribute, found->second);
    });

    // A file this reader would refuse must not be written: it would vanish from the list.
    auto text = root.toString();
    if ((juce::int64) text.getNumBytesAsUTF8() > maxPresetFileBytes)
        return {};
    return text;
}

bool LmPresetSource::writeText (const juce::File& file, const juce::String& text)
{
    // Written beside the target and moved over it, so a failed write leaves the old file.
    return file.replaceWithText (text, false, false, "\n");
}
