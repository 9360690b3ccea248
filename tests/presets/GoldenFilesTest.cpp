// Files written by released versions, kept in tests/data/<version>/: a saved
// state (what a host stores in its project) and a .lumisola preset file.
// Every version's files must load with the settings they were written with,
// and the present writer must write, byte for byte, the files of the present
// version: a change of format without a new version (and its files) fails.
//
// After a deliberate change of format, bump the version and write the new
// version's files with LUMISOLA_WRITE_GOLDEN=1 set for one run of this test.

#include "plugin/LumisolaProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/ProcessorParameters.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using testsupport::setParameter;
using testsupport::valueOf;

constexpr const char* stateFileName = "state.bin";
constexpr const char* presetFileName = "preset.lumisola";
constexpr const char* presetName = "Golden Song";

juce::File goldenRoot()
{
    return juce::File (LUMISOLA_GOLDEN_DIR);
}

/** The settings every golden file holds: BALLAD with its SHINE turned up,
    KEY set, talking, ROBOT on. */
void applyGoldenSettings (LumisolaProcessor& processor)
{
    processor.getPresetSource().loadPreset (2);
    setParameter (processor, ParameterIds::shine, 77.0f);
    setParameter (processor, ParameterIds::pitch, 85.0f);
    setParameter (processor, ParameterIds::key, 9.0f);
    setParameter (processor, ParameterIds::sing, 0.0f);
    setParameter (processor, ParameterIds::robot, 1.0f);
}

juce::MemoryBlock writtenState()
{
    LumisolaProcessor processor;
    applyGoldenSettings (processor);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock writtenPreset (const juce::File& folder)
{
    LumisolaProcessor processor (folder.getChildFile ("user presets"));
    applyGoldenSettings (processor);
    const auto file = folder.getChildFile (presetFileName);
    juce::MemoryBlock bytes;
    if (processor.getPresetSource().saveUserPreset (presetName) && processor.getPresetSource().exportPreset (file))
        file.loadFileAsData (bytes);
    return bytes;
}

std::vector<juce::File> versionFolders()
{
    auto folders = goldenRoot().findChildFiles (juce::File::findDirectories, false);
    folders.sort();
    return { folders.begin(), folders.end() };
}
} // namespace

TEST (GoldenFiles, EveryVersionsStateRestoresItsSettings)
{
    const auto folders = versionFolders();
    ASSERT_FALSE (folders.empty()) << goldenRoot().getFullPathName();
    for (const auto& folder : folders)
    {
        SCOPED_TRACE (folder.getFileName());
        juce::MemoryBlock block;
        ASSERT_TRUE (folder.getChildFile (stateFileName).loadFileAsData (block));

        LumisolaProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (valueOf (processor, ParameterIds::shine), 77.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::space), 60.0f) << "BALLAD's SPACE";
        EXPECT_EQ (valueOf (processor, ParameterIds::pitch), 85.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::key), 9.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::sing), 0.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::robot), 1.0f);
        EXPECT_EQ (processor.getPresetSource().getCurrentPresetName(), "BALLAD");
        EXPECT_TRUE (processor.getPresetSource().isModified());
    }
}

TEST (GoldenFiles, EveryVersionsPresetFileImportsItsSettings)
{
    const juce::TemporaryFile folder;
    for (const auto& version : versionFolders())
    {
        SCOPED_TRACE (version.getFileName());
        // Each version imports into presets of its own, so every import
        // keeps the file's name.
        LumisolaProcessor processor (folder.getFile().getChildFile (version.getFileName()));
        ASSERT_TRUE (processor.getPresetSource().importPreset (version.getChildFile (presetFileName)));
        EXPECT_EQ (processor.getPresetSource().getCurrentPresetName(), presetName);
        EXPECT_EQ (valueOf (processor, ParameterIds::shine), 77.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::space), 60.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::echo), 25.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::pitch), 85.0f);
        EXPECT_EQ (valueOf (processor, ParameterIds::robot), 1.0f);
    }
    folder.getFile().deleteRecursively();
}

TEST (GoldenFiles, ThePresentVersionWritesItsOwnFilesByteForByte)
{
    const auto folder = goldenRoot().getChildFile (LUMISOLA_VERSION);
    const juce::TemporaryFile scratch;
    ASSERT_TRUE (scratch.getFile().createDirectory());
    const auto state = writtenState();
    const auto preset = writtenPreset (scratch.getFile());
    scratch.getFile().deleteRecursively();
    ASSERT_GT (state.getSize(), 0u);
    ASSERT_GT (preset.getSize(), 0u);

    if (std::getenv ("LUMISOLA_WRITE_GOLDEN") != nullptr)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (stateFileName).replaceWithData (state.getData(), state.getSize()));
        ASSERT_TRUE (folder.getChildFile (presetFileName).replaceWithData (preset.getData(), preset.getSize()));
        GTEST_SKIP() << "wrote the golden files of " << LUMISOLA_VERSION;
    }

    ASSERT_TRUE (folder.isDirectory()) << "version " << LUMISOLA_VERSION << " has no golden files in " << goldenRoot().getFullPathName();
    juce::MemoryBlock goldenState, goldenPreset;
    ASSERT_TRUE (folder.getChildFile (stateFileName).loadFileAsData (goldenState));
    ASSERT_TRUE (folder.getChildFile (presetFileName).loadFileAsData (goldenPreset));
    EXPECT_TRUE (state == goldenState) << "the saved state's format changed without a new version:\n"
                                       << state.toString() << "\nwas\n"
                                       << goldenState.toString();
    EXPECT_TRUE (preset == goldenPreset) << "the preset file's format changed without a new version:\n"
                                         << preset.toString() << "\nwas\n"
                                         << goldenPreset.toString();
}
