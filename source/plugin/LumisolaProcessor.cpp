#include "plugin/LumisolaProcessor.h"

#include "ControlRanges.h"
#include "DspMath.h"

#include "editor/LumisolaEditor.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "presets/UntrustedXml.h"

using namespace lumisola::dsp;

namespace
{
float readOr (const std::atomic<float>* handle, float fallback) noexcept
{
    return handle != nullptr ? handle->load (std::memory_order_relaxed) : fallback;
}

bool readSwitch (const std::atomic<float>* handle, bool fallback) noexcept
{
    return handle != nullptr ? handle->load (std::memory_order_relaxed) >= 0.5f : fallback;
}

const juce::Identifier parameterType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
} // namespace

LumisolaProcessor::LumisolaProcessor()
    : LumisolaProcessor (LmPresetSource::getDefaultUserPresetFolder())
{
}

LumisolaProcessor::LumisolaProcessor (const juce::File& userPresetFolder)
    : AudioProcessor (makeBusesProperties())
    , parameterState (*this, nullptr, stateType, createParameterLayout())
    , presetSource (parameterState, userPresetFolder)
    , rawValues (findRawValues())
{
    if (! presetSource.hasCurrentPreset())
        presetSource.loadPreset (0);

    startTimer (keyHandOverIntervalMs);
}

LumisolaProcessor::~LumisolaProcessor()
{
    stopTimer();
}

juce::AudioProcessor::BusesProperties LumisolaProcessor::makeBusesProperties()
{
    // The backing music is a side input that only AUTO hears; it starts
    // off, so a host's default layout (and a DAW's mono track) is the voice
    // alone.
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Music", juce::AudioChannelSet::stereo(), false);
}

juce::AudioProcessor::BusesLayout LumisolaProcessor::layoutFor (const juce::AudioChannelSet& voice, const juce::AudioChannelSet& music)
{
    BusesLayout layout;
    layout.inputBuses.add (voice);
    layout.inputBuses.add (music);
    layout.outputBuses.add (voice);
    return layout;
}

LumisolaProcessor::RawValues LumisolaProcessor::findRawValues()
{
    RawValues values;
    values.shine = parameterState.getRawParameterValue (ParameterIds::shine);
    values.space = parameterState.getRawParameterValue (ParameterIds::space);
    values.echo = parameterState.getRawParameterValue (ParameterIds::echo);
    values.pitch = parameterState.getRawParameterValue (ParameterIds::pitch);
    values.key = parameterState.getRawParameterValue (ParameterIds::key);
    values.sing = parameterState.getRawParameterValue (ParameterIds::sing);
    values.robot = parameterState.getRawParameterValue (ParameterIds::robot);
    values.bypass = parameterState.getRawParameterValue (ParameterIds::bypass);
    return values;
}

const juce::String LumisolaProcessor::getName() const
{
    return pluginName;
}

void LumisolaProcessor::prepareToPlay (double sampleRate, int)
{
    const auto rate = sampleRateOrFallback (sampleRate);
    chain.prepare (rate, juce::jlimit (1, VoiceChain::maxChannels, getTotalNumOutputChannels()));

    if (getLatencySamples() != chain.getLatencySamples())
        setLatencySamples (chain.getLatencySamples());
}

void LumisolaProcessor::releaseResources()
{
    chain.reset();
}

VoiceChain::Params LumisolaProcessor::readParameters() const noexcept
{
    const VoiceChain::Params defaults;
    VoiceChain::Params p;
    p.shine = readOr (rawValues.shine, defaults.shine);
    p.space = readOr (rawValues.space, defaults.space);
    p.echo = readOr (rawValues.echo, defaults.echo);
    p.pitch = readOr (rawValues.pitch, defaults.pitch);
    p.key = juce::roundToInt (readOr (rawValues.key, (float) defaults.key));
    p.sing = readSwitch (rawValues.sing, defaults.sing);
    p.robot = readSwitch (rawValues.robot, defaults.robot);
    p.bypass = readSwitch (rawValues.bypass, defaults.bypass);
    return p;
}

void LumisolaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

juce::AudioProcessorParameter* LumisolaProcessor::getBypassParameter() const
{
    return parameterState.getParameter (ParameterIds::bypass);
}

void LumisolaProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host still compensates the latency it was told, so the bypassed
    // voice must arrive as late as the processed one.
    process (buffer, true);
}

void LumisolaProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    auto settings = readParameters();
    settings.bypass = settings.bypass || bypassed;
    chain.setParameters (settings);
    switch (keyDetectionRequest.exchange (KeyRequest::none))
    {
        case KeyRequest::start:
            chain.startKeyDetection();
            break;
        case KeyRequest::cancel:
            chain.cancelKeyDetection();
            break;
        case KeyRequest::none:
            break;
    }
    // The voice is the main bus, in place; the music, when the host feeds
    // the "Music" input, goes to AUTO alone.
    auto voice = getBusBuffer (buffer, false, 0);
    const auto* musicBus = getBus (true, musicBusIndex);
    const auto hearsMusic = musicBus != nullptr && musicBus->isEnabled() && musicBus->getNumberOfChannels() > 0;
    const auto music = hearsMusic ? getBusBuffer (buffer, true, musicBusIndex) : juce::AudioBuffer<float>();
    chain.process (voice.getArrayOfWritePointers(), voice.getNumChannels(), voice.getNumSamples(), music.getArrayOfReadPointers(), music.getNumChannels());
    publishReadouts();
}

void LumisolaProcessor::publishReadouts() noexcept
{
    deEssReductionDb.store (chain.getDeEssReductionDb());
    outputLevelDb.store (chain.getOutputLevelDb());
    pitchOffsetCents.store (chain.getPitchOffsetCents());
    publishKeyDetection();
}

