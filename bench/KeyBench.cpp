// How AUTO finds the key from backing music: every one of the 24 keys at the
// three tempos of the synthetic backing, with and without a sung tune on
// top, and drums alone, which must never give a key; from the voice through
// the whole chain: a sung tune in each of the twelve keys, and talking,
// which must never give one; and what listening to the music costs.

#include "MusicKeyDetector.h"
#include "VoiceChain.h"
#include "testvoice/BackingTrack.h"
#include "testvoice/VoiceSynth.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using lumisola::dsp::MusicKeyDetector;

// The rate that every detector and chain here is prepared at, and that the sung tunes, the talking
// and the pitch readings are synthesised at.
constexpr double rate = 48000.0;
// Each backing track lasts this long, so a detector still listening when the music runs out is
// counted as none.
constexpr double trackSeconds = 12.0;
// A right key found after this many seconds of music counts as late rather than right.
constexpr double targetSeconds = 8.0;
// Samples per feed or process call. A reported time is rounded up to the end of the piece in which
// listening stopped, so at 48 kHz each step is 512 / 48000 ≈ 10.7 ms.
constexpr int piece = 512;

// Exactly one of right, late, wrong and none goes up for each track, so they always sum to total.
// The seconds vector holds the times of every right key, both on time and late.
struct Tally
{
    int right = 0, late = 0, wrong = 0, none = 0, total = 0;
    std::vector<double> seconds;
};

/** Listens to music until AUTO ends; the seconds it took, or -1. */
double secondsToKey (MusicKeyDetector& detector, const std::vector<float>& music)
{
    // The detector is prepared and told to listen afresh for every track.
    detector.prepare (rate);
    detector.startListening();
    for (size_t start = 0; start < music.size(); start += piece)
    {
        // The last piece may be shorter than piece; the min keeps the feed inside the track.
        detector.feed (music.data() + start, (int) std::min<size_t> (piece, music.size() - start));
        // Any state other than listening ends the run. Only done yields a time, and any other
        // state yields -1, which the tally counts as none. For example, stopping in the piece that
        // starts at sample 96000 gives (96000 + 512) / 48000 ≈ 2.01 s.
        if (detector.getState() != MusicKeyDetector::State::listening)
            return detector.getState() == MusicKeyDetector::State::done ? (double) (start + piece) / rate : -1.0;
    }
    // The music ran out while the detector was still listening.
    return -1.0;
}

// Runs 2 modes × 12 tonics × each backing tempo. With drumsOnly, chords and bass are off, so only
// drums play, plus the melody if it is asked for.
Tally runKeys (bool melody, bool drumsOnly)
{
    Tally tally;
    for (const auto minor : { false, true })
        for (int tonic = 0; tonic < 12; ++tonic)
            for (const auto bpm : testvoice::backingTempos)
            {
                testvoice::BackingSettings settings;
                settings.tonic = tonic;
                settings.minor = minor;
                settings.beatsPerMinute = bpm;
                settings.seconds = trackSeconds;
                settings.melody = melody;
                settings.chords = settings.bass = ! drumsOnly;
                // Each of the 24 keys gets its own seed, from 1 to 24, shared across its tempos.
                settings.seed = (uint32_t) (1 + tonic + 12 * minor);
                MusicKeyDetector detector;
                const auto seconds = secondsToKey (detector, testvoice::synthesiseBacking (settings));
                ++tally.total;
                // The checks run in this order so that the result is read only when a key was
                // actually given.
                if (seconds < 0.0)
                    ++tally.none;
                else if (detector.getResult() != testvoice::keyEntryOf (tonic, minor))
                    ++tally.wrong;
                else if (seconds > targetSeconds)
                    ++tally.late;
                else
                    ++tally.right;
                // The right-key test is repeated so that both right and late times enter the
                // median and the worst.
                if (seconds >= 0.0 && detector.getResult() == testvoice::keyEntryOf (tonic, minor))
                    tally.seconds.push_back (seconds);
            }
    return tally;
}

