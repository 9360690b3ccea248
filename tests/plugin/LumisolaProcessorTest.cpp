/*
 * Tests the plugin processor the way a host drives it. The tests cover its fixed answers to host
 * queries, the bus layouts it accepts under the default and VST3 wrapper types, its eight
 * parameters with their ranges and texts, the readouts it republishes from its voice chain, and
 * how it reports latency. Other tests check that parameter changes reach the chain block by block,
 * that empty and non-finite input change nothing, and that processBlock neither allocates nor
 * locks. The last group runs key detection from the music input or the voice until it reports done
 * or givenUp, then pumps the message loop to see whether KEY was updated. Every processor test
 * builds its own processor and calls prepareToPlay before processBlock.
 */
#include "plugin/LumisolaProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/HostPlayback.h"
#include "support/MessageLoop.h"
#include "support/ProcessorParameters.h"
#include "support/RealtimeGuard.h"
#include "support/Signals.h"
#include "support/SungVoice.h"
#include "testvoice/BackingTrack.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::play;
using testsupport::setParameter;
using testsupport::valueOf;

using Layout = juce::AudioProcessor::BusesLayout;

/** The voice's buses as given, the music input off. */
Layout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    // The voice input must be bus 0 and the music input bus 1, the order AnswersTheHostsQuestions
    // checks by index.
    Layout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (out);
    return layout;
}

// Each channel's noise is seeded with testSeed() plus its channel index, so the channels differ
// from each other while every run repeats the same samples.
juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto samples = testsupport::noise (numSamples, testsupport::testSeed() + (uint32_t) c);
        buffer.copyFrom (c, 0, samples.data(), numSamples);
    }
    return buffer;
}

/** A sung phrase with notes off their semitones, so KEY and PITCH have work. */
std::vector<float> sungPhrase (double rate)
{
    // The phrase is rendered at the caller's rate so it matches the rate the processor is prepared
    // at.
    return testsupport::sing (testvoice::melody ({ { 6020, 0.3 }, { 6130, 0.3 }, { 6480, 0.3 } }, 0.05), rate);
}
} // namespace

