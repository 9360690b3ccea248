// Loads the built LUMISOLA.vst3 the way a host does, through JUCE's VST3
// hosting, and checks what a host sees.

#include "VoiceChain.h"
#include "snapshot/DesktopWindow.h"
#include "support/DocumentMutator.h"
#include "support/Signals.h"
#include "support/Watchdog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <pluginterfaces/vst/vsttypes.h>

#ifndef LUMISOLA_VST3_PATH
#error "LUMISOLA_VST3_PATH must name the built bundle"
#endif

namespace
{
constexpr int numOwnParameters = 7;

/** The latency the plug-in must report at rate: its voice chain's, which the
    signal path's tests pin to 30 ms. */
int latencyAt (double rate)
{
    lumisola::dsp::VoiceChain chain;
    chain.prepare (rate, 2);
    return chain.getLatencySamples();
}

constexpr uint32_t fourCharacterCode (const char (&code)[5])
{
    return (uint32_t) (uint8_t) code[0] << 24 | (uint32_t) (uint8_t) code[1] << 16 | (uint32_t) (uint8_t) code[2] << 8 | (uint32_t) (uint8_t) code[3];
}

juce::File bundle()
{
    return juce::File (LUMISOLA_VST3_PATH);
}

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.size() != 1)
        ADD_FAILURE() << "expected one plug-in class in " << bundle().getFullPathName() << ", found " << found.size();
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin(), rate, block, error);
    if (instance == nullptr)
        ADD_FAILURE() << "loading failed: " << error;
    return instance;
}

/** The voice's buses as given, the music input off. */
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (out);
    return layout;
}

std::vector<std::vector<float>> render (juce::AudioPluginInstance& plugin, const std::vector<std::vector<float>>& input, int blockSize)
{
    auto output = input;
    juce::MidiBuffer midi;
    const auto length = (int) input[0].size();
    for (int start = 0; start < length; start += blockSize)
    {
        const auto count = std::min (blockSize, length - start);
        juce::AudioBuffer<float> buffer ((int) input.size(), count);
        for (int c = 0; c < (int) input.size(); ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, count);
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < (int) input.size(); ++c)
            std::copy_n (buffer.getReadPointer (c), count, output[(size_t) c].data() + start);
    }
    return output;
}

std::vector<std::vector<float>> stereoNoise (int length)
{
    return { testsupport::noise (length, testsupport::testSeed()), testsupport::noise (length, testsupport::testSeed() + 1) };
}

struct Module
{
    void* handle = dlopen ((bundle().getFullPathName() + "/Contents/x86_64-linux/LUMISOLA.so").toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ~Module()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
};
} // namespace

TEST (Vst3Host, FactoryDescribesOneEffectWithItsIdentity)
{
    Module module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module.handle, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Corvane");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    struct Expected
    {
        const char* category;
        uint32_t secondWord;
    };
    const Expected classes[] { { "Audio Module Class", 0x9182FAEB }, { "Component Controller Class", 0x1234ABCD } };
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.category, classes[i].category);
        EXPECT_STREQ (classInfo.name, "LUMISOLA");
        EXPECT_STREQ (classInfo.vendor, "Corvane");
        EXPECT_STREQ (classInfo.version, LUMISOLA_VERSION);
        EXPECT_STREQ (classInfo.sdkVersion, kVstVersionString) << "the SDK string of the SDK actually built with";
        EXPECT_STREQ (classInfo.subCategories, "Fx");
        EXPECT_EQ (classInfo.classFlags, 0u);
        EXPECT_EQ (classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);

        // The class IDs derive from the maker and plug-in codes, so saved projects find the plug-in again.
        const Steinberg::FUID expectedId (0xABCDEF01, classes[i].secondWord, fourCharacterCode ("Crvn"), fourCharacterCode ("Lmsl"));
        EXPECT_TRUE (Steinberg::FUID::fromTUID (classInfo.cid) == expectedId) << classInfo.category;
    }
    factory2->release();
    factory->release();
}