void LumisolaProcessor::publishKeyDetection() noexcept
{
    const auto autoKey = chain.getAutoKey();
    const auto state = autoKey.state;
    const auto percent = juce::jlimit (0, percentMask, (int) (100.0 * autoKey.progress));
    keyDetection.store (percent << percentShift | (autoKey.fromMusic ? 1 : 0) << fromMusicShift | autoKey.result << keyStateBits | (int) state);

    if (state == KeyDetector::State::done && lastPublishedKeyState != KeyDetector::State::done)
    {
        completedKey.store (autoKey.result);
        keyDetectionsCompleted.fetch_add (1);
    }
    lastPublishedKeyState = state;
}

LumisolaProcessor::KeyDetectionReadout LumisolaProcessor::getKeyDetection() const noexcept
{
    const auto packed = keyDetection.load();
    return { (KeyDetector::State) (packed & ((1 << keyStateBits) - 1)),
        (packed >> keyStateBits) & ((1 << keyBits) - 1),
        ((packed >> fromMusicShift) & 1) != 0,
        (packed >> percentShift) & percentMask };
}

void LumisolaProcessor::timerCallback()
{
    const auto completed = keyDetectionsCompleted.load();
    if (completed == keyDetectionsHandedOver)
        return;

    keyDetectionsHandedOver = completed;
    applyDetectedKey (completedKey.load());
}

void LumisolaProcessor::applyDetectedKey (int key)
{
    auto* parameter = parameterState.getParameter (ParameterIds::key);
    if (parameter == nullptr || key < 1 || key > ControlRanges::keyMaximum)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) key));
    parameter->endChangeGesture();
}

double LumisolaProcessor::getTailLengthSeconds() const
{
    return tailSeconds;
}

bool LumisolaProcessor::acceptsMidi() const
{
    return false;
}

bool LumisolaProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* LumisolaProcessor::createEditor()
{
    return new LumisolaEditor (*this);
}

bool LumisolaProcessor::hasEditor() const
{
    return true;
}

int LumisolaProcessor::getNumPrograms()
{
    return 1;
}

int LumisolaProcessor::getCurrentProgram()
{
    return 0;
}

void LumisolaProcessor::setCurrentProgram (int)
{
}

const juce::String LumisolaProcessor::getProgramName (int)
{
    // Hosts list the single program by name; an empty name shows as a blank entry.
    return programName;
}

void LumisolaProcessor::changeProgramName (int, const juce::String&)
{
}

void LumisolaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameterState.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void LumisolaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block comes from a project file that may be damaged: it is checked
    // before it is parsed, and refused whole rather than half applied.
    const auto xml = UntrustedXml::parseStateBlock (data, sizeInBytes, { maxStateXmlBytes });
    if (xml == nullptr || ! xml->hasTagName (parameterState.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! makeParameterValuesLegal (restored))
        return;

    keepValuesMissingFrom (restored);
    parameterState.replaceState (restored);
    presetSource.stateRestored();
}

bool LumisolaProcessor::makeParameterValuesLegal (juce::ValueTree& restored) const
{
    // A value that is no number (or not a finite one) refuses the block, as it
    // refuses a preset file: a parameter must never hold NaN. A number outside
    // the range is clamped and snapped, and the tree then holds what the
    // parameter takes, so the next save writes a legal value. The framework
    // takes a value from every child of the root that names a parameter,
    // whatever the child's tag, so every such child is checked.
    for (auto child : restored)
    {
        const auto* parameter = parameterState.getParameter (child[idProperty].toString());
        if (parameter == nullptr)
            continue;

        if (! child.hasProperty (valueProperty))
        {
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
            continue;
        }

        const auto number = UntrustedXml::parseNumber (child[valueProperty].toString());
        if (! number.has_value())
            return false;

        const auto& range = parameter->getNormalisableRange();
        const auto inRange = (float) juce::jlimit ((double) range.start, (double) range.end, *number);
        child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->convertTo0to1 (inRange)), nullptr);
    }
    return true;
}

void LumisolaProcessor::keepValuesMissingFrom (juce::ValueTree& restored) const
{
    // A state saved before a parameter existed must not reset it: the
    // parameter keeps what it has now, and the next save records that value.
    for (auto* parameter : getParameters())
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr || restored.getChildWithProperty (idProperty, withId->paramID).isValid())
            continue;

        juce::ValueTree child (parameterType);
        child.setProperty (idProperty, withId->paramID, nullptr);
        child.setProperty (valueProperty, parameterState.getRawParameterValue (withId->paramID)->load(), nullptr);
        restored.appendChild (child, nullptr);
    }
}

bool LumisolaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input != output)
        return false;

    const auto music = layouts.inputBuses.size() > musicBusIndex ? layouts.inputBuses[musicBusIndex] : juce::AudioChannelSet::disabled();
    if (music != juce::AudioChannelSet::disabled() && music != juce::AudioChannelSet::mono() && music != juce::AudioChannelSet::stereo())
        return false;

    // A VST3 host that asks for an arrangement the plug-in refuses gets the
    // framework's nearest supported one instead: for a mono track in a DAW
    // that asks for stereo in and mono out, that would be mono/mono. Hosts
    // that ignore the refusal (Ardour 7) keep passing two channels, which
    // the framework's wrapper answers with silence. Offering VST3 hosts
    // stereo only keeps the nearest layout the one they process with.
    if (wrapperType == wrapperType_VST3)
        return output == juce::AudioChannelSet::stereo();

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}
