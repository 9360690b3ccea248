#include "standalone/LmAudioSettings.h"

#include "standalone/StandalonePlayer.h"
#include "support/FakeAudioDevice.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
/** True when any label inside the component speaks of MIDI. */
bool mentionsMidi (juce::Component& component)
{
    if (auto* label = dynamic_cast<juce::Label*> (&component); label != nullptr && label->getText().containsIgnoreCase ("MIDI"))
        return true;
    for (auto* child : component.getChildren())
        if (mentionsMidi (*child))
            return true;
    return false;
}

template <typename Child>
Child* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Child*> (child))
            return found;
    return nullptr;
}

juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (auto i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}
} // namespace

TEST (LmAudioSettings, OffersAudioDevicesAndTheInputMuteButNoMidi)
{
    juce::AudioDeviceManager devices;

    // The framework's selector with its MIDI option shows a MIDI input list;
    // the standalone's settings must not.
    juce::AudioDeviceSelectorComponent withMidi (devices, 0, 2, 0, 2, true, false, true, false);
    ASSERT_TRUE (mentionsMidi (withMidi)) << "the check must be able to see a MIDI list";

    juce::Value muted (true);
    juce::Value music (StandalonePlayer::noMusic);
    LmAudioSettings settings (devices, muted, music);
    EXPECT_FALSE (mentionsMidi (settings));

    auto* mute = findChild<juce::ToggleButton> (settings);
    ASSERT_NE (findChild<juce::AudioDeviceSelectorComponent> (settings), nullptr);
    ASSERT_NE (mute, nullptr);

    // The switch and the application's mute value are one.
    EXPECT_TRUE (mute->getToggleState());
    mute->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE ((bool) muted.getValue());
    muted = true;
    EXPECT_TRUE (mute->getToggleState());
}

TEST (LmAudioSettings, OffersTheCardsInputPairsForTheMusic)
{
    juce::AudioDeviceManager devices;
    ASSERT_NE (testsupport::openFakeCard (devices), nullptr);
    juce::Value muted (true);
    juce::Value music (StandalonePlayer::noMusic);
    LmAudioSettings settings (devices, muted, music);

    auto* choice = findChild<juce::ComboBox> (settings);
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (itemsOf (*choice), (juce::StringArray { LmAudioSettings::noMusicText, "in 1 + in 2", "in 3 + in 4" }));
    EXPECT_EQ (choice->getText(), LmAudioSettings::noMusicText);

    choice->setText ("in 3 + in 4", juce::sendNotificationSync);
    EXPECT_EQ ((int) music.getValue(), 1);

    // The application switches the pair's inputs on; switched off in the
    // input list, they take the music away and the choice says so.
    StandalonePlayer::switchMusicInputs (devices, StandalonePlayer::noMusic, 1);
    auto setup = devices.getAudioDeviceSetup();
    setup.inputChannels.setRange (2, 2, false);
    devices.setAudioDeviceSetup (setup, true);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return (int) music.getValue() == StandalonePlayer::noMusic; }));
    EXPECT_EQ (choice->getText(), LmAudioSettings::noMusicText);

    // Closing the panel tells the application the singer has chosen.
    auto closed = 0;
    std::make_unique<LmAudioSettings> (devices, muted, music, [&closed] { ++closed; }).reset();
    EXPECT_EQ (closed, 1);
}
