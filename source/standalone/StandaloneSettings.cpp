#include "standalone/StandaloneSettings.h"

#include "standalone/StandalonePlayer.h"

namespace
{
const char* const audioSetupKey = "audioSetup";
const char* const stateKey = "pluginState";
const char* const muteKey = "shouldMuteInput";
const char* const musicKey = "musicInputPair";

juce::PropertiesFile::Options fileOptions()
{
    // Written only when save() says so, and then at once.
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

StandaloneSettings::StandaloneSettings (const juce::File& file, juce::AudioProcessor& processorToKeep, juce::AudioDeviceManager& deviceManager, const juce::Value& muteInput, const juce::Value& musicPair)
    : properties (std::make_unique<juce::PropertiesFile> (file, fileOptions()))
    , processor (processorToKeep)
    , devices (deviceManager)
    , muted (muteInput)
    , music (musicPair)
{
}

StandaloneSettings::~StandaloneSettings()
{
    if (saving)
    {
        stopTimer();
        muted.removeListener (this);
        music.removeListener (this);
        save();
    }
}

void StandaloneSettings::restore()
{
    juce::MemoryBlock state;
    if (state.fromBase64Encoding (properties->getValue (stateKey)) && state.getSize() > 0)
        processor.setStateInformation (state.getData(), (int) state.getSize());
    // Muted until the singer says otherwise: a microphone near the speakers
    // would otherwise feed back the moment the window opens.
    muted = properties->getBoolValue (muteKey, true);
    music = std::max (StandalonePlayer::noMusic, properties->getIntValue (musicKey, StandalonePlayer::noMusic));
}

std::unique_ptr<juce::XmlElement> StandaloneSettings::getSavedAudioSetup() const
{
    return properties->getXmlValue (audioSetupKey);
}

void StandaloneSettings::startSaving()
{
    if (saving)
        return;
    saving = true;
    savedState = currentState();
    muted.addListener (this);
    music.addListener (this);
    startTimer (stateCheckIntervalMs);
}

juce::MemoryBlock StandaloneSettings::currentState() const
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void StandaloneSettings::timerCallback()
{
    // A knob turned, a switch flipped or a preset chosen changes the state.
    if (currentState() != savedState)
        save();
}

void StandaloneSettings::save()
{
    savedState = currentState();
    properties->setValue (stateKey, savedState.toBase64Encoding());
    properties->setValue (muteKey, (bool) muted.getValue());
    properties->setValue (musicKey, (int) music.getValue());
    properties->saveIfNeeded();
}

void StandaloneSettings::saveAudioSetup()
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return;
    if (const auto setup = devices.createStateXml())
    {
        properties->setValue (audioSetupKey, setup.get());
        properties->saveIfNeeded();
    }
}
