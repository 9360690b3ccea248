#include "plugin/LumisolaProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/ProcessorParameters.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::setParameter;
using testsupport::valueOf;

constexpr int numFactory = 7;
const char* const allIds[] { "shine", "space", "echo", "pitch", "key", "sing", "robot" };

/** A fresh folder under the system's temporary folder, removed with its content. */
struct TemporaryFolder
{
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumisola-test-" + juce::Uuid().toString());

    TemporaryFolder() { root.createDirectory(); }
    ~TemporaryFolder() { root.deleteRecursively(); }
};

/** Everything an operation could change: parameters, tree properties, files. */
struct Snapshot
{
    std::vector<float> values;
    juce::String properties;
    juce::StringArray files;
    int numPresets = 0;

    static Snapshot of (LumisolaProcessor& processor, const juce::File& root)
    {
        Snapshot s;
        for (const auto* id : allIds)
            s.values.push_back (valueOf (processor, id));
        const auto& state = processor.getParameterState().state;
        for (int i = 0; i < state.getNumProperties(); ++i)
            s.properties << state.getPropertyName (i).toString() << "=" << state.getProperty (state.getPropertyName (i)).toString() << ";";
        for (const auto& file : root.findChildFiles (juce::File::findFilesAndDirectories, true))
            s.files.add (file.getFullPathName() + " " + juce::String (file.getSize()) + " " + file.loadFileAsString().substring (0, 200));
        s.files.sort (false);
        s.numPresets = processor.getPresetSource().getNumPresets();
        return s;
    }

    bool operator== (const Snapshot& other) const
    {
        return values == other.values && properties == other.properties && files == other.files && numPresets == other.numPresets;
    }
};

juce::String presetText (const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LUMISOLA_PRESET" + rootAttributes + ">" + children + "</LUMISOLA_PRESET>\n";
}

juce::String valueElement (const juce::String& id, const juce::String& value)
{
    return "<VALUE id=\"" + id + "\" value=\"" + value + "\"/>";
}

void restoreWithPresetFile (LumisolaProcessor& processor, const juce::String& path)
{
    auto copy = processor.getParameterState().copyState();
    copy.removeProperty (corvane::PresetSource::factoryIndexProperty, nullptr);
    copy.setProperty (corvane::PresetSource::presetFileProperty, path, nullptr);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*copy.createXml(), block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

struct UserPresets : ::testing::Test
{
    TemporaryFolder temporary;
    // Not created yet: the first save creates it.
    const juce::File folder = temporary.root.getChildFile ("Presets");
    const juce::File outside = temporary.root.getChildFile ("Exchange");
    LumisolaProcessor processor { folder };
    LmPresetSource& presets = processor.getPresetSource();
    juce::ValueTree& state = processor.getParameterState().state;
    int notifications = 0;

    void SetUp() override
    {
        outside.createDirectory();
        presets.onPresetChanged = [this] { ++notifications; };
    }

    /** "shine", "space", "echo", "pitch" and "robot", the values a preset holds. */
    void setSound (float shine, float space, float echo, float pitch, float robot)
    {
        setParameter (processor, ParameterIds::shine, shine);
        setParameter (processor, ParameterIds::space, space);
        setParameter (processor, ParameterIds::echo, echo);
        setParameter (processor, ParameterIds::pitch, pitch);
        setParameter (processor, ParameterIds::robot, robot);
    }

    std::vector<float> sound()
    {
        return { valueOf (processor, "shine"), valueOf (processor, "space"), valueOf (processor, "echo"), valueOf (processor, "pitch"), valueOf (processor, "robot") };
    }

    juce::String currentFile() const { return state.getProperty (corvane::PresetSource::presetFileProperty).toString(); }

    Snapshot snapshot() { return Snapshot::of (processor, temporary.root); }
};
} // namespace

