// The built LUMISOLA.lv2 binary, loaded as an LV2 host loads it: through
// lv2_descriptor, with ports connected (or not) the ways hosts do.

#include "support/RealtimeGuard.h"
#include "support/SungVoice.h"
#include "testvoice/BackingTrack.h"

#include "VoiceChain.h"
#include "lv2/Lv2Ports.h"

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace lv2 = lumisola::lv2;
using lumisola::dsp::VoiceChain;

constexpr double rate = 48000.0;

/** lv2_descriptor of the built binary, looked up once per test program. */
const LV2_Descriptor* descriptorAt (uint32_t index)
{
    // The static local makes dlopen run once, on the first call, and the module is never closed,
    // so every descriptor stays valid for the whole program. RTLD_NOW resolves every symbol at
    // load time, so a missing symbol fails here rather than during run.
    static void* const module = dlopen (LUMISOLA_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return nullptr;
    using Entry = const LV2_Descriptor* (*) (uint32_t);
    // lv2_descriptor is the entry point LV2 defines. It returns null past the last plug-in, which
    // the first test relies on at index 3.
    const auto entry = reinterpret_cast<Entry> (dlsym (module, "lv2_descriptor"));
    return entry != nullptr ? entry (index) : nullptr;
}

/** The variant's index: stereo 0, mono 1, mono with the music input 2. */
constexpr uint32_t monoWithMusic = 2;

// Throwing instead of returning null lets Instance bind a reference. dlerror explains the failure
// when dlopen did not load the binary.
const LV2_Descriptor& variantDescriptor (uint32_t index)
{
    const auto* descriptor = descriptorAt (index);
    if (descriptor == nullptr)
        throw std::runtime_error (std::string ("cannot load the LV2 from ") + LUMISOLA_LV2_BINARY + ": " + dlerror());
    return *descriptor;
}

/** One instance with a value for every control port; connect() hooks the
    controls up, and the audio as each test wants it. */
struct Instance
{
    // A variant of 0 means the channel count chooses: 2 gives the stereo plug-in (0), anything
    // else the mono one (1). Any nonzero variant is used as given, so Instance (1, rate, 2) is the
    // mono plug-in with music inputs. The members are declared in the order they are initialised
    // here, and that matters because handle uses descriptor.
    explicit Instance (int channels, double sampleRate = rate, uint32_t variant = 0)
        : numChannels (channels)
        , descriptor (variantDescriptor (variant != 0 ? variant : (channels == 2 ? 0u : 1u)))
        , handle (descriptor.instantiate (&descriptor, sampleRate, LUMISOLA_LV2_BUNDLE, noFeatures))
    {
        // Starting every control at its port's default makes controls hold what an unconnected
        // port stands for, and settingsOf reads the chain's settings from here.
        for (uint32_t port = 0; port < lv2::Port::numControls; ++port)
            controls[port] = lv2::controlPorts[port].defaultValue;
    }

    ~Instance()
    {
        if (handle != nullptr)
        {
            // deactivate is optional in an LV2 descriptor, so its pointer is checked for null
            // before the call; cleanup is always called.
            descriptor.deactivate != nullptr ? descriptor.deactivate (handle) : void();
            descriptor.cleanup (handle);
        }
    }

    // Copying is deleted because the destructor cleans up handle, and a copy would clean it up a
    // second time.
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // The plug-in reads and writes through these pointers on every run, so the readouts (latency,
    // level, status, key) land back in controls.
    void connectControls()
    {
        for (uint32_t port = 0; port < lv2::Port::numControls; ++port)
            descriptor.connect_port (handle, port, &controls[port]);
    }

    // Only the first numChannels entries are used. The output port's index depends on the channel
    // count, so numChannels is passed to audioOutputPort.
    void connectAudio (const std::array<float*, 2>& inputs, const std::array<float*, 2>& outputs)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            descriptor.connect_port (handle, lv2::audioInputPort (c), inputs[(size_t) c]);
            descriptor.connect_port (handle, lv2::audioOutputPort (c, numChannels), outputs[(size_t) c]);
        }
    }

    void run (uint32_t numSamples) { descriptor.run (handle, numSamples); }

    // An empty feature list, terminated by null as LV2 requires.
    static constexpr const LV2_Feature* noFeatures[] { nullptr };
    int numChannels;
    const LV2_Descriptor& descriptor;
    LV2_Handle handle;
    std::array<float, lv2::Port::numControls> controls {};
};

