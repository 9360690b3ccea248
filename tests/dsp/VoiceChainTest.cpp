/*
 * Tests the whole voice chain as a host drives it. Latency equals the pitch engine's look-ahead,
 * settings are clamped and glide, and SING off and bypass give the dry voice delayed by that
 * latency. The output must not change with how the host cuts blocks, with bad or absurd samples,
 * with odd channel counts or with missing audio. The helpers call setParameters before each
 * process call, as a host would, and build references: a fresh chain's render, the input
 * high-passed and delayed, or the input only delayed. Most checks compare whole outputs exactly,
 * so any change in the chain's arithmetic shows.
 */
#include "VoiceChain.h"
#include "support/Signals.h"
#include "support/SungVoice.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

using namespace lumisola::dsp;

namespace
{
using Channels = std::vector<std::vector<float>>;

// The pointer array has one slot more than maxChannels, and unused slots stay null. The last block
// may be short: 9600 samples in blocks of 256 give 37 full blocks and one of 128.
void processInBlocks (VoiceChain& chain, Channels& audio, int blockSize, const VoiceChain::Params& params)
{
    const auto length = (int) audio[0].size();
    for (int start = 0; start < length; start += blockSize)
    {
        float* pointers[VoiceChain::maxChannels + 1] {};
        for (size_t c = 0; c < audio.size(); ++c)
            pointers[c] = audio[c].data() + start;
        chain.setParameters (params);
        chain.process (pointers, (int) audio.size(), std::min (blockSize, length - start));
    }
}

// One mono channel in blocks of 256. The chain's state carries over from one call to the next, and
// renderSwitching relies on that.
std::vector<float> render (VoiceChain& chain, std::vector<float> audio, const VoiceChain::Params& params)
{
    Channels channels { std::move (audio) };
    processInBlocks (chain, channels, 256, params);
    return channels[0];
}

/** A fresh mono chain's output for input, given params from its first block. */
std::vector<float> renderFresh (double rate, const std::vector<float>& input, const VoiceChain::Params& params)
{
    VoiceChain chain;
    chain.prepare (rate, 1);
    return render (chain, input, params);
}

/** The chain's output for input, given before up to sample switchAt and after from there on. */
std::vector<float> renderSwitching (VoiceChain& chain, const std::vector<float>& input, const VoiceChain::Params& before, size_t switchAt, const VoiceChain::Params& after)
{
    // Both halves go through the same chain, so the second half continues the first's state.
    // switchAt need not be a multiple of 256, so the first half may end on a short block.
    auto output = render (chain, { input.begin(), input.begin() + (std::ptrdiff_t) switchAt }, before);
    const auto tail = render (chain, { input.begin() + (std::ptrdiff_t) switchAt, input.end() }, after);
    output.insert (output.end(), tail.begin(), tail.end());
    return output;
}

/** Nothing rings on and nothing is shifted, so a change shows at once and settles exactly. */
VoiceChain::Params steady()
{
    VoiceChain::Params p;
    p.echo = 0.0f;
    p.space = 0.0f;
    p.pitch = 0.0f;
    return p;
}

/** With SHINE at 0 as well, the voice is only high-passed and delayed. */
VoiceChain::Params plain()
{
    auto p = steady();
    p.shine = 0.0f;
    return p;
}

VoiceChain::Params singingAll (float knob)
{
    VoiceChain::Params p;
    p.shine = p.space = p.echo = p.pitch = knob;
    return p;
}

/** The voice through the chain's 80 Hz high-pass alone, numSamples late. */
std::vector<float> highPassedAndDelayed (const std::vector<float>& input, double rate, int numSamples)
{
    // The first numSamples outputs stay zero, and the filter starts from a fresh state at input
    // sample 0. An exact match needs the chain to use the same coefficients and the same double
    // arithmetic.
    Biquad highPass;
    highPass.setCoefficients (Biquad::highPass (Biquad::design (rate, 80.0, Biquad::butterworthQ)));
    Biquad::State state;
    std::vector<float> out (input.size(), 0.0f);
    for (auto i = (size_t) numSamples; i < out.size(); ++i)
        out[i] = (float) highPass.processSample (input[i - (size_t) numSamples], state);
    return out;
}

std::vector<float> delayed (const std::vector<float>& input, int numSamples)
{
    std::vector<float> out (input.size(), 0.0f);
    for (auto i = (size_t) numSamples; i < out.size(); ++i)
        out[i] = input[i - (size_t) numSamples];
    return out;
}

/** The first sample from which a and b agree to the end. */
size_t agreeFrom (const std::vector<float>& a, const std::vector<float>& b)
{
    // Walks back from the end while the samples are equal. It returns the common length when the
    // last samples differ and 0 when all agree. For vectors of 10 that differ only at index 5 it
    // returns 6.
    auto i = std::min (a.size(), b.size());
    while (i > 0 && a[i - 1] == b[i - 1])
        --i;
    return i;
}

double rmsDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
    return std::sqrt (sum / (double) (to - from));
}

