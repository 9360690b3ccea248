/*
 * Checks the processor's preset source against its seven factory presets: the name table, which
 * parameters a load sets and which it leaves alone, the modified flag, wrap-around stepping, the
 * state properties that record the current preset, and the host gestures a load sends. The fixture
 * gives each test a fresh processor whose user-preset folder is a unique path that is never
 * created, so only factory presets exist. It also counts onPresetChanged calls, and
 * forgetCurrentPreset removes the recorded factory index from the parameter state to reach the
 * case with no current preset.
 */
#include "plugin/LumisolaProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/ProcessorParameters.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::setParameter;
using testsupport::valueOf;

struct Fixture : ::testing::Test
{
    // A folder that does not exist: no user presets, and none are created here.
    LumisolaProcessor processor { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumisola-no-presets-" + juce::Uuid().toString()) };
    // Members are initialised in declaration order, so processor exists before this reference is
    // bound to its source; moving this line above processor would bind to an unconstructed object.
    LmPresetSource& presets = processor.getPresetSource();
    // Counts calls to onPresetChanged; tests that only care about later calls set it back to zero
    // first.
    int notifications = 0;

    void SetUp() override
    {
        // One increment per announcement, so a test can tell one call per load from one call per
        // parameter.
        presets.onPresetChanged = [this] { ++notifications; };
    }

    void forgetCurrentPreset()
    {
        // Removing the factory index is how a test reaches "no current preset": afterwards
        // getCurrentIndex answers -1 and isModified answers false.
        processor.getParameterState().state.removeProperty (corvane::PresetSource::factoryIndexProperty, nullptr);
    }
};

using PresetSourceTest = Fixture;
} // namespace