using Channels = std::vector<std::vector<float>>;

/** A voice a little off its notes, a different note on each channel. */
Channels voiceTake (int numChannels, size_t length)
{
    Channels take;
    for (int c = 0; c < numChannels; ++c)
    {
        // Each channel glides over its own pitch range, 400 higher per channel. resize cuts the
        // voice, or pads it with zeros, to exactly length samples.
        auto voice = testsupport::sing (testvoice::glide (5730.0 + 400.0 * c, 5770.0 + 400.0 * c, (double) length / rate), rate, c);
        voice.resize (length);
        take.push_back (voice);
    }
    return take;
}

double rms (const std::vector<float>& x)
{
    auto sum = 0.0;
    for (const auto v : x)
        sum += (double) v * v;
    // There is no guard against an empty vector; every caller passes voice.
    return std::sqrt (sum / (double) x.size());
}

/** What the chain itself makes of take with settings, in blocks of 512. */
Channels throughChain (Channels take, const VoiceChain::Params& settings)
{
    // The take is taken by value and processed in place, and that copy is returned. For a length
    // of 24000, the loop runs 46 blocks of 512 and one of 448.
    VoiceChain chain;
    chain.prepare (rate, (int) take.size());
    chain.setParameters (settings);
    const auto length = take[0].size();
    for (size_t start = 0; start < length; start += 512)
    {
        // Two slots, so the second pointer stays null for a mono take.
        float* channels[2] {};
        for (size_t c = 0; c < take.size(); ++c)
            channels[c] = take[c].data() + start;
        chain.process (channels, (int) take.size(), (int) std::min<size_t> (512, length - start));
    }
    return take;
}

/** How a host hands its buffers over. */
enum class Buffers
{
    separate, ///< inputs and outputs apart
    inPlace,  ///< each output is its own input
    crossed,  ///< stereo: the left output is the right input
};

/** take through the instance in blocks of blockSize, buffers arranged as asked. */
Channels throughPlugin (Instance& plugin, const Channels& take, uint32_t blockSize, Buffers buffers)
{
    const auto numChannels = (size_t) plugin.numChannels;
    const auto length = take[0].size();
    Channels output (numChannels, std::vector<float> (length));
    // in gets one spare buffer: in the crossed case, the right output needs somewhere to go that
    // is none of the inputs.
    std::vector<std::vector<float>> in (numChannels + 1, std::vector<float> (blockSize)), out (numChannels, std::vector<float> (blockSize));

    std::array<float*, 2> inputs {}, outputs {};
    for (size_t c = 0; c < numChannels; ++c)
    {
        inputs[c] = in[c].data();
        // The inPlace and crossed cases start with each output on its own input; crossed then
        // rewires both outputs below.
        outputs[c] = buffers == Buffers::separate ? out[c].data() : in[c].data();
    }
    if (buffers == Buffers::crossed)
    {
        // The left output writes into the right input's buffer. The result can only match the
        // chain if the plug-in has read the right input before it writes the left output.
        outputs[0] = inputs[1];
        outputs[1] = in[numChannels].data();
    }
    plugin.connectControls();
    plugin.connectAudio (inputs, outputs);
    // Activation comes after connecting. The ports stay connected from then on, so each block is
    // copied into the same buffers rather than reconnected.
    plugin.descriptor.activate (plugin.handle);

    for (size_t start = 0; start < length; start += blockSize)
    {
        const auto count = std::min<size_t> (blockSize, length - start);
        // The input is refilled for every block because, with in-place or crossed buffers, the
        // previous run has overwritten it with output.
        for (size_t c = 0; c < numChannels; ++c)
            std::copy (take[c].begin() + (long) start, take[c].begin() + (long) (start + count), inputs[c]);
        plugin.run ((uint32_t) count);
        for (size_t c = 0; c < numChannels; ++c)
            std::copy (outputs[c], outputs[c] + count, output[c].begin() + (long) start);
    }
    return output;
}