/** A sung phrase with notes off their semitones, so KEY and PITCH have work. */
std::vector<float> sungPhrase (double rate)
{
    // Four notes of 0.3 s each, with 0.05 passed as melody's second argument.
    return testsupport::sing (testvoice::melody ({ { 6020, 0.3 }, { 6130, 0.3 }, { 6480, 0.3 }, { 6690, 0.3 } }, 0.05), rate);
}
} // namespace

TEST (VoiceChain, LatencyIsThePitchEnginesLookAhead)
{
    // The list includes rate 0, which the chain takes as 48 kHz (next test); the engine prepared
    // with 0 must report the same latency.
    for (const auto rate : { 44100.0, 48000.0, 192000.0, 0.0 })
    {
        VoiceChain chain;
        chain.prepare (rate, 2);
        PitchEngine engine;
        engine.prepare (rate, 2);
        EXPECT_EQ (chain.getLatencySamples(), engine.getLatencySamples()) << rate;
    }
}

TEST (VoiceChain, ARateNotAboveZeroIsTakenAsFortyEightKilohertz)
{
    const auto voice = sungPhrase (48000.0);
    VoiceChain reference;
    reference.prepare (48000.0, 2);
    Channels expected { voice, voice };
    processInBlocks (reference, expected, 256, VoiceChain::Params());

    // Zero and a negative rate must both give output identical to a chain prepared at 48 kHz, and
    // the same latency.
    for (const auto rate : { 0.0, -44100.0 })
    {
        VoiceChain chain;
        chain.prepare (rate, 2);
        EXPECT_EQ (chain.getLatencySamples(), reference.getLatencySamples()) << rate;
        Channels audio { voice, voice };
        processInBlocks (chain, audio, 256, VoiceChain::Params());
        EXPECT_EQ (audio, expected) << rate;
    }
}

TEST (VoiceChain, FirstBlockAfterPrepareOrResetTakesItsSettingsAtOnce)
{
    // Each expected output is exact from the first sample: nothing sung
    // before is left, and SING, whose 300 ms crossfade outlasts the 30 ms
    // look-ahead, is off at once instead of gliding. (The 30 ms glides end
    // before the voice reaches the effects, so they cannot be heard here.)
    constexpr double rate = 48000.0;
    const auto voice = sungPhrase (rate);

    struct Start
    {
        const char* name;
        void (*ready) (VoiceChain&, const std::vector<float>&);
    };
    // Four ways of getting a chain ready. Each is followed by a render that must match its
    // reference from the first sample, so nothing from singAll(100) may carry over.
    const Start starts[] {
        { "prepared", [] (VoiceChain& chain, const std::vector<float>&) { chain.prepare (rate, 1); } },
        { "reset after singing",
            [] (VoiceChain& chain, const std::vector<float>& input) {
                chain.prepare (rate, 1);
                render (chain, input, singingAll (100.0f));
                chain.reset();
            } },
        { "prepared again after singing",
            [] (VoiceChain& chain, const std::vector<float>& input) {
                chain.prepare (rate, 1);
                render (chain, input, singingAll (100.0f));
                chain.prepare (rate, 1);
            } },
        { "handed no audio",
            [] (VoiceChain& chain, const std::vector<float>&) {
                chain.prepare (rate, 1);
                chain.setParameters (singingAll (100.0f));
                float sample = 0.25f;
                float* pointers[] { &sample };
                chain.process (nullptr, 1, 1);
                chain.process (pointers, 0, 1);
                chain.process (pointers, 1, 0);
            } },
    };

    auto talking = VoiceChain::Params();
    talking.sing = false;

    for (const auto& start : starts)
    {
        for (const auto& [name, params] : { std::pair { "SING off", talking }, std::pair { "SHINE, ECHO, SPACE and PITCH at 0", plain() } })
        {
            VoiceChain chain;
            start.ready (chain, voice);
            const auto d = chain.getLatencySamples();
            // plain() keeps SING on, so its reference is high-passed and delayed; with SING off
            // the reference is only the delayed voice.
            const auto expected = params.sing ? highPassedAndDelayed (voice, rate, d) : delayed (voice, d);
            EXPECT_EQ (render (chain, voice, params), expected) << start.name << ", " << name;
        }
    }
}

