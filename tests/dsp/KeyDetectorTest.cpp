#include "KeyDetector.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace lumisola::dsp;

namespace
{
constexpr double sampleRateHz = 48000.0;
constexpr double beatSeconds = 0.35;
constexpr double breathSeconds = 0.1;
constexpr double vibratoHz = 5.5;
constexpr double noPitch = std::numeric_limits<double>::quiet_NaN();

using State = KeyDetector::State;

struct Note
{
    int semitones; // above the tonic
    int beats;
    double centsOff = 0.0; // where the singer sits against that note
};

// All seven degrees of the major scale, the tonic and the fifth a little
// longer, with a step below the tonic and a leap down to the fifth.
const std::vector<Note> majorTune { { 0, 2 }, { 4, 1 }, { 7, 1 }, { 4, 1 }, { 5, 1 }, { 2, 1 }, { -1, 1 }, { 0, 2 }, { 9, 1 }, { 7, 1 }, { 5, 1 }, { 4, 1 }, { 2, 1 }, { -5, 1 }, { 0, 3 } };

std::vector<Note> pentatonicTune (int tonicBeats)
{
    return { { 0, tonicBeats }, { 2, 2 }, { 4, 2 }, { 7, 2 }, { 9, 2 } };
}

/** A melody sung over and over, each note held at tonic + semitones +
    centsOff + detune with a sine vibrato, and ended by a breath whose
    samples cycle through NaN, +Inf and -Inf. */
class Singer
{
public:
    Singer (std::vector<Note> melody, double tonicCents, double detuneCents = 0.0, double vibratoCents = 0.0, double sampleRate = sampleRateHz)
        : notes (std::move (melody))
        , tonic (tonicCents + detuneCents)
        , beatSamples (std::lround (beatSeconds * sampleRate))
        , breathSamples (std::lround (breathSeconds * sampleRate))
        , vibratoCycle ((size_t) std::lround (sampleRate / vibratoHz))
    {
        for (size_t i = 0; i < vibratoCycle.size(); ++i)
            vibratoCycle[i] = vibratoCents * std::sin (twoPi * (double) i / (double) vibratoCycle.size());
    }

    double next()
    {
        static constexpr double breath[] { noPitch, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };

        const auto& note = notes[noteIndex];
        const auto noteSamples = note.beats * beatSamples;
        const auto pitch = position < noteSamples - breathSamples
            ? tonic + 100.0 * note.semitones + note.centsOff + vibratoCycle[sampleIndex % vibratoCycle.size()]
            : breath[sampleIndex % 3];
        ++sampleIndex;
        if (++position == noteSamples)
        {
            position = 0;
            noteIndex = (noteIndex + 1) % notes.size();
        }
        return pitch;
    }

private:
    std::vector<Note> notes;
    double tonic;
    long beatSamples, breathSamples;
    std::vector<double> vibratoCycle;
    size_t noteIndex = 0;
    long position = 0;
    size_t sampleIndex = 0;
};

/** Feeds the singer until the detector stops listening, at most maxSeconds
    of it; returns how many of the samples fed carried a pitch. */
int64_t singUntilDecided (KeyDetector& detector, Singer& singer, double maxSeconds = 200.0)
{
    const auto maxSamples = std::llround (maxSeconds * sampleRateHz);
    int64_t fed = 0, voiced = 0;
    for (; fed < maxSamples && detector.getState() == State::listening; ++fed)
    {
        const auto pitch = singer.next();
        detector.feedPitch (pitch);
        voiced += std::isfinite (pitch) ? 1 : 0;
    }
    return voiced;
}

int64_t samplesIn (double seconds)
{
    return std::llround (seconds * sampleRateHz);
}

/** Feeds `pitch` until the detector stops listening, at most a second past
    the longest it may listen; returns how many samples that took. */
int64_t samplesUntilStateChanges (KeyDetector& detector, double pitch)
{
    const auto maxSamples = samplesIn (KeyDetector::maxListeningSeconds + 1.0);
    int64_t fed = 0;
    while (fed < maxSamples && detector.getState() == State::listening)
    {
        detector.feedPitch (pitch);
        ++fed;
    }
    return fed;
}

int detectKey (Singer singer)
{
    KeyDetector detector;
    detector.prepare (sampleRateHz);
    detector.startListening();
    singUntilDecided (detector, singer);
    EXPECT_EQ (detector.getState(), State::done);
    return detector.getResult();
}
} // namespace