TEST_F (PresetSourceTest, FactoryTable)
{
    // Names in index order, so names[i] is what getPresetName (i) must answer.
    const char* names[] { "DEFAULT", "NATURAL", "BALLAD", "UPTEMPO", "KARAOKE", "STEADY VOICE", "PITCH ASSIST" };
    // Equal to the factory count only because the fixture's folder holds no user presets.
    EXPECT_EQ (presets.getNumPresets(), 7);
    EXPECT_EQ (presets.getNumFactoryPresets(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (presets.getPresetName (i), names[i]);
        EXPECT_TRUE (presets.isFactoryIndex (i));
    }
    // Indices just outside the list and far outside it answer an empty name and are not factory
    // indices.
    for (const auto outside : { -1, 7, 100 })
    {
        EXPECT_EQ (presets.getPresetName (outside), "");
        EXPECT_FALSE (presets.isFactoryIndex (outside));
    }
    // The wildcard matches the preset file names that export and import work with.
    EXPECT_EQ (presets.getFileWildcard(), "*.lumisola");
}

TEST_F (PresetSourceTest, UserPresetsAndFilesAreOffered)
{
    EXPECT_TRUE (presets.canManageUserPresets());
    EXPECT_TRUE (presets.canExchangeFiles());
    // The current preset is DEFAULT, a factory preset, so deleting fails and the current index
    // stays 0.
    EXPECT_FALSE (presets.deleteCurrentPreset()) << "a factory preset cannot be deleted";
    EXPECT_EQ (presets.getCurrentIndex(), 0);
}

TEST_F (PresetSourceTest, ANewInstanceStartsOnDefault)
{
    EXPECT_EQ (presets.getFactoryIndex(), 0);
    EXPECT_EQ (presets.getCurrentIndex(), 0);
    EXPECT_EQ (presets.getCurrentPresetName(), "DEFAULT");
    EXPECT_FALSE (presets.isModified());
}

TEST_F (PresetSourceTest, ApplyingSetsListedValuesAndDefaultsTheRest)
{
    struct Case
    {
        int index;
        // The four values a preset row sets, in the order they appear in each row.
        float shine, space, echo, pitch;
    };
    // For example { 2, 35, 60, 25, 40 } means loading BALLAD leaves shine 35, space 60, echo 25
    // and pitch 40; DEFAULT comes last so it has to reset values the other presets changed.
    const Case cases[] {
        { 1, 15, 10, 0, 40 },
        { 2, 35, 60, 25, 40 },
        { 3, 60, 20, 10, 40 },
        { 4, 40, 35, 50, 40 },
        { 5, 40, 30, 20, 20 },
        { 6, 40, 30, 20, 60 },
        { 0, 40, 30, 20, 40 },
    };

    // Non-default values set before any load: robot must go back to 0 on every load although no
    // row lists it, while key, sing and bypass must survive every load.
    setParameter (processor, ParameterIds::robot, 1.0f);
    setParameter (processor, ParameterIds::key, 7.0f);
    setParameter (processor, ParameterIds::sing, 0.0f);
    setParameter (processor, ParameterIds::bypass, 1.0f);

    for (const auto& c : cases)
    {
        presets.loadPreset (c.index);
        EXPECT_EQ (valueOf (processor, "shine"), c.shine) << c.index;
        EXPECT_EQ (valueOf (processor, "space"), c.space) << c.index;
        EXPECT_EQ (valueOf (processor, "echo"), c.echo) << c.index;
        EXPECT_EQ (valueOf (processor, "pitch"), c.pitch) << c.index;
        EXPECT_EQ (valueOf (processor, "robot"), 0.0f) << c.index;
        EXPECT_EQ (valueOf (processor, "key"), 7.0f) << "presets never change the key";
        EXPECT_EQ (valueOf (processor, "sing"), 0.0f) << "presets never change SING";
        EXPECT_EQ (valueOf (processor, "bypass"), 1.0f) << "presets never change the host's bypass";
        // A successful load also makes the preset current, so its name is the current name and
        // nothing counts as modified.
        EXPECT_EQ (presets.getCurrentIndex(), c.index);
        EXPECT_EQ (presets.getCurrentPresetName(), presets.getPresetName (c.index));
        EXPECT_FALSE (presets.isModified()) << c.index;
    }
    // Seven loads give seven notifications: one per load, not one per parameter.
    EXPECT_EQ (notifications, 7);
}

TEST_F (PresetSourceTest, IndicesOutsideTheListChangeNothing)
{
    presets.loadPreset (2);
    // shine is moved off BALLAD's value so that any reapplied preset would show in it.
    setParameter (processor, ParameterIds::shine, 3.0f);
    // Drops the notification from loading BALLAD so only the out-of-range loads are counted.
    notifications = 0;
    for (const auto index : { -1, 7, 1000 })
        presets.loadPreset (index);

    EXPECT_EQ (notifications, 0);
    EXPECT_EQ (valueOf (processor, "shine"), 3.0f);
    EXPECT_EQ (presets.getCurrentIndex(), 2);
}

// isModified compares the live values with the current preset's: NATURAL's shine is 15, so 16 sets
// the flag and 15 clears it again, while robot going from 0 to 1 sets it.
TEST_F (PresetSourceTest, ModifiedFollowsTheValues)
{
    presets.loadPreset (1);
    EXPECT_FALSE (presets.isModified());
    setParameter (processor, ParameterIds::shine, 16.0f);
    EXPECT_TRUE (presets.isModified());
    setParameter (processor, ParameterIds::shine, 15.0f);
    EXPECT_FALSE (presets.isModified());

    setParameter (processor, ParameterIds::key, 4.0f);
    setParameter (processor, ParameterIds::sing, 0.0f);
    setParameter (processor, ParameterIds::bypass, 1.0f);
    EXPECT_FALSE (presets.isModified()) << "key, SING and bypass are not part of a preset";

    setParameter (processor, ParameterIds::robot, 1.0f);
    EXPECT_TRUE (presets.isModified());

    forgetCurrentPreset();
    EXPECT_FALSE (presets.isModified()) << "without a current preset nothing is modified";
}

// The seven presets form a ring: next from 6 gives 0 and previous from 0 gives 6.
TEST_F (PresetSourceTest, SteppingWrapsAroundTheWholeList)
{
    presets.loadPreset (6);
    presets.loadNext();
    EXPECT_EQ (presets.getCurrentIndex(), 0);
    presets.loadPrevious();
    EXPECT_EQ (presets.getCurrentIndex(), 6);
    presets.loadPrevious();
    EXPECT_EQ (presets.getCurrentIndex(), 5);

    // With no current preset the source still names DEFAULT and steps as if from index 0: next
    // gives 1, previous gives 6.
    forgetCurrentPreset();
    EXPECT_EQ (presets.getCurrentIndex(), -1);
    EXPECT_EQ (presets.getCurrentPresetName(), "DEFAULT");
    presets.loadNext();
    EXPECT_EQ (presets.getCurrentIndex(), 1);

    forgetCurrentPreset();
    presets.loadPrevious();
    EXPECT_EQ (presets.getCurrentIndex(), 6);
}

TEST_F (PresetSourceTest, ApplyingRecordsTheFactoryPresetAndDropsAUserFile)
{
    auto& state = processor.getParameterState().state;
    // The path is arbitrary; only the presence of the property is checked after the load.
    state.setProperty (corvane::PresetSource::presetFileProperty, "/somewhere/mine.lumisola", nullptr);
    presets.loadPreset (3);
    // After a factory load the state records that factory index and no longer points at a user
    // file.
    EXPECT_EQ ((int) state.getProperty (corvane::PresetSource::factoryIndexProperty), 3);
    EXPECT_FALSE (state.hasProperty (corvane::PresetSource::presetFileProperty));
}

// Each preset parameter gets its own begin, change and end, so all three lists name the same
// indices in the same order.
TEST_F (PresetSourceTest, EachParameterGetsItsOwnGesture)
{
    struct GestureListener : juce::AudioProcessorListener
    {
        std::vector<int> begun, ended, changed;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
        // Overridden to satisfy the listener interface; change details are not checked here.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.push_back (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.push_back (index); }
    };

    GestureListener listener;
    processor.addListener (&listener);
    presets.loadPreset (2);
    // The listener is a local, so it is removed before it goes out of scope and leaves the
    // processor holding a dangling pointer.
    processor.removeListener (&listener);

    // shine, space, echo, pitch and robot; never key (4) or sing (5).
    const std::vector<int> expected { 0, 1, 2, 3, 6 };
    EXPECT_EQ (listener.begun, expected);
    EXPECT_EQ (listener.ended, expected);
    // DEFAULT and BALLAD share pitch 40, yet index 3 must still appear in the changed list.
    EXPECT_EQ (listener.changed, expected) << "every parameter is set, also when it already has the value";
}