TEST (VoiceChain, LaterChangesGlideOverTheirDocumentedTimes)
{
    // SHINE falls from 100 to 0 (a glide of 30 ms) and SING goes off (300 ms)
    // while a voice is sung. The output follows the reference held at the old setting up to the
    // change, lies between the two references during the glide, and is the
    // reference held at the new setting, sample for sample, from the sample
    // the glide arrives on.
    struct Case
    {
        const char* control;
        double rate;
        VoiceChain::Params before, after;
        double glideSeconds;
    };
    auto shineAt = [] (float shine) {
        auto p = steady();
        p.shine = shine;
        return p;
    };
    auto talking = steady();
    talking.sing = false;
    const Case cases[] {
        { "SHINE", 44100.0, shineAt (100.0f), shineAt (0.0f), 0.03 },
        { "SHINE", 48000.0, shineAt (100.0f), shineAt (0.0f), 0.03 },
        { "SHINE", 96000.0, shineAt (100.0f), shineAt (0.0f), 0.03 },
        { "SING", 48000.0, steady(), talking, 0.3 },
    };

    for (const auto& c : cases)
    {
        const auto voice = testsupport::sing (testvoice::vibratoNote (5700.0, 30.0, 5.0, 1.0), c.rate);
        const auto switchAt = (size_t) (0.25 * c.rate);
        // The glide length in samples: 0.03 s at 44.1 kHz is 1323, and 0.3 s at 48 kHz is 14400.
        const auto glideSamples = (size_t) std::lround (c.glideSeconds * c.rate);

        VoiceChain chain;
        chain.prepare (c.rate, 1);
        const auto output = renderSwitching (chain, voice, c.before, switchAt, c.after);
        // Fresh chains at each setting serve as references. They hold that setting from sample 0
        // because a first block takes its settings at once.
        const auto before = renderFresh (c.rate, voice, c.before);
        const auto after = renderFresh (c.rate, voice, c.after);

        EXPECT_TRUE (std::equal (output.begin(), output.begin() + (std::ptrdiff_t) switchAt, before.begin())) << c.control << " at " << c.rate;

        // The glide's samples run from the change up to and including the
        // first one at the new setting; the rounding of the per-sample step
        // may cost one more.
        const auto glided = agreeFrom (output, after) + 1 - switchAt;
        EXPECT_GE (glided, glideSamples) << c.control << " at " << c.rate;
        EXPECT_LE (glided, glideSamples + 1) << c.control << " at " << c.rate;

        const auto glideEnd = switchAt + glideSamples;
        // During the glide the output must be closer, by RMS, to each reference than the
        // references are to each other.
        const auto apart = rmsDifference (before, after, switchAt, glideEnd);
        EXPECT_LT (rmsDifference (output, before, switchAt, glideEnd), apart) << c.control << " at " << c.rate;
        EXPECT_LT (rmsDifference (output, after, switchAt, glideEnd), apart) << c.control << " at " << c.rate;
    }
}

