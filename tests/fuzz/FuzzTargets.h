#pragma once

#include "plugin/LumisolaProcessor.h"

#include <string>

/** What the fuzzer feeds and how it judges the answer: a saved state through
    the processor, a preset file through the preset source, a typed preset
    name through save, export and import. Every input must be accepted with
    legal values or refused with nothing changed. Message thread. */
namespace fuzz
{
struct Verdict
{
    enum class Kind
    {
        accepted,
        refused,
        failed
    };

    Kind kind;
    std::string problem;
};

/** Every parameter's value finite and inside its range; the first one that is not, described. */
std::string findIllegalValue (LumisolaProcessor& processor);

class StateTarget
{
public:
    explicit StateTarget (const juce::File& presetFolder);

    /** The XML text of a state the processor saved, with a user preset current. */
    std::string validText();
    /** A text in the framework's state block: magic, length, text, zero byte. */
    static std::string frame (const std::string& text);

    Verdict run (const std::string& block);

private:
    void startAgain();

    LumisolaProcessor processor;
    LumisolaProcessor mirror;
    juce::MemoryBlock startingState;
    int notifications = 0;
};

class PresetTarget
{
public:
    /** Presets go to folder; imported files are written to exchange. */
    PresetTarget (const juce::File& folder, const juce::File& exchange);

    /** A preset file as the product exports it. */
    std::string validText();
    static std::string frame (const std::string& text) { return text; }

    Verdict run (const std::string& fileContent);
    /** Saves under a typed name, exports that preset and imports it again. */
    Verdict saveExportAndImport (const std::string& typedName);

private:
    std::string snapshot();
    void startAgain();

    const juce::File folder, exchange;
    LumisolaProcessor processor;
    LmPresetSource& presets;
};
} // namespace fuzz