namespace
{
/** The VST3 processor component driven through its raw interfaces, in the
    order a DAW inserting it on a track uses them: buses activated, an
    arrangement asked for, processing set up, activated, then blocks of the
    channels the DAW's track has. */
class RawVst3Processor
{
public:
    explicit RawVst3Processor (Module& module)
    {
        using GetFactory = Steinberg::IPluginFactory* (*) ();
        const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module.handle, "GetPluginFactory"));
        factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
            return;

        Steinberg::PClassInfo info;
        for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::string (info.category) == kVstAudioEffectClass)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        if (component != nullptr && component->initialize (nullptr) == Steinberg::kResultOk)
            component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
    }

    ~RawVst3Processor()
    {
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
    }

    bool isLoaded() const { return processor != nullptr; }

    /** Asks for the arrangement; returns what the plug-in then reports for its output. */
    Steinberg::Vst::SpeakerArrangement arrange (Steinberg::Vst::SpeakerArrangement in, Steinberg::Vst::SpeakerArrangement out)
    {
        component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
        processor->setBusArrangements (&in, 1, &out, 1);
        Steinberg::Vst::SpeakerArrangement reported = 0;
        processor->getBusArrangement (Steinberg::Vst::kOutput, 0, reported);
        return reported;
    }

    void start (double rate, int blockSize)
    {
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, rate };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
    }

    void stop()
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    /** Runs the channels through in blocks, in place, as the host's buffers. */
    void process (std::vector<std::vector<float>>& channels, int blockSize)
    {
        const auto length = (int) channels[0].size();
        std::vector<float*> in (channels.size()), out (channels.size());
        std::vector<std::vector<float>> outputBlock (channels.size(), std::vector<float> ((size_t) blockSize));
        for (int start = 0; start < length; start += blockSize)
        {
            const auto count = std::min (blockSize, length - start);
            for (size_t c = 0; c < channels.size(); ++c)
            {
                in[c] = channels[c].data() + start;
                out[c] = outputBlock[c].data();
            }
            Steinberg::Vst::AudioBusBuffers inputs, outputs;
            inputs.numChannels = outputs.numChannels = (Steinberg::int32) channels.size();
            inputs.channelBuffers32 = in.data();
            outputs.channelBuffers32 = out.data();

            processBuses (&inputs, 1, &outputs, 1, count);

            for (size_t c = 0; c < channels.size(); ++c)
                std::copy_n (outputBlock[c].data(), count, channels[c].data() + start);
        }
    }

    /** One process call with the buses exactly as given, sane or not. */
    void processBuses (Steinberg::Vst::AudioBusBuffers* inputs, int numInputs, Steinberg::Vst::AudioBusBuffers* outputs, int numOutputs, int numSamples)
    {
        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = numInputs;
        data.numOutputs = numOutputs;
        data.inputs = inputs;
        data.outputs = outputs;
        processor->process (data);
    }

private:
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (auto i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size() - from));
}
} // namespace

TEST (Vst3Host, AMonoTrackGetsTheProcessedVoiceWhateverArrangementItAsksFor)
{
    // A DAW's mono track feeds the voice into the first input and silence
    // into the second, whatever it asked for; Ardour 7 with strict I/O asks
    // for stereo in and mono out, and ignores the refusal.
    namespace Speakers = Steinberg::Vst::SpeakerArr;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto latency = (size_t) latencyAt (rate);
    const struct
    {
        const char* what;
        Steinberg::Vst::SpeakerArrangement in, out;
    } cases[] {
        { "stereo in, mono out", Speakers::kStereo, Speakers::kMono },
        { "mono in, mono out", Speakers::kMono, Speakers::kMono },
        { "stereo in, stereo out", Speakers::kStereo, Speakers::kStereo },
    };

    const auto voice = testsupport::noise (24000, testsupport::testSeed(), 0.3f);
    for (const auto& c : cases)
    {
        Module module;
        ASSERT_NE (module.handle, nullptr) << dlerror();
        RawVst3Processor plugin (module);
        ASSERT_TRUE (plugin.isLoaded());

        EXPECT_EQ (plugin.arrange (c.in, c.out), Speakers::kStereo) << c.what << ": the plug-in stays on the stereo the track passes";
        plugin.start (rate, blockSize);
        std::vector<std::vector<float>> channels { voice, std::vector<float> (voice.size()) };
        plugin.process (channels, blockSize);
        plugin.stop();

        const auto& left = channels[0];
        for (const auto x : left)
            ASSERT_TRUE (std::isfinite (x)) << c.what;
        EXPECT_GT (rms (left, latency), 0.3 * rms (voice, 0)) << c.what << ": the voice comes through, not silence";

        float differenceFromDry = 0.0f;
        for (size_t i = latency; i < left.size(); ++i)
            differenceFromDry = std::max (differenceFromDry, std::abs (left[i] - voice[i - latency]));
        EXPECT_GT (differenceFromDry, 0.01f) << c.what << ": the voice is processed, not passed dry";
    }
}

