// lumisola-snapshot OUT.png [--menu] [--live | --auto]: draws the LUMISOLA
// window to a PNG, in the display language (on Linux the locale, e.g.
// LANG=ja_JP.UTF-8). With --menu the preset menu is open, with one user
// preset in it. With --live the demo song is sung through the plug-in and the
// window is drawn mid-song, as a singer sees it at work. With --auto AUTO was
// pressed a second ago while backing music plays into the Music input.

#include "editor/LumisolaEditor.h"
#include "snapshot/EditorSnapshot.h"
#include "snapshot/LiveSong.h"

#include <iostream>

namespace
{
constexpr int exitFailed = 1;
constexpr int exitBadArguments = 2;
constexpr const char* usage = "usage: lumisola-snapshot OUT.png [--menu] [--live | --auto]";
constexpr const char* sampleUserPreset = "My Song";
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const bool withMenu = args.contains ("--menu");
    const bool live = args.contains ("--live");
    const bool listening = args.contains ("--auto");
    args.removeString ("--menu");
    args.removeString ("--live");
    args.removeString ("--auto");
    if (args.size() != 1 || args[0].startsWith ("-") || (live && listening))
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

    EditorSnapshot::BeforeDrawing singTheDemoSong;
    if (live)
    {
        const auto tick = livesong::chooseTick();
        if (tick < 0)
        {
            std::cerr << "lumisola-snapshot: the demo song never reaches a note" << std::endl;
            return exitFailed;
        }
        singTheDemoSong = [&processor, tick] (juce::AudioProcessorEditor& editor) {
            auto& window = dynamic_cast<LumisolaEditor&> (editor);
            livesong::play (processor, tick + 1, [&window] { window.refreshReadouts(); });
        };
    }

    if (listening)
    {
        singTheDemoSong = [&processor] (juce::AudioProcessorEditor& editor) {
            auto& window = dynamic_cast<LumisolaEditor&> (editor);
            livesong::listenToMusic (processor, [&window] { window.refreshReadouts(); });
        };
    }

    const auto image = EditorSnapshot::render (processor, withMenu, singTheDemoSong);
    presetFolder.getFile().deleteRecursively();
    if (! EditorSnapshot::writePng (image, output))
    {
        std::cerr << "lumisola-snapshot: could not write " << output.getFullPathName() << std::endl;
        return exitFailed;
    }
    std::cout << output.getFileName() << ": " << image.getWidth() << " x " << image.getHeight() << std::endl;
    return 0;
}
