#include "standalone/StandalonePlayer.h"

#include "plugin/LumisolaProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/FakeAudioDevice.h"
#include "support/ProcessorParameters.h"
#include "support/RealtimeGuard.h"
#include "support/Signals.h"
#include "testvoice/BackingTrack.h"

#include <gtest/gtest.h>

namespace
{
using Routing = StandalonePlayer::Routing;

juce::BigInteger inputsOn (std::initializer_list<int> inputs)
{
    juce::BigInteger bits;
    for (const auto input : inputs)
        bits.setBit (input);
    return bits;
}

std::vector<int> voiceOf (const Routing& routing)
{
    return { routing.voice.begin(), routing.voice.begin() + routing.numVoice };
}

std::vector<int> musicOf (const Routing& routing)
{
    return { routing.music.begin(), routing.music.begin() + routing.numMusic };
}

/** A processor and its player, and the fake card open in a device manager;
    start() hands the player to the manager, as the application does. */
class PlayerOnCard : public ::testing::Test
{
protected:
    using Card = testsupport::FakeAudioDevice;

    void SetUp() override { ASSERT_NE (testsupport::openFakeCard (devices), nullptr); }
    void TearDown() override { devices.removeAudioCallback (&player); }

    void start() { devices.addAudioCallback (&player); }
    Card* card() { return dynamic_cast<Card*> (devices.getCurrentAudioDevice()); }

    LumisolaProcessor processor;
    std::atomic<bool> muted { false };
    std::atomic<int> musicPair { StandalonePlayer::noMusic };
    StandalonePlayer player { processor, muted, musicPair };
    juce::AudioDeviceManager devices;
};
} // namespace

TEST (StandalonePlayer, TheMusicPairIsTakenFromTheVoice)
{
    // Positions count the device's active inputs only, as its callback
    // hands them over.
    struct Case
    {
        std::initializer_list<int> active;
        int musicPair;
        std::vector<int> voice, music;
    };
    const Case cases[] {
        { { 0, 1 }, StandalonePlayer::noMusic, { 0, 1 }, {} },
        { { 0 }, StandalonePlayer::noMusic, { 0 }, {} },
        { { 0, 2, 3 }, 1, { 0 }, { 1, 2 } },
        { { 0, 1, 2, 3 }, 0, { 2, 3 }, { 0, 1 } },
        { { 0, 1, 2, 3, 4, 5 }, 1, { 0, 1 }, { 2, 3 } },
        { { 0, 1 }, 1, { 0, 1 }, {} },
        { { 2, 3 }, 1, {}, { 0, 1 } },
        { { 1, 2 }, 1, { 0 }, { 1 } },
    };
    for (const auto& c : cases)
    {
        const auto routing = StandalonePlayer::routeInputs (inputsOn (c.active), c.musicPair);
        EXPECT_EQ (voiceOf (routing), c.voice) << "music pair " << c.musicPair;
        EXPECT_EQ (musicOf (routing), c.music) << "music pair " << c.musicPair;
    }
}

TEST_F (PlayerOnCard, MusicOnInputsThreeAndFourGivesAutoItsKeyAndIsNeverPlayed)
{
    start();

    // The singer chooses inputs 3 + 4 as the music while the card runs.
    const auto previous = musicPair.exchange (1);
    StandalonePlayer::switchMusicInputs (devices, previous, 1);
    ASSERT_NE (card(), nullptr);
    EXPECT_EQ (card()->getActiveInputChannels(), inputsOn ({ 0, 1, 2, 3 }));

    // A song in E minor on inputs 3 + 4, a singer on 1 + 2 who has not
    // begun: what comes out must be the silent voice, whatever the music.
    testvoice::BackingSettings backing;
    backing.tonic = 4;
    backing.minor = true;
    backing.seconds = 9.0;
    backing.sampleRate = Card::sampleRate;
    const auto song = testvoice::synthesiseBacking (backing);
    const std::vector<float> silence ((size_t) Card::blockSize, 0.0f);
    std::vector<float> left ((size_t) Card::blockSize), right ((size_t) Card::blockSize);

    processor.startKeyDetection();
    auto loudest = 0.0f;
    long allocations = 0, locks = 0;
    for (size_t start = 0; start + Card::blockSize <= song.size(); start += Card::blockSize)
    {
        // The card's four inputs are on, so its callback gets all four. The
        // player is called as the device manager calls it (the manager's own
        // lock is the framework's, not the player's).
        const float* inputs[] { silence.data(), silence.data(), song.data() + start, song.data() + start };
        float* outputs[] { left.data(), right.data() };
        {
            testsupport::RealtimeGuard guard;
            player.audioDeviceIOCallbackWithContext (inputs, 4, outputs, 2, Card::blockSize, {});
            allocations += guard.getAllocations();
            locks += guard.getLocks();
        }
        for (const auto* channel : { &left, &right })
            for (const auto sample : *channel)
                loudest = std::max (loudest, std::abs (sample));
    }
    EXPECT_LT (loudest, 1.0e-6f) << "the music never reaches the outputs";
    if (testsupport::RealtimeGuard::isAvailable())
    {
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (locks, 0);
    }

    const auto readout = processor.getKeyDetection();
    EXPECT_TRUE (readout.fromMusic);
    ASSERT_EQ (readout.state, LumisolaProcessor::KeyDetector::State::done);
    EXPECT_EQ (readout.key, testvoice::keyEntryOf (4, true)) << "\"G / Em\"";
}

TEST_F (PlayerOnCard, AMutedMicrophoneIsSilenceAndOneInputIsHeardOnBothSides)
{
    // Without SPACE and ECHO the voice has no tail to wait for.
    testsupport::setParameter (processor, ParameterIds::space, 0.0f);
    testsupport::setParameter (processor, ParameterIds::echo, 0.0f);
    auto setup = devices.getAudioDeviceSetup();
    setup.inputChannels = inputsOn ({ 1 });
    devices.setAudioDeviceSetup (setup, true);
    auto* card = this->card();
    ASSERT_NE (card, nullptr);
    start();

    // A voice on input 2 only, played in blocks twice the card's size.
    constexpr int longBlock = 2 * Card::blockSize;
    const auto voice = testsupport::sine (longBlock * 40, 220.0, Card::sampleRate, 0.3f);
    const std::vector<float> silence ((size_t) longBlock, 0.0f);
    std::vector<float> left ((size_t) longBlock), right ((size_t) longBlock);
    const auto loudestOut = [&] (size_t firstBlock, size_t numBlocks) {
        auto loudest = 0.0f;
        for (auto block = firstBlock; block < firstBlock + numBlocks; ++block)
        {
            card->play ({ silence.data(), voice.data() + block * longBlock, silence.data(), silence.data() }, { left.data(), right.data() }, longBlock);
            for (size_t i = 0; i < left.size(); ++i)
            {
                EXPECT_EQ (left[i], right[i]) << "one input is heard the same on both sides";
                loudest = std::max (loudest, std::abs (left[i]));
            }
        }
        return loudest;
    };

    EXPECT_GT (loudestOut (0, 20), 0.05f);
    muted = true;
    loudestOut (20, 10);
    EXPECT_LT (loudestOut (30, 10), 1.0e-6f) << "muted, the microphone is silence once the voice already taken has played out";
}
