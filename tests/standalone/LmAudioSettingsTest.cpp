#include "standalone/LmAudioSettings.h"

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
} // namespace

TEST (LmAudioSettings, OffersAudioDevicesAndTheInputMuteButNoMidi)
{
    juce::AudioDeviceManager devices;

    // The framework's selector with its MIDI option shows a MIDI input list;
    // the standalone's settings must not.
    juce::AudioDeviceSelectorComponent withMidi (devices, 0, 2, 0, 2, true, false, true, false);
    ASSERT_TRUE (mentionsMidi (withMidi)) << "the check must be able to see a MIDI list";

    juce::Value muted (true);
    LmAudioSettings settings (devices, muted);
    EXPECT_FALSE (mentionsMidi (settings));

    juce::AudioDeviceSelectorComponent* selector = nullptr;
    juce::ToggleButton* mute = nullptr;
    for (auto* child : settings.getChildren())
    {
        if (auto* s = dynamic_cast<juce::AudioDeviceSelectorComponent*> (child))
            selector = s;
        if (auto* b = dynamic_cast<juce::ToggleButton*> (child))
            mute = b;
    }
    ASSERT_NE (selector, nullptr);
    ASSERT_NE (mute, nullptr);

    // The switch and the application's mute value are one.
    EXPECT_TRUE (mute->getToggleState());
    mute->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE ((bool) muted.getValue());
    muted = true;
    EXPECT_TRUE (mute->getToggleState());
}
