#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <utility>

/** A sound card of four inputs and two outputs that plays only when a test
    says so, for the standalone's device code. Add FakeAudioDeviceType to an
    AudioDeviceManager; its one device then opens as a real one would, and
    play() hands its callback one block of the test's audio. */
namespace testsupport
{
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    static constexpr int numInputs = 4;
    static constexpr int numOutputs = 2;
    static constexpr int blockSize = 256;
    static constexpr double sampleRate = 48000.0;

    FakeAudioDevice()
        : AudioIODevice ("Four-input card", "Test card")
    {
    }

    ~FakeAudioDevice() override { close(); }

    /** Plays one block, as a card's audio thread would: inputs holds one
        channel per input of the card (active or not), outputs receives one
        per output. Allocates nothing. */
    void play (const std::array<const float*, numInputs>& inputs, const std::array<float*, numOutputs>& outputs, int numSamples)
    {
        std::array<const float*, numInputs> activeInputs {};
        auto numActive = 0;
        for (auto input = 0; input < numInputs; ++input)
            if (activeIns[input])
                activeInputs[(size_t) numActive++] = inputs[(size_t) input];
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (activeInputs.data(), numActive, outputs.data(), numOutputs, numSamples, {});
    }

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "in 1", "in 2", "in 3", "in 4" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        activeIns = inputs;
        activeIns.setRange (numInputs, activeIns.getHighestBit() + 1, false);
        activeOuts = outputs;
        activeOuts.setRange (numOutputs, activeOuts.getHighestBit() + 1, false);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || callback != nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeIns, activeOuts;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;
};

class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType()
        : AudioIODeviceType ("Test card")
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Four-input card" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new FakeAudioDevice(); }
};

/** Opens the fake card in devices, with inputs 1 + 2 on; nullptr if it
    would not open. */
inline FakeAudioDevice* openFakeCard (juce::AudioDeviceManager& devices)
{
    devices.addAudioDeviceType (std::make_unique<FakeAudioDeviceType>());
    devices.setCurrentAudioDeviceType ("Test card", true);
    auto setup = devices.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = "Four-input card";
    setup.useDefaultInputChannels = false;
    setup.inputChannels.setRange (0, 2, true);
    setup.useDefaultOutputChannels = true;
    devices.setAudioDeviceSetup (setup, true);
    return dynamic_cast<FakeAudioDevice*> (devices.getCurrentAudioDevice());
}
} // namespace testsupport
