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
constexpr double beatSeconds = 0.25;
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
    of it; returns the number of samples fed. */
int64_t singUntilDecided (KeyDetector& detector, Singer& singer, double maxSeconds = 200.0)
{
    const auto maxSamples = std::llround (maxSeconds * sampleRateHz);
    int64_t fed = 0;
    while (fed < maxSamples && detector.getState() == State::listening)
    {
        detector.feedPitch (singer.next());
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
        EXPECT_EQ (detector.getVoicedSeconds(), KeyDetector::requiredVoicedSeconds);
        EXPECT_DOUBLE_EQ (detector.getListeningSeconds(), (double) fed / c.rate);

        Singer otherKey (majorTune, 6100.0, 0.0, 0.0, c.rate);
        for (int64_t i = 0; i < neededVoicedSamples * 2; ++i)
            detector.feedPitch (otherKey.next());
        EXPECT_EQ (detector.getState(), State::done) << "the result is final";
        EXPECT_EQ (detector.getResult(), 8);
        EXPECT_DOUBLE_EQ (detector.getListeningSeconds(), (double) fed / c.rate) << "the clock stops";
    }
}

TEST (KeyDetector, GivesUpWhenTooLittleIsSung)
{
    struct Case
    {
        double voicedSeconds; // a held note from the start, then no pitch
        double givesUpAtSeconds;
    };
    for (const auto& c : { Case { 4.0, 60.0 }, Case { 0.0, 60.0 }, Case { 4.99, 60.0 }, Case { 5.0, 180.0 }, Case { 19.99, 180.0 } })
    {
        KeyDetector detector;
        detector.prepare (sampleRateHz);
        detector.startListening();

        const auto voicedSamples = std::llround (c.voicedSeconds * sampleRateHz);
        const auto givesUpAt = std::llround (c.givesUpAtSeconds * sampleRateHz);
        const auto pitchAt = [&] (int64_t n) { return n < voicedSamples ? 6400.0 : noPitch; };
        for (int64_t n = 0; n < givesUpAt - 1; ++n)
            detector.feedPitch (pitchAt (n));
        ASSERT_EQ (detector.getState(), State::listening) << c.voicedSeconds;

        detector.feedPitch (pitchAt (givesUpAt - 1));
        EXPECT_EQ (detector.getState(), State::givenUp) << c.voicedSeconds;
        EXPECT_EQ (detector.getResult(), KeyDetector::noKey);

        for (int n = 0; n < 30 * sampleRateHz; ++n)
            detector.feedPitch (6000.0);
        EXPECT_EQ (detector.getState(), State::givenUp) << "giving up is final";
        EXPECT_DOUBLE_EQ (detector.getVoicedSeconds(), (double) voicedSamples / sampleRateHz);
    }
}

TEST (KeyDetector, PitchesThatAreNotFiniteOnlyRunTheClock)
{
    KeyDetector detector;
    detector.prepare (sampleRateHz);
    detector.startListening();

    const double notFinite[] { noPitch, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    Singer singer (pentatonicTune (2), 6000.0);
    int64_t fed = 0;
    while (detector.getState() == State::listening)
    {
        detector.feedPitch (singer.next());
        for (const auto pitch : notFinite)
            detector.feedPitch (pitch);
        fed += 4;
    }
    EXPECT_EQ (detector.getState(), State::done);
    EXPECT_EQ (detector.getResult(), 1);
    EXPECT_EQ (detector.getVoicedSeconds(), KeyDetector::requiredVoicedSeconds);
    EXPECT_DOUBLE_EQ (detector.getListeningSeconds(), (double) (fed - 3) / sampleRateHz) << "the last three came after the decision";
}

TEST (KeyDetector, RestartWhileListeningStartsFromNothing)
{
    KeyDetector detector;
    detector.prepare (sampleRateHz);
    detector.startListening();

    // Kept, 15 s on F#, G# and C# would turn the C tune below into A major.
    Singer sharps ({ { 6, 2 }, { 8, 2 }, { 1, 2 } }, 6000.0);
    singUntilDecided (detector, sharps, 18.0);
    ASSERT_EQ (detector.getState(), State::listening);
    ASSERT_GT (detector.getVoicedSeconds(), 14.0);

    detector.startListening();
    EXPECT_EQ (detector.getState(), State::listening);
    EXPECT_EQ (detector.getVoicedSeconds(), 0.0);
    EXPECT_EQ (detector.getListeningSeconds(), 0.0);

    Singer tune (pentatonicTune (2), 6000.0);
    singUntilDecided (detector, tune);
    EXPECT_EQ (detector.getState(), State::done);
    EXPECT_EQ (detector.getResult(), 1);
    EXPECT_EQ (detector.getVoicedSeconds(), KeyDetector::requiredVoicedSeconds);

    detector.startListening();
    EXPECT_EQ (detector.getState(), State::listening) << "a finished detection can be started again";
    EXPECT_EQ (detector.getResult(), KeyDetector::noKey);
    EXPECT_EQ (detector.getListeningSeconds(), 0.0);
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
        while (detector.getState() == State::listening)
            detector.feedPitch (noPitch);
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

        const auto clock = detector.getListeningSeconds();
        Singer singer (majorTune, 6000.0);
        for (int n = 0; n < 30 * sampleRateHz; ++n)
            detector.feedPitch (singer.next());
        EXPECT_EQ (detector.getState(), State::idle) << "only startListening() listens";
        EXPECT_EQ (detector.getListeningSeconds(), clock);
    }
}
