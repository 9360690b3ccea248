// Prints how fast the signal path runs: ns per sample frame for each block and
// for the whole chain, and the chain's real-time factor, on a sung voice; and
// how much memory the pitch engine takes in prepare.

#include "Biquad.h"
#include "HallReverb.h"
#include "KaraokeEcho.h"
#include "KeyDetector.h"
#include "LevelMeter.h"
#include "OutputLimiter.h"
#include "PitchEngine.h"
#include "ShineStage.h"
#include "VoiceChain.h"
#include "testvoice/VoiceSynth.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

using namespace lumisola::dsp;

namespace
{
// While counting, every allocation's size is added up, so whatever a block
// allocates in prepare shows up however it holds its memory.
bool countingAllocations = false;
size_t allocatedBytes = 0;
} // namespace

void* operator new (size_t bytes)
{
    if (countingAllocations)
        allocatedBytes += bytes;
    if (auto* memory = std::malloc (bytes > 0 ? bytes : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}

// Only where the compiler hands sizes to delete; elsewhere <new> does not
// declare this form at all.
#if defined(__cpp_sized_deallocation)
void operator delete (void* memory, size_t) noexcept
{
    std::free (memory);
}
#endif

namespace
{
constexpr double benchRate = 48000.0;
constexpr int blockSize = 512;
constexpr int repeats = 5;
constexpr int passesPerRepeat = 3;

using Clock = std::chrono::steady_clock;

std::vector<float> makeVoice()
{
    testvoice::VoiceSettings settings;
    settings.sampleRate = benchRate;
    return testvoice::synthesise (testvoice::demoSong(), settings);
}

// Runs work over the voice several times and keeps the fastest repeat, which is
// the figure least disturbed by whatever else the machine is doing.
template <typename Work>
double bestNanosecondsPerFrame (size_t frames, Work&& work)
{
    auto best = 1.0e300;
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = Clock::now();
        for (int pass = 0; pass < passesPerRepeat; ++pass)
            work();
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        best = std::min (best, elapsed.count() / (double) (frames * passesPerRepeat));
    }
    return best;
}

double benchChain (const std::vector<float>& voice, int numChannels, float pitch = VoiceChain::Params().pitch)
{
    VoiceChain chain;
    chain.prepare (benchRate, numChannels);
    std::vector<std::vector<float>> audio ((size_t) numChannels, voice);
    VoiceChain::Params params;
    params.sing = true;
    params.pitch = pitch;

    return bestNanosecondsPerFrame (voice.size(), [&] {
        for (size_t c = 0; c < audio.size(); ++c)
            std::copy (voice.begin(), voice.end(), audio[c].begin());
        for (size_t start = 0; start < voice.size(); start += blockSize)
        {
            float* pointers[VoiceChain::maxChannels] {};
            for (size_t c = 0; c < audio.size(); ++c)
                pointers[c] = audio[c].data() + start;
            chain.setParameters (params);
            chain.process (pointers, numChannels, (int) std::min<size_t> (blockSize, voice.size() - start));
        }
    });
}

double benchPitchEngine (const std::vector<float>& voice, float pitch = (float) ControlDefaults::pitch)
{
    PitchEngine engine;
    engine.setStrength (pitch);
    engine.prepare (benchRate, 2);
    // In host blocks, as the chain hands them over; every pass hears the
    // take itself, not the output of the pass before.
    auto left = voice, right = voice;
    std::vector<double> voicedPitches ((size_t) blockSize);
    return bestNanosecondsPerFrame (voice.size(), [&] {
        std::copy (voice.begin(), voice.end(), left.begin());
        std::copy (voice.begin(), voice.end(), right.begin());
        for (size_t start = 0; start < voice.size(); start += blockSize)
        {
            float* pointers[] { left.data() + start, right.data() + start };
            engine.processBlock (pointers, 2, (int) std::min<size_t> (blockSize, voice.size() - start), voicedPitches.data());
        }
    });
}

double benchHighPass (const std::vector<float>& voice)
{
    Biquad filter;
    filter.setCoefficients (Biquad::highPass (Biquad::design (benchRate, 80.0, Biquad::butterworthQ)));
    Biquad::PairState state;
    auto left = voice, right = voice;
    return bestNanosecondsPerFrame (voice.size(), [&] {
        std::copy (voice.begin(), voice.end(), left.begin());
        std::copy (voice.begin(), voice.end(), right.begin());
        auto run = filter.startRun (state);
        for (size_t i = 0; i < voice.size(); ++i)
        {
            const auto frame = run.process (DoublePair { (double) left[i], (double) right[i] });
            left[i] = (float) frame[0];
            right[i] = (float) frame[1];
        }
        filter.endRun (run, state);
    });
}

double benchShine (const std::vector<float>& voice, float shine)
{
    ShineStage stage;
    stage.prepare (benchRate);
    stage.reset();
    stage.updatePresence (shine);
    // Runs of 32 samples, as the chain hands them over, with its de-ess tick
    // every 8th sample.
    constexpr size_t runLength = 32;
    std::array<float, runLength> left {}, right {}, shines {};
    std::array<bool, runLength> ticks {};
    shines.fill (shine);
    for (size_t i = 0; i < runLength; ++i)
        ticks[i] = (i & 7) == 7;
    float* channels[] { left.data(), right.data() };
    float sink = 0.0f;
    const auto ns = bestNanosecondsPerFrame (voice.size(), [&] {
        for (size_t start = 0; start + runLength <= voice.size(); start += runLength)
        {
            std::copy_n (voice.begin() + (std::ptrdiff_t) start, runLength, left.begin());
            std::copy_n (voice.begin() + (std::ptrdiff_t) start, runLength, right.begin());
            stage.processRun (channels, 2, (int) runLength, shines.data(), ticks.data());
            sink += left[0];
        }
    });
    return sink == 12345.0f ? 0.0 : ns;
}

// ECHO and SPACE take the same call: runs of 32 stereo frames, as the chain
// hands them over, with the amount at each frame.
template <typename Block>
double benchSend (const std::vector<float>& voice, float amount)
{
    constexpr size_t runLength = 32;
    Block block;
    block.prepare (benchRate, 2);
    std::array<float, runLength> amounts {}, left {}, right {};
    amounts.fill (amount);
    const float* input[] { voice.data(), voice.data() };
    float* output[] { left.data(), right.data() };
    float sink = 0.0f;
    const auto ns = bestNanosecondsPerFrame (voice.size(), [&] {
        for (size_t start = 0; start + runLength <= voice.size(); start += runLength)
        {
            const float* in[] { input[0] + start, input[1] + start };
            block.processRun (in, output, (int) runLength, amounts.data());
            sink += left[0];
        }
    });
    return sink == 12345.0f ? 0.0 : ns;
}

double benchLimiterAndMeter (const std::vector<float>& voice)
{
    OutputLimiter limiter;
    LevelMeter meter;
    limiter.prepare (benchRate);
    limiter.reset();
    meter.prepare (benchRate);
    meter.reset();
    return bestNanosecondsPerFrame (voice.size(), [&] {
        for (const auto x : voice)
        {
            const float mix[] { 3.0f * x, 3.0f * x };
            float limited[2] {};
            limiter.limitSample (mix, limited, 2);
            meter.meterSample (limited, 2);
        }
    });
}

// The one sample that completes 20 s of voiced singing runs AUTO's analysis;
// every other sample only adds to the histogram.
double benchKeyAnalysisMicroseconds()
{
    constexpr double voicedSecondsNeeded = 20.0;
    const auto samplesBeforeAnalysis = (long) (voicedSecondsNeeded * benchRate) - 1;
    auto best = 1.0e300;
    for (int r = 0; r < repeats; ++r)
    {
        KeyDetector detector;
        detector.prepare (benchRate);
        detector.startListening();
        for (long i = 0; i < samplesBeforeAnalysis; ++i)
            detector.feedPitch (6000.0 + 100.0 * (double) ((i / 12000) % 12) + 0.37 * (double) (i % 50));

        const auto start = Clock::now();
        detector.feedPitch (6200.0);
        const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
        best = std::min (best, elapsed.count());
    }
    return best;
}

std::vector<float> makeHeldVowel()
{
    constexpr double heldCents = 6700.0;
    constexpr double heldSeconds = 4.0;
    testvoice::VoiceSettings settings;
    settings.sampleRate = benchRate;
    return testvoice::synthesise (testvoice::heldNote (heldCents, heldSeconds), settings);
}

/** The bytes a stereo block's prepare allocates at sampleRate. */
template <typename Block>
size_t bytesInPrepare (double sampleRate)
{
    Block block;
    allocatedBytes = 0;
    countingAllocations = true;
    block.prepare (sampleRate, 2);
    countingAllocations = false;
    return allocatedBytes;
}

void printLine (const char* what, double nanoseconds)
{
    const auto realTimeFactor = 1.0e9 / (nanoseconds * benchRate);
    std::printf ("%-28s %9.1f ns/sample   %10.0fx real time\n", what, nanoseconds, realTimeFactor);
}
} // namespace

int main()
{
    const auto voice = makeVoice();
    std::printf ("LUMISOLA signal path at %.0f Hz, %.1f s of sung voice, blocks of %d, best of %d\n",
        benchRate,
        (double) voice.size() / benchRate,
        blockSize,
        repeats);
    printLine ("80 Hz high-pass (stereo)", benchHighPass (voice));
    printLine ("pitch engine (stereo)", benchPitchEngine (voice));
    const auto vowel = makeHeldVowel();
    printLine ("pitch engine, silence", benchPitchEngine (std::vector<float> (vowel.size(), 0.0f)));
    printLine ("pitch engine, vowel PITCH 0", benchPitchEngine (vowel, 0.0f));
    printLine ("pitch engine, vowel PITCH 40", benchPitchEngine (vowel, 40.0f));
    printLine ("pitch engine, vowel PITCH 100", benchPitchEngine (vowel, 100.0f));
    printLine ("SHINE 40 (stereo)", benchShine (voice, 0.4f));
    printLine ("SHINE 100 (stereo)", benchShine (voice, 1.0f));
    printLine ("ECHO 50 (stereo)", benchSend<KaraokeEcho> (voice, 0.5f));
    printLine ("SPACE 50 (stereo)", benchSend<HallReverb> (voice, 0.5f));
    printLine ("limiter + meter (stereo)", benchLimiterAndMeter (voice));
    printLine ("whole chain (stereo)", benchChain (voice, 2));
    printLine ("whole chain (mono)", benchChain (voice, 1));
    printLine ("whole chain PITCH 100 (stereo)", benchChain (voice, 2, 100.0f));
    for (const auto rate : { 48000.0, 96000.0, 192000.0 })
    {
        std::printf ("%-28s %9zu bytes in prepare at %.0f Hz\n", "pitch engine memory", bytesInPrepare<PitchEngine> (rate), rate);
        std::printf ("%-28s %9zu bytes in prepare at %.0f Hz\n", "whole chain memory (stereo)", bytesInPrepare<VoiceChain> (rate), rate);
    }
    std::printf ("%-28s %9.1f us, once per detection\n", "AUTO key analysis", benchKeyAnalysisMicroseconds());
    return 0;
}