// The tally is taken by value, so sorting its times leaves the caller's copy alone.
void printTally (const char* name, Tally tally)
{
    std::sort (tally.seconds.begin(), tally.seconds.end());
    // Index size / 2 is the upper middle for an even count: with 4 times it picks the third. With
    // no right key at all, both median and worst print as 0.
    const auto median = tally.seconds.empty() ? 0.0 : tally.seconds[tally.seconds.size() / 2];
    const auto worst = tally.seconds.empty() ? 0.0 : tally.seconds.back();
    std::printf ("%-26s %2d/%2d    %4d  %5d  %4d     %4.1f   %4.1f\n", name, tally.right, tally.total, tally.late, tally.wrong, tally.none, median, worst);
}

/** AUTO through the chain on a voice: the key, or 0, and the seconds it took. */
std::pair<int, double> autoFromVoice (std::vector<float> voice)
{
    lumisola::dsp::VoiceChain chain;
    // The chain is mono, and key detection must be started after prepare for the chain's AUTO
    // reading to listen.
    chain.prepare (rate, 1);
    chain.startKeyDetection();
    // Only whole pieces are processed; a shorter tail of the voice is dropped.
    for (size_t start = 0; start + piece <= voice.size(); start += piece)
    {
        float* channels[] { voice.data() + start };
        chain.process (channels, 1, piece);
        const auto reading = chain.getAutoKey();
        // Whatever the reading holds once it stops listening is returned; the caller treats any
        // non-zero key as a key given.
        if (reading.state != lumisola::dsp::KeyDetector::State::listening)
            return { reading.result, (double) (start + piece) / rate };
    }
    // The voice ended with the chain still listening: no key and no time.
    return { 0, -1.0 };
}

/** Every degree of the major scale on key's tonic, for 30 s. */
std::vector<float> sungTune (int key)
{
    // Key 1 gives 4800 cents and key 12 gives 5900 cents.
    const auto tonic = 4800.0 + 100.0 * (key - 1); // C3 up to B3
    std::vector<std::pair<double, double>> notes;
    // Each pass climbs 0, 2, 4, 5, 7, 9, 11 and 12 semitones with 4.2 s of notes. Its length of
    // eight passes is fixed in code.
    for (int repeat = 0; repeat < 8; ++repeat)
        for (const auto& [semitones, seconds] : { std::pair { 0, 0.8 }, { 2, 0.4 }, { 4, 0.4 }, { 5, 0.4 }, { 7, 0.8 }, { 9, 0.4 }, { 11, 0.4 }, { 12, 0.6 } })
            notes.emplace_back (tonic + 100.0 * semitones, seconds);
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    // Each key gets its own seed, so no two tunes are synthesised with identical randomness.
    settings.seed = (uint32_t) key;
    return testvoice::synthesise (testvoice::melody (notes, 0.05), settings);
}

/** Talking for 70 s: syllables rising or falling by two to five semitones
    around speaker's pitch, short stops between them. */