// Switches count as on from 0.5 up, and enabled below 0.5 means bypass. key is truncated by the
// cast, so 3.0 becomes 3.
VoiceChain::Params settingsOf (const Instance& plugin)
{
    VoiceChain::Params settings;
    settings.shine = plugin.controls[lv2::Port::shine];
    settings.space = plugin.controls[lv2::Port::space];
    settings.echo = plugin.controls[lv2::Port::echo];
    settings.pitch = plugin.controls[lv2::Port::pitch];
    settings.key = (int) plugin.controls[lv2::Port::key];
    settings.sing = plugin.controls[lv2::Port::sing] >= 0.5f;
    settings.robot = plugin.controls[lv2::Port::robot] >= 0.5f;
    settings.bypass = plugin.controls[lv2::Port::enabled] < 0.5f;
    return settings;
}
} // namespace

TEST (Lv2Plugin, OffersTheStereoTheMonoAndTheMusicPlugInsAndNothingElse)
{
    ASSERT_NE (descriptorAt (0), nullptr);
    ASSERT_NE (descriptorAt (1), nullptr);
    EXPECT_STREQ (descriptorAt (0)->URI, "https://corvane.example/plugins/lumisola") << "saved sessions name the plug-in by this URI";
    EXPECT_STREQ (descriptorAt (1)->URI, "https://corvane.example/plugins/lumisola#mono");
    ASSERT_NE (descriptorAt (monoWithMusic), nullptr);
    EXPECT_STREQ (descriptorAt (monoWithMusic)->URI, "https://corvane.example/plugins/lumisola#mono-music");
    // Both index 3 and the largest index give null, so there are exactly three plug-ins.
    EXPECT_EQ (descriptorAt (3), nullptr);
    EXPECT_EQ (descriptorAt (std::numeric_limits<uint32_t>::max()), nullptr);
}

TEST (Lv2Plugin, RefusesASampleRateItCannotRunAt)
{
    // 0, a negative rate, NaN and infinity must each make instantiate return null.
    for (const auto badRate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        Instance plugin (2, badRate);
        EXPECT_EQ (plugin.handle, nullptr) << "rate " << badRate;
    }
}

TEST (Lv2Plugin, SoundsAsTheChainWhateverTheHostsBuffersAndBlocks)
{
    struct Case
    {
        int numChannels;
        uint32_t blockSize;
        Buffers buffers;
        float pitch, shine, space, echo, key;
        bool robot;
    };
    // The block sizes range from 1 up to 4096, beyond the chain's 512, and include three buffer
    // layouts, so the output must not depend on how the host cuts or arranges its buffers.
    const Case cases[] {
        { 2, 512, Buffers::separate, 100, 0, 0, 0, 0, false },
        { 2, 333, Buffers::inPlace, 40, 40, 35, 50, 3, false },
        { 2, 64, Buffers::crossed, 100, 60, 20, 10, 0, true },
        { 1, 1, Buffers::separate, 100, 0, 0, 0, 5, false },
        { 1, 4096, Buffers::inPlace, 60, 35, 60, 25, 0, false },
    };

    for (const auto& c : cases)
    {
        Instance plugin (c.numChannels);
        ASSERT_NE (plugin.handle, nullptr);
        plugin.controls[lv2::Port::pitch] = c.pitch;
        plugin.controls[lv2::Port::shine] = c.shine;
        plugin.controls[lv2::Port::space] = c.space;
        plugin.controls[lv2::Port::echo] = c.echo;
        plugin.controls[lv2::Port::key] = c.key;
        plugin.controls[lv2::Port::robot] = c.robot ? 1.0f : 0.0f;

        const auto take = voiceTake (c.numChannels, 24000);
        // The expected sound comes from the same control values, read back through settingsOf.
        const auto expected = throughChain (take, settingsOf (plugin));
        const auto heard = throughPlugin (plugin, take, c.blockSize, c.buffers);
        EXPECT_GT (rms (heard[0]), 0.01) << "the voice comes through";
        // This is exact equality of every sample, not a tolerance.
        EXPECT_EQ (heard, expected) << c.numChannels << " channel(s), blocks of " << c.blockSize << ", buffers " << (int) c.buffers;
    }
}

