#include "presets/PresetFile.h"

#include "presets/PresetNames.h"
#include "presets/UntrustedXml.h"

namespace
{
const juce::Identifier presetTag { "LUMISOLA_PRESET" };
const juce::Identifier valueTag { "VALUE" };
const juce::Identifier versionAttribute { "version" };
const juce::Identifier nameAttribute { "name" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };
constexpr int maxVersionDigits = 6;

std::optional<int> parseVersion (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed.length() > maxVersionDigits || ! trimmed.containsOnly ("0123456789"))
        return {};
    return trimmed.getIntValue();
}
} // namespace

std::optional<PresetFile::Content> PresetFile::read (const juce::File& file, const PresetParameters& parameters)
{
    const auto size = file.getSize();
    if (! file.existsAsFile() || size <= 0 || size > maxBytes)
        return {};

    juce::FileInputStream input (file);
    if (input.failedToOpen())
        return {};

    // Read one byte more than allowed, so a file that grew after the size check is still refused.
    juce::MemoryBlock data;
    input.readIntoMemoryBlock (data, maxBytes + 1);
    if ((juce::int64) data.getSize() > maxBytes)
        return {};

    return parse (data, file, parameters);
}

std::optional<PresetFile::Content> PresetFile::parse (const juce::MemoryBlock& data, const juce::File& file, const PresetParameters& parameters)
{
    const auto root = UntrustedXml::parse (data.getData(), data.getSize(), { (std::size_t) maxBytes });
    if (root == nullptr || ! root->hasTagName (presetTag.toString()))
        return {};

    const auto version = parseVersion (root->getStringAttribute (versionAttribute));
    if (! version.has_value() || *version < 1 || *version > formatVersion)
        return {};

    Content content;
    content.name = PresetNames::clean (root->getStringAttribute (nameAttribute));
    if (content.name.isEmpty())
        content.name = PresetNames::clean (file.getFileNameWithoutExtension());
    if (content.name.isEmpty())
        content.name = PresetNames::fallback;

    // A value for one of the preset parameters must be a number in its
    // range, or the whole file is refused.
    for (const auto* child : root->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto id = child->getStringAttribute (idAttribute);
        const auto* parameter = parameters.find (id);
        if (parameter == nullptr)
            continue;

        const auto value = UntrustedXml::parseNumber (child->getStringAttribute (valueAttribute));
        const auto& range = parameter->getNormalisableRange();
        if (! value.has_value() || *value < range.start || *value > range.end)
            return {};

        content.values[id] = (float) *value;
    }
    return content;
}

std::optional<juce::String> PresetFile::textFor (const Content& content, const PresetParameters& parameters)
{
    juce::XmlElement root (presetTag);
    root.setAttribute (versionAttribute, formatVersion);
    root.setAttribute (nameAttribute, content.name);

    parameters.forEach ([&] (juce::RangedAudioParameter& parameter) {
        const auto found = content.values.find (parameter.getParameterID());
        if (found == content.values.end())
            return;

        auto* value = root.createNewChildElement (valueTag);
        value->setAttribute (idAttribute, found->first);
        value->setAttribute (valueAttribute, found->second);
    });

    // A file this reader would refuse must not be written: it would vanish from the list.
    auto text = root.toString();
    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes)
        return {};
    return text;
}

bool PresetFile::write (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\n");
}