std::vector<float> talking (int speaker)
{
    std::vector<std::vector<testvoice::Segment>> phrases;
    // There are 40 phrases of 8 syllables each, every syllable followed by a plosive.
    for (int phrase = 0; phrase < 40; ++phrase)
    {
        std::vector<testvoice::Segment> words;
        for (int syllable = 0; syllable < 8; ++syllable)
        {
            // Adding the speaker shifts every pattern below, so each speaker's syllables differ in
            // length, start and direction.
            const auto index = phrase * 8 + syllable + speaker;
            testvoice::Segment voiced;
            // Voiced parts last 0.14, 0.17, 0.20 or 0.23 s.
            voiced.seconds = 0.14 + 0.03 * (index % 4);
            // The start is 4800 + 150 × speaker plus 0 to 280 cents, so speaker 7 starts from 5850
            // to 6130.
            voiced.startCents = 4800.0 + 150.0 * speaker + 70.0 * (index % 5);
            // The slide is 180 to 420 cents, upward on even indices and downward on odd ones. For
            // example, index 0 rises 180 and index 1 falls 260.
            voiced.endCents = voiced.startCents + (180.0 + 80.0 * (index % 4)) * (index % 2 == 0 ? 1.0 : -1.0);
            words.push_back (voiced);
            // The consonant lasts 0.04, 0.06 or 0.08 s.
            words.push_back (testvoice::consonant (testvoice::Consonant::plosive, 0.04 + 0.02 * (index % 3)));
        }
        phrases.push_back (words);
    }
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    settings.seed = (uint32_t) (100 + speaker);
    // Phrases are joined with 0.3 s between them.
    return testvoice::synthesise (testvoice::phrases (phrases, 0.3), settings);
}

void printVoiceRows()
{
    auto right = 0;
    std::vector<double> seconds;
    for (int key = 1; key <= 12; ++key)
    {
        const auto [found, after] = autoFromVoice (sungTune (key));
        // The chain's key result is compared directly with the tune's key number from 1 to 12.
        if (found == key)
        {
            ++right;
            seconds.push_back (after);
        }
    }
    std::sort (seconds.begin(), seconds.end());
    // The median uses the same upper-middle index as printTally, and prints 0 when no key was
    // right.
    std::printf ("sung tune, 12 keys         %2d/12                           %4.1f   %4.1f\n", right, seconds.empty() ? 0.0 : seconds[seconds.size() / 2], seconds.empty() ? 0.0 : seconds.back());

    constexpr int speakers = 8;
    auto keysFromTalk = 0;
    for (int speaker = 0; speaker < speakers; ++speaker)
        keysFromTalk += autoFromVoice (talking (speaker)).first != 0 ? 1 : 0;
    std::printf ("talking, %d speakers         %d keys given (must be 0)\n", speakers, keysFromTalk);
}

double listeningNanosecondsPerSample()
{
    testvoice::BackingSettings settings;
    // Twenty seconds of backing with the default tonic, mode and tempo.
    settings.seconds = 20.0;
    const auto music = testvoice::synthesiseBacking (settings);
    auto best = 1.0e9;
    for (int pass = 0; pass < 5; ++pass)
    {
        MusicKeyDetector detector;
        detector.prepare (rate);
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i + piece <= music.size(); i += piece)
        {
            // Listening restarts whenever the detector leaves listening, so the whole track is
            // timed as listening work.
            if (detector.getState() != MusicKeyDetector::State::listening)
                detector.startListening();
            detector.feed (music.data() + i, piece);
        }
        const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        // The fastest of the five passes is kept, in nanoseconds per sample of the track.
        best = std::min (best, elapsed / (double) music.size());
    }
    return best;
}
} // namespace

int main()
{
    // The program takes no arguments.
    std::printf ("AUTO from backing music: 24 keys x %zu tempos of synthetic backing (chords, bass, drums), 48 kHz.\n"
                 "right: the right KEY entry within %.0f s; late: right, later; wrong: another key; none: no key in %.0f s;\n"
                 "seconds of music until the right key (median, worst).\n\n",
        std::size (testvoice::backingTempos),
        targetSeconds,
        trackSeconds);
    std::printf ("music                      right    late  wrong  none   median  worst\n");
    // Backing alone, then backing under a sung tune, then drums alone, which should give no key.
    printTally ("backing", runKeys (false, false));
    printTally ("backing with a sung tune", runKeys (true, false));
    printTally ("drums alone (no key)", runKeys (false, true));
    std::printf ("\nAUTO from the voice through the chain (20 voiced seconds decide), right key, seconds (median, worst):\n");
    printVoiceRows();
    std::printf ("\nlistening to the music     %.1f ns/sample\n", listeningNanosecondsPerSample());
}