TEST_F (UserPresets, SaveListApplyAndDeleteRoundTrip)
{
    setSound (11, 22, 33, 44, 1);
    setParameter (processor, ParameterIds::sing, 0.0f);
    ASSERT_TRUE (presets.saveUserPreset ("My Song"));

    const auto file = folder.getChildFile ("My Song.lumisola");
    EXPECT_EQ (notifications, 1);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (presets.getNumPresets(), numFactory + 1);
    EXPECT_EQ (presets.getPresetName (numFactory), "My Song");
    EXPECT_FALSE (presets.isFactoryIndex (numFactory));
    EXPECT_EQ (presets.getCurrentIndex(), numFactory) << "the saved preset becomes current";
    EXPECT_EQ (presets.getCurrentPresetName(), "My Song");
    EXPECT_EQ (currentFile(), file.getFullPathName());
    EXPECT_FALSE (state.hasProperty (corvane::PresetSource::factoryIndexProperty));
    EXPECT_FALSE (presets.isModified());

    presets.loadPreset (0);
    setParameter (processor, ParameterIds::key, 9.0f);
    notifications = 0;
    presets.loadPreset (numFactory);
    EXPECT_EQ (sound(), (std::vector<float> { 11, 22, 33, 44, 1 }));
    EXPECT_EQ (valueOf (processor, "key"), 9.0f) << "user presets never change the key";
    EXPECT_EQ (valueOf (processor, "sing"), 0.0f) << "user presets never change SING";
    EXPECT_EQ (notifications, 1);
    EXPECT_EQ (presets.getCurrentIndex(), numFactory);
    EXPECT_EQ (currentFile(), file.getFullPathName());
    EXPECT_FALSE (state.hasProperty (corvane::PresetSource::factoryIndexProperty));

    setParameter (processor, ParameterIds::shine, 90.0f);
    EXPECT_FALSE (presets.isModified()) << "a user preset is never reported as modified";

    ASSERT_TRUE (presets.deleteCurrentPreset());
    EXPECT_EQ (notifications, 2);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (presets.getNumPresets(), numFactory);
    EXPECT_EQ (presets.getCurrentIndex(), -1);
    EXPECT_EQ (presets.getCurrentPresetName(), "DEFAULT");
    EXPECT_TRUE (currentFile().isEmpty());
    EXPECT_EQ (valueOf (processor, "shine"), 90.0f) << "deleting keeps the sound";
    EXPECT_FALSE (presets.deleteCurrentPreset()) << "no user preset is current any more";
}

TEST_F (UserPresets, DeletingNeedsACurrentUserPreset)
{
    ASSERT_TRUE (presets.saveUserPreset ("Keep"));
    presets.loadPreset (2);
    notifications = 0;
    const auto before = snapshot();

    EXPECT_FALSE (presets.deleteCurrentPreset());
    EXPECT_EQ (snapshot(), before);
    EXPECT_EQ (notifications, 0);
}

TEST_F (UserPresets, UserIndicesFollowTheFactoryOnesInNameOrder)
{
    const char* savedNames[] { "b", "c10", "A", "c9" };
    for (const auto* name : savedNames)
        ASSERT_TRUE (presets.saveUserPreset (name));

    const juce::StringArray listed { "A", "b", "c9", "c10" };
    auto checkList = [&] {
        ASSERT_EQ (presets.getNumPresets(), numFactory + listed.size());
        for (int i = 0; i < listed.size(); ++i)
            EXPECT_EQ (presets.getPresetName (numFactory + i), listed[i]) << "U0" << i + 1;
        EXPECT_EQ (presets.getPresetName (numFactory + listed.size()), "");
    };
    checkList();
    presets.stateRestored();
    checkList();

    for (int i = 0; i < listed.size(); ++i)
    {
        presets.loadPreset (numFactory + i);
        EXPECT_EQ (presets.getCurrentIndex(), numFactory + i);
        EXPECT_EQ (presets.getCurrentPresetName(), listed[i]);
        EXPECT_EQ (currentFile(), folder.getChildFile (listed[i] + ".lumisola").getFullPathName());
    }

    presets.loadPreset (numFactory - 1);
    presets.loadNext();
    EXPECT_EQ (presets.getCurrentIndex(), numFactory) << "after the last factory preset comes U01";
    presets.loadPreset (numFactory + listed.size() - 1);
    presets.loadNext();
    EXPECT_EQ (presets.getCurrentIndex(), 0);
    presets.loadPrevious();
    EXPECT_EQ (presets.getCurrentIndex(), numFactory + listed.size() - 1);
}

