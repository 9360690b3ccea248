// What every signal block owes a host, checked the same way for each block at
// every rate a host may run (22.05 to 192 kHz), mono and stereo: silence in
// gives exact silence out; loud noise stays finite and bounded; after loud
// noise the tails end in exact zero; a reset block is a fresh one; and the
// whole chain's output does not depend on how the host cuts its blocks.

#include "HallReverb.h"
#include "KaraokeEcho.h"
#include "LevelMeter.h"
#include "OutputLimiter.h"
#include "PitchEngine.h"
#include "ShineStage.h"
#include "VoiceChain.h"
#include "support/Signals.h"
#include "support/SungVoice.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace lumisola::dsp;

namespace
{
using Audio = std::vector<std::vector<float>>;

const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

/** One block behind a common face: it processes audio in place, frame by
    frame (the chain and the sends in blocks of the given size), and says
    what it owes. */
struct Block
{
    virtual ~Block() = default;
    virtual void prepare (double rate, int numChannels) = 0;
    virtual void reset() = 0;
    /** Frames [start, start + count) of audio, in place. */
    virtual void process (Audio& audio, size_t start, size_t count) = 0;
    /** How far the output may reach on noise of amplitude 1. */
    virtual float bound() const = 0;
    /** How long its tails may take to reach exact zero. */
    virtual double tailSeconds() const = 0;
    /** True when a block whose tail has ended holds nothing of the past:
        it then answers a new sound exactly as a fresh block does. */
    virtual bool forgetsThePastInSilence() const { return false; }
};

/** Blocks with a per-frame call: a frame in, a frame out. */
struct FrameBlock : Block
{
    int channels = 1;

    void process (Audio& audio, size_t start, size_t count) override
    {
        for (auto i = start; i < start + count; ++i)
        {
            float in[2] {}, out[2] {};
            for (int c = 0; c < channels; ++c)
                in[c] = audio[(size_t) c][i];
            processFrame (in, out);
            for (int c = 0; c < channels; ++c)
                audio[(size_t) c][i] = out[c];
        }
    }