TEST (VoiceChain, SettingsReachTheChainClampedToTheirRanges)
{
    // Out of range, a setting sounds exactly like its range's nearest end;
    // that end sounds unlike another value, so the setting is not ignored.
    struct Case
    {
        const char* what;
        void (*given) (VoiceChain::Params&);
        void (*clamped) (VoiceChain::Params&);
        void (*other) (VoiceChain::Params&);
    };
    // NaN maps to 0 for ECHO and PITCH, KEY 40 to 12 and KEY -4 to 0. Each other value lies one
    // step or half a range away from the clamped one, so the setting cannot simply be ignored.
    const Case cases[] {
        { "SHINE 150", [] (auto& p) { p.shine = 150.0f; }, [] (auto& p) { p.shine = 100.0f; }, [] (auto& p) { p.shine = 50.0f; } },
        { "SPACE -20", [] (auto& p) { p.space = -20.0f; }, [] (auto& p) { p.space = 0.0f; }, [] (auto& p) { p.space = 50.0f; } },
        { "ECHO NaN", [] (auto& p) { p.echo = std::nanf (""); }, [] (auto& p) { p.echo = 0.0f; }, [] (auto& p) { p.echo = 50.0f; } },
        { "PITCH 300", [] (auto& p) { p.pitch = 300.0f; }, [] (auto& p) { p.pitch = 100.0f; }, [] (auto& p) { p.pitch = 50.0f; } },
        { "PITCH NaN", [] (auto& p) { p.pitch = std::nanf (""); }, [] (auto& p) { p.pitch = 0.0f; }, [] (auto& p) { p.pitch = 50.0f; } },
        { "KEY 40", [] (auto& p) { p.key = 40; }, [] (auto& p) { p.key = 12; }, [] (auto& p) { p.key = 11; } },
        { "KEY -4", [] (auto& p) { p.key = -4; }, [] (auto& p) { p.key = 0; }, [] (auto& p) { p.key = 1; } },
    };

    constexpr double rate = 48000.0;
    const auto voice = sungPhrase (rate);
    // Every render uses a fresh chain with default Params and one change applied.
    auto renderWith = [&] (void (*change) (VoiceChain::Params&)) {
        VoiceChain::Params p;
        change (p);
        return renderFresh (rate, voice, p);
    };
    for (const auto& c : cases)
    {
        const auto clamped = renderWith (c.clamped);
        EXPECT_EQ (renderWith (c.given), clamped) << c.what;
        EXPECT_NE (renderWith (c.other), clamped) << c.what;
    }

    // ROBOT acts on the strong retune above PITCH 70.
    EXPECT_NE (renderWith ([] (auto& p) {
        p.pitch = 100.0f;
        p.robot = true;
    }),
        renderWith ([] (auto& p) { p.pitch = 100.0f; }))
        << "ROBOT";
}

TEST (VoiceChain, SingOffBecomesTheDryVoiceWithinThreeHundredMilliseconds)
{
    constexpr double rate = 48000.0;
    const auto input = testsupport::sine ((int) rate, 220.0, rate, 0.5f);

    auto singing = VoiceChain::Params();
    singing.echo = 0.0f;
    singing.space = 0.0f;
    auto plain = singing;
    plain.sing = false;

    VoiceChain chain;
    chain.prepare (rate, 1);
    // SING is on for the first 4800 samples (100 ms). In blocks of 480 the switch falls on a block
    // boundary.
    const auto singBlock = 4800;
    Channels head { std::vector<float> (input.begin(), input.begin() + singBlock) };
    processInBlocks (chain, head, 480, singing);
    Channels tail { std::vector<float> (input.begin() + singBlock, input.end()) };
    processInBlocks (chain, tail, 480, plain);

    std::vector<float> output = head[0];
    output.insert (output.end(), tail[0].begin(), tail[0].end());

    const auto d = (size_t) chain.getLatencySamples();
    // The crossfade ends at 4800 + 14400 + 1 = 19201. From there on the output equals the input
    // delayed by the latency, with no high-pass.
    const auto crossfadeEnd = (size_t) singBlock + (size_t) (0.3 * rate) + 1;
    for (size_t i = crossfadeEnd; i < output.size(); ++i)
        ASSERT_EQ (output[i], input[i - d]) << "sample " << i << ": talking must be the plain voice, D samples late";

    // No click: inside the crossfade no step is larger than the steps of the
    // sung voice before it or of the plain voice after it.
    const auto sungStep = testsupport::largestStep (output, (size_t) singBlock / 2, (size_t) singBlock);
    const auto plainStep = testsupport::largestStep (output, crossfadeEnd, output.size());
    EXPECT_LE (testsupport::largestStep (output, (size_t) singBlock, crossfadeEnd), 1.02f * std::max (sungStep, plainStep));
}