TEST_F (UserPresets, SavingUnderAnExistingNameReplacesThatPreset)
{
    setParameter (processor, ParameterIds::shine, 10.0f);
    ASSERT_TRUE (presets.saveUserPreset ("Mine"));
    setParameter (processor, ParameterIds::shine, 70.0f);
    ASSERT_TRUE (presets.saveUserPreset ("MINE"));

    EXPECT_EQ (presets.getNumPresets(), numFactory + 1);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_EQ (presets.getPresetName (numFactory), "MINE");

    presets.loadPreset (0);
    presets.loadPreset (numFactory);
    EXPECT_EQ (valueOf (processor, "shine"), 70.0f);
}

TEST (UserPresetFileNames, AreLegalAndStayInsideTheFolder)
{
    const auto longName = juce::String::repeatedString ("n", 1000);
    const struct
    {
        juce::String name, stem;
    } cases[] {
        { "My Song", "My Song" },
        { "A/B:C", "ABC" },
        { "../escape", "escape" },
        { "..\\..\\escape", "escape" },
        { "/etc/passwd", "etcpasswd" },
        { "C:\\Windows\\x", "CWindowsx" },
        { "..", "preset" },
        { ".", "preset" },
        { "", "preset" },
        { " .hidden. ", "hidden" },
        { "a\x01"
          "b\tc\nd",
            "abcd" },
        { "con", "_con" },
        { "LPT1.txt", "_LPT1.txt" },
        { "~ Tilde", "Tilde" },
        { "~/x", "x" },
        { "~", "preset" },
        { ". ~ .a~", "a~" },
        { longName, longName.substring (0, LmPresetSource::maxFileNameStemLength) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LmPresetSource::fileNameStemFor (c.name), c.stem) << c.name;
}

TEST_F (UserPresets, NamesNeverBecomePaths)
{
    // Four UTF-8 bytes each: the file name must still fit.
    const auto microphones = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa4"), 300);
    const juce::StringArray names { "../escape", "..\\..\\escape", "a/b/c", "abc", "/etc/passwd", "C:\\Windows\\x", "..", ".", " . hidden", "con", "nul/../../up", "x:y", juce::String ("tab\tand\nnewline\x7f"), juce::String::repeatedString ("n", 1000), microphones, "~ Tilde", "~root", "~" };
    const juce::StringArray listedNames { "../escape", "..\\..\\escape", "a/b/c", "abc", "/etc/passwd", "C:\\Windows\\x", "..", ".", ". hidden", "con", "nul/../../up", "x:y", "tabandnewline", juce::String::repeatedString ("n", 1000), microphones, "~ Tilde", "~root", "~" };

    for (int i = 0; i < names.size(); ++i)
    {
        setParameter (processor, ParameterIds::shine, (float) i);
        ASSERT_TRUE (presets.saveUserPreset (names[i])) << names[i];
        const juce::File file (currentFile());
        EXPECT_EQ (file.getParentDirectory(), folder) << names[i];
        EXPECT_FALSE (file.getFileName().startsWith (".")) << names[i];
        EXPECT_EQ (presets.getCurrentPresetName(), listedNames[i]) << "the real name is kept in the file";
    }

    // Every name got a file of its own, and nothing was written anywhere else.
    EXPECT_EQ (presets.getNumPresets(), numFactory + names.size());
    EXPECT_EQ (temporary.root.findChildFiles (juce::File::findFilesAndDirectories, true).size(), names.size() + 2);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.lumisola").size(), names.size());

    presets.stateRestored();
    for (int i = 0; i < names.size(); ++i)
    {
        const auto name = presets.getPresetName (numFactory + i);
        presets.loadPreset (numFactory + i);
        EXPECT_EQ (valueOf (processor, "shine"), (float) listedNames.indexOf (name)) << name;
    }
}

TEST_F (UserPresets, NamesThatCannotBeStoredAreRefused)
{
    ASSERT_TRUE (presets.saveUserPreset ("Keep"));
    notifications = 0;
    const auto before = snapshot();

    // The last one would make a file too big to be read back.
    for (const auto& name : { juce::String(), juce::String ("   "), juce::String ("\x01\x02"), juce::String ("\t\n"), juce::String::repeatedString ("n", 70000) })
    {
        EXPECT_FALSE (presets.saveUserPreset (name)) << name.length();
        EXPECT_EQ (snapshot(), before);
    }
    EXPECT_EQ (notifications, 0);

    // Refused before the folder is made, too.
    LumisolaProcessor fresh { temporary.root.getChildFile ("Fresh") };
    EXPECT_FALSE (fresh.getPresetSource().saveUserPreset ("\t"));
    EXPECT_FALSE (temporary.root.getChildFile ("Fresh").exists());
}

TEST (UserPresetFolder, ThatCannotBeCreatedLeavesEverythingAsItWas)
{
    TemporaryFolder temporary;
    const auto blocker = temporary.root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto exchange = temporary.root.getChildFile ("exchange.lumisola");
    ASSERT_TRUE (exchange.replaceWithText (presetText (" version=\"1\" name=\"In\"", valueElement ("shine", "5"))));

    // A folder inside a file, and a file where the folder should be.
    for (const auto& folder : { blocker.getChildFile ("Presets"), blocker })
    {
        LumisolaProcessor processor { folder };
        auto& presets = processor.getPresetSource();
        int notifications = 0;
        presets.onPresetChanged = [&] { ++notifications; };
        presets.loadPreset (2);
        setParameter (processor, ParameterIds::shine, 77.0f);
        notifications = 0;
        const auto before = Snapshot::of (processor, temporary.root);

        EXPECT_FALSE (presets.saveUserPreset ("Mine"));
        EXPECT_FALSE (presets.importPreset (exchange));
        EXPECT_EQ (Snapshot::of (processor, temporary.root), before);
        EXPECT_EQ (notifications, 0);
        EXPECT_EQ (presets.getCurrentIndex(), 2);
    }
}

TEST_F (UserPresets, ExportImportRoundTripReproducesEveryValue)
{
    setSound (11, 22, 33, 44, 1);
    ASSERT_TRUE (presets.saveUserPreset ("Round Trip"));
    const auto exchange = outside.getChildFile ("exchange.lumisola");
    notifications = 0;
    ASSERT_TRUE (presets.exportPreset (exchange));
    EXPECT_EQ (notifications, 0) << "export changes neither the list nor the current preset";
    EXPECT_EQ (presets.getNumPresets(), numFactory + 1);

    const auto xml = juce::parseXML (exchange);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "LUMISOLA_PRESET");
    EXPECT_EQ (xml->getIntAttribute ("version"), LmPresetSource::formatVersion);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Round Trip");
    juce::StringArray ids;
    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        ids.add (value->getStringAttribute ("id"));
    EXPECT_EQ (ids, juce::StringArray ({ "shine", "space", "echo", "pitch", "robot" })) << "never key or sing";

    ASSERT_TRUE (presets.deleteCurrentPreset());
    presets.loadPreset (0);
    setParameter (processor, ParameterIds::key, 3.0f);
    setParameter (processor, ParameterIds::sing, 0.0f);
    notifications = 0;

    ASSERT_TRUE (presets.importPreset (exchange));
    EXPECT_EQ (sound(), (std::vector<float> { 11, 22, 33, 44, 1 })) << "import applies the preset";
    EXPECT_EQ (valueOf (processor, "key"), 3.0f);
    EXPECT_EQ (valueOf (processor, "sing"), 0.0f);
    EXPECT_EQ (notifications, 1);
    EXPECT_EQ (presets.getNumPresets(), numFactory + 1) << "import adds the preset";
    EXPECT_EQ (presets.getCurrentIndex(), numFactory);
    EXPECT_EQ (presets.getCurrentPresetName(), "Round Trip");
    EXPECT_EQ (juce::File (currentFile()).getParentDirectory(), folder);
    EXPECT_TRUE (exchange.existsAsFile()) << "the imported file stays where it was";

    presets.loadPreset (2);
    ASSERT_TRUE (presets.exportPreset (exchange));
    EXPECT_EQ (juce::parseXML (exchange)->getStringAttribute ("name"), "BALLAD");
}