    virtual void processFrame (const float* in, float* out) = 0;
};

struct Shine final : FrameBlock
{
    ShineStage stage;
    int tick = 0;
    void prepare (double rate, int n) override
    {
        channels = n;
        stage.prepare (rate);
        reset();
    }
    void reset() override
    {
        stage.reset();
        stage.updatePresence (1.0f);
        tick = 0;
    }
    void processFrame (const float* in, float* out) override
    {
        out[0] = in[0];
        out[1] = in[1];
        tick = (tick + 1) % 8;
        stage.processSample (out, channels, 1.0f, tick == 0);
    }
    float bound() const override { return 8.0f; }
    double tailSeconds() const override { return 1.0; }
};

/** The echo and the hall, a host block at a time, their knob resting and
    moving in turn along the audio (high, falling, low, rising, 1000 samples
    each), so blocks of every size meet it both standing and moving. */
template <typename Send>
struct SendBlock final : Block
{
    Send send;
    int channels = 1;
    void prepare (double rate, int n) override
    {
        channels = n;
        send.prepare (rate, n);
    }
    void reset() override { send.reset(); }
    static float knobAt (size_t frame)
    {
        constexpr size_t stretch = 1000;
        constexpr float high = 1.0f, low = 0.5f;
        const auto within = (float) (frame % stretch) / (float) stretch;
        switch ((frame / stretch) % 4)
        {
            case 0:
                return high;
            case 1:
                return high + (low - high) * within;
            case 2:
                return low;
            default:
                return low + (high - low) * within;
        }
    }
    void process (Audio& audio, size_t start, size_t count) override
    {
        std::vector<float> amounts (count);
        for (size_t i = 0; i < count; ++i)
            amounts[i] = knobAt (start + i);
        Audio in;
        for (int c = 0; c < channels; ++c)
            in.emplace_back (audio[(size_t) c].begin() + (std::ptrdiff_t) start, audio[(size_t) c].begin() + (std::ptrdiff_t) (start + count));
        const float* inputs[2] { in[0].data(), in[(size_t) channels - 1].data() };
        float* outputs[2] { audio[0].data() + start, audio[(size_t) channels - 1].data() + start };
        send.processRun (inputs, outputs, (int) count, amounts.data());
    }
    float bound() const override { return 16.0f; }
    double tailSeconds() const override { return 40.0; }
    bool forgetsThePastInSilence() const override { return true; }
};

struct Limiter final : FrameBlock
{
    OutputLimiter limiter;
    void prepare (double rate, int n) override
    {
        channels = n;
        limiter.prepare (rate);
        limiter.reset();
    }
    void reset() override { limiter.reset(); }
    void processFrame (const float* in, float* out) override
    {
        // Driven well past the ceiling.
        const float hot[2] { 8.0f * in[0], 8.0f * in[1] };
        limiter.limitSample (hot, out, channels);
    }
    float bound() const override { return 1.0f; }
    double tailSeconds() const override { return 0.1; }
};

/** The meter's readout stands in for its output: the level it shows. */
struct Meter final : FrameBlock
{
    LevelMeter meter;
    void prepare (double rate, int n) override
    {
        channels = n;
        meter.prepare (rate);
        meter.reset();
    }
    void reset() override { meter.reset(); }
    void processFrame (const float* in, float* out) override
    {
        meter.meterSample (in, channels);
        // Silence reads as the meter's floor, which maps to exactly 0 here.
        const auto db = meter.getOutputLevelDb();
        out[0] = out[1] = db <= LevelMeter::floorDb ? 0.0f : std::pow (10.0f, db / 20.0f);
    }
    float bound() const override { return 8.0f; }
    double tailSeconds() const override { return 1.0; }
};

struct Pitch final : Block
{
    PitchEngine engine;
    int channels = 1;
    void prepare (double rate, int n) override
    {
        channels = n;
        engine.setStrength (100.0f);
        engine.prepare (rate, n);
    }
    void reset() override { engine.reset(); }
    void process (Audio& audio, size_t start, size_t count) override
    {
        for (auto i = start; i < start + count; ++i)
        {
            float* frame[2] { &audio[0][i], &audio[(size_t) channels - 1][i] };
            engine.processSample (frame, channels);
        }
    }
    float bound() const override { return 4.0f; }
    double tailSeconds() const override { return 0.1; }
};

struct Chain final : Block
{
    VoiceChain chain;
    VoiceChain::Params params;
    int channels = 1;
    void prepare (double rate, int n) override
    {
        channels = n;
        params.shine = params.space = params.echo = params.pitch = 100.0f;
        chain.prepare (rate, n);
    }
    void reset() override { chain.reset(); }
    void process (Audio& audio, size_t start, size_t count) override
    {
        float* pointers[2] { audio[0].data() + start, audio[(size_t) channels - 1].data() + start };
        chain.setParameters (params);
        chain.process (pointers, channels, (int) count);
    }
    float bound() const override { return 1.0f; }
    double tailSeconds() const override { return 40.0; }
};

struct NamedBlock
{
    const char* name;
    std::function<std::unique_ptr<Block>()> make;
};

std::vector<NamedBlock> blocks()
{
    return { { "SHINE", [] { return std::make_unique<Shine>(); } },
        { "echo", [] { return std::make_unique<SendBlock<KaraokeEcho>>(); } },
        { "hall", [] { return std::make_unique<SendBlock<HallReverb>>(); } },
        { "limiter", [] { return std::make_unique<Limiter>(); } },
        { "meter", [] { return std::make_unique<Meter>(); } },
        { "pitch engine", [] { return std::make_unique<Pitch>(); } },
        { "whole chain", [] { return std::make_unique<Chain>(); } } };
}

Audio silence (int channels, size_t frames)
{
    return Audio ((size_t) channels, std::vector<float> (frames, 0.0f));
}

Audio loudNoise (int channels, size_t frames)
{
    Audio audio;
    for (int c = 0; c < channels; ++c)
        audio.push_back (testsupport::noise ((int) frames, testsupport::testSeed() + (uint32_t) c, 1.0f));
    return audio;
}

void processAll (Block& block, Audio& audio, size_t blockSize)
{
    const auto frames = audio[0].size();
    for (size_t start = 0; start < frames; start += blockSize)
        block.process (audio, start, std::min (blockSize, frames - start));
}

template <typename Check>
void forEveryBlockRateAndLayout (Check&& check)
{
    for (const auto& named : blocks())
        for (const auto rate : rates)
            for (const auto channels : { 1, 2 })
            {
                SCOPED_TRACE (std::string (named.name) + " at " + std::to_string ((int) rate) + " Hz, " + (channels == 1 ? "mono" : "stereo"));
                auto block = named.make();
                block->prepare (rate, channels);
                check (*block, rate, channels, named);
            }
}

bool allZero (const Audio& audio)
{
    for (const auto& channel : audio)
        for (const auto x : channel)
            if (x != 0.0f)
                return false;
    return true;
}

/** Whether block answers a sung note exactly as a freshly prepared one. */
bool answersAsAFreshOne (Block& block, double rate, int channels, const NamedBlock& named)
{
    const Audio voice ((size_t) channels, testsupport::sing (testvoice::heldNote (6020.0, 0.3), rate));
    auto fromBlock = voice;
    processAll (block, fromBlock, 256);

    auto fresh = named.make();
    fresh->prepare (rate, channels);
    auto fromFresh = voice;
    processAll (*fresh, fromFresh, 256);
    return fromBlock == fromFresh;
}
} // namespace

