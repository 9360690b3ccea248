// lumisola-snapshot OUT.png [--menu]: draws the LUMISOLA window to a PNG, in
// the display language (on Linux the locale, e.g. LANG=ja_JP.UTF-8). With
// --menu the preset menu is open, with one user preset in it.

#include "snapshot/EditorSnapshot.h"

#include <iostream>

namespace
{
constexpr int exitFailed = 1;
constexpr int exitBadArguments = 2;
constexpr const char* usage = "usage: lumisola-snapshot OUT.png [--menu]";
constexpr const char* sampleUserPreset = "My Song";
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const bool withMenu = args.contains ("--menu");
    args.removeString ("--menu");
    if (args.size() != 1 || args[0].startsWith ("-"))
    {
        std::cerr << usage << std::endl;
        return exitBadArguments;
    }
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);

    // User presets go to a folder of our own, so a snapshot never touches the
    // user's real presets.
    const juce::TemporaryFile presetFolder;
    LumisolaProcessor processor (presetFolder.getFile());
    if (withMenu && ! processor.getPresetSource().saveUserPreset (sampleUserPreset))
    {
        std::cerr << "lumisola-snapshot: could not make the sample user preset" << std::endl;
        return exitFailed;
    }

    const auto image = EditorSnapshot::render (processor, withMenu);
    presetFolder.getFile().deleteRecursively();
    if (! EditorSnapshot::writePng (image, output))
    {
        std::cerr << "lumisola-snapshot: could not write " << output.getFullPathName() << std::endl;
        return exitFailed;
    }
    std::cout << output.getFileName() << ": " << image.getWidth() << " x " << image.getHeight() << std::endl;
    return 0;
}