TEST_F (UserPresets, ANameStartingWithATildeTravelsLikeAnyOther)
{
    setSound (1, 2, 3, 4, 0);
    ASSERT_TRUE (presets.saveUserPreset ("~ Tilde"));
    EXPECT_EQ (juce::File (currentFile()), folder.getChildFile ("Tilde.lumisola"));
    EXPECT_EQ (presets.getCurrentPresetName(), "~ Tilde");

    // Not getChildFile: it would read the name as a path from a home folder.
    const juce::File exchange (outside.getFullPathName() + "/~ Tilde.lumisola");
    ASSERT_TRUE (presets.exportPreset (exchange));
    ASSERT_TRUE (presets.deleteCurrentPreset());
    setSound (50, 50, 50, 50, 1);

    ASSERT_TRUE (presets.importPreset (exchange));
    EXPECT_EQ (sound(), (std::vector<float> { 1, 2, 3, 4, 0 }));
    EXPECT_EQ (presets.getCurrentPresetName(), "~ Tilde");
    EXPECT_EQ (juce::File (currentFile()).getParentDirectory(), folder);
}

TEST_F (UserPresets, ExportRefusesFoldersAndMissingPlaces)
{
    for (const auto& target : { juce::File(), outside, outside.getChildFile ("missing").getChildFile ("x.lumisola") })
    {
        EXPECT_FALSE (presets.exportPreset (target)) << target.getFullPathName();
        EXPECT_FALSE (outside.getChildFile ("missing").exists());
    }
}

