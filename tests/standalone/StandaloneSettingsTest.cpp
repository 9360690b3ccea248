#include "standalone/StandaloneSettings.h"

#include "standalone/StandalonePlayer.h"

#include "plugin/ParameterIds.h"
#include "support/FakeAudioDevice.h"
#include "support/MessageLoop.h"
#include "support/ProcessorParameters.h"

#include <gtest/gtest.h>

namespace
{
/** What a freshly started application would read from file: the saved
    state in a new processor, and the saved mute switch. */
struct Reopened
{
    explicit Reopened (const juce::File& file)
    {
        StandaloneSettings settings (file, processor, devices, muted, music);
        settings.restore();
    }

    LumisolaProcessor processor;
    juce::AudioDeviceManager devices;
    juce::Value muted { false };
    juce::Value music { 7 };
};

juce::File freshSettingsFile()
{
    const auto folder = juce::File::createTempFile ("standalone-settings");
    folder.createDirectory();
    return folder.getChildFile ("LUMISOLA.settings");
}
} // namespace

TEST (StandaloneSettings, EveryChangeIsOnDiskWithoutQuitting)
{
    const auto file = freshSettingsFile();
    LumisolaProcessor processor;
    juce::AudioDeviceManager devices;
    juce::Value muted;
    juce::Value music;
    StandaloneSettings settings (file, processor, devices, muted, music);
    settings.restore();
    EXPECT_TRUE ((bool) muted.getValue()) << "a first start is muted against feedback";
    EXPECT_EQ ((int) music.getValue(), StandalonePlayer::noMusic) << "a first start takes no music input";
    settings.startSaving();

    // The application is never told to quit: what is on disk must already
    // hold each change, as for an application that is killed.
    muted = false;
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&file] { return ! (bool) Reopened (file).muted.getValue(); })) << "the mute switch is saved as it is flipped";
    music = 1;
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&file] { return (int) Reopened (file).music.getValue() == 1; })) << "the music input is saved as it is chosen";

    testsupport::setParameter (processor, ParameterIds::echo, 73.0f);
    testsupport::setParameter (processor, ParameterIds::robot, 1.0f);
    const auto onDisk = [&file] {
        Reopened reopened (file);
        return testsupport::valueOf (reopened.processor, ParameterIds::echo) == 73.0f && testsupport::valueOf (reopened.processor, ParameterIds::robot) == 1.0f;
    };
    EXPECT_TRUE (testsupport::runMessageLoopUntil (onDisk)) << "turned knobs and switches reach the file while the application runs";

    file.getParentDirectory().deleteRecursively();
}

TEST (StandaloneSettings, ADamagedFileStartsMutedAtTheDefaults)
{
    const auto file = freshSettingsFile();
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"pluginState\" val=\"not base64 at all\"/><VALUE name=\"shouldMuteInput\" val=\"1\"/><VALUE name=\"musicInputPair\" val=\"-40\"/>"));
    Reopened reopened (file);
    EXPECT_TRUE ((bool) reopened.muted.getValue());
    EXPECT_EQ ((int) reopened.music.getValue(), StandalonePlayer::noMusic);
    EXPECT_EQ (testsupport::valueOf (reopened.processor, ParameterIds::echo), 20.0f);
    file.getParentDirectory().deleteRecursively();
}

TEST (StandaloneSettings, TheAudioSetupIsTheOneChosenNotWhatTheDeviceReportsLater)
{
    const auto file = freshSettingsFile();
    const auto savedInputs = [&file] {
        juce::PropertiesFile properties (file, {});
        const auto xml = properties.getXmlValue ("audioSetup");
        return xml == nullptr ? juce::String() : xml->getStringAttribute ("audioDeviceInChans");
    };

    LumisolaProcessor processor;
    juce::AudioDeviceManager devices;
    juce::Value muted, music;
    StandaloneSettings settings (file, processor, devices, muted, music);
    settings.restore();
    settings.startSaving();

    // Nothing is open yet: nothing to keep.
    settings.saveAudioSetup();
    EXPECT_EQ (savedInputs(), juce::String());

    ASSERT_NE (testsupport::openFakeCard (devices), nullptr);
    auto setup = devices.getAudioDeviceSetup();
    setup.inputChannels.setRange (0, 4, true);
    devices.setAudioDeviceSetup (setup, true);
    settings.saveAudioSetup();
    EXPECT_EQ (savedInputs(), "1111") << "the singer's four inputs are kept";

    // Under JACK a device reports only the ports connected now; a sound
    // server that restarts leaves none. That must not become the routing
    // the next start opens with.
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    devices.setAudioDeviceSetup (setup, true);
    muted = true;
    testsupport::runMessageLoopFor (2 * StandaloneSettings::stateCheckIntervalMs);
    EXPECT_EQ (savedInputs(), "1111");

    file.getParentDirectory().deleteRecursively();
}
