/*
 * Turns the offline renderer's command-line words into a RenderOptions, or into a message for the
 * user. Each word starting with "--" other than --auto takes the next word as its value, and every
 * other word is kept as a file name. After the loop, --music is checked against --auto. With
 * --out-dir the file names go to readBatch; otherwise there must be exactly two, the input and the
 * output. expandRenders then turns a batch into one RenderOptions per input, each writing into the
 * output folder under the input's own file name.
 */
#include "render/RenderOptions.h"

#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

namespace
{
// Upper bound for the knob parameters (shine, space, echo, pitch); their lower bound is 0, since
// parseWholeNumber takes no sign.
constexpr int knobMaximum = 100;

// Accepts digits only, after trimming, so "-3", "+3" and "2.5" are rejected while " 007 " gives 7.
// The six-character cap keeps the value at most 999999 before getIntValue reads it.
std::optional<int> parseWholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6)
        return std::nullopt;
    return trimmed.getIntValue();
}

// Case-insensitive but not trimmed: "ON" gives 1, while " on" gives nullopt.
std::optional<float> parseSwitch (const juce::String& text)
{
    if (text.equalsIgnoreCase ("on"))
        return 1.0f;
    if (text.equalsIgnoreCase ("off"))
        return 0.0f;
    return std::nullopt;
}

// A key is given as its number (0 = ALL, 1..12 = C..B), as its display text
// ("D / Bm"), or by its tonic alone ("D", "F#").
std::optional<float> parseKey (const juce::String& text)
{
    const auto& names = getKeyNames();
    // A number is accepted only when it indexes a key name, so with 13 names "12" passes and "13"
    // fails.
    if (const auto number = parseWholeNumber (text))
        return *number < names.size() ? std::optional<float> ((float) *number) : std::nullopt;

    // The first name, in index order, that matches either in full or by the part before " /" wins.
    // A name without " /" is compared whole both times, since upToFirstOccurrenceOf returns the
    // whole string when the marker is absent.
    for (int k = 0; k < names.size(); ++k)
        if (names[k].equalsIgnoreCase (text.trim()) || names[k].upToFirstOccurrenceOf (" /", false, false).equalsIgnoreCase (text.trim()))
            return (float) k;
    return std::nullopt;
}

// On failure, expected describes the accepted values for the error message; it is empty on
// success.
struct OptionResult
{
    std::optional<float> value;
    juce::String expected;
};

// The key, the two switches and the remaining knob parameters each use their own parser. Every
// other ID reaching here is read as a whole number 0..100.
OptionResult parseOptionValue (const juce::String& paramID, const juce::String& text)
{
    if (paramID == ParameterIds::key)
        return { parseKey (text), "0..12, ALL or a key such as \"D / Bm\"" };

    if (paramID == ParameterIds::robot || paramID == ParameterIds::sing)
        return { parseSwitch (text), "on or off" };

    const auto number = parseWholeNumber (text);
    if (number && *number <= knobMaximum)
        return { (float) *number, {} };
    return { std::nullopt, "a whole number 0..100" };
}

// Compares the option name with its leading "--" removed against the seven parameter IDs.
bool isParameterOption (const juce::String& name)
{
    for (const auto* id : { ParameterIds::shine, ParameterIds::space, ParameterIds::echo, ParameterIds::pitch, ParameterIds::key, ParameterIds::robot, ParameterIds::sing })
        if (name == id)
            return true;
    return false;
}

ParsedRenderOptions fail (const juce::String& message)
{
    return { std::nullopt, message };
}

// Only the file name of the input is kept, so inputs from different folders can map to the same
// output.
juce::File outputFor (const RenderOptions& options, const juce::File& input)
{
    return options.outputFolder.getChildFile (input.getFileName());
}

// Takes options by value and returns the filled copy. Each input is resolved against the working
// directory, then two checks run. An input already inside the output folder is refused, since its
// render would overwrite it. A second input with the same file name is refused as well:
// "a/take.wav" and "b/take.wav" would both become DIR/take.wav.
ParsedRenderOptions readBatch (RenderOptions options, const juce::StringArray& positional, const juce::File& workingDirectory)
{
    if (positional.isEmpty())
        return fail ("--out-dir wants at least one input file");
    if (options.pitchReport != juce::File())
        return fail ("--pitch-report takes a single input, not an --out-dir batch");
    if (options.music != juce::File())
        return fail ("--music goes with a single input, not an --out-dir batch");

    for (const auto& name : positional)
    {
        const auto input = workingDirectory.getChildFile (name);
        if (outputFor (options, input) == input)
            return fail ("the output folder holds " + name + ": its render would replace it");
        for (const auto& earlier : options.inputs)
            if (earlier.getFileName() == input.getFileName())
                return fail ("two inputs are called " + input.getFileName() + ": their renders would overwrite each other");
        options.inputs.add (input);
    }
    return { options, {} };
}
} // namespace

