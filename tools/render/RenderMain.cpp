#include "render/OfflineRender.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
constexpr int exitRenderFailed = 1;
constexpr int exitBadArguments = 2;
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderOptions (args, juce::File::getCurrentWorkingDirectory());
    if (! parsed.options)
    {
        std::cerr << "lumisola-render: " << parsed.error << "\n"
                  << getRenderUsage() << std::endl;
        return exitBadArguments;
    }

    const auto result = renderFile (*parsed.options);
    if (! result.ok)
    {
        std::cerr << "lumisola-render: " << result.error << std::endl;
        return exitRenderFailed;
    }

    std::cout << parsed.options->output.getFileName() << ": " << result.describe() << std::endl;
    if (parsed.options->pitchReport != juce::File())
        std::cout << "pitch report: " << parsed.options->pitchReport.getFullPathName() << std::endl;
    return 0;
}