TEST (LumisolaProcessor, AnswersTheHostsQuestions)
{
    LumisolaProcessor processor;
    EXPECT_EQ (processor.getName(), "LUMISOLA");
    EXPECT_EQ (processor.getTailLengthSeconds(), 4.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default") << "hosts list the one program by its name";
    EXPECT_EQ (processor.getLatencySamples(), 0) << "no latency before the first prepare";

    // These use ASSERT rather than EXPECT because the getBus calls below dereference the returned
    // pointers, and a missing bus would crash the test instead of failing it.
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Music");
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled()) << "the music input starts off, so a host's default layout is the voice alone";
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // By default both main buses have two channels, although mono layouts are accepted later.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    // The bus set is fixed, so a host can neither add an input bus nor remove the output bus.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

TEST (LumisolaProcessor, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only equal mono/mono or stereo/stereo pairs pass; mismatched channel counts, 5.1, and
    // disabled on both sides are all refused.
    const Case cases[] {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    LumisolaProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (LumisolaProcessor, AsAVst3OffersStereoOnlySoAHostsRefusedRequestStaysStereo)
{
    using Set = juce::AudioChannelSet;
    // setTypeOfNextNewPlugin is static state read by the next processor constructed. It is reset
    // right after construction so processors in later tests get the undefined wrapper type again.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    LumisolaProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    EXPECT_TRUE (processor.checkBusesLayoutSupported (makeLayout (Set::stereo(), Set::stereo())));
    // Under VST3, mono/mono is refused even though the default wrapper accepts it.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (makeLayout (Set::mono(), Set::mono())));

    // A mono track asking for stereo in and mono out: the nearest layout the
    // framework can choose is the stereo the host goes on passing.
    auto nearest = processor.getBusesLayout();
    // The bool result is ignored; only the layout written into nearest matters, and for a mono
    // output request it stays stereo on both sides.
    processor.getBus (false, 0)->isLayoutSupported (Set::mono(), &nearest);
    EXPECT_EQ (nearest.getMainInputChannelSet(), Set::stereo());
    EXPECT_EQ (nearest.getMainOutputChannelSet(), Set::stereo());
}

TEST (LumisolaProcessor, SevenParametersAndBypassWithTheirRangesDefaultsAndTexts)
{
    struct Case
    {
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* defaultText;
    };
    // The rows must follow the order of getParameters, because the loop pairs cases[i] with
    // parameters[i].
    const Case cases[] {
        { "shine", "SHINE", 0, 100, 40, "40" },
        { "space", "SPACE", 0, 100, 30, "30" },
        { "echo", "ECHO", 0, 100, 20, "20" },
        { "pitch", "PITCH", 0, 100, 40, "40" },
        { "key", "KEY", 0, 12, 0, "ALL" },
        { "sing", "SING", 0, 1, 1, "On" },
        { "robot", "ROBOT", 0, 1, 0, "Off" },
        { "bypass", "Bypass", 0, 1, 0, "Off" },
    };

    LumisolaProcessor processor;
    const auto& parameters = processor.getParameters();
    // This guard keeps cases[i] in bounds for the loop below.
    ASSERT_EQ (parameters.size(), (int) std::size (cases));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& c = cases[i];
        // ASSERT_NE stops the test before a parameter that is not ranged would be dereferenced.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), c.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (64), c.name);
        EXPECT_EQ (p->getNormalisableRange().start, c.minimum) << c.id;
        EXPECT_EQ (p->getNormalisableRange().end, c.maximum) << c.id;
        // getDefaultValue is normalised to 0..1, so it is mapped back into the range before
        // comparing with the plain default, for example 40 on SHINE's 0..100.
        EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue) << c.id;
        // The raw value in the parameter state holds plain units, not the normalised value.
        EXPECT_EQ (processor.getParameterState().getRawParameterValue (c.id)->load(), c.defaultValue) << c.id;
        // The default texts are "ALL" for KEY at 0 and "On" or "Off" for the switches, not the
        // plain numbers.
        EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText) << c.id;
        EXPECT_EQ (p->getLabel(), "") << c.id;
    }

    // The bypass parameter is the last in the list, and getBypassParameter returns that same
    // object.
    EXPECT_EQ (processor.getBypassParameter(), parameters.getLast()) << "the host's bypass is LUMISOLA's own parameter";

    auto* key = processor.getParameterState().getParameter (ParameterIds::key);
    // Index k holds the text for KEY value k. For example, k = 3 reads "D / Bm" and k = 11 reads
    // "A# / Gm", the two values the key-detection tests expect.
    const char* keyTexts[] { "ALL", "C / Am", "C# / A#m", "D / Bm", "D# / Cm", "E / C#m", "F / Dm", "F# / D#m", "G / Em", "G# / Fm", "A / F#m", "A# / Gm", "B / G#m" };
    // Each plain value is normalised and then turned back into text, so both the conversion and
    // the text mapping are checked for all thirteen steps.
    for (int k = 0; k <= 12; ++k)
        EXPECT_EQ (key->getText (key->convertTo0to1 ((float) k), 64), keyTexts[k]);
}

TEST (LumisolaProcessor, ReadoutsStartEmpty)
{
    LumisolaProcessor processor;
    // Before any block the readouts are 0 dB of reduction, a -120 dB output floor, and a NaN pitch
    // offset.
    EXPECT_EQ (processor.getDeEssReductionDb(), 0.0f);
    EXPECT_EQ (processor.getOutputLevelDb(), -120.0f);
    EXPECT_TRUE (std::isnan (processor.getPitchOffsetCents()));
}