TEST (VoiceChain, BypassGivesTheDryVoiceAsLateAsTheProcessedOneAndSwitchesWithoutAClick)
{
    // The host keeps compensating the latency it was told, bypassed or not.
    constexpr double rate = 48000.0;
    // Bypass covers samples 9600 to 28799, from 200 ms to 600 ms.
    constexpr size_t switchOn = 9600, switchOff = 28800;
    const auto input = testsupport::sine ((int) rate, 220.0, rate, 0.5f);

    auto render = [&] (int blockSize) {
        VoiceChain chain;
        chain.prepare (rate, 1);
        Channels audio { input };
        auto processed = VoiceChain::Params();
        processed.pitch = 100.0f;
        auto bypassed = processed;
        bypassed.bypass = true;
        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            float* pointers[] { audio[0].data() + start };
            const auto count = std::min ((size_t) blockSize, input.size() - start);
            chain.setParameters (start >= switchOn && start < switchOff ? bypassed : processed);
            chain.process (pointers, 1, (int) count);
        }
        return std::make_pair (audio[0], chain.getLatencySamples());
    };

    const auto [output, latency] = render (480);
    const auto d = (size_t) latency;
    // The switch fade is 960 + 1 = 961 samples, so the output is checked from 10561 up to 28800.
    const auto fade = (size_t) (0.02 * rate) + 1;
    for (auto i = switchOn + fade; i < switchOff; ++i)
        ASSERT_EQ (output[i], input[i - d]) << "sample " << i << ": bypassed is the input, D samples late";
    // After bypass ends, the processed voice comes back, so the output still moves.
    EXPECT_GT (testsupport::largestStep (output, switchOff + fade, output.size()), 0.0f);

    for (const auto edge : { switchOn, switchOff })
    {
        // Steps inside each fade are compared with the 4800 samples before the switch and the 4800
        // after the fade.
        const auto before = testsupport::largestStep (output, edge - 4800, edge);
        const auto after = testsupport::largestStep (output, edge + fade, edge + fade + 4800);
        EXPECT_LE (testsupport::largestStep (output, edge, edge + fade), 1.02f * std::max (before, after)) << "a click at sample " << edge;
    }

    // Block sizes that meet both switches on a block's start, as a host's would.
    for (const auto blockSize : { 1, 5, 4800 })
        EXPECT_EQ (render (blockSize).first, output) << "blocks of " << blockSize;
}

