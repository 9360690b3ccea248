#include "fuzz/FuzzTargets.h"

#include "support/StateBlock.h"

#include <cmath>

namespace fuzz
{
namespace
{
Verdict failed (std::string problem)
{
    return { Verdict::Kind::failed, std::move (problem) };
}

std::string asBytes (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

std::string stateXmlOf (const juce::MemoryBlock& block)
{
    return asBytes (block).substr (8, block.getSize() - 9);
}

std::vector<float> valuesOf (LumisolaProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    return values;
}
} // namespace

std::string findIllegalValue (LumisolaProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        const auto value = processor.getParameterState().getRawParameterValue (ranged->getParameterID())->load();
        if (! std::isfinite (value) || value < range.start || value > range.end)
            return ranged->getParameterID().toStdString() + " = " + std::to_string (value);
    }
    return {};
}

//==============================================================================
StateTarget::StateTarget (const juce::File& presetFolder)
    : processor (presetFolder)
    , mirror (presetFolder)
{
    processor.getPresetSource().onPresetChanged = [this] { ++notifications; };
    processor.getPresetSource().saveUserPreset (juce::CharPointer_UTF8 ("Fuzz \xe6\xad\x8c ~ & \"quoted\""));
    processor.getStateInformation (startingState);
}

std::string StateTarget::validText()
{
    return stateXmlOf (startingState);
}

std::string StateTarget::frame (const std::string& text)
{
    return testsupport::stateBlock (text);
}

void StateTarget::startAgain()
{
    processor.setStateInformation (startingState.getData(), (int) startingState.getSize());
}

Verdict StateTarget::run (const std::string& block)
{
    const auto before = processor.getParameterState().copyState().toXmlString();
    notifications = 0;
    processor.setStateInformation (block.data(), (int) block.size());

    if (notifications == 0)
    {
        if (processor.getParameterState().copyState().toXmlString() != before)
            return failed ("refused, yet the state changed");
        return { Verdict::Kind::refused, {} };
    }

    if (notifications != 1)
        return failed ("restoring notified " + std::to_string (notifications) + " times");
    if (const auto illegal = findIllegalValue (processor); ! illegal.empty())
        return failed ("accepted an illegal value: " + illegal);

    // What the processor saves next must restore to the same values, unless
    // what it was given had grown past what a state may hold.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (saved.getSize() - 9 <= LumisolaProcessor::maxStateXmlBytes)
    {
        mirror.setStateInformation (saved.getData(), (int) saved.getSize());
        if (valuesOf (mirror) != valuesOf (processor))
            return failed ("the state saved after this one does not restore the same values");
    }

    startAgain();
    return { Verdict::Kind::accepted, {} };
}

//==============================================================================
PresetTarget::PresetTarget (const juce::File& presetFolder, const juce::File& exchangeFolder)
    : folder (presetFolder)
    , exchange (exchangeFolder)
    , processor (presetFolder)
    , presets (processor.getPresetSource())
{
    exchange.createDirectory();
}

std::string PresetTarget::validText()
{
    presets.loadPreset (2);
    const auto file = exchange.getChildFile ("valid.lumisola");
    presets.exportPreset (file);
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return asBytes (content);
}

std::string PresetTarget::snapshot()
{
    auto text = processor.getParameterState().copyState().toXmlString();
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        text << file.getFullPathName() << " " << file.getSize() << "\n";
    return text.toStdString();
}

void PresetTarget::startAgain()
{
    folder.deleteRecursively();
    presets.stateRestored();
    presets.loadPreset (0);
}

Verdict PresetTarget::run (const std::string& fileContent)
{
    const auto file = exchange.getChildFile ("fuzz.lumisola");
    if (! file.replaceWithData (fileContent.data(), fileContent.size()))
        return failed ("could not write the input file");

    const auto before = snapshot();
    if (! presets.importPreset (file))
    {
        if (snapshot() != before)
            return failed ("refused, yet something changed");
        return { Verdict::Kind::refused, {} };
    }

    if (const auto illegal = findIllegalValue (processor); ! illegal.empty())
        return failed ("accepted an illegal value: " + illegal);
    if (presets.isFactoryIndex (presets.getCurrentIndex()) || presets.getCurrentIndex() < 0)
        return failed ("an imported preset is not listed as the current one");

    startAgain();
    return { Verdict::Kind::accepted, {} };
}

Verdict PresetTarget::saveExportAndImport (const std::string& typedName)
{
    const auto name = juce::String::fromUTF8 (typedName.data(), (int) typedName.size());
    const auto kept = LmPresetSource::cleanPresetName (name);
    const auto before = snapshot();

    if (! presets.saveUserPreset (name))
    {
        if (kept.isNotEmpty())
            return failed ("could not save the name \"" + typedName + "\"");
        if (snapshot() != before)
            return failed ("refused a name, yet something changed");
        return { Verdict::Kind::refused, {} };
    }

    const juce::File saved (presets.getPresetFilePath());
    if (kept.isEmpty() || saved.getParentDirectory() != folder || presets.getCurrentPresetName() != kept)
        return failed ("the name \"" + typedName + "\" was saved as \"" + presets.getCurrentPresetName().toStdString() + "\" in " + saved.getFullPathName().toStdString());

    const auto exported = exchange.getChildFile (LmPresetSource::fileNameStemFor (kept) + LmPresetSource::fileExtension);
    if (! presets.exportPreset (exported) || ! presets.importPreset (exported))
        return failed ("the preset \"" + typedName + "\" did not travel through a file");
    if (! presets.getCurrentPresetName().startsWith (kept))
        return failed ("the preset \"" + typedName + "\" came back as \"" + presets.getCurrentPresetName().toStdString() + "\"");

    startAgain();
    return { Verdict::Kind::accepted, {} };
}
} // namespace fuzz