TEST (LumisolaProcessor, PublishesTheChainsReadoutsAfterEachBlock)
{
    LumisolaProcessor processor;
    // At 48 kHz a 480-sample block is 10 ms, so the 40 blocks below feed 400 ms of a 7 kHz sine at
    // amplitude 0.5.
    processor.prepareToPlay (48000.0, 480);
    setParameter (processor, ParameterIds::shine, 100.0f);
    juce::MidiBuffer midi;
    const auto sibilant = testsupport::sine (480, 7000.0, 48000.0, 0.5f);
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 480);
        buffer.copyFrom (0, 0, sibilant.data(), 480);
        buffer.copyFrom (1, 0, sibilant.data(), 480);
        processor.processBlock (buffer, midi);
    }
    // The processor's readouts must equal the chain's exactly after the last block, so they are
    // values published from the chain, not recomputed.
    EXPECT_EQ (processor.getDeEssReductionDb(), processor.getVoiceChain().getDeEssReductionDb());
    EXPECT_GT (processor.getDeEssReductionDb(), 3.0f);
    EXPECT_EQ (processor.getOutputLevelDb(), processor.getVoiceChain().getOutputLevelDb());
    EXPECT_GT (processor.getOutputLevelDb(), -30.0f);
    const auto needle = processor.getPitchOffsetCents();
    const auto chainNeedle = processor.getVoiceChain().getPitchOffsetCents();
    // NaN never compares equal to itself, so a pair where both sides have no pitch reading is
    // accepted separately.
    EXPECT_TRUE ((std::isnan (needle) && std::isnan (chainNeedle)) || needle == chainNeedle);
}

TEST (LumisolaProcessor, ReportsItsLatencyForEveryRate)
{
    struct LatencyListener : juce::AudioProcessorListener
    {
        int latencyChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Only notifications flagged latencyChanged are counted; all other change details are
        // ignored.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
    };

    LumisolaProcessor processor;
    LatencyListener listener;
    // The listener is attached before the first prepare so the first latency report is counted.
    processor.addListener (&listener);

    // The host is told the chain's latency, which the signal path's tests
    // pin to 30 ms.
    processor.prepareToPlay (48000.0, 512);
    const auto at48k = processor.getVoiceChain().getLatencySamples();
    EXPECT_EQ (processor.getLatencySamples(), at48k);
    // The same rate with a new block size leaves the latency unchanged, so the count stays at 1.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (listener.latencyChanges, 1) << "an unchanged latency is not reported again";
    // A lower rate needs fewer samples for the same delay; at a fixed 30 ms that is 1440 samples
    // at 48 kHz and 1323 at 44.1 kHz.
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), processor.getVoiceChain().getLatencySamples());
    EXPECT_LT (processor.getLatencySamples(), at48k);
    EXPECT_EQ (listener.latencyChanges, 2);
    processor.prepareToPlay (0.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), at48k) << "a rate that is not above 0 is taken as 48 kHz";

    // The listener is a local declared after the processor, so it is destroyed first. Removing it
    // here keeps the processor from holding a dangling pointer while it is destroyed.
    processor.removeListener (&listener);
}

TEST (LumisolaProcessor, HostChangesReachTheChainInTheNextBlock)
{
    // After the first block the host moves SHINE, PITCH, KEY, SING and ROBOT;
    // the processor sounds exactly like the signal path given those settings
    // from the second block on.
    using VoiceChain = LumisolaProcessor::VoiceChain;
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    const auto voice = sungPhrase (rate);

    LumisolaProcessor processor;
    processor.prepareToPlay (rate, block);
    // The settings change only when the callback sees block index 1, so block 0 runs at the
    // defaults.
    const auto heard = play (processor, voice, block, [&] (int b) {
        if (b != 1)
            return;
        setParameter (processor, ParameterIds::shine, 100.0f);
        setParameter (processor, ParameterIds::pitch, 75.0f);
        setParameter (processor, ParameterIds::key, 3.0f);
        setParameter (processor, ParameterIds::sing, 0.0f);
        setParameter (processor, ParameterIds::robot, 1.0f);
    });

    // The reference render uses a fresh chain at the same rate with two channels, fed block-sized
    // slices: default Params for the slice at 0 and the changed Params from then on.
    auto chainPlaying = [&] (const VoiceChain::Params& fromSecondBlock) {
        const juce::ScopedNoDenormals noDenormals; // as the processor runs it
        VoiceChain chain;
        chain.prepare (rate, 2);
        // The voice is cut to the length the processor produced and copied to both channels,
        // because the processor runs on its default stereo layout.
        testsupport::StereoSamples audio (2, std::vector<float> (voice.begin(), voice.begin() + (std::ptrdiff_t) heard[0].size()));
        for (size_t start = 0; start < audio[0].size(); start += block)
        {
            float* pointers[] { audio[0].data() + start, audio[1].data() + start };
            chain.setParameters (start == 0 ? VoiceChain::Params() : fromSecondBlock);
            chain.process (pointers, 2, block);
        }
        return audio;
    };

    VoiceChain::Params changed;
    changed.shine = 100.0f;
    changed.pitch = 75.0f;
    changed.key = 3;
    changed.sing = false;
    changed.robot = true;
    // The comparison is exact. The second check proves the changes alter the sound, so the first
    // check cannot pass only because nothing changed.
    EXPECT_EQ (heard, chainPlaying (changed));
    EXPECT_NE (heard, chainPlaying (VoiceChain::Params()));
}