TEST (Vst3Host, MisbehavingHostBuffersNeverCrashOrGetWrittenPast)
{
    // After agreeing on stereo, a host hands over other channel counts,
    // missing buffers or no audio at all. Every call must return, leave the
    // samples finite and write nothing outside the buffers it was given.
    constexpr int blockSize = 256;
    constexpr int guardSamples = 64;
    constexpr float guardValue = 12345.0f;
    struct Case
    {
        const char* what;
        int inputChannels, outputChannels;
        bool inputPointers, outputPointers, inputBus, outputBus;
        int samples;
    };
    const Case cases[] {
        { "one channel each", 1, 1, true, true, true, true, blockSize },
        { "three channels each", 3, 3, true, true, true, true, blockSize },
        { "stereo in, mono out", 2, 1, true, true, true, true, blockSize },
        { "no channel buffers", 2, 2, false, false, true, true, blockSize },
        { "no input bus", 2, 2, true, true, false, true, blockSize },
        { "no buses at all", 2, 2, true, true, false, false, blockSize },
        { "no samples", 2, 2, true, true, true, true, 0 },
        { "stereo again", 2, 2, true, true, true, true, blockSize },
    };

    Module module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    RawVst3Processor plugin (module);
    ASSERT_TRUE (plugin.isLoaded());
    plugin.arrange (Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kStereo);
    plugin.start (48000.0, blockSize);

    const auto voice = testsupport::noise (blockSize, testsupport::testSeed(), 0.3f);
    for (const auto& c : cases)
    {
        // Each channel sits between guard samples that nobody may touch.
        auto makeChannels = [&] (int count) {
            std::vector<std::vector<float>> channels ((size_t) count, std::vector<float> (blockSize + 2 * guardSamples, guardValue));
            for (auto& channel : channels)
                std::copy (voice.begin(), voice.end(), channel.begin() + guardSamples);
            return channels;
        };
        auto in = makeChannels (c.inputChannels);
        auto out = makeChannels (c.outputChannels);
        std::vector<float*> inPointers, outPointers;
        for (auto& channel : in)
            inPointers.push_back (channel.data() + guardSamples);
        for (auto& channel : out)
            outPointers.push_back (channel.data() + guardSamples);

        Steinberg::Vst::AudioBusBuffers inputs, outputs;
        inputs.numChannels = c.inputChannels;
        outputs.numChannels = c.outputChannels;
        inputs.channelBuffers32 = c.inputPointers ? inPointers.data() : nullptr;
        outputs.channelBuffers32 = c.outputPointers ? outPointers.data() : nullptr;
        plugin.processBuses (c.inputBus ? &inputs : nullptr, c.inputBus ? 1 : 0, c.outputBus ? &outputs : nullptr, c.outputBus ? 1 : 0, c.samples);

        for (const auto* channels : { &in, &out })
            for (const auto& channel : *channels)
                for (size_t i = 0; i < channel.size(); ++i)
                {
                    const auto inGuard = i < (size_t) guardSamples || i >= (size_t) (guardSamples + blockSize);
                    ASSERT_TRUE (inGuard ? channel[i] == guardValue : std::isfinite (channel[i])) << c.what << ", sample " << i;
                }
    }

    // A host that comes back to its senses gets the voice again.
    std::vector<std::vector<float>> channels { testsupport::noise (4800, testsupport::testSeed(), 0.3f), std::vector<float> (4800) };
    const auto dry = channels[0];
    plugin.process (channels, blockSize);
    plugin.stop();
    EXPECT_GT (rms (channels[0], (size_t) latencyAt (48000.0)), 0.3 * rms (dry, 0));
}

