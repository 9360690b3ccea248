/*
 * Drives MusicKeyDetector through its states with synthetic backing tracks. startListening takes
 * it from idle to listening, feed advances it, and it ends either done with a key or givenUp after
 * maxMusicSeconds of music with no key. listen feeds a track piece by piece and stops after the
 * first piece that leaves the state other than listening. backing fills in BackingSettings for a
 * tonic, mode and tempo. The tests cover several keys, drums with no harmony, silence before
 * music, piece sizes from 1 to 4096, non-finite samples, and cancelling.
 */
#include "MusicKeyDetector.h"
#include "testvoice/BackingTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using lumisola::dsp::MusicKeyDetector;
using State = MusicKeyDetector::State;

constexpr double rate = 48000.0;

/** Feeds music in pieces of pieceLength until AUTO is done or gives up;
    returns the seconds of input it took, or a negative number if neither. */
double listen (MusicKeyDetector& detector, const std::vector<float>& music, int pieceLength = 512)
{
    for (size_t start = 0; start < music.size(); start += (size_t) pieceLength)
    {
        // The last piece may be shorter than pieceLength.
        detector.feed (music.data() + start, (int) std::min<size_t> ((size_t) pieceLength, music.size() - start));
        // Any state other than listening ends the loop, idle included, so an idle detector gets
        // only the first piece.
        if (detector.getState() != State::listening)
            return (double) (start + (size_t) pieceLength) / rate;
    }
    // Reached when the music runs out while the detector is still listening.
    return -1.0;
}

std::vector<float> backing (int tonic, bool minor, double bpm, double seconds, bool melody = false, double sampleRate = rate)
{
    testvoice::BackingSettings settings;
    settings.tonic = tonic;
    settings.minor = minor;
    settings.beatsPerMinute = bpm;
    settings.seconds = seconds;
    settings.sampleRate = sampleRate;
    settings.melody = melody;
    return testvoice::synthesiseBacking (settings);
}
} // namespace

TEST (MusicKeyDetector, FindsTheKeyOfTheMusicWithinEightSeconds)
{
    struct Case
    {
        int tonic;
        bool minor;
        double bpm;
        bool melody;
    };
    const Case cases[] {
        { 0, false, 110.0, false }, // C major
        { 9, true, 80.0, false },   // A minor: "C / Am" too
        { 6, false, 140.0, false }, // F# major
        { 3, true, 110.0, true },   // D# minor with a sung tune: "F# / D#m"
        { 10, false, 80.0, true },  // A# major with a sung tune
    };
    for (const auto& c : cases)
    {
        MusicKeyDetector detector;
        detector.prepare (rate);
        detector.startListening();
        // Twelve seconds of music are available, but the key must come within the first eight.
        const auto seconds = listen (detector, backing (c.tonic, c.minor, c.bpm, 12.0, c.melody));
        EXPECT_EQ (detector.getState(), State::done) << "tonic " << c.tonic << (c.minor ? " minor" : " major");
        EXPECT_EQ (detector.getResult(), testvoice::keyEntryOf (c.tonic, c.minor)) << "tonic " << c.tonic << (c.minor ? " minor" : " major");
        EXPECT_GT (seconds, 0.0);
        EXPECT_LE (seconds, 8.0);
    }
}

TEST (MusicKeyDetector, DrumsAloneNeverGiveAKey)
{
    testvoice::BackingSettings settings;
    settings.chords = false;
    settings.bass = false;
    // Twice the limit, so the music cannot run out before the detector has to give up.
    settings.seconds = 2.0 * MusicKeyDetector::maxMusicSeconds;
    MusicKeyDetector detector;
    detector.prepare (rate);
    detector.startListening();
    listen (detector, testvoice::synthesiseBacking (settings));
    EXPECT_EQ (detector.getState(), State::givenUp) << "30 s of music without a key end the listening";
    EXPECT_EQ (detector.getResult(), MusicKeyDetector::noKey);
    // The counted music time stops at the limit; the 0.05 s tolerance is wider than one 512-sample
    // piece.
    EXPECT_NEAR (detector.getMusicSeconds(), MusicKeyDetector::maxMusicSeconds, 0.05);
}

TEST (MusicKeyDetector, SilenceIsNotMusicAndWaits)
{
    MusicKeyDetector detector;
    detector.prepare (rate);
    detector.startListening();
    const std::vector<float> silence ((size_t) (40.0 * rate), 0.0f);
    EXPECT_LT (listen (detector, silence), 0.0) << "silence neither gives a key nor ends the listening";
    // Silence adds nothing to the music time.
    EXPECT_EQ (detector.getMusicSeconds(), 0.0);
    EXPECT_FALSE (detector.isHearingMusic());

    // The music that follows is heard from its start.
    EXPECT_GT (listen (detector, backing (2, false, 110.0, 10.0)), 0.0);
    EXPECT_EQ (detector.getResult(), testvoice::keyEntryOf (2, false));
}

TEST (MusicKeyDetector, TheSameWhateverThePiecesAndSurvivesBadSamples)
{
    auto music = backing (7, true, 140.0, 10.0);
    std::vector<double> seconds;
    for (const auto piece : { 1, 37, 512, 4096 })
    {
        MusicKeyDetector detector;
        detector.prepare (rate);
        detector.startListening();
        seconds.push_back (listen (detector, music, piece));
        EXPECT_EQ (detector.getResult(), testvoice::keyEntryOf (7, true)) << "pieces of " << piece;
    }
    for (const auto s : seconds)
        EXPECT_NEAR (s, seconds[0], 4096.0 / rate);

    // Bursts of NaN, infinity and absurd levels in the music are taken as
    // silence or full scale: the key still comes out.
    for (size_t i = 0; i < 2000; ++i)
        music[i * 97] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : 1.0e30f);
    MusicKeyDetector detector;
    detector.prepare (rate);
    detector.startListening();
    EXPECT_GT (listen (detector, music), 0.0);
    EXPECT_EQ (detector.getResult(), testvoice::keyEntryOf (7, true));
}

TEST (MusicKeyDetector, ListensOnlyWhenAskedAndCanBeCancelled)
{
    const auto music = backing (4, false, 110.0, 10.0, false, 44100.0);
    MusicKeyDetector detector;
    detector.prepare (44100.0);
    // The detector is idle here, so listen stops after the first piece.
    listen (detector, music);
    EXPECT_EQ (detector.getState(), State::idle) << "idle, the music is not listened to";
    EXPECT_EQ (detector.getMusicSeconds(), 0.0);

    detector.startListening();
    listen (detector, music);
    ASSERT_EQ (detector.getState(), State::done);
    const auto found = detector.getResult();

    EXPECT_EQ (found, testvoice::keyEntryOf (4, false));

    detector.startListening();
    // The result is cleared as soon as listening restarts, before any new music is fed.
    EXPECT_EQ (detector.getResult(), MusicKeyDetector::noKey) << "a new start forgets the last key";
    // 4800 samples, about 0.11 s at 44.1 kHz, so the detector is mid-listening when it is
    // cancelled.
    detector.feed (music.data(), 4800);
    detector.cancel();
    EXPECT_EQ (detector.getState(), State::idle);
    listen (detector, music);
    EXPECT_EQ (detector.getState(), State::idle) << "cancelled, it listens no more";
}
