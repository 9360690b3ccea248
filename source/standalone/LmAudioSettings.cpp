#include "standalone/LmAudioSettings.h"

#include "standalone/StandalonePlayer.h"

#include <algorithm>

namespace
{
/** True when every input of the pair that the device has is switched on. */
bool isPairActive (const juce::AudioDeviceManager::AudioDeviceSetup& setup, int pair, int numInputs)
{
    auto any = false;
    for (auto input = pair * 2; input < std::min (pair * 2 + 2, numInputs); ++input)
    {
        if (! setup.inputChannels[input])
            return false;
        any = true;
    }
    return any;
}

juce::String pairName (const juce::StringArray& inputNames, int pair)
{
    const auto first = pair * 2;
    return first + 1 < inputNames.size() ? inputNames[first] + " + " + inputNames[first + 1] : inputNames[first];
}
} // namespace

LmAudioSettings::LmAudioSettings (juce::AudioDeviceManager& deviceManager, const juce::Value& muteInput, const juce::Value& musicPair)
    : LmAudioSettings (deviceManager, muteInput, musicPair, {})
{
}

LmAudioSettings::LmAudioSettings (juce::AudioDeviceManager& deviceManager, const juce::Value& muteInput, const juce::Value& musicPair, std::function<void()> whenClosed)
    : devices (deviceManager)
    , music (musicPair)
    , closing (std::move (whenClosed))
    , selector (deviceManager, 0, maxChannels, 0, maxChannels, false, false, true, false)
{
    muteButton.getToggleStateValue().referTo (muteInput);
    musicChoice.onChange = [this] { chooseMusicPair (musicChoice.getSelectedId() - firstPairId); };
    musicHint.setFont (musicHint.getFont().withHeight (hintFontHeight));
    addAndMakeVisible (selector);
    addAndMakeVisible (muteButton);
    addAndMakeVisible (musicLabel);
    addAndMakeVisible (musicChoice);
    addAndMakeVisible (musicHint);
    devices.addChangeListener (this);
    refreshMusicChoices();
    setSize (width, height);
}

LmAudioSettings::~LmAudioSettings()
{
    devices.removeChangeListener (this);
    if (closing)
        closing();
}

void LmAudioSettings::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void LmAudioSettings::resized()
{
    auto area = getLocalBounds().reduced (margin);
    muteButton.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (margin);
    auto musicRow = area.removeFromTop (rowHeight);
    musicLabel.setBounds (musicRow.removeFromLeft (musicLabelWidth));
    musicChoice.setBounds (musicRow);
    musicHint.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (margin);
    selector.setBounds (area);
}

void LmAudioSettings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshMusicChoices();
}

void LmAudioSettings::refreshMusicChoices()
{
    musicChoice.clear (juce::dontSendNotification);
    musicChoice.addItem (noMusicText, firstPairId + StandalonePlayer::noMusic);

    auto* device = devices.getCurrentAudioDevice();
    const auto inputNames = device != nullptr ? device->getInputChannelNames() : juce::StringArray();
    const auto numPairs = (inputNames.size() + 1) / 2;
    for (auto pair = 0; pair < numPairs; ++pair)
        musicChoice.addItem (pairName (inputNames, pair), firstPairId + pair);

    // Inputs switched off in the list (or a device without them) take the
    // music away: the choice shows what AUTO can really hear.
    const auto chosen = (int) music.getValue();
    const auto stillThere = chosen >= 0 && chosen < numPairs && isPairActive (devices.getAudioDeviceSetup(), chosen, inputNames.size());
    if (! stillThere && chosen != StandalonePlayer::noMusic)
        music = StandalonePlayer::noMusic;
    musicChoice.setSelectedId (firstPairId + (int) music.getValue(), juce::dontSendNotification);
}

void LmAudioSettings::chooseMusicPair (int pair)
{
    music = pair;
}