TEST (LumisolaProcessor, EmptyBlocksChangeNothing)
{
    // Still the first block after an empty one: SING off is the plain voice,
    // late by the latency, from the first sample instead of after a 300 ms
    // crossfade.
    constexpr double rate = 48000.0;
    LumisolaProcessor processor;
    processor.prepareToPlay (rate, 64);
    // A zero-sample buffer must leave the processor as if no block had run.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);

    setParameter (processor, ParameterIds::sing, 0.0f);
    const auto voice = sungPhrase (rate);
    const auto heard = play (processor, voice, 64, [] (int) {});
    // The expected output is the voice delayed by d samples, with exact zeros before it, on every
    // channel.
    const auto d = (size_t) processor.getLatencySamples();
    ASSERT_GT (d, 0u);
    for (size_t i = 0; i < heard[0].size(); ++i)
        for (const auto& channel : heard)
            ASSERT_EQ (channel[i], i < d ? 0.0f : voice[i - d]) << "sample " << i;
}

TEST (LumisolaProcessor, NonFiniteInputNeverReachesTheOutput)
{
    LumisolaProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    processor.getPresetSource().loadPreset (4);
    setParameter (processor, ParameterIds::key, 5.0f);
    juce::MidiBuffer midi;

    for (int block = 0; block < 40; ++block)
    {
        auto buffer = noiseBuffer (2, 480);
        // In block 3, every third sample gets a bad value, alternating channels: i = 0 puts NaN on
        // channel 0, i = 3 puts -inf on channel 1, and i = 6 puts NaN on channel 0 again.
        if (block == 3)
            for (int i = 0; i < 480; i += 3)
                buffer.setSample (i % 2, i, i % 2 == 0 ? std::nanf ("") : -INFINITY);
        processor.processBlock (buffer, midi);
        // Every block is checked, including those after block 3, so non-finite values must not
        // persist in the chain's state.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 480; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block;
    }

    // The bad input must not move the preset index, mark the preset modified, or alter the KEY
    // value set above.
    EXPECT_EQ (processor.getPresetSource().getCurrentIndex(), 4);
    EXPECT_FALSE (processor.getPresetSource().isModified());
    EXPECT_EQ (processor.getParameterState().getRawParameterValue (ParameterIds::key)->load(), 5.0f);
}

TEST (LumisolaProcessor, ProcessBlockNeitherAllocatesNorLocks)
{
    // The test is skipped where RealtimeGuard cannot hook allocations.
    if (! testsupport::RealtimeGuard::isAvailable())
        GTEST_SKIP() << "the allocation hooks are off under the address sanitizer";

    for (const auto numChannels : { 1, 2 })
    {
        LumisolaProcessor processor;
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // The layout is set before prepareToPlay so the processor prepares for the channel count
        // it will run.
        ASSERT_TRUE (processor.setBusesLayout (makeLayout (set, set)));
        processor.prepareToPlay (48000.0, 512);

        // A sung glide under full correction keeps the detector, the note
        // choice and the shifter busy; halfway through SING goes off.
        testvoice::VoiceSettings voiceSettings;
        const auto voice = testvoice::synthesise (testvoice::glide (6000, 6700, 0.6), voiceSettings);
        setParameter (processor, ParameterIds::pitch, 100.0f);
        setParameter (processor, ParameterIds::robot, 1.0f);
        juce::AudioBuffer<float> buffer (numChannels, 512);
        juce::MidiBuffer midi;
        long allocations = 0, locks = 0;
        for (int block = 0; block < 50; ++block)
        {
            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom (c, 0, voice.data() + (block * 512) % ((int) voice.size() - 512), 512);
            // The change at block 30 puts the parameter-switching path inside the guarded
            // processBlock calls.
            if (block == 30)
            {
                setParameter (processor, ParameterIds::shine, 90.0f);
                setParameter (processor, ParameterIds::sing, 0.0f);
            }
            // The guard is created after the copy and the parameter changes, so only work done
            // inside processBlock is counted.
            const testsupport::RealtimeGuard guard;
            processor.processBlock (buffer, midi);
            allocations += guard.getAllocations();
            locks += guard.getLocks();
        }
        EXPECT_EQ (allocations, 0) << numChannels << " channel(s)";
        EXPECT_EQ (locks, 0) << numChannels << " channel(s)";
    }
}