TEST (Vst3Host, SeesTheEffectAndItsParameters)
{
    const auto description = describePlugin();
    EXPECT_EQ (description.name, "LUMISOLA");
    EXPECT_EQ (description.manufacturerName, "Corvane");
    EXPECT_EQ (description.version, LUMISOLA_VERSION);
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);

    // Channels are asked of the loaded plug-in: a scan that reads the
    // bundle's module description (JUCE 8 writes one) does not count them.
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getName(), "LUMISOLA");
    EXPECT_EQ (plugin->getTailLengthSeconds(), 4.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->hasEditor());

    struct Case
    {
        const char* name;
        const char* defaultText;
    };
    const Case cases[] { { "SHINE", "40" }, { "SPACE", "30" }, { "ECHO", "20" }, { "PITCH", "40" }, { "KEY", "ALL" }, { "SING", "On" }, { "ROBOT", "Off" } };
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), numOwnParameters);
    for (int i = 0; i < numOwnParameters; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (64), cases[i].name);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), cases[i].defaultText) << cases[i].name;
        EXPECT_EQ (parameters[i]->getText (parameters[i]->getDefaultValue(), 64), cases[i].defaultText) << cases[i].name;
    }
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_EQ (parameters.indexOf (bypass), numOwnParameters) << "the host's bypass is LUMISOLA's own parameter, after the seven";
}

TEST (Vst3Host, LayoutsAndLatency)
{
    using Set = juce::AudioChannelSet;
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    EXPECT_FALSE (plugin->setBusesLayout (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->setBusesLayout (layoutOf (Set::mono(), Set::mono()))) << "a VST3 host gets stereo only";
    EXPECT_TRUE (plugin->setBusesLayout (layoutOf (Set::stereo(), Set::stereo())));

    struct LatencyListener : juce::AudioProcessorListener
    {
        int reports = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            reports += details.latencyChanged ? 1 : 0;
        }
    };
    LatencyListener listener;
    plugin->addListener (&listener);

    // The plug-in tells its host about a new latency asynchronously, as VST3
    // hosts expect, so the message loop runs after each prepare.
    constexpr int messageLoopMs = 100;
    auto expectedReports = 0;
    for (const auto rate : { 48000.0, 44100.0, 96000.0, 48000.0 })
    {
        plugin->prepareToPlay (rate, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (messageLoopMs);
        EXPECT_EQ (plugin->getLatencySamples(), latencyAt (rate)) << rate;
        EXPECT_EQ (listener.reports, ++expectedReports) << "the host must be told when the rate changes the latency";
        plugin->releaseResources();
    }
    plugin->removeListener (&listener);
}

TEST (Vst3Host, TheMusicInputIsAnOptionalSideChainThatNeverReachesTheOutput)
{
    using Set = juce::AudioChannelSet;
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getBusCount (true), 2);
    const auto* music = plugin->getBus (true, 1);
    EXPECT_EQ (music->getName(), "Music");
    EXPECT_FALSE (music->isEnabled()) << "off until the host turns it on, so the track's own layout stays as it was";

    // The same voice with loud music on the side-chain, in stereo and in
    // mono, and with the side-chain off: the same output to the last bit.
    const auto voice = stereoNoise (9600);
    const auto loudMusic = testsupport::sine (9600, 330.0, 48000.0, 0.9f);
    std::vector<std::vector<float>> reference;
    for (const auto& musicSet : { Set::disabled(), Set::stereo(), Set::mono() })
    {
        auto layout = layoutOf (Set::stereo(), Set::stereo());
        layout.inputBuses.getReference (1) = musicSet;
        ASSERT_TRUE (plugin->setBusesLayout (layout)) << musicSet.getDescription();
        plugin->prepareToPlay (48000.0, 512);
        auto input = voice;
        for (auto channel = 0; channel < musicSet.size(); ++channel)
            input.push_back (loudMusic);
        auto output = render (*plugin, input, 512);
        plugin->releaseResources();
        output.resize (2);
        if (reference.empty())
            reference = output;
        else
            EXPECT_EQ (output, reference) << "music " << musicSet.getDescription();
    }
}

