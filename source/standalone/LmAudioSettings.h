#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** The standalone application's audio settings: device type (ALSA or JACK),
    devices, channels, rate and buffer, and the switch that mutes the
    microphone input against feedback. LUMISOLA takes no MIDI, so no MIDI
    devices are offered. Message thread. */
class LmAudioSettings final : public juce::Component
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int width = 500;
    static constexpr int height = 480;

    /** muteInput is the application's input-mute switch, shared with its
        window; the panel shows and changes it. */
    LmAudioSettings (juce::AudioDeviceManager& deviceManager, const juce::Value& muteInput);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    static constexpr int margin = 10;
    static constexpr int muteRowHeight = 28;

    juce::AudioDeviceSelectorComponent selector;
    juce::ToggleButton muteButton { "Mute audio input (keeps a microphone near the speakers from feeding back)" };
};
