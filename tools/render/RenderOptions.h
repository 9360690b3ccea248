#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the offline renderer was asked to do. */
struct RenderOptions
{
    /** A parameter set on the command line, in the parameter's own units. */
    struct Setting
    {
        juce::String paramID;
        float value = 0.0f;
    };

    static constexpr int defaultBlockSize = 512;
    static constexpr int maxBlockSize = 1 << 16;

    juce::File input;
    juce::File output;
    /** With --out-dir: every input, each rendered into outputFolder under
        its own file name (input and output above are then unused). */
    juce::Array<juce::File> inputs;
    juce::File outputFolder;
    juce::String presetName;
    std::vector<Setting> settings;
    int blockSize = defaultBlockSize;
    /** Where the pitch report goes (.png or .csv); none when empty. */
    juce::File pitchReport;
    /** --auto: AUTO listens from the first sample, as if pressed then. */
    bool autoKey = false;
    /** --music: the backing music AUTO hears on the Music input; none when empty. */
    juce::File music;
};

/** The renders the options ask for, one input and one output each: the
    single one, or one per input of an --out-dir batch. */
std::vector<RenderOptions> expandRenders (const RenderOptions& options);

/** The result of reading the command line: options, or a message for the user. */
struct ParsedRenderOptions
{
    std::optional<RenderOptions> options;
    juce::String error;
};

/** Reads `IN.wav OUT.wav [--preset NAME] [--shine N] [--space N] [--echo N]
    [--pitch N] [--key K] [--robot on|off] [--sing on|off] [--block N]
    [--pitch-report REPORT.png|REPORT.csv] [--auto [--music MUSIC.wav]]`, or
    `--out-dir DIR IN.wav...` with the same settings (no pitch report, no
    music) in place of `IN.wav OUT.wav`.
    Relative paths are taken from workingDirectory. */
ParsedRenderOptions parseRenderOptions (const juce::StringArray& args, const juce::File& workingDirectory);

/** The usage text printed with every argument error. */
juce::String getRenderUsage();
