#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Plays LUMISOLA on the standalone's audio device: the voice from the
    device's active inputs, the backing music from the input pair chosen as
    "Music" (heard by AUTO only, never passed to the output), and the
    processed voice to the outputs.

    The music pair is given as a pair index (0 is inputs 1 + 2, 1 is inputs
    3 + 4, ...; noMusic for none). The voice is the first one or two active
    inputs outside it; one voice input is heard in both processor channels.
    While the input is muted the voice is silence and the music still
    reaches AUTO: it is never played, so it cannot feed back.

    The routing is read when the device starts; the device manager restarts
    the device whenever its channels change. The audio callback neither
    allocates nor locks, and blocks longer than the device announced are
    played in pieces. */
class StandalonePlayer final : public juce::AudioIODeviceCallback
{
public:
    static constexpr int noMusic = -1;
    static constexpr int maxVoiceChannels = 2;
    static constexpr int maxMusicChannels = 2;

    /** Where a device's active inputs go: positions in the array of
        active inputs the device hands to the callback. */
    struct Routing
    {
        std::array<int, maxVoiceChannels> voice {};
        int numVoice = 0;
        std::array<int, maxMusicChannels> music {};
        int numMusic = 0;
    };

    /** The routing for a device whose active inputs are activeInputs (bit i
        set for input i) when the music comes from musicPair. */
    static Routing routeInputs (const juce::BigInteger& activeInputs, int musicPair);

    /** Switches the inputs of the previous music pair off and those of the
        new one on, and restarts the device so that its player routes them.
        Message thread. */
    static void switchMusicInputs (juce::AudioDeviceManager& devices, int previousPair, int pair);

    StandalonePlayer (juce::AudioProcessor& processor, const std::atomic<bool>& inputMuted, const std::atomic<int>& musicPair);

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs,
        int numInputs,
        float* const* outputs,
        int numOutputs,
        int numSamples,
        const juce::AudioIODeviceCallbackContext& context) override;

private:
    static constexpr int numProcessorChannels = maxVoiceChannels + maxMusicChannels;

    void playPiece (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int start, int numSamples);

    juce::AudioProcessor& processor;
    const std::atomic<bool>& muted;
    const std::atomic<int>& musicPair;
    Routing routing;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
    int maxBlock = 0;
    bool prepared = false;
};