TEST (VoiceChain, SingOffLetsEchoAndHallRingOut)
{
    constexpr double rate = 48000.0;
    // 0.5 s of sine (24000 samples) is followed by 2 s of zeros, for 120000 samples in all.
    const auto sung = (int) (0.5 * rate);
    auto input = testsupport::sine (sung, 330.0, rate, 0.5f);
    input.resize ((size_t) (2.5 * rate), 0.0f);

    auto talkingWithEffects = VoiceChain::Params();
    talkingWithEffects.sing = false;

    VoiceChain chain;
    chain.prepare (rate, 2);
    Channels head { std::vector<float> (input.begin(), input.begin() + sung), std::vector<float> (input.begin(), input.begin() + sung) };
    processInBlocks (chain, head, 256, VoiceChain::Params());
    Channels tail { std::vector<float> (input.begin() + sung, input.end()), std::vector<float> (input.begin() + sung, input.end()) };
    processInBlocks (chain, tail, 256, talkingWithEffects);

    // The dry voice is silent 30 ms after the singing stops; what is left is the tails.
    auto energy = [&] (double fromSeconds, double toSeconds) {
        double sum = 0.0;
        for (auto i = (size_t) (fromSeconds * rate); i < (size_t) (toSeconds * rate); ++i)
            sum += (double) tail[0][i] * tail[0][i];
        return sum;
    };
    EXPECT_GT (energy (0.1, 0.4), 1.0e-3) << "echo and hall keep sounding after SING is switched off";
    // The energy from 0.1 to 0.4 s must be more than ten times the energy from 1.6 to 1.9 s.
    EXPECT_GT (energy (0.1, 0.4), 10.0 * energy (1.6, 1.9)) << "and they die away";
}

TEST (VoiceChain, SungMixStaysUnderTheCeiling)
{
    constexpr double rate = 48000.0;
    auto p = VoiceChain::Params();
    p.echo = 100.0f;
    p.space = 100.0f;
    p.shine = 0.0f;
    // A full-scale 440 Hz sine on both channels, with echo and hall at 100.
    Channels audio { testsupport::sine ((int) rate, 440.0, rate, 1.0f), testsupport::sine ((int) rate, 440.0, rate, 1.0f) };

    VoiceChain chain;
    chain.prepare (rate, 2);
    processInBlocks (chain, audio, 512, p);

    float peak = 0.0f;
    for (const auto& channel : audio)
        for (const auto x : channel)
            peak = std::max (peak, std::abs (x));
    // The peak must land in (0.85, 0.8913]: the mix is held down, but not far below that ceiling.
    EXPECT_LE (peak, 0.8913f);
    EXPECT_GT (peak, 0.85f);
}

TEST (VoiceChain, WithoutEffectsTheVoiceIsOnlyHighPassedAndDelayed)
{
    constexpr double rate = 44100.0;
    auto p = VoiceChain::Params();
    p.shine = 0.0f;
    p.echo = 0.0f;
    p.space = 0.0f;
    const auto input = testsupport::noise (6000, testsupport::testSeed(), 0.4f);
    Channels audio { input };

    VoiceChain chain;
    chain.prepare (rate, 1);
    processInBlocks (chain, audio, 300, p);

    Biquad highPass;
    highPass.setCoefficients (Biquad::highPass (Biquad::design (rate, 80.0, Biquad::butterworthQ)));
    Biquad::State highPassState;
    const auto d = (size_t) chain.getLatencySamples();
    // The output at i + d is compared with the filtered input at i, so the last d input samples
    // have no counterpart and are skipped.
    for (size_t i = 0; i < input.size() - d; ++i)
        ASSERT_EQ (audio[0][i + d], (float) highPass.processSample (input[i], highPassState)) << "sample " << i;
}

TEST (VoiceChain, ReadoutsFollowTheVoice)
{
    constexpr double rate = 48000.0;
    VoiceChain chain;
    chain.prepare (rate, 1);
    // A freshly prepared chain reads 0 dB of de-essing and an output level of -120 dB.
    EXPECT_EQ (chain.getDeEssReductionDb(), 0.0f);
    EXPECT_EQ (chain.getOutputLevelDb(), -120.0f);

    auto p = VoiceChain::Params();
    p.shine = 100.0f;
    // 0.4 s of a 7 kHz sine at half scale.
    Channels sibilant { testsupport::sine ((int) (0.4 * rate), 7000.0, rate, 0.5f) };
    processInBlocks (chain, sibilant, 480, p);
    EXPECT_GT (chain.getDeEssReductionDb(), 3.0f) << "a sustained s sound at SHINE 100 lights the de-esser";
    EXPECT_GT (chain.getOutputLevelDb(), -30.0f);
    EXPECT_LT (chain.getOutputLevelDb(), 0.0f);
}