TEST (LumisolaProcessor, TheMusicInputReachesAutoAndNeverTheOutput)
{
    using Set = juce::AudioChannelSet;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    LumisolaProcessor processor;
    for (const auto& music : { Set::mono(), Set::stereo() })
        EXPECT_TRUE (processor.checkBusesLayoutSupported (LumisolaProcessor::layoutFor (Set::stereo(), music))) << music.getDescription();
    EXPECT_FALSE (processor.checkBusesLayoutSupported (LumisolaProcessor::layoutFor (Set::stereo(), Set::create5point1())));
    // A mono voice with stereo music gives three input channels: channel 0 is the voice and
    // channels 1 and 2 are the music, matching the three-channel buffer below.
    ASSERT_TRUE (processor.setBusesLayout (LumisolaProcessor::layoutFor (Set::mono(), Set::stereo())));
    processor.prepareToPlay (rate, block);

    // A song in B flat major on the music input, a quiet hum on the voice.
    testvoice::BackingSettings backing;
    backing.tonic = 10;
    backing.seconds = 10.0;
    const auto music = testvoice::synthesiseBacking (backing);
    const auto hum = testsupport::sine ((int) music.size(), 220.0, rate, 0.05f);

    // The comparison processor is mono in and mono out and never sees the music.
    LumisolaProcessor withoutMusic;
    ASSERT_TRUE (withoutMusic.setBusesLayout (makeLayout (Set::mono(), Set::mono())));
    withoutMusic.prepareToPlay (rate, block);

    processor.startKeyDetection();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (3, block), alone (1, block);
    // Only whole blocks are fed, so a tail shorter than one block is dropped.
    for (size_t start = 0; start + block <= music.size(); start += block)
    {
        buffer.copyFrom (0, 0, hum.data() + start, block);
        buffer.copyFrom (1, 0, music.data() + start, block);
        buffer.copyFrom (2, 0, music.data() + start, block);
        alone.copyFrom (0, 0, hum.data() + start, block);
        processor.processBlock (buffer, midi);
        withoutMusic.processBlock (alone, midi);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (buffer.getSample (0, i), alone.getSample (0, i)) << "the music never reaches the voice's output";
    }

    const auto readout = processor.getKeyDetection();
    ASSERT_EQ (readout.state, LumisolaProcessor::KeyDetector::State::done);
    EXPECT_EQ (readout.key, testvoice::keyEntryOf (10, false));
    // Index 11 of the KEY texts is "A# / Gm"; the value arrives through the message loop, not
    // during processBlock.
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return valueOf (processor, ParameterIds::key) == 11.0f; })) << "\"A# / Gm\" reaches KEY";
}