std::vector<RenderOptions> expandRenders (const RenderOptions& options)
{
    // A single render has an empty inputs list and is returned unchanged.
    if (options.inputs.isEmpty())
        return { options };

    std::vector<RenderOptions> renders;
    for (const auto& input : options.inputs)
    {
        // Each copy has its inputs cleared, so expanding it again returns it as is.
        auto single = options;
        single.inputs.clear();
        single.input = input;
        single.output = outputFor (options, input);
        renders.push_back (single);
    }
    return renders;
}

juce::String getRenderUsage()
{
    return "usage: lumisola-render IN.wav OUT.wav [--preset NAME] [--shine N] [--space N] [--echo N]\n"
           "                       [--pitch N] [--key K] [--robot on|off] [--sing on|off] [--block N]\n"
           "                       [--pitch-report REPORT.png|REPORT.csv] [--auto [--music MUSIC.wav]]\n"
           "       lumisola-render --out-dir DIR IN.wav... [the same settings, no --pitch-report or --music]";
}

ParsedRenderOptions parseRenderOptions (const juce::StringArray& args, const juce::File& workingDirectory)
{
    RenderOptions options;
    juce::StringArray positional;

    // Options and file names may come in any order; a word with a single "-" counts as a file
    // name.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (! arg.startsWith ("--"))
        {
            positional.add (arg);
            continue;
        }

        if (arg == "--auto")
        {
            options.autoKey = true;
            continue;
        }

        const auto name = arg.substring (2);
        if (i + 1 >= args.size())
            return fail ("missing value after " + arg);
        // The value is consumed even if it starts with "--", so "--shine --auto" fails as a bad
        // shine value rather than setting AUTO.
        const auto value = args[++i];

        if (name == "preset")
        {
            // The preset name is stored without any check here.
            options.presetName = value;
        }
        else if (name == "block")
        {
            const auto block = parseWholeNumber (value);
            if (! block || *block < 1 || *block > RenderOptions::maxBlockSize)
                return fail ("--block wants a whole number 1.." + juce::String (RenderOptions::maxBlockSize) + ", got \"" + value + "\"");
            options.blockSize = *block;
        }
        else if (name == "music")
        {
            options.music = workingDirectory.getChildFile (value);
        }
        else if (name == "out-dir")
        {
            options.outputFolder = workingDirectory.getChildFile (value);
        }
        else if (name == "pitch-report")
        {
            const auto report = workingDirectory.getChildFile (value);
            if (! report.hasFileExtension ("png;csv"))
                return fail ("--pitch-report wants a file ending in .png or .csv, got \"" + value + "\"");
            options.pitchReport = report;
        }
        else if (isParameterOption (name))
        {
            const auto parsed = parseOptionValue (name, value);
            if (! parsed.value)
                return fail (arg + " wants " + parsed.expected + ", got \"" + value + "\"");
            // Settings keep command-line order; a repeated option is stored twice, once per
            // occurrence.
            options.settings.push_back ({ name, *parsed.value });
        }
        else
        {
            return fail ("unknown option " + arg);
        }
    }

    if (options.music != juce::File() && ! options.autoKey)
        return fail ("--music is what AUTO listens to: add --auto");

    // In batch mode the two-file rule below does not apply; readBatch only needs at least one
    // file.
    if (options.outputFolder != juce::File())
        return readBatch (options, positional, workingDirectory);

    if (positional.size() != 2)
        return fail ("expected an input and an output file, got " + juce::String (positional.size()) + " file argument(s)");

    options.input = workingDirectory.getChildFile (positional[0]);
    options.output = workingDirectory.getChildFile (positional[1]);

    // File compares full paths, so "out.wav" and "./out.wav" resolve to the same file and are
    // refused.
    if (options.input == options.output)
        return fail ("the output file must differ from the input file");
    if (options.pitchReport == options.input || options.pitchReport == options.output)
        return fail ("the pitch report must differ from the input and output files");

    return { options, {} };
}