TEST_F (UserPresets, ImportRefusesFilesThatAreNotPresets)
{
    const auto bytes = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    const auto named = [] (const juce::String& children) { return presetText (" version=\"1\" name=\"Bad\"", children); };
    const auto shine = valueElement ("shine", "50");

    juce::MemoryBlock randomBytes;
    juce::Random random (1);
    for (int i = 0; i < 4096; ++i)
    {
        const auto byte = (juce::uint8) random.nextInt (256);
        randomBytes.append (&byte, 1);
    }

    const struct
    {
        const char* what;
        juce::MemoryBlock content;
    } cases[] {
        { "empty", {} },
        { "random bytes", randomBytes },
        { "not XML", bytes ("shine=50") },
        { "bigger than 64 KiB", bytes (named (juce::String::repeatedString (" ", 70000) + shine)) },
        { "another root", bytes ("<LUMISOLA version=\"1\" name=\"Bad\">" + shine + "</LUMISOLA>") },
        { "no version", bytes (presetText (" name=\"Bad\"", shine)) },
        { "a future version", bytes (presetText (" version=\"2\" name=\"Bad\"", shine)) },
        { "a version that is no number", bytes (presetText (" version=\"one\" name=\"Bad\"", shine)) },
        { "a value that is no number", bytes (named (valueElement ("shine", "loud"))) },
        { "a value with trailing text", bytes (named (valueElement ("shine", "50abc"))) },
        { "a value above the range", bytes (named (valueElement ("echo", "101"))) },
        { "a value below the range", bytes (named (valueElement ("pitch", "-1"))) },
        { "an infinite value", bytes (named (valueElement ("space", "1e999"))) },
        { "NaN", bytes (named (valueElement ("space", "nan"))) },
        { "ROBOT 2", bytes (named (valueElement ("robot", "2"))) },
        { "a VALUE without value", bytes (named ("<VALUE id=\"shine\"/>")) },
        { "a document type with entities", bytes ("<?xml version=\"1.0\"?><!DOCTYPE LUMISOLA_PRESET [<!ENTITY a \"aaaa\">]>"
                                                  "<LUMISOLA_PRESET version=\"1\" name=\"&a;\">"
                                               + shine + "</LUMISOLA_PRESET>") },
        { "a processing instruction followed by text", bytes ("<LUMISOLA_PRESET version=\"1\"><?a?>x</LUMISOLA_PRESET>") },
        { "30 000 nested elements", bytes (named (juce::String::repeatedString ("<a>", 30000))) },
        { "a cut-off UTF-8 sequence", bytes (named (shine) + "\xF1") },
        { "a comment", bytes (named ("<!-- shine -->" + shine)) },
    };

    ASSERT_TRUE (presets.saveUserPreset ("Keep"));
    presets.loadPreset (2);
    setParameter (processor, ParameterIds::shine, 77.0f);
    notifications = 0;

    testsupport::Watchdog watchdog (std::chrono::seconds (10));
    for (const auto& c : cases)
    {
        const auto file = outside.getChildFile ("bad.lumisola");
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize())) << c.what;
        const auto before = snapshot();
        watchdog.arm (std::string ("importing ") + c.what);
        EXPECT_FALSE (presets.importPreset (file)) << c.what;
        watchdog.disarm();
        EXPECT_EQ (snapshot(), before) << c.what;
    }
    EXPECT_EQ (notifications, 0);
    EXPECT_FALSE (presets.importPreset (outside.getChildFile ("missing.lumisola")));
}

