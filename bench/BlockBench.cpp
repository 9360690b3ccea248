// Prints how long the whole chain takes per host block, block by block: at
// 44.1, 48, 96 and 192 kHz, in blocks of 32, 64 and 512 samples, stereo with
// the factory settings, on a sung take and on a take of talking after a
// short sung phrase. For each: the mean block, the 99.9th percentile, the
// worst block, the worst as a multiple of the mean and as a share of the
// block's real-time budget. A host hears a click when one block overruns its
// budget, however fast the mean is. Each block counts with its least time
// over five runs of the same audio (about two minutes in all).

#include "VoiceChain.h"
#include "testvoice/VoiceSynth.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lumisola::dsp;

namespace
{
constexpr int numChannels = 2;
constexpr double worstShare = 0.999;
constexpr int countedRuns = 5;

using Clock = std::chrono::steady_clock;

struct Take
{
    const char* name;
    testvoice::Contour contour;
};

// Speech: short syllables whose pitch falls, with consonant noise and small
// pauses between them, after a sung phrase, as a singer talks between songs.
testvoice::Contour talkingAfterSinging()
{
    auto contour = testvoice::legatoMelody ({ { 6400, 0.5 }, { 6700, 0.5 }, { 6900, 0.6 } }, 0.05);
    const testvoice::Segment syllables[] = {
        { 0.18, 5200, 4950 },
        { 0.22, 5100, 4800 },
        { 0.15, 5300, 5150 },
        { 0.25, 5000, 4700 },
        { 0.2, 5250, 5000 },
    };
    for (int sentence = 0; sentence < 6; ++sentence)
    {
        for (const auto& syllable : syllables)
        {
            contour.segments.push_back ({ 0.05, 0.0, 0.0, 0.0, 5.0, 0.6, false });
            contour.segments.push_back (syllable);
        }
        contour.segments.push_back ({ 0.3, 0.0, 0.0, 0.0, 5.0, 0.0, false });
    }
    return contour;
}

struct Figures
{
    double meanMicroseconds = 0.0;
    double highMicroseconds = 0.0;
    double worstMicroseconds = 0.0;
    double budgetMicroseconds = 0.0;
};

Figures measure (const std::vector<float>& voice, double rate, int blockSize)
{
    VoiceChain chain;
    const VoiceChain::Params params;
    std::vector<float> left (voice), right (voice);
    const auto numBlocks = voice.size() / (size_t) blockSize;

    // Every run starts from a freshly prepared chain and sees the same audio,
    // so block b does the same work each time: its least time over the runs
    // is the chain's own cost, not a moment the system took the core away.
    // The first run also warms the caches up and is not counted.
    std::vector<double> times (numBlocks, 1.0e300);
    for (int run = 0; run <= countedRuns; ++run)
    {
        chain.prepare (rate, numChannels);
        std::copy (voice.begin(), voice.end(), left.begin());
        std::copy (voice.begin(), voice.end(), right.begin());
        for (size_t b = 0; b < numBlocks; ++b)
        {
            float* channels[] = { left.data() + b * (size_t) blockSize, right.data() + b * (size_t) blockSize };
            const auto start = Clock::now();
            chain.setParameters (params);
            chain.process (channels, numChannels, blockSize);
            const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
            if (run > 0)
                times[b] = std::min (times[b], elapsed.count());
        }
    }

    Figures f;
    f.budgetMicroseconds = 1.0e6 * blockSize / rate;
    if (times.empty())
        return f;
    for (const auto t : times)
        f.meanMicroseconds += t;
    f.meanMicroseconds /= (double) times.size();
    f.worstMicroseconds = *std::max_element (times.begin(), times.end());
    std::sort (times.begin(), times.end());
    f.highMicroseconds = times[(size_t) (worstShare * (double) (times.size() - 1))];
    return f;
}
} // namespace

int main()
{
    const Take takes[] = { { "singing", testvoice::demoSong() }, { "talking", talkingAfterSinging() } };
    std::printf ("Whole chain, stereo, factory settings; microseconds per host block.\n");
    std::printf ("%-8s %7s %6s  %9s %9s %9s  %9s %9s  %9s\n", "take", "rate", "block", "mean", "99.9%", "worst", "worst/mean", "budget", "worst/budget");
    for (const auto& take : takes)
    {
        for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            testvoice::VoiceSettings settings;
            settings.sampleRate = rate;
            const auto voice = testvoice::synthesise (take.contour, settings);
            for (const auto blockSize : { 32, 64, 512 })
            {
                const auto f = measure (voice, rate, blockSize);
                std::printf ("%-8s %7.0f %6d  %9.2f %9.2f %9.2f  %9.1fx %9.1f  %11.0f%%\n", take.name, rate, blockSize, f.meanMicroseconds, f.highMicroseconds, f.worstMicroseconds, f.worstMicroseconds / f.meanMicroseconds, f.budgetMicroseconds, 100.0 * f.worstMicroseconds / f.budgetMicroseconds);
            }
        }
    }
    return 0;
}
