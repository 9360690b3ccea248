// How AUTO finds the key from backing music: every one of the 24 keys at the
// three tempos of the synthetic backing, with and without a sung tune on
// top, and drums alone, which must never give a key; and what listening
// costs per sample.

#include "MusicKeyDetector.h"
#include "testvoice/BackingTrack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using lumisola::dsp::MusicKeyDetector;

constexpr double rate = 48000.0;
constexpr double trackSeconds = 12.0;
constexpr double targetSeconds = 8.0;
constexpr int piece = 512;

struct Tally
{
    int right = 0, late = 0, wrong = 0, none = 0, total = 0;
    std::vector<double> seconds;
};

/** Listens to music until AUTO ends; the seconds it took, or -1. */
double secondsToKey (MusicKeyDetector& detector, const std::vector<float>& music)
{
    detector.prepare (rate);
    detector.startListening();
    for (size_t start = 0; start < music.size(); start += piece)
    {
        detector.feed (music.data() + start, (int) std::min<size_t> (piece, music.size() - start));
        if (detector.getState() != MusicKeyDetector::State::listening)
            return detector.getState() == MusicKeyDetector::State::done ? (double) (start + piece) / rate : -1.0;
    }
    return -1.0;
}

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
                settings.seed = (uint32_t) (1 + tonic + 12 * minor);
                MusicKeyDetector detector;
                const auto seconds = secondsToKey (detector, testvoice::synthesiseBacking (settings));
                ++tally.total;
                if (seconds < 0.0)
                    ++tally.none;
                else if (detector.getResult() != testvoice::keyEntryOf (tonic, minor))
                    ++tally.wrong;
                else if (seconds > targetSeconds)
                    ++tally.late;
                else
                    ++tally.right;
                if (seconds >= 0.0 && detector.getResult() == testvoice::keyEntryOf (tonic, minor))
                    tally.seconds.push_back (seconds);
            }
    return tally;
}

void printTally (const char* name, Tally tally)
{
    std::sort (tally.seconds.begin(), tally.seconds.end());
    const auto median = tally.seconds.empty() ? 0.0 : tally.seconds[tally.seconds.size() / 2];
    const auto worst = tally.seconds.empty() ? 0.0 : tally.seconds.back();
    std::printf ("%-26s %2d/%2d    %4d  %5d  %4d     %4.1f   %4.1f\n", name, tally.right, tally.total, tally.late, tally.wrong, tally.none, median, worst);
}

double listeningNanosecondsPerSample()
{
    testvoice::BackingSettings settings;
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
            if (detector.getState() != MusicKeyDetector::State::listening)
                detector.startListening();
            detector.feed (music.data() + i, piece);
        }
        const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        best = std::min (best, elapsed / (double) music.size());
    }
    return best;
}
} // namespace

int main()
{
    std::printf ("AUTO from backing music: 24 keys x %zu tempos of synthetic backing (chords, bass, drums), 48 kHz.\n"
                 "right: the right KEY entry within %.0f s; late: right, later; wrong: another key; none: no key in %.0f s;\n"
                 "seconds of music until the right key (median, worst).\n\n",
        std::size (testvoice::backingTempos),
        targetSeconds,
        trackSeconds);
    std::printf ("music                      right    late  wrong  none   median  worst\n");
    printTally ("backing", runKeys (false, false));
    printTally ("backing with a sung tune", runKeys (true, false));
    printTally ("drums alone (no key)", runKeys (false, true));
    std::printf ("\nlistening to the music     %.1f ns/sample\n", listeningNanosecondsPerSample());
}
