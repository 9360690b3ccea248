// AUTO through the whole chain: a synthesised singer in each of the twelve
// keys, heard by the pitch engine's detector and judged by the key detector;
// and backing music on the music input, which AUTO listens to instead.

#include "VoiceChain.h"
#include "testvoice/BackingTrack.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

using namespace lumisola::dsp;

namespace
{
// The block size is 10 ms at this rate.
constexpr double rate = 44100.0;
constexpr int blockSize = 441;

// Every degree of the major scale, the tonic and the fifth held longest.
std::vector<float> singTuneIn (int key, double detuneCents)
{
    // Each key's tonic sits (key - 1) semitones of 100 cents above key 1's, and the detune shifts
    // the whole tune. Key 3 at -30 cents gives 4800 + 200 - 30 = 4970.
    const auto tonic = 4800.0 + 100.0 * (key - 1) + detuneCents; // C3 up to B3
    // Pairs of (semitones above the tonic, seconds). One pass of the phrase holds 4.2 s of notes,
    // and it is sung six times.
    const std::pair<double, double> phrase[] { { 0, 0.8 }, { 2, 0.4 }, { 4, 0.4 }, { 5, 0.4 }, { 7, 0.8 }, { 9, 0.4 }, { 11, 0.4 }, { 12, 0.6 } };

    std::vector<std::pair<double, double>> notes;
    for (int repeat = 0; repeat < 6; ++repeat)
        for (const auto& [semitones, seconds] : phrase)
            notes.emplace_back (tonic + 100.0 * semitones, seconds);

    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    // The vowel and the seed change with the key, so the twelve tunes differ in voice as well as
    // in key.
    settings.vowel = key % 5;
    settings.seed = (uint32_t) key;
    return testvoice::synthesise (testvoice::melody (notes, 0.05), settings);
}

// The voice is taken by value because the chain writes into it. A trailing part shorter than a
// block is not processed. The loop stops at the first block after which the detector is no longer
// listening, so the state returned is that one, or listening if the audio ran out first.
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
    // One chain serves all twelve keys; listen calls startKeyDetection each time, so every key
    // starts a new detection.
    for (int key = 1; key <= 12; ++key)
    {
        // Key 3 is sung 30 cents flat and must still be judged as key 3.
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

TEST (VoiceChainKeyDetection, ListensToTheMusicWhenThereIsSome)
{
    // A song in E minor ("G / Em"); the singer sings a tune in D meanwhile,
    // which must not decide while there is music.
    testvoice::BackingSettings backing;
    backing.tonic = 4;
    backing.minor = true;
    backing.seconds = 10.0;
    backing.sampleRate = rate;
    const auto music = testvoice::synthesiseBacking (backing);
    // The voice is cut or padded with zeros to the music's length, so both inputs advance
    // together.
    auto voice = singTuneIn (3, 0.0);
    voice.resize (music.size());

    VoiceChain chain;
    chain.prepare (rate, 1);
    chain.startKeyDetection();
    auto seconds = 0.0;
    // The loop runs until the music ends or AUTO stops listening. seconds keeps the end time of
    // the last block processed, and that time is checked against the 8 s limit.
    for (size_t start = 0; start + blockSize <= music.size() && chain.getAutoKey().state == KeyDetector::State::listening; start += blockSize)
    {
        float* channels[] { voice.data() + start };
        // The one mono backing track is handed as both music channels.
        const float* musicChannels[] { music.data() + start, music.data() + start };
        chain.setParameters (VoiceChain::Params());
        chain.process (channels, 1, blockSize, musicChannels, 2);
        seconds = (double) (start + blockSize) / rate;
    }
    const auto autoKey = chain.getAutoKey();
    EXPECT_EQ (autoKey.state, KeyDetector::State::done);
    EXPECT_TRUE (autoKey.fromMusic);
    EXPECT_EQ (autoKey.result, testvoice::keyEntryOf (4, true));
    EXPECT_LE (seconds, 8.0);
}

TEST (VoiceChainKeyDetection, WithoutMusicTheVoiceDecides)
{
    VoiceChain chain;
    chain.prepare (rate, 1);
    auto voice = singTuneIn (5, 0.0);
    // An all-zero music input of one channel, as long as the voice.
    const std::vector<float> silence (voice.size(), 0.0f);
    chain.startKeyDetection();
    for (size_t start = 0; start + blockSize <= voice.size() && chain.getAutoKey().state == KeyDetector::State::listening; start += blockSize)
    {
        float* channels[] { voice.data() + start };
        const float* musicChannels[] { silence.data() + start };
        chain.setParameters (VoiceChain::Params());
        chain.process (channels, 1, blockSize, musicChannels, 1);
    }
    const auto autoKey = chain.getAutoKey();
    EXPECT_EQ (autoKey.state, KeyDetector::State::done) << "a silent music input leaves AUTO to the voice";
    EXPECT_FALSE (autoKey.fromMusic);
    EXPECT_EQ (autoKey.result, 5);
}

TEST (VoiceChainKeyDetection, TalkingGivesNoKey)
{
    // Talking: syllables that rise or fall by two to five semitones, short
    // stops between them and a breath after every phrase.
    std::vector<std::vector<testvoice::Segment>> phrases;
    for (int phrase = 0; phrase < 16; ++phrase)
    {
        std::vector<testvoice::Segment> words;
        for (int syllable = 0; syllable < 8; ++syllable)
        {
            // Syllables start on one of five pitches 60 cents apart and alternately rise and fall.
            // Syllable 3 moves 200 + 75·3 = 425 cents downward.
            const auto start = 5200.0 + 60.0 * ((phrase * 8 + syllable) % 5);
            const auto move = (200.0 + 75.0 * (syllable % 4)) * (syllable % 2 == 0 ? 1.0 : -1.0);
            testvoice::Segment voiced;
            // Each syllable lasts 0.16, 0.18 or 0.20 s, and a 0.05 s plosive follows it.
            voiced.seconds = 0.16 + 0.02 * (syllable % 3);
            voiced.startCents = start;
            voiced.endCents = start + move;
            words.push_back (voiced);
            words.push_back (testvoice::consonant (testvoice::Consonant::plosive, 0.05));
        }
        phrases.push_back (words);
    }
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    auto talk = testvoice::synthesise (testvoice::phrases (phrases, 0.3), settings);
    const auto once = talk;
    // The talk is repeated whole until it is at least 70 s long, so listen ends because the
    // detector gave up and not because the audio ran out.
    while (talk.size() < (size_t) (70.0 * rate))
        talk.insert (talk.end(), once.begin(), once.end());

    VoiceChain chain;
    chain.prepare (rate, 1);
    EXPECT_EQ (listen (chain, talk), KeyDetector::State::givenUp);
    EXPECT_EQ (chain.getAutoKey().result, KeyDetector::noKey) << "no key from talking";
}