TEST (KeyDetector, FindsTheKeyOfATuneInEveryKey)
{
    for (int tonic = 0; tonic < 12; ++tonic)
        EXPECT_EQ (detectKey (Singer (majorTune, 6000.0 + 100.0 * tonic, 0.0, 15.0)), tonic + 1) << "tonic " << tonic;
}

TEST (KeyDetector, PentatonicTunesChooseAmongTheKeysThatHoldThem)
{
    struct Case
    {
        std::vector<Note> tune;
        double tonicCents;
        int expectedKey;
    };
    auto withSharpFSharp = pentatonicTune (2);
    withSharpFSharp.push_back ({ 6, 2, 40.0 });

    // C, F and G major all hold C D E G A. C and G tie on time on tonic and
    // fifth, and C is the lower key. G A B D E ties the same way between G
    // and D, until the G is held longer. Time near F#, too far off to count
    // as a clear note, still settles the tie on G.
    const Case cases[] { { pentatonicTune (2), 6000.0, 1 }, { pentatonicTune (2), 6700.0, 3 }, { pentatonicTune (3), 6700.0, 8 }, { withSharpFSharp, 6000.0, 8 } };
    for (const auto& c : cases)
        EXPECT_EQ (detectKey (Singer (c.tune, c.tonicCents)), c.expectedKey) << c.tonicCents << ", " << c.tune.size() << " notes";
}

TEST (KeyDetector, FindsTheKeyWhenTheSingerIsOffTheGrid)
{
    struct Case
    {
        double detuneCents;
        double tonicCents;
    };
    // A tune in D major with vibrato; the low register has negative pitches.
    for (const auto& c : { Case { -30.0, 6200.0 }, Case { 30.0, 6200.0 }, Case { -45.0, 6200.0 }, Case { -30.0, 200.0 - 1200.0 * 3 }, Case { -30.0, 200.0 + 1200.0 * 40 } })
        EXPECT_EQ (detectKey (Singer (majorTune, c.tonicCents, c.detuneCents, 15.0)), 3) << c.detuneCents << " cents at " << c.tonicCents;
}

TEST (KeyDetector, TimeBetweenTheNotesDoesNotPickTheKey)
{
    struct Case
    {
        double detuneCents;
        int hangingBeats;
    };
    // A C major tune plus time hanging 45 cents above F#, the note that
    // would make it G major. In tune and hanging about as long as the tune,
    // the pitches disagree on their tuning and the grid stays; sung 40
    // cents flat with a short hang, the grid follows the singer.
    for (const auto& c : { Case { 0.0, 14 }, Case { -40.0, 4 } })
    {
        auto tune = majorTune;
        tune.push_back ({ 6, c.hangingBeats, 45.0 });
        EXPECT_EQ (detectKey (Singer (tune, 6000.0, c.detuneCents)), 1) << c.detuneCents;
    }
}

TEST (KeyDetector, DecidesInTheSampleThatCompletesTwentyVoicedSeconds)
{
    struct Case
    {
        double preparedRate;
        double rate;
    };
    for (const auto& c : { Case { 44100.0, 44100.0 }, Case { 96000.0, 96000.0 }, Case { 0.0, 48000.0 } })
    {
        KeyDetector detector;
        detector.prepare (c.preparedRate);
        detector.startListening();

        const auto neededVoicedSamples = std::llround (KeyDetector::requiredVoicedSeconds * c.rate);
        Singer singer (majorTune, 6700.0, 0.0, 15.0, c.rate);
        int64_t voiced = 0, fed = 0;
        for (;;)
        {
            ASSERT_EQ (detector.getState(), State::listening) << c.rate << " Hz, sample " << fed;
            const auto pitch = singer.next();
            detector.feedPitch (pitch);
            ++fed;
            if (std::isfinite (pitch) && ++voiced == neededVoicedSamples)
                break;
        }
        EXPECT_EQ (detector.getState(), State::done) << c.rate;
        EXPECT_EQ (detector.getResult(), 8) << c.rate;

        Singer otherKey (majorTune, 6100.0, 0.0, 0.0, c.rate);
        for (int64_t i = 0; i < neededVoicedSamples * 2; ++i)
            detector.feedPitch (otherKey.next());
        EXPECT_EQ (detector.getState(), State::done) << "the result is final";
        EXPECT_EQ (detector.getResult(), 8);
    }
}