TEST (SignalBlockProperties, SilenceInGivesExactSilenceOut)
{
    forEveryBlockRateAndLayout ([] (Block& block, double rate, int channels, const NamedBlock&) {
        auto audio = silence (channels, (size_t) (0.1 * rate));
        processAll (block, audio, 256);
        EXPECT_TRUE (allZero (audio));
    });
}

TEST (SignalBlockProperties, LoudNoiseStaysFiniteAndBounded)
{
    forEveryBlockRateAndLayout ([] (Block& block, double rate, int channels, const NamedBlock&) {
        auto audio = loudNoise (channels, (size_t) (0.3 * rate));
        processAll (block, audio, 256);
        auto worst = 0.0f;
        for (const auto& channel : audio)
            for (const auto x : channel)
            {
                ASSERT_TRUE (std::isfinite (x));
                worst = std::max (worst, std::abs (x));
            }
        EXPECT_LE (worst, block.bound());
    });
}

TEST (SignalBlockProperties, TailsEndInExactSilence)
{
    // After loud noise and the block's tail time of silence, everything it
    // holds has fallen below the flush threshold: the next second is exact 0.
    // The echo and the hall stop running once they hold only zeros; they must
    // then answer a new sound as a fresh block does, however long they rested.
    forEveryBlockRateAndLayout ([] (Block& block, double rate, int channels, const NamedBlock& named) {
        auto noise = loudNoise (channels, (size_t) (0.2 * rate));
        processAll (block, noise, 256);

        auto tail = silence (channels, (size_t) (block.tailSeconds() * rate));
        processAll (block, tail, 4096);
        auto after = silence (channels, (size_t) rate);
        processAll (block, after, 4096);
        EXPECT_TRUE (allZero (after));

        if (block.forgetsThePastInSilence())
        {
            EXPECT_TRUE (answersAsAFreshOne (block, rate, channels, named));
        }
    });
}

TEST (SignalBlockProperties, AResetBlockIsAFreshOne)
{
    forEveryBlockRateAndLayout ([] (Block& block, double rate, int channels, const NamedBlock& named) {
        auto noise = loudNoise (channels, (size_t) (0.2 * rate));
        processAll (block, noise, 256);
        block.reset();
        EXPECT_TRUE (answersAsAFreshOne (block, rate, channels, named));
    });
}

TEST (SignalBlockProperties, OutputDoesNotDependOnTheBlockSize)
{
    forEveryBlockRateAndLayout ([] (Block& block, double rate, int channels, const NamedBlock& named) {
        auto input = loudNoise (channels, (size_t) (0.25 * rate));
        for (auto& channel : input)
            for (auto& x : channel)
                x *= 0.3f;
        auto reference = input;
        processAll (block, reference, 1);
        for (const size_t blockSize : { (size_t) 64, (size_t) 8192 })
        {
            auto other = named.make();
            other->prepare (rate, channels);
            auto audio = input;
            processAll (*other, audio, blockSize);
            EXPECT_TRUE (audio == reference) << "blocks of " << blockSize;
        }
    });
}
