#include "standalone/StandalonePlayer.h"

#include "plugin/LumisolaProcessor.h"

#include <algorithm>

StandalonePlayer::Routing StandalonePlayer::routeInputs (const juce::BigInteger& activeInputs, int musicPair)
{
    Routing routing;
    const auto isMusic = [musicPair] (int input) { return musicPair != noMusic && input / 2 == musicPair; };
    auto position = 0;
    for (auto input = activeInputs.findNextSetBit (0); input >= 0; input = activeInputs.findNextSetBit (input + 1), ++position)
    {
        if (isMusic (input))
        {
            if (routing.numMusic < maxMusicChannels)
                routing.music[(size_t) routing.numMusic++] = position;
        }
        else if (routing.numVoice < maxVoiceChannels)
        {
            routing.voice[(size_t) routing.numVoice++] = position;
        }
    }
    return routing;
}

void StandalonePlayer::switchMusicInputs (juce::AudioDeviceManager& devices, int previousPair, int pair)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return;
    const auto numInputs = device->getInputChannelNames().size();
    const auto switchPair = [numInputs] (juce::BigInteger& inputs, int which, bool on) {
        if (which != noMusic)
            for (auto input = which * 2; input < std::min (which * 2 + 2, numInputs); ++input)
                inputs.setBit (input, on);
    };
    auto setup = devices.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    switchPair (setup.inputChannels, previousPair, false);
    switchPair (setup.inputChannels, pair, true);

    if (setup == devices.getAudioDeviceSetup())
    {
        // The inputs stay as they were, but the voice and the music trade
        // places: the player reads its routing when the device starts.
        devices.closeAudioDevice();
        devices.restartLastAudioDevice();
    }
    else
    {
        devices.setAudioDeviceSetup (setup, true);
    }
}

StandalonePlayer::StandalonePlayer (juce::AudioProcessor& processorToPlay, const std::atomic<bool>& inputMuted, const std::atomic<int>& musicInputPair)
    : processor (processorToPlay)
    , muted (inputMuted)
    , musicPair (musicInputPair)
{
}

void StandalonePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    audioDeviceStopped();
    routing = routeInputs (device->getActiveInputChannels(), musicPair.load());
    maxBlock = std::max (1, device->getCurrentBufferSizeSamples());
    scratch.setSize (numProcessorChannels, maxBlock);

    const auto music = routing.numMusic == 2 ? juce::AudioChannelSet::stereo()
        : routing.numMusic == 1              ? juce::AudioChannelSet::mono()
                                             : juce::AudioChannelSet::disabled();
    processor.setBusesLayout (LumisolaProcessor::layoutFor (juce::AudioChannelSet::stereo(), music));
    processor.setRateAndBufferSizeDetails (device->getCurrentSampleRate(), maxBlock);
    processor.prepareToPlay (device->getCurrentSampleRate(), maxBlock);
    prepared = true;
}

void StandalonePlayer::audioDeviceStopped()
{
    if (prepared)
        processor.releaseResources();
    prepared = false;
}

void StandalonePlayer::audioDeviceIOCallbackWithContext (const float* const* inputs,
    int numInputs,
    float* const* outputs,
    int numOutputs,
    int numSamples,
    const juce::AudioIODeviceCallbackContext&)
{
    if (! prepared)
    {
        for (auto channel = 0; channel < numOutputs; ++channel)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);
        return;
    }
    for (auto start = 0; start < numSamples; start += maxBlock)
        playPiece (inputs, numInputs, outputs, numOutputs, start, std::min (maxBlock, numSamples - start));
}

void StandalonePlayer::playPiece (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int start, int numSamples)
{
    const auto copyIn = [&] (int channel, int position) {
        if (position < numInputs && inputs[position] != nullptr)
            juce::FloatVectorOperations::copy (scratch.getWritePointer (channel), inputs[position] + start, numSamples);
        else
            juce::FloatVectorOperations::clear (scratch.getWritePointer (channel), numSamples);
    };

    const auto voiceHeard = routing.numVoice > 0 && ! muted.load();
    for (auto channel = 0; channel < maxVoiceChannels; ++channel)
        copyIn (channel, voiceHeard ? routing.voice[(size_t) std::min (channel, routing.numVoice - 1)] : numInputs);
    for (auto channel = 0; channel < routing.numMusic; ++channel)
        copyIn (maxVoiceChannels + channel, routing.music[(size_t) channel]);

    juce::AudioBuffer<float> buffer (scratch.getArrayOfWritePointers(), maxVoiceChannels + routing.numMusic, numSamples);
    processor.processBlock (buffer, noMidi);

    for (auto channel = 0; channel < numOutputs; ++channel)
    {
        if (outputs[channel] == nullptr)
            continue;
        if (channel < maxVoiceChannels)
            juce::FloatVectorOperations::copy (outputs[channel] + start, scratch.getReadPointer (channel), numSamples);
        else
            juce::FloatVectorOperations::clear (outputs[channel] + start, numSamples);
    }
}