TEST (Vst3Host, StateSavedFromOneInstanceRestoresIntoAnother)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const float normalised[] { 0.77f, 0.05f, 1.0f, 0.6f, 9.0f / 12.0f, 0.0f, 1.0f };
    for (int i = 0; i < numOwnParameters; ++i)
        first->getParameters()[i]->setValueNotifyingHost (normalised[i]);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < numOwnParameters; ++i)
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), first->getParameters()[i]->getCurrentValueAsText()) << i;
    EXPECT_EQ (second->getParameters()[0]->getCurrentValueAsText(), "77");
    EXPECT_EQ (second->getParameters()[4]->getCurrentValueAsText(), "G# / Fm");
}

namespace
{
/** The host-side state of a hosted VST3: the component's bytes inside JUCE's
    own XML wrapping, which a host keeps in its project. */
struct HostedState
{
    std::unique_ptr<juce::XmlElement> wrapping;

    static HostedState of (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return { juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) };
    }

    std::string componentBytes() const
    {
        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding (wrapping->getChildByName ("IComponent")->getAllSubText());
        return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
    }

    juce::MemoryBlock withComponentBytes (const std::string& bytes) const
    {
        juce::XmlElement copy (*wrapping);
        auto* component = copy.getChildByName ("IComponent");
        component->deleteAllChildElements();
        component->addTextElement (juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (copy, block);
        return block;
    }
};

std::vector<float> normalisedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (int i = 0; i < numOwnParameters; ++i)
        values.push_back (plugin.getParameters()[i]->getValue());
    return values;
}
} // namespace

TEST (Vst3Host, DamagedStatesComeBackPromptlyWithLegalValues)
{
    constexpr std::uint64_t inputsPerFamily = 40;
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto hosted = HostedState::of (*plugin);
    ASSERT_NE (hosted.wrapping, nullptr);

    // The component writes the product's block (magic, length, text, zero),
    // then the framework's private tail. Only the product's block is damaged:
    // a damaged tail is read by the framework's wrapper before the product
    // sees anything.
    const auto component = hosted.componentBytes();
    ASSERT_GT (component.size(), 9u);
    const auto textLength = juce::ByteOrder::littleEndianInt (component.data() + 4);
    ASSERT_LT (8 + textLength + 1, component.size());
    const auto text = component.substr (8, textLength);
    const auto tail = component.substr (8 + textLength + 1);
    const auto frame = [&component, textLength] (const std::string& xml) {
        auto block = component.substr (0, 8) + xml + std::string (1, '\0');
        for (int i = 0; i < 4; ++i)
            block[(size_t) (4 + i)] = (char) ((juce::uint32) xml.size() >> (8 * i));
        return block;
    };
    const testsupport::DocumentMutator mutator (text, frame, "cvPresetFile", testsupport::testSeed());

    testsupport::Watchdog watchdog (std::chrono::seconds (10));
    for (const auto family : testsupport::allMutationFamilies)
    {
        for (std::uint64_t index = 0; index < inputsPerFamily; ++index)
        {
            const auto before = normalisedValues (*plugin);
            const auto state = hosted.withComponentBytes (mutator.make (family, index) + tail);

            watchdog.arm (std::string ("the hosted VST3 restoring ") + testsupport::nameOf (family) + " " + std::to_string (index));
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            watchdog.disarm();

            const auto after = normalisedValues (*plugin);
            for (int i = 0; i < numOwnParameters; ++i)
                ASSERT_TRUE (std::isfinite (after[(size_t) i]) && after[(size_t) i] >= 0.0f && after[(size_t) i] <= 1.0f)
                    << testsupport::nameOf (family) << " " << index << ": parameter " << i << " = " << after[(size_t) i] << " (was " << before[(size_t) i] << ")";
        }
    }

    // Still the same plug-in: its own state restores.
    plugin->getParameters()[0]->setValueNotifyingHost (0.9f);
    const auto good = hosted.withComponentBytes (component);
    plugin->setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (plugin->getParameters()[0]->getCurrentValueAsText(), "40");
}