TEST (Lv2Plugin, MakesEveryControlValueLegal)
{
    // Values a careless host may send: out of range, between whole numbers,
    // not a number. Each is taken as the nearest legal setting (NaN as the
    // default), which is what the chain hears.
    Instance plugin (2);
    ASSERT_NE (plugin.handle, nullptr);
    plugin.controls[lv2::Port::shine] = 250.0f;
    plugin.controls[lv2::Port::space] = -3.0f;
    plugin.controls[lv2::Port::echo] = std::numeric_limits<float>::quiet_NaN();
    plugin.controls[lv2::Port::pitch] = 79.6f;
    plugin.controls[lv2::Port::key] = 40.0f;
    plugin.controls[lv2::Port::robot] = 0.7f;

    // Each value is clamped or rounded: shine 250 gives 100, space -3 gives 0, NaN echo gives the
    // default, pitch 79.6 gives 80, key 40 gives 12, and robot 0.7 gives on.
    VoiceChain::Params legal;
    legal.shine = 100.0f;
    legal.space = 0.0f;
    legal.echo = lv2::controlPorts[lv2::Port::echo].defaultValue;
    legal.pitch = 80.0f;
    legal.key = 12;
    legal.robot = true;

    const auto take = voiceTake (2, 12000);
    EXPECT_EQ (throughPlugin (plugin, take, 256, Buffers::separate), throughChain (take, legal));
}

TEST (Lv2Plugin, BypassedByTheHostItHandsOutTheDelayedVoice)
{
    Instance plugin (1);
    ASSERT_NE (plugin.handle, nullptr);
    plugin.controls[lv2::Port::enabled] = 0.0f;
    const auto take = voiceTake (1, 9600);
    const auto heard = throughPlugin (plugin, take, 480, Buffers::separate);
    // The latency is read from the readout the plug-in wrote during the runs.
    const auto latency = (size_t) plugin.controls[lv2::Port::latency];
    ASSERT_EQ (latency, 1440u);
    // The first latency samples are not checked; from there on, the output is exactly the input
    // 1440 samples earlier.
    for (size_t i = latency; i < take[0].size(); ++i)
        ASSERT_EQ (heard[0][i], take[0][i - latency]) << "sample " << i;
}

TEST (Lv2Plugin, RunsWithPortsLeftUnconnected)
{
    // A host may connect only what it knows: nothing at all, or the audio
    // without the controls, or one side of the audio only.
    Instance bare (2);
    ASSERT_NE (bare.handle, nullptr);
    // With no port connected at all, run must not crash; nothing is checked beyond that.
    bare.descriptor.activate (bare.handle);
    bare.run (256);

    Instance audioOnly (1);
    ASSERT_NE (audioOnly.handle, nullptr);
    auto take = voiceTake (1, 4800);
    std::vector<float> out (take[0].size());
    audioOnly.connectAudio ({ take[0].data(), nullptr }, { out.data(), nullptr });
    audioOnly.descriptor.activate (audioOnly.handle);
    audioOnly.run ((uint32_t) take[0].size());
    // Default Params stand for what unconnected control ports must sound like.
    EXPECT_EQ (std::vector<std::vector<float>> { out }, throughChain (take, {})) << "unconnected controls sound as their defaults";

    Instance outputOnly (1);
    ASSERT_NE (outputOnly.handle, nullptr);
    // out still holds the previous instance's output, so every sample being zero also shows the
    // plug-in overwrote the whole buffer.
    outputOnly.connectAudio ({ nullptr, nullptr }, { out.data(), nullptr });
    outputOnly.descriptor.activate (outputOnly.handle);
    outputOnly.run ((uint32_t) out.size());
    for (const auto x : out)
        ASSERT_EQ (x, 0.0f) << "an unconnected input is silence";
}