TEST (VoiceChain, OutputDoesNotDependOnHowTheHostCutsBlocks)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto left = testsupport::noise (3000, testsupport::testSeed());
        const auto right = testsupport::noise (3000, testsupport::testSeed() + 3);

        auto render = [&] (int blockSize) {
            VoiceChain chain;
            chain.prepare (rate, 2);
            // 512 samples of silence at default settings come first. The measured audio is then
            // not the first block, so the change to SING off and SHINE 100 glides and crossfades
            // during it instead of taking effect at once.
            Channels warmUp { std::vector<float> (512, 0.0f), std::vector<float> (512, 0.0f) };
            processInBlocks (chain, warmUp, 512, VoiceChain::Params());

            // A glide and the SING crossfade are running during the measured audio.
            Channels audio { left, right };
            auto p = VoiceChain::Params();
            p.sing = false;
            p.shine = 100.0f;
            processInBlocks (chain, audio, blockSize, p);
            return audio;
        };

        const auto reference = render (512);
        // 3000 is the whole length in one block, and 1 and 7 cut every glide step across block
        // edges.
        for (const auto blockSize : { 1, 7, 64, 3000 })
            EXPECT_EQ (render (blockSize), reference) << rate << " Hz, blocks of " << blockSize;
    }
}

TEST (VoiceChain, CorrectedSingingDoesNotDependOnHowTheHostCutsBlocks)
{
    constexpr double rate = 48000.0;
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    const auto voice = testvoice::synthesise (testvoice::melody ({ { 6020, 0.4 }, { 6230, 0.3 }, { 6370, 0.4 } }, 0.05), settings);

    for (const auto robot : { false, true })
    {
        auto p = VoiceChain::Params();
        p.pitch = 100.0f;
        // PITCH at full with KEY set to 1, once with ROBOT off and once with it on.
        p.key = 1;
        p.robot = robot;
        auto render = [&] (int blockSize) {
            VoiceChain chain;
            chain.prepare (rate, 2);
            Channels audio { voice, voice };
            processInBlocks (chain, audio, blockSize, p);
            return audio;
        };
        const auto reference = render (512);
        for (const auto blockSize : { 1, 7, 333 })
            EXPECT_EQ (render (blockSize), reference) << "ROBOT " << robot << ", blocks of " << blockSize;
    }
}

TEST (VoiceChain, NonFiniteInputIsSilencedAndTheVoiceReturns)
{
    constexpr double rate = 48000.0;
    const auto clean = testsupport::noise (9600, testsupport::testSeed());
    auto poisoned = clean;
    auto silenced = clean;
    // Samples 1000 to 1299 cycle through NaN, +inf and -inf; the reference has zeros there
    // instead.
    const float bad[] { std::nanf (""), INFINITY, -INFINITY };
    for (size_t i = 1000; i < 1300; ++i)
    {
        poisoned[i] = bad[i % 3];
        silenced[i] = 0.0f;
    }

    for (const auto sing : { true, false })
    {
        auto p = VoiceChain::Params();
        p.sing = sing;
        VoiceChain a, b;
        a.prepare (rate, 1);
        b.prepare (rate, 1);
        Channels outA { poisoned }, outB { silenced };
        processInBlocks (a, outA, 256, p);
        processInBlocks (b, outB, 256, p);

        for (const auto x : outA[0])
            ASSERT_TRUE (std::isfinite (x));
        // Checked with SING both on and off.
        EXPECT_EQ (outA, outB) << "a bad sample must act as silence, nothing more";
    }
}