TEST (Vst3Host, DamagedFrameworkTailsNeitherCrashNorChangeWhatTheProductBlockSays)
{
    // After the product's block the framework's wrapper appends a private
    // tail (a size and a magic word) and reads it back before the product
    // sees anything. Bit flips anywhere in the tail, and sizes that point
    // anywhere, must leave the plug-in running with either the product
    // block's settings or those it had.
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->getParameters()[0]->setValueNotifyingHost (0.77f);
    const auto hosted = HostedState::of (*plugin);
    ASSERT_NE (hosted.wrapping, nullptr);
    const auto component = hosted.componentBytes();
    const auto productLength = 8 + juce::ByteOrder::littleEndianInt (component.data() + 4) + 1;
    ASSERT_LT (productLength, component.size());
    const auto product = component.substr (0, productLength);
    const auto tail = component.substr (productLength);
    constexpr size_t sizeFieldBytes = 8;
    const auto magicLength = std::strlen ("JUCEPrivateData");
    ASSERT_GE (tail.size(), sizeFieldBytes + magicLength);
    const auto sizeFieldAt = tail.size() - magicLength - sizeFieldBytes;

    std::vector<std::string> tails;
    auto seed = testsupport::testSeed();
    for (int i = 0; i < 400; ++i)
    {
        auto damaged = tail;
        for (int flips = 1 + i % 8; flips > 0; --flips)
        {
            seed = seed * 1664525u + 1013904223u;
            const auto bit = (seed >> 8) % (damaged.size() * 8);
            damaged[bit / 8] = (char) (damaged[bit / 8] ^ (1 << (bit % 8)));
        }
        tails.push_back (damaged);
    }
    for (const std::uint64_t size : { std::uint64_t { 1 }, std::uint64_t { 7 }, std::uint64_t { sizeFieldBytes }, (std::uint64_t) tail.size(), (std::uint64_t) productLength, (std::uint64_t) component.size(), std::uint64_t { 0x7fffffff }, std::uint64_t { 0x80000000 }, std::uint64_t { 0xffffffff }, std::uint64_t { 1 } << 40, ~std::uint64_t { 0 }, ~std::uint64_t { 0 } - 20 })
    {
        auto damaged = tail;
        for (size_t b = 0; b < sizeFieldBytes; ++b)
            damaged[sizeFieldAt + b] = (char) (size >> (8 * b));
        tails.push_back (damaged);
    }

    testsupport::Watchdog watchdog (std::chrono::seconds (10));
    for (size_t i = 0; i < tails.size(); ++i)
    {
        plugin->getParameters()[0]->setValueNotifyingHost (0.1f);
        const auto state = hosted.withComponentBytes (product + tails[i]);
        watchdog.arm ("the hosted VST3 restoring damaged tail " + std::to_string (i));
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        watchdog.disarm();

        const auto shine = plugin->getParameters()[0]->getCurrentValueAsText();
        ASSERT_TRUE (shine == "77" || shine == "10") << "tail " << i << ": SHINE " << shine;
        for (const auto value : normalisedValues (*plugin))
            ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << "tail " << i;
        ASSERT_EQ (plugin->getBypassParameter()->getValue(), 0.0f) << "tail " << i;
    }
}

