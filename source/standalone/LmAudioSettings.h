#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

/** The standalone application's audio settings: device type (ALSA or JACK),
    devices, channels, rate and buffer, the switch that mutes the microphone
    input against feedback, and the input pair that carries the backing
    music for AUTO. LUMISOLA takes no MIDI, so no MIDI devices are offered.
    Message thread. */
class LmAudioSettings final : public juce::Component, private juce::ChangeListener
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int width = 500;
    static constexpr int height = 520;
    static constexpr const char* noMusicText = "None";

    /** muteInput is the application's input-mute switch and musicPair the
        pair of inputs the music comes from (StandalonePlayer::noMusic for
        none), both shared with the application; the panel shows and changes
        them (the application switches the chosen pair's inputs on).
        Switching them off in the input list sets the music back to none. */
    LmAudioSettings (juce::AudioDeviceManager& deviceManager, const juce::Value& muteInput, const juce::Value& musicPair);
    /** As above; whenClosed runs as the panel goes, when the singer has
        finished choosing (the application saves the audio setup then). */
    LmAudioSettings (juce::AudioDeviceManager& deviceManager, const juce::Value& muteInput, const juce::Value& musicPair, std::function<void()> whenClosed);
    ~LmAudioSettings() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    static constexpr int margin = 10;
    static constexpr int rowHeight = 28;
    static constexpr int musicLabelWidth = 110;
    static constexpr float hintFontHeight = 12.0f;
    /** Combo box ids are the pair index plus this (0 is not a valid id). */
    static constexpr int firstPairId = 2;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshMusicChoices();
    void chooseMusicPair (int pair);

    juce::AudioDeviceManager& devices;
    juce::Value music;
    std::function<void()> closing;
    juce::AudioDeviceSelectorComponent selector;
    juce::ToggleButton muteButton { "Mute audio input (keeps a microphone near the speakers from feeding back)" };
    juce::Label musicLabel { {}, "Music input" };
    juce::ComboBox musicChoice;
    juce::Label musicHint { {}, "Backing music for AUTO to hear; it is never played. The voice comes from the other inputs." };
};
