// AUTO through the whole chain: a synthesised singer in each of the twelve
// keys, heard by the pitch engine's detector and judged by the key detector.

#include "VoiceChain.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

using namespace lumisola::dsp;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 441;

// Every degree of the major scale, the tonic and the fifth held longest.
std::vector<float> singTuneIn (int key, double detuneCents)
{
    const auto tonic = 4800.0 + 100.0 * (key - 1) + detuneCents; // C3 up to B3
    const std::pair<double, double> phrase[] { { 0, 0.8 }, { 2, 0.4 }, { 4, 0.4 }, { 5, 0.4 }, { 7, 0.8 }, { 9, 0.4 }, { 11, 0.4 }, { 12, 0.6 } };

    std::vector<std::pair<double, double>> notes;
    for (int repeat = 0; repeat < 6; ++repeat)
        for (const auto& [semitones, seconds] : phrase)
            notes.emplace_back (tonic + 100.0 * semitones, seconds);

    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    settings.vowel = key % 5;
    settings.seed = (uint32_t) key;
    return testvoice::synthesise (testvoice::melody (notes, 0.05), settings);
}

KeyDetector::State listen (VoiceChain& chain, std::vector<float> voice)
{
    chain.startKeyDetection();
    for (size_t start = 0; start + blockSize <= voice.size(); start += blockSize)
    {
        float* channels[] { voice.data() + start };
        chain.setParameters (VoiceChain::Params());
        chain.process (channels, 1, blockSize);
        if (chain.getKeyDetector().getState() != KeyDetector::State::listening)
            break;
    }
    return chain.getKeyDetector().getState();
}
} // namespace

TEST (VoiceChainKeyDetection, FindsTheKeyOfASungTuneInEveryKey)
{
    VoiceChain chain;
    chain.prepare (rate, 1);
    for (int key = 1; key <= 12; ++key)
    {
        const auto detune = key == 3 ? -30.0 : 0.0;
        ASSERT_EQ (listen (chain, singTuneIn (key, detune)), KeyDetector::State::done) << "key " << key;
        EXPECT_EQ (chain.getKeyDetector().getResult(), key) << "key " << key;
    }
}

TEST (VoiceChainKeyDetection, ResetReturnsToIdle)
{
    VoiceChain chain;
    chain.prepare (rate, 1);
    chain.startKeyDetection();
    EXPECT_EQ (chain.getKeyDetector().getState(), KeyDetector::State::listening);
    chain.reset();
    EXPECT_EQ (chain.getKeyDetector().getState(), KeyDetector::State::idle);
}