TEST (Vst3Host, BypassedTheVoiceStillArrivesAfterTheReportedLatency)
{
    // The host compensates the latency it was told whether or not the
    // plug-in is bypassed, so the bypassed voice must be exactly as late.
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    // The latency reaches the host asynchronously.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    const auto latency = (size_t) plugin->getLatencySamples();
    ASSERT_EQ (latency, (size_t) latencyAt (48000.0));

    const auto input = stereoNoise (9600);
    bypass->setValueNotifyingHost (1.0f);
    const auto bypassed = render (*plugin, input, 512);
    bypass->setValueNotifyingHost (0.0f);
    const auto processedAgain = render (*plugin, input, 512);
    plugin->releaseResources();

    for (size_t c = 0; c < input.size(); ++c)
    {
        for (auto i = latency; i < input[c].size(); ++i)
            ASSERT_EQ (bypassed[c][i], input[c][i - latency]) << "channel " << c << ", sample " << i;

        float differenceFromDry = 0.0f;
        for (auto i = latency + 4800; i < input[c].size(); ++i)
            differenceFromDry = std::max (differenceFromDry, std::abs (processedAgain[c][i] - input[c][i - latency]));
        EXPECT_GT (differenceFromDry, 0.01f) << "switched back on, the voice is processed again";
    }
}

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double rate, int block)
{
    // LV2 hosts find plug-ins by URI among the bundles on their search path.
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (LUMISOLA_LV2_PATH).getParentDirectory().getFullPathName()), false, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, LUMISOLA_LV2_URI);
    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected the LV2 " << LUMISOLA_LV2_URI << " in " << LUMISOLA_LV2_PATH << ", found " << found.size();
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found.getFirst(), rate, block, error);
    if (instance == nullptr)
        ADD_FAILURE() << "loading the LV2 failed: " << error;
    return instance;
}
} // namespace

TEST (Lv2Host, TheSamePlugInWithItsParametersLatencyAndState)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto lv2 = loadLv2 (rate, block);
    ASSERT_NE (lv2, nullptr);
    EXPECT_EQ (lv2->getName(), "LUMISOLA");

    juce::StringArray names;
    for (auto* parameter : lv2->getParameters())
        names.add (parameter->getName (32));
    for (const auto* name : { "SHINE", "SPACE", "ECHO", "PITCH", "KEY", "SING", "ROBOT" })
        EXPECT_TRUE (names.contains (name)) << name << " in " << names.joinIntoString (", ");

    // The same voice through the LV2 and through the VST3 comes out the same.
    auto vst3 = loadPlugin (rate, block);
    ASSERT_NE (vst3, nullptr);
    lv2->prepareToPlay (rate, block);
    vst3->prepareToPlay (rate, block);

    const auto input = stereoNoise (9600);
    const auto throughLv2 = render (*lv2, input, block);
    const auto throughVst3 = render (*vst3, input, block);
    // An LV2 reports its latency through an output port, read after a block.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (lv2->getLatencySamples(), latencyAt (rate)) << "hosts compensate what the LV2 reports";
    for (size_t c = 0; c < input.size(); ++c)
    {
        EXPECT_GT (rms (throughVst3[c], (size_t) latencyAt (rate)), 0.01) << "the voice comes through";
        EXPECT_EQ (throughLv2[c], throughVst3[c]) << "channel " << c << ": the LV2 and the VST3 give the same samples";
    }
    vst3->releaseResources();

    // A state saved by one LV2 instance restores into another. Parameter
    // changes travel to and from an LV2 with the audio, so a block runs after each.
    const auto oneBlock = stereoNoise (block);
    auto* echo = lv2->getParameters()[names.indexOf ("ECHO")];
    echo->setValueNotifyingHost (0.73f);
    render (*lv2, oneBlock, block);
    juce::MemoryBlock state;
    lv2->getStateInformation (state);
    lv2->releaseResources();

    auto other = loadLv2 (rate, block);
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (rate, block);
    other->setStateInformation (state.getData(), (int) state.getSize());
    render (*other, oneBlock, block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (other->getParameters()[names.indexOf ("ECHO")]->getCurrentValueAsText(), "73");
    other->releaseResources();
}