TEST (Lv2Plugin, ReadoutsReportLatencyPitchLevelAndAuto)
{
    Instance plugin (2);
    ASSERT_NE (plugin.handle, nullptr);
    // AUTO is on before the first run, as it would be when a saved session is restored.
    plugin.controls[lv2::Port::autoKey] = 1.0f; // as a session saved with AUTO on
    const auto take = voiceTake (2, 24000);
    throughPlugin (plugin, take, 512, Buffers::separate);

    EXPECT_EQ (plugin.controls[lv2::Port::latency], 1440.0f) << "30 ms at 48 kHz, which hosts compensate";
    EXPECT_GT (plugin.controls[lv2::Port::outputLevel], -40.0f);
    EXPECT_LE (plugin.controls[lv2::Port::outputLevel], 0.0f);
    EXPECT_LE (std::abs (plugin.controls[lv2::Port::pitchOffset]), 100.0f);
    // Being on from the start does not start AUTO; the off-then-on change at the next step is what
    // starts it.
    EXPECT_EQ (plugin.controls[lv2::Port::autoStatus], (float) lv2::AutoStatus::idle) << "opening a session does not start AUTO";

    // From here on the host hands over silence, in place.
    std::vector<float> silence (48000, 0.0f);
    // All four ports share one buffer, so the plug-in processes in place, stereo and crossed at
    // once.
    plugin.connectAudio ({ silence.data(), silence.data() }, { silence.data(), silence.data() });
    plugin.controls[lv2::Port::autoKey] = 0.0f;
    plugin.run (64);
    plugin.controls[lv2::Port::autoKey] = 1.0f;
    plugin.run (64);
    EXPECT_EQ (plugin.controls[lv2::Port::autoStatus], (float) lv2::AutoStatus::listening) << "turning AUTO on starts it";
    EXPECT_EQ (plugin.controls[lv2::Port::foundKey], 0.0f) << "no key before AUTO has heard enough";

    // A second of it: only the last of the echo and the hall remain,
    // the needle rests, nothing is tamed.
    std::fill (silence.begin(), silence.end(), 0.0f);
    plugin.run ((uint32_t) silence.size());
    EXPECT_LT (plugin.controls[lv2::Port::outputLevel], -80.0f);
    // The level must not fall below the meter's floor, even after a second of silence.
    EXPECT_GE (plugin.controls[lv2::Port::outputLevel], lumisola::dsp::LevelMeter::floorDb);
    EXPECT_EQ (plugin.controls[lv2::Port::pitchOffset], 0.0f);
    EXPECT_EQ (plugin.controls[lv2::Port::deEss], 0.0f);
}

TEST (Lv2Plugin, LatencyFollowsTheSampleRate)
{
    // Each latency is the rate times 0.03 (for example 44100 × 0.03 = 1323). It must already be
    // reported after activate, before any run.
    for (const auto& [sampleRate, latency] : { std::pair { 44100.0, 1323.0f }, { 96000.0, 2880.0f }, { 192000.0, 5760.0f } })
    {
        Instance plugin (1, sampleRate);
        ASSERT_NE (plugin.handle, nullptr);
        plugin.connectControls();
        plugin.descriptor.activate (plugin.handle);
        EXPECT_EQ (plugin.controls[lv2::Port::latency], latency) << sampleRate << " Hz, before the first block";
    }
}