TEST (KeyDetector, GivesUpWhenTooLittleIsSung)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        double voicedSeconds; // a held note from the start, then `unvoiced`
        double givesUpAtSeconds;
        double unvoiced = noPitch;
    };
    // Pitches that are not finite run the clock and never count as singing.
    const Case cases[] { { 4.0, 60.0 }, { 0.0, 60.0 }, { 4.99, 60.0 }, { 5.0, 180.0 }, { 19.99, 180.0 }, { 0.0, 60.0, infinity }, { 4.99, 60.0, -infinity } };
    for (const auto& c : cases)
    {
        KeyDetector detector;
        detector.prepare (sampleRateHz);
        detector.startListening();

        const auto voicedSamples = samplesIn (c.voicedSeconds);
        const auto givesUpAt = samplesIn (c.givesUpAtSeconds);
        const auto pitchAt = [&] (int64_t n) { return n < voicedSamples ? 6400.0 : c.unvoiced; };
        for (int64_t n = 0; n < givesUpAt - 1; ++n)
            detector.feedPitch (pitchAt (n));
        ASSERT_EQ (detector.getState(), State::listening) << c.voicedSeconds;

        detector.feedPitch (pitchAt (givesUpAt - 1));
        EXPECT_EQ (detector.getState(), State::givenUp) << c.voicedSeconds;
        EXPECT_EQ (detector.getResult(), KeyDetector::noKey);

        for (int n = 0; n < 30 * sampleRateHz; ++n)
            detector.feedPitch (6000.0);
        EXPECT_EQ (detector.getState(), State::givenUp) << "giving up is final";
    }
}