TEST (Vst3Host, ProcessesAudioTheSameWhateverTheBlockSize)
{
    const auto input = stereoNoise (6000);
    std::vector<std::vector<float>> reference;

    for (const auto blockSize : { 512, 1, 7, 333 })
    {
        auto plugin = loadPlugin (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        const auto output = render (*plugin, input, blockSize);
        plugin->releaseResources();

        for (const auto& channel : output)
            for (const auto x : channel)
                ASSERT_TRUE (std::isfinite (x));

        if (reference.empty())
        {
            reference = output;
            float energyAfterLatency = 0.0f;
            for (auto i = (size_t) plugin->getLatencySamples(); i < output[0].size(); ++i)
                energyAfterLatency += output[0][i] * output[0][i];
            EXPECT_GT (energyAfterLatency, 1.0f) << "the voice must come through";
        }
        else
        {
            EXPECT_EQ (output, reference) << "blocks of " << blockSize;
        }
    }
}

namespace
{
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

namespace
{
bool showsThePlugIn (const juce::Image& grabbed)
{
    return grabbed.isValid() && colourDistance (grabbed.getPixelAt (20, 100), juce::Colour (0xff0f1419)) < 12;
}

/** Opens the plug-in's window on the desktop and grabs what it shows once
    the plug-in's view is painted. The view is a window of its own inside the
    host's, mapped when the window system gets to it, so the pixels are
    waited for, not a fixed time. JUCE 8's hosting maps its socket for the
    view only when it sees the view's "mapped" flag change; on a busy machine
    the plug-in may set the flag before the host listens, and the socket then
    stays unmapped (the plug-in's view is there, painted, but hidden). Hiding
    and showing the host window makes the host look at the flag again, so
    that is done each second the view has not appeared; failing that the
    window is closed and opened again, as a user would, up to three times. */
juce::Image openAndGrabEditor (juce::AudioPluginInstance& plugin)
{
    constexpr int attempts = 3;
    constexpr int paintTimeoutMs = 4000;
    constexpr int pollMs = 50;
    constexpr int reshowAfterMs = 1000;

    juce::Image image;
    for (int attempt = 0; attempt < attempts && ! showsThePlugIn (image); ++attempt)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin.createEditorIfNeeded());
        if (window == nullptr)
            return {};
        EXPECT_EQ (window->getWidth(), 720);
        EXPECT_EQ (window->getHeight(), 440);

        window->setTopLeftPosition (20, 20);
        snapshot::showOnDesktop (*window);
        image = snapshot::grabWindow (*window);
        for (auto waited = 0; ! showsThePlugIn (image) && waited < paintTimeoutMs; waited += pollMs)
        {
            if (waited > 0 && waited % reshowAfterMs == 0)
            {
                window->setVisible (false);
                window->setVisible (true);
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (pollMs);
            image = snapshot::grabWindow (*window);
        }

        window->setVisible (false);
        window.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (plugin.getActiveEditor(), nullptr);
    }
    return image;
}
} // namespace

TEST (Vst3Host, OpensTheEditorShowsItAndClosesItTwice)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "a host shows the window on a display; there is none";
    const auto snapshots = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    snapshots.createDirectory();

    for (int round = 1; round <= 2; ++round)
    {
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->hasEditor());
        const auto image = openAndGrabEditor (*plugin);
        ASSERT_TRUE (image.isValid());

        juce::PNGImageFormat png;
        juce::FileOutputStream stream (snapshots.getChildFile ("host-editor-" + juce::String (round) + ".png"));
        stream.setPosition (0);
        stream.truncate();
        png.writeImageToStream (image, stream);

        // The plug-in drew its own window: the VOICE panel, the needle's face, the meter's well.
        EXPECT_LT (colourDistance (image.getPixelAt (20, 100), juce::Colour (0xff0f1419)), 12) << "round " << round;
        EXPECT_LT (colourDistance (image.getPixelAt (365, 131), juce::Colour (0xfff3e7c4)), 12) << "round " << round;
        EXPECT_LT (colourDistance (image.getPixelAt (652, 200), juce::Colour (0xff06090c)), 10) << "round " << round;
        plugin.reset();
    }
}