TEST (Lv2Plugin, RunAllocatesAndLocksNothing)
{
    if (! testsupport::RealtimeGuard::isAvailable())
        GTEST_SKIP() << "the allocation hooks are compiled out under the address sanitizer";

    Instance plugin (2);
    ASSERT_NE (plugin.handle, nullptr);
    auto take = voiceTake (2, 8192);
    plugin.connectControls();
    plugin.connectAudio ({ take[0].data(), take[1].data() }, { take[0].data(), take[1].data() });
    plugin.descriptor.activate (plugin.handle);
    // pitch is set before the guard exists, and the first run under the guard reads it.
    plugin.controls[lv2::Port::pitch] = 100.0f;

    // The guard counts the allocations and locks made while it exists.
    const testsupport::RealtimeGuard guard;
    // Eight in-place blocks of 1024 cover the 8192-sample take exactly.
    for (uint32_t start = 0; start + 1024 <= 8192; start += 1024)
    {
        // AUTO is on at 0, 2048, 4096 and 6144 and off in between, so switching AUTO on and off
        // also happens under the guard.
        plugin.controls[lv2::Port::autoKey] = start % 2048 == 0 ? 1.0f : 0.0f;
        plugin.run (1024);
    }
    EXPECT_EQ (guard.getAllocations(), 0);
    EXPECT_EQ (guard.getLocks(), 0);
}

TEST (Lv2Plugin, TheMusicPlugInHearsTheMusicForAutoAndSoundsAsTheMono)
{
    // A song in F major on the music inputs; the voice comes out exactly as
    // through the mono plug-in, and AUTO's key shows on its readout.
    testvoice::BackingSettings backing;
    backing.tonic = 5;
    backing.seconds = 9.0;
    const auto song = testvoice::synthesiseBacking (backing);
    // The take is as long as the song, so the music input has samples for every voice block.
    const auto take = voiceTake (1, song.size());

    Instance withMusic (1, rate, monoWithMusic);
    ASSERT_NE (withMusic.handle, nullptr);
    Instance mono (1);
    ASSERT_NE (mono.handle, nullptr);
    // AUTO starts off on both plug-ins, so setting it to 1 later counts as turning it on.
    for (auto* plugin : { &withMusic, &mono })
        plugin->controls[lv2::Port::autoKey] = 0.0f;

    std::vector<float> voiceIn (512), voiceOut (512), monoIn (512), monoOut (512);
    withMusic.connectControls();
    withMusic.connectAudio ({ voiceIn.data(), nullptr }, { voiceOut.data(), nullptr });
    withMusic.descriptor.connect_port (withMusic.handle, lv2::musicInputPort (0, 1), const_cast<float*> (song.data()));
    // Only the first music input gets samples; the second stays unconnected.
    withMusic.descriptor.connect_port (withMusic.handle, lv2::musicInputPort (1, 1), nullptr);
    withMusic.descriptor.activate (withMusic.handle);
    mono.connectControls();
    mono.connectAudio ({ monoIn.data(), nullptr }, { monoOut.data(), nullptr });
    mono.descriptor.activate (mono.handle);

    // One run of each with AUTO still off, so that the press that follows is a change from off to
    // on.
    withMusic.run (64);
    mono.run (64);
    withMusic.controls[lv2::Port::autoKey] = 1.0f; // AUTO pressed
    for (size_t start = 0; start + 512 <= take[0].size(); start += 512)
    {
        std::copy (take[0].begin() + (long) start, take[0].begin() + (long) start + 512, voiceIn.begin());
        std::copy (voiceIn.begin(), voiceIn.end(), monoIn.begin());
        // Between runs, the music port is pointed at the song where this block starts, instead of
        // copying the song into a buffer.
        withMusic.descriptor.connect_port (withMusic.handle, lv2::musicInputPort (0, 1), const_cast<float*> (song.data() + start));
        withMusic.run (512);
        mono.run (512);
        // The outputs are compared exactly after every block, so any trace of the music in the
        // output fails at that block.
        ASSERT_EQ (voiceOut, monoOut) << "the music never reaches the output, block at " << start;
    }
    EXPECT_EQ (withMusic.controls[lv2::Port::autoStatus], (float) lv2::AutoStatus::done);
    // keyEntryOf (5, false) is the entry for the song's tonic 5, the F-major backing this test
    // synthesised.
    EXPECT_EQ (withMusic.controls[lv2::Port::foundKey], (float) testvoice::keyEntryOf (5, false)) << "\"F / Dm\"";
}