TEST_F (UserPresets, ImportTakesDefaultsForMissingValuesAndPassesOverOthers)
{
    const auto file = outside.getChildFile ("partial.lumisola");
    ASSERT_TRUE (file.replaceWithText (presetText (" version=\"1\" name=\"  Partial\x01  \"",
        valueElement ("shine", "66") + valueElement ("space", " 12.6 ") + valueElement ("wobble", "5000")
            + valueElement ("key", "7") + valueElement ("sing", "0") + "<NOTE text=\"from a later version\"/>")));

    setSound (10, 10, 90, 90, 1);
    setParameter (processor, ParameterIds::key, 2.0f);

    ASSERT_TRUE (presets.importPreset (file));
    EXPECT_EQ (sound(), (std::vector<float> { 66, 13, 20, 40, 0 })) << "missing values take their defaults";
    EXPECT_EQ (valueOf (processor, "key"), 2.0f);
    EXPECT_EQ (valueOf (processor, "sing"), 1.0f);
    EXPECT_EQ (presets.getCurrentPresetName(), "Partial");
}

TEST_F (UserPresets, ImportNeverReplacesAUserPreset)
{
    setParameter (processor, ParameterIds::shine, 10.0f);
    ASSERT_TRUE (presets.saveUserPreset ("Mine"));
    const auto own = juce::File (currentFile());
    const auto exchange = outside.getChildFile ("mine.lumisola");
    ASSERT_TRUE (presets.exportPreset (exchange));
    setParameter (processor, ParameterIds::shine, 80.0f);
    ASSERT_TRUE (presets.saveUserPreset ("Mine"));

    ASSERT_TRUE (presets.importPreset (exchange));
    EXPECT_EQ (presets.getNumPresets(), numFactory + 2);
    EXPECT_EQ (presets.getPresetName (numFactory), "Mine");
    EXPECT_EQ (presets.getPresetName (numFactory + 1), "Mine (2)");
    EXPECT_EQ (presets.getCurrentIndex(), numFactory + 1);
    EXPECT_EQ (valueOf (processor, "shine"), 10.0f);

    // A file that already is a user preset is applied, not copied.
    ASSERT_TRUE (presets.importPreset (own));
    EXPECT_EQ (presets.getNumPresets(), numFactory + 2);
    EXPECT_EQ (presets.getCurrentIndex(), numFactory);
    EXPECT_EQ (valueOf (processor, "shine"), 80.0f);
}