TEST (LumisolaProcessor, AutoHandsTheDetectedKeyToTheKeyParameter)
{
    struct KeyListener : juce::AudioProcessorListener
    {
        int gestures = 0, changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == keyIndex ? 1 : 0; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures += index == keyIndex ? 1 : 0; }
        // 4 is KEY's index in the parameter list, after shine, space, echo and pitch.
        const int keyIndex = 4;
    };

    constexpr double rate = 48000.0;
    constexpr int block = 480;
    LumisolaProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    processor.prepareToPlay (rate, block);
    KeyListener listener;
    processor.addListener (&listener);

    // A tune in D major: every scale note, the tonic and fifth held longest.
    std::vector<std::pair<double, double>> notes;
    for (int bar = 0; bar < 6; ++bar)
        for (const auto& note : { std::pair { 6200.0, 0.8 }, { 6400.0, 0.4 }, { 6600.0, 0.4 }, { 6700.0, 0.4 }, { 6900.0, 0.8 }, { 7100.0, 0.4 }, { 7300.0, 0.4 }, { 7400.0, 0.6 } })
            notes.push_back (note);
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    const auto voice = testvoice::synthesise (testvoice::melody (notes, 0.05), settings);

    processor.startKeyDetection();
    // The request stays idle until a processBlock call picks it up.
    EXPECT_EQ (processor.getKeyDetection().state, LumisolaProcessor::KeyDetector::State::idle) << "the request waits for the audio thread";
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (1, block);
    long allocations = 0, locks = 0;
    for (size_t start = 0; start + block <= voice.size(); start += block)
    {
        buffer.copyFrom (0, 0, voice.data() + start, block);
        const testsupport::RealtimeGuard guard;
        processor.processBlock (buffer, midi);
        allocations += guard.getAllocations();
        locks += guard.getLocks();
    }
    // The counts are checked only when the hooks are available, but the loop always runs, so
    // detection is still tested.
    if (testsupport::RealtimeGuard::isAvailable())
    {
        EXPECT_EQ (allocations, 0) << "listening and the analysis run allocation-free";
        EXPECT_EQ (locks, 0);
    }

    const auto readout = processor.getKeyDetection();
    ASSERT_EQ (readout.state, LumisolaProcessor::KeyDetector::State::done);
    // 3 is the KEY value whose text reads "D / Bm".
    EXPECT_EQ (readout.key, 3);
    EXPECT_EQ (valueOf (processor, ParameterIds::key), 0.0f) << "the audio thread never writes a parameter";

    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return valueOf (processor, ParameterIds::key) == 3.0f; })) << "\"D / Bm\" reaches KEY without an editor";
    // The hand-off appears to the host as a single edit: one gesture begin and one change on KEY.
    EXPECT_EQ (listener.gestures, 1);
    EXPECT_EQ (listener.changes, 1);
    processor.removeListener (&listener);

    processor.releaseResources();
    // releaseResources returns the detector to idle.
    EXPECT_EQ (processor.getVoiceChain().getKeyDetector().getState(), LumisolaProcessor::KeyDetector::State::idle);
}

TEST (LumisolaProcessor, AutoGivingUpLeavesTheKeyAsItWas)
{
    constexpr double rate = 48000.0;
    constexpr int block = 4800;
    LumisolaProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    processor.prepareToPlay (rate, block);
    setParameter (processor, ParameterIds::key, 5.0f);

    processor.startKeyDetection();
    juce::AudioBuffer<float> silence (1, block);
    juce::MidiBuffer midi;
    // With 4800-sample blocks this loop runs 61 * 48000 / 4800 = 610 blocks, which is 61 seconds
    // of silence.
    for (int i = 0; i < 61 * (int) rate / block; ++i)
    {
        silence.clear();
        processor.processBlock (silence, midi);
    }

    // After giving up, the detection reports key 0.
    EXPECT_EQ (processor.getKeyDetection().state, LumisolaProcessor::KeyDetector::State::givenUp);
    EXPECT_EQ (processor.getKeyDetection().key, 0);
    // The message loop runs for a while so any pending hand-off would have reached KEY; it must
    // still read 5.
    testsupport::runMessageLoopFor (150);
    EXPECT_EQ (valueOf (processor, ParameterIds::key), 5.0f);
}

TEST (RealtimeGuard, SeesAllocationsAndLocks)
{
    if (! testsupport::RealtimeGuard::isAvailable())
        GTEST_SKIP();

    // Writing through this static volatile pointer keeps the allocations below from being
    // optimised away.
    static void* volatile escaped = nullptr;
    const testsupport::RealtimeGuard guard;
    auto vector = std::make_unique<std::vector<int>> (100);
    escaped = vector->data();
    juce::HeapBlock<float> heap (64);
    escaped = heap.get();
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    juce::CriticalSection section;
    const juce::ScopedLock lock (section);
    EXPECT_NE (escaped, nullptr);
    // The minimums count the vector object, its storage and the HeapBlock as allocations, and the
    // mutex and the CriticalSection as locks. The checks use at-least because the library may do
    // more.
    EXPECT_GE (guard.getAllocations(), 3);
    EXPECT_GE (guard.getLocks(), 2);
}