TEST (VoiceChain, AbsurdButFiniteInputIsHeldAtPlusOneTwentyDecibelsAndTheVoiceReturns)
{
    // Samples no microphone gives, up to a float's largest, act as the
    // loudest sample the chain takes (+120 dBFS), and nothing latches.
    constexpr double rate = 48000.0;
    constexpr float loudest = 1.0e6f;
    const auto clean = testsupport::noise (96000, testsupport::testSeed());
    auto absurd = clean;
    auto held = clean;
    // The values are clamped to ±1e6, the +120 dBFS of the comment above; -2e7 becomes -1e6.
    const float values[] { 1.0e19f, -3.4e38f, 3.4e38f, 1.0e30f, -2.0e7f };
    for (size_t i = 1000; i < 1100; ++i)
    {
        absurd[i] = values[i % 5];
        held[i] = std::clamp (absurd[i], -loudest, loudest);
    }

    VoiceChain a, b;
    a.prepare (rate, 1);
    b.prepare (rate, 1);
    Channels outA { absurd }, outB { held };
    processInBlocks (a, outA, 256, VoiceChain::Params());
    processInBlocks (b, outB, 256, VoiceChain::Params());

    for (const auto x : outA[0])
        ASSERT_TRUE (std::isfinite (x));
    EXPECT_EQ (outA, outB);
    EXPECT_TRUE (std::isfinite (a.getDeEssReductionDb()) && std::isfinite (a.getOutputLevelDb()));
    // Within the last 6000 samples the output moves again.
    EXPECT_GT (testsupport::largestStep (outA[0], 90000, 96000), 0.0f) << "the voice comes back";
}

TEST (VoiceChain, LowSampleRatesStayFinite)
{
    // At 8 and 11.025 kHz the de-esser's 7 kHz lies above the Nyquist frequency.
    auto p = VoiceChain::Params();
    p.shine = 100.0f;
    p.echo = 100.0f;
    p.space = 100.0f;
    for (const auto rate : { 8000.0, 11025.0 })
    {
        VoiceChain chain;
        chain.prepare (rate, 2);
        Channels audio { testsupport::noise ((int) rate * 2, testsupport::testSeed(), 0.9f), testsupport::noise ((int) rate * 2, testsupport::testSeed() + 1, 0.9f) };
        processInBlocks (chain, audio, 256, p);
        for (const auto& channel : audio)
            for (const auto x : channel)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 1.0f) << rate << " Hz";
    }
}

TEST (VoiceChain, MonoAndExtraChannels)
{
    const auto input = testsupport::noise (4000, testsupport::testSeed());
    const auto other = testsupport::noise (4000, testsupport::testSeed() + 1);

    // A host that prepared mono and then hands two channels: the second
    // carries the processed voice, in time with the first, not its own input
    // 30 ms early.
    VoiceChain mono, monoAlone;
    mono.prepare (48000.0, 1);
    monoAlone.prepare (48000.0, 1);
    Channels alone { input };
    processInBlocks (monoAlone, alone, 100, VoiceChain::Params());
    Channels two { input, other };
    processInBlocks (mono, two, 100, VoiceChain::Params());
    // The chain was prepared for mono, so the second channel's own input is ignored. Both outputs
    // equal the mono render of the first input.
    EXPECT_EQ (two[0], alone[0]);
    EXPECT_EQ (two[1], alone[0]);

    // Asked for six channels, the chain runs two, each on its own input.
    VoiceChain stereo, six;
    stereo.prepare (48000.0, 2);
    six.prepare (48000.0, 6);
    Channels pair { input, other };
    processInBlocks (stereo, pair, 100, VoiceChain::Params());
    Channels three { input, other, input };
    processInBlocks (six, three, 100, VoiceChain::Params());
    // The two processed channels differ, each matching the stereo chain's result for its own
    // input; the third buffer is untouched.
    EXPECT_NE (three[0], three[1]);
    EXPECT_EQ (three[0], pair[0]);
    EXPECT_EQ (three[1], pair[1]);
    EXPECT_EQ (three[2], input) << "channels beyond the second are left as they are";
}

TEST (VoiceChain, EmptyOrMissingAudioChangesNothing)
{
    VoiceChain chain;
    chain.prepare (48000.0, 1);
    chain.setParameters (VoiceChain::Params());

    std::vector<float> block (16, 0.25f);
    float* pointers[] { block.data() };
    // A null pointer array, zero channels and zero samples each leave the buffer as it was.
    chain.process (nullptr, 1, 16);
    chain.process (pointers, 0, 16);
    chain.process (pointers, 1, 0);
    EXPECT_EQ (block, std::vector<float> (16, 0.25f));
}