TEST_F (UserPresets, ARestoredPresetFileIsOnlyLookedUp)
{
    setParameter (processor, ParameterIds::shine, 12.0f);
    ASSERT_TRUE (presets.saveUserPreset ("Mine"));
    const auto own = juce::File (currentFile());
    const auto stranger = outside.getChildFile ("stranger.lumisola");
    ASSERT_TRUE (presets.exportPreset (stranger));

    const juce::String paths[] {
        stranger.getFullPathName(),
        folder.getChildFile ("missing.lumisola").getFullPathName(),
        folder.getFullPathName() + "/../Presets/Mine.lumisola",
        "Mine.lumisola",
        "../Mine.lumisola",
        "\x01",
    };
    for (const auto& path : paths)
    {
        restoreWithPresetFile (processor, path);
        EXPECT_EQ (currentFile(), path);
        EXPECT_EQ (presets.getCurrentIndex(), -1) << path;
        EXPECT_EQ (presets.getCurrentPresetName(), "DEFAULT") << path;
        EXPECT_FALSE (presets.isModified()) << path;
        EXPECT_FALSE (presets.deleteCurrentPreset()) << path;
        EXPECT_TRUE (stranger.existsAsFile());
        EXPECT_TRUE (own.existsAsFile());
        EXPECT_EQ (presets.getNumPresets(), numFactory + 1);
    }

    setParameter (processor, ParameterIds::shine, 50.0f);
    restoreWithPresetFile (processor, own.getFullPathName());
    EXPECT_EQ (presets.getCurrentIndex(), numFactory);
    EXPECT_EQ (presets.getCurrentPresetName(), "Mine");
    EXPECT_EQ (valueOf (processor, "shine"), 50.0f) << "a restore shows the preset without applying it";

    state.setProperty (corvane::PresetSource::factoryIndexProperty, 4, nullptr);
    EXPECT_EQ (presets.getCurrentIndex(), 4) << "a factory preset wins over the file";
}

TEST_F (UserPresets, StateRestoredReadsTheListAgain)
{
    ASSERT_TRUE (presets.saveUserPreset ("A"));
    const auto a = juce::File (currentFile());
    EXPECT_EQ (presets.getNumPresets(), numFactory + 1);
    ASSERT_TRUE (folder.getChildFile ("from elsewhere.lumisola").replaceWithText (presetText (" version=\"1\" name=\"B\"", valueElement ("shine", "1"))));
    ASSERT_TRUE (folder.getChildFile (".hidden.lumisola").replaceWithText (presetText (" version=\"1\" name=\"Hidden\"", "")));
    ASSERT_TRUE (folder.getChildFile ("junk.lumisola").replaceWithText ("junk"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText (presetText (" version=\"1\" name=\"Notes\"", "")));
    EXPECT_EQ (presets.getNumPresets(), numFactory + 1) << "the list is kept until something changes it";

    notifications = 0;
    restoreWithPresetFile (processor, a.getFullPathName());
    EXPECT_EQ (notifications, 1);
    ASSERT_EQ (presets.getNumPresets(), numFactory + 2) << "hidden files, other files and files that are no preset are not listed";
    EXPECT_EQ (presets.getPresetName (numFactory), "A");
    EXPECT_EQ (presets.getPresetName (numFactory + 1), "B");
    EXPECT_EQ (presets.getCurrentIndex(), numFactory);

    ASSERT_TRUE (a.deleteFile());
    restoreWithPresetFile (processor, a.getFullPathName());
    EXPECT_EQ (presets.getNumPresets(), numFactory + 1);
    EXPECT_EQ (presets.getCurrentIndex(), -1);
}
