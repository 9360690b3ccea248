#include "standalone/LmAudioSettings.h"

LmAudioSettings::LmAudioSettings (juce::AudioDeviceManager& deviceManager, const juce::Value& muteInput)
    : selector (deviceManager, 0, maxChannels, 0, maxChannels, false, false, true, false)
{
    muteButton.getToggleStateValue().referTo (muteInput);
    addAndMakeVisible (selector);
    addAndMakeVisible (muteButton);
    setSize (width, height);
}

void LmAudioSettings::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void LmAudioSettings::resized()
{
    auto area = getLocalBounds().reduced (margin);
    muteButton.setBounds (area.removeFromTop (muteRowHeight));
    area.removeFromTop (margin);
    selector.setBounds (area);
}
