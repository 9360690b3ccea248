#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/** The standalone application's settings file: the audio setup, the input
    mute switch, the music input and the plug-in's state (knobs, switches,
    preset). The switches and the state are written to disk as soon as they
    change, not only when the application quits, so an application that is
    killed or crashes opens again as it was. The audio setup is written when
    the singer closes the audio settings (saveAudioSetup), as the settings
    showed it, never from what the device reports later: under JACK the
    channels a device reports are the ports connected at that moment, and a
    sound server that restarts leaves none, so saving those would open the
    next start without its inputs or outputs.
    The file is replaced whole on every save, never half written. Message
    thread. */
class StandaloneSettings final : private juce::Value::Listener, private juce::Timer
{
public:
    /** How often the plug-in's state is compared with what is on disk. */
    static constexpr int stateCheckIntervalMs = 500;

    StandaloneSettings (const juce::File& file, juce::AudioProcessor& processor, juce::AudioDeviceManager& devices, const juce::Value& muteInput, const juce::Value& musicPair);
    /** Saves whatever changed last. */
    ~StandaloneSettings() override;

    /** Gives the processor its saved state, the mute switch its saved
        position (muted when none was saved) and the music input its saved
        pair (none when none was saved). */
    void restore();
    /** The saved audio setup, for AudioDeviceManager::initialise, or nullptr. */
    std::unique_ptr<juce::XmlElement> getSavedAudioSetup() const;
    /** From now on every change is saved; call once the devices are set up. */
    void startSaving();
    /** Writes the mute switch, the music input and the state now. */
    void save();
    /** Writes the audio setup as the devices have it now, when a device is
        open; call when the singer has finished choosing it. */
    void saveAudioSetup();

private:
    void valueChanged (juce::Value&) override { save(); }
    void timerCallback() override;

    juce::MemoryBlock currentState() const;

    std::unique_ptr<juce::PropertiesFile> properties;
    juce::AudioProcessor& processor;
    juce::AudioDeviceManager& devices;
    juce::Value muted;
    juce::Value music;
    juce::MemoryBlock savedState;
    bool saving = false;
};
