#include "render/OfflineRender.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr int exitRenderFailed = 1;
constexpr int exitBadArguments = 2;
constexpr int percent = 100;

/** A line on the terminal that says how far the render of one file is, kept
    up to date in place; nothing at all when stderr is a file or a pipe, so
    logs hold only the results. */
class ProgressLine
{
public:
    explicit ProgressLine (const juce::File& input)
        : name (input.getFileName())
        , shown (isatty (STDERR_FILENO) != 0)
    {
    }

    void show (double done)
    {
        const auto whole = juce::jlimit (0, percent, (int) (done * percent));
        if (! shown || whole == lastShown)
            return;
        lastShown = whole;
        std::fprintf (stderr, "\r%s: %d%%", name.toRawUTF8(), whole);
        std::fflush (stderr);
    }

    /** Clears the line before the result is printed. */
    void finish()
    {
        if (shown && lastShown >= 0)
            std::fprintf (stderr, "\r\033[K");
    }

private:
    juce::String name;
    bool shown;
    int lastShown = -1;
};

bool asksForHelp (const juce::StringArray& args)
{
    return args.contains ("--help") || args.contains ("-h");
}

/** Renders one file; reports the result on stdout or the problem on
    stderr, naming the file when it is one of several. */
bool renderOne (const RenderOptions& options, bool oneOfSeveral)
{
    ProgressLine line (options.input);
    const auto result = renderFile (options, [&line] (double done) { line.show (done); });
    line.finish();
    if (! result.ok)
    {
        std::cerr << "lumisola-render: " << (oneOfSeveral ? options.input.getFileName() + ": " : juce::String()) << result.error << std::endl;
        return false;
    }
    std::cout << options.output.getFileName() << ": " << result.describe() << std::endl;
    if (options.autoKey)
        std::cout << options.input.getFileName() << ": " << result.describeAuto() << std::endl;
    if (options.pitchReport != juce::File())
        std::cout << "pitch report: " << options.pitchReport.getFullPathName() << std::endl;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (asksForHelp (args))
    {
        std::cout << getRenderUsage() << std::endl;
        return 0;
    }

    const auto parsed = parseRenderOptions (args, juce::File::getCurrentWorkingDirectory());
    if (! parsed.options)
    {
        std::cerr << "lumisola-render: " << parsed.error << "\n"
                  << getRenderUsage() << std::endl;
        return exitBadArguments;
    }

    const auto& folder = parsed.options->outputFolder;
    if (folder != juce::File() && ! folder.createDirectory())
    {
        std::cerr << "lumisola-render: cannot make the output folder " << folder.getFullPathName() << std::endl;
        return exitRenderFailed;
    }

    // One bad file of a batch is reported and the others are still rendered.
    const auto renders = expandRenders (*parsed.options);
    auto failed = 0;
    for (const auto& render : renders)
        failed += renderOne (render, renders.size() > 1) ? 0 : 1;

    if (renders.size() > 1)
        std::cout << (int) renders.size() - failed << " of " << renders.size() << " files rendered into " << folder.getFullPathName() << std::endl;
    return failed == 0 ? 0 : exitRenderFailed;
}