TEST (KeyDetector, PitchesThatAreNotFiniteDoNotCountAsSinging)
{
    KeyDetector detector;
    detector.prepare (sampleRateHz);
    detector.startListening();

    // At least three in four samples carry no pitch, so the twenty voiced
    // seconds take over eighty of listening, past the check at sixty.
    const double notFinite[] { noPitch, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    Singer singer (pentatonicTune (2), 6000.0);
    int64_t voiced = 0;
    while (voiced < samplesIn (KeyDetector::requiredVoicedSeconds))
    {
        ASSERT_EQ (detector.getState(), State::listening) << voiced << " voiced samples";
        for (const auto pitch : notFinite)
            detector.feedPitch (pitch);
        const auto pitch = singer.next();
        detector.feedPitch (pitch);
        voiced += std::isfinite (pitch) ? 1 : 0;
    }
    EXPECT_EQ (detector.getState(), State::done) << "decided in the sample that completes twenty voiced seconds";
    EXPECT_EQ (detector.getResult(), 1);
}

TEST (KeyDetector, RestartStartsFromNothing)
{
    // Kept, 15 s on F#, G# and C# would turn the C tune below into A major,
    // and would stop the silence below from giving up at the 60 s check.
    const auto sharps = [] (KeyDetector& detector) {
        detector.startListening();
        Singer singer ({ { 6, 2 }, { 8, 2 }, { 1, 2 } }, 6000.0);
        ASSERT_GT (singUntilDecided (detector, singer, 18.0), samplesIn (14.0));
    };
    const auto finished = [] (KeyDetector& detector) {
        detector.startListening();
        Singer singer (majorTune, 6500.0, 0.0, 15.0);
        singUntilDecided (detector, singer);
    };
    const auto givenUp = [] (KeyDetector& detector) {
        detector.startListening();
        samplesUntilStateChanges (detector, noPitch);
    };

    struct Case
    {
        std::function<void (KeyDetector&)> bringThere;
        State before;
    };
    const Case cases[] { { [] (KeyDetector&) {}, State::idle }, { sharps, State::listening }, { finished, State::done }, { givenUp, State::givenUp } };
    for (const auto& c : cases)
    {
        KeyDetector detector;
        detector.prepare (sampleRateHz);
        c.bringThere (detector);
        ASSERT_EQ (detector.getState(), c.before);

        detector.startListening();
        SCOPED_TRACE (testing::Message() << "restarted from state " << (int) c.before);
        EXPECT_EQ (detector.getState(), State::listening);
        EXPECT_EQ (detector.getResult(), KeyDetector::noKey);

        auto silent = detector;
        EXPECT_EQ (samplesUntilStateChanges (silent, noPitch), samplesIn (KeyDetector::voiceCheckSeconds)) << "both clocks start at zero";
        EXPECT_EQ (silent.getState(), State::givenUp);

        Singer tune (pentatonicTune (2), 6000.0);
        EXPECT_EQ (singUntilDecided (detector, tune), samplesIn (KeyDetector::requiredVoicedSeconds));
        EXPECT_EQ (detector.getState(), State::done);
        EXPECT_EQ (detector.getResult(), 1) << "nothing heard before the restart counts";
    }
}

TEST (KeyDetector, ResetReturnsToIdleFromEveryState)
{
    const auto listenFor = [] (double seconds) {
        return [seconds] (KeyDetector& detector) {
            detector.startListening();
            Singer singer (majorTune, 6500.0, 0.0, 15.0);
            singUntilDecided (detector, singer, seconds);
        };
    };

    const auto silence = [] (KeyDetector& detector) {
        detector.startListening();
        samplesUntilStateChanges (detector, noPitch);
    };

    struct Case
    {
        std::function<void (KeyDetector&)> bringThere;
        State before;
    };
    const Case cases[] { { [] (KeyDetector&) {}, State::idle }, { listenFor (3.0), State::listening }, { listenFor (200.0), State::done }, { silence, State::givenUp } };
    for (const auto& c : cases)
    {
        KeyDetector detector;
        detector.prepare (sampleRateHz);
        c.bringThere (detector);
        ASSERT_EQ (detector.getState(), c.before);

        detector.reset();
        EXPECT_EQ (detector.getState(), State::idle);
        EXPECT_EQ (detector.getResult(), KeyDetector::noKey);

        Singer singer (majorTune, 6000.0);
        for (int n = 0; n < 30 * sampleRateHz; ++n)
            detector.feedPitch (singer.next());
        EXPECT_EQ (detector.getState(), State::idle) << "only startListening() listens";
    }
}

TEST (KeyDetector, TalkingGivesNoKey)
{
    // Speech moves its pitch all through every syllable, with gaps between
    // words. A lively talker rises and falls two to four semitones over a
    // fifth of a second. An even reader, as a speech synthesiser reads,
    // glides less than a semitone per syllable with hardly a break, but
    // each syllable starts somewhere else: the notes a singer would hold are
    // not there. Twenty voiced seconds of either must not be called a key;
    // a sung tune with a wide vibrato (50 cents either way) still is.
    struct Talker
    {
        const char* name;
        std::vector<double> syllableSeconds;
        double gapSeconds;
        std::vector<double> glidesCents, startsCents;
    };
    const Talker talkers[] {
        { "lively", { 0.2 }, 0.08, { 200.0, -300.0, 400.0, -200.0, 300.0, -400.0 }, { 0.0, 40.0, 80.0, 120.0, 160.0, 200.0, 240.0 } },
        { "even", { 0.12, 0.16, 0.2 }, 0.02, { 60.0, -40.0, -60.0, 40.0 }, { 0.0, 90.0, -60.0, 150.0, 30.0, -110.0, 70.0 } },
    };
    for (const auto& talker : talkers)
    {
        KeyDetector talked;
        talked.prepare (sampleRateHz);
        talked.startListening();
        for (size_t word = 0; talked.getState() == State::listening; ++word)
        {
            const auto syllable = samplesIn (talker.syllableSeconds[word % talker.syllableSeconds.size()]);
            const auto start = 5500.0 + talker.startsCents[word % talker.startsCents.size()];
            const auto glide = talker.glidesCents[word % talker.glidesCents.size()];
            for (int64_t n = 0; n < syllable; ++n)
                talked.feedPitch (start + glide * (double) n / (double) syllable);
            for (int64_t n = 0; n < samplesIn (talker.gapSeconds); ++n)
                talked.feedPitch (noPitch);
        }
        EXPECT_EQ (talked.getState(), State::givenUp) << talker.name;
        EXPECT_EQ (talked.getResult(), KeyDetector::noKey) << talker.name;
    }

    KeyDetector sung;
    sung.prepare (sampleRateHz);
    sung.startListening();
    Singer singer (majorTune, 6700.0, 0.0, 50.0);
    while (sung.getState() == State::listening)
        sung.feedPitch (singer.next());
    EXPECT_EQ (sung.getState(), State::done);
    EXPECT_EQ (sung.getResult(), 8) << "G major, sung with a vibrato of 50 cents";
}
