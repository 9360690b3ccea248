#pragma once

#include "measure/MidiCents.h"

#include <cstdint>
#include <utility>
#include <vector>

/** A small deterministic singing voice for tests and demos.

    The point of this voice is that its pitch is known exactly: every sample
    follows the contour it was asked to sing, so anything measured on the
    plug-in's output can be compared with the intended pitch instead of with
    another detector's guess.

    Pitch is written in cents on the MIDI scale everywhere:
    cents = 1200 * log2 (hz / 440) + 6900, so A4 = 6900 and middle C = 6000.
*/
namespace testvoice
{

/** Converts between hertz and MIDI-scale cents, as the pitch measure does. */
using pitchmeasure::centsToHz;
using pitchmeasure::hzToCents;

/** What an unvoiced segment sounds like. */
enum class Consonant
{
    breath,    ///< a breath between phrases, or silence at level 0
    fricative, ///< a hissed consonant (s, sh, f): noise high in the spectrum
    plosive,   ///< a stop (p, t, k): silence, then a short burst as it opens
};

/** The vowel a voiced segment sings: 0..4 are a, i, u, e, o; hum is the
    murmur of a nasal (m, n) with its weak upper formants; voiceVowel takes
    the voice's own (VoiceSettings::vowel). */
constexpr int voiceVowel = -1;
constexpr int hum = 5;

/** One stretch of a sung line.

    A voiced segment moves linearly in cents from startCents to endCents (a
    held note when they are equal, a glide otherwise), with an optional sine
    vibrato of vibratoDepthCents peak on top whose phase starts at the
    segment's start. level is a linear amplitude relative to the other
    segments. When its vowel differs from the one sung before it (across
    consonants too), the formants move from the old vowel to the new one
    over the segment's first 50 ms, as they do at the start of a syllable.

    An unvoiced segment has no pitch: a breath at level times the voice's
    breath level (silence at level 0), or a consonant at level times a
    consonant's own loudness.
*/
struct Segment
{
    double seconds = 0.0;
    double startCents = 0.0;
    double endCents = 0.0;
    double vibratoDepthCents = 0.0;
    double vibratoRateHz = 5.0;
    double level = 1.0;
    bool voiced = true;
    int vowel = voiceVowel;
    Consonant consonant = Consonant::breath;
};

/** Segments sung one after the other; segments of zero length are skipped. */
struct Contour
{
    std::vector<Segment> segments;

    double totalSeconds() const;

    /** The exact intended pitch at timeSeconds from the start, vibrato
        included, or NaN inside unvoiced segments and outside the contour. */
    double centsAt (double timeSeconds) const;
};

Contour heldNote (double cents, double seconds);
Contour vibratoNote (double cents, double depthCents, double rateHz, double seconds);
Contour glide (double fromCents, double toCents, double seconds);

/** Held notes given as (cents, seconds), separated by unvoiced breaths of
    gapSeconds (none when gapSeconds is 0). */
Contour melody (const std::vector<std::pair<double, double>>& centsAndSeconds, double gapSeconds);

/** Held notes given as (cents, seconds) sung legato: each note glides into
    the next over transitionSeconds (added between them), as a singer moves
    from note to note without a breath. */
Contour legatoMelody (const std::vector<std::pair<double, double>>& centsAndSeconds, double transitionSeconds);

/** Phrases (each a list of segments) sung one after another, with
    restSeconds of silence before, between and after them. */
Contour phrases (const std::vector<std::vector<Segment>>& sungPhrases, double restSeconds);

/** Each segment a phrase of its own: notes apart, with restSeconds of silence
    around each. */
Contour notesApart (const std::vector<Segment>& notes, double restSeconds);

/** A consonant of seconds: unvoiced, at its own loudness. */
Segment consonant (Consonant kind, double seconds);

/** How a line of words is sung (see sungWords). Pitches are MIDI cents. */
struct Words
{
    uint32_t seed = 1;
    double lowestCents = 4500.0;
    double highestCents = 6400.0;
    int numPhrases = 6;
    /** Every note exactly on its semitone: the same line as a perfect
        corrector would give back. Scoops, glides and vibrato stay. */
    bool onPitch = false;
};

/** Phrases of sung words, as a singer sings lyrics: syllables of 0.2 to
    0.5 s (a few of 0.6 to 1.2 s) on the notes of a major scale within the
    range, each note off its semitone by its own 12 to 45 cents. Syllables
    start after a stop (30 to 80 ms of closure and its burst), a hissed
    consonant (60 to 120 ms), a hummed nasal at the note's pitch (50 to
    80 ms), or glide legato from the note before (60 ms); the vowel changes
    from syllable to syllable. A third of the syllables after a consonant
    scoop up into their note from 80 to 150 cents below over 100 ms. Notes of
    1 s and more carry a 5.5 Hz vibrato of 30 cents centred 35 to 45 cents
    off. Phrases are separated by breaths of 0.35 to 0.6 s. The same
    settings always give the same line. */
Contour sungWords (const Words& words);

/** A short phrase in C major, about 8.3 s, sung as words for demos and
    listening checks: syllables on the vowels a, e and o, with stops and
    hissed consonants between them.

        time (s)     what                      cents
        0.00-0.20    silence                   -
        0.20-0.80    E4, "a"                   6400
        0.80-0.86    stop                      -
        0.86-1.46    G4, "e"                   6700
        1.46-1.52    hiss                      -
        1.52-2.32    A4, 30 cents sharp, "o"   6930
        2.32-2.42    breath                    -
        2.42-2.92    G4, "a"                   6700
        2.92-3.27    glide G4 up to C5         6700 -> 7200
        3.27-4.47    C5, vibrato +-40 c 5.5 Hz 7200
        4.47-4.87    rest, breath              -
        4.87-5.37    A4, "e"                   6900
        5.37-5.43    stop                      -
        5.43-5.53    scoop up into G4, "o"     6590 -> 6700
        5.53-5.93    G4                        6700
        5.93-5.99    hiss                      -
        5.99-6.49    E4, "a"                   6400
        6.49-6.55    stop                      -
        6.55-7.05    D4, "e"                   6200
        7.05-7.11    breath                    -
        7.11-7.91    C4, vibrato +-30 c 5 Hz,  6000, level 0.8
                     "o"
        7.91-8.31    silence                   -
*/
Contour demoSong();

struct VoiceSettings
{
    double sampleRate = 48000.0;
    /** 0..4: the vowels a, i, u, e, o; segments may sing others. */
    int vowel = 0;
    /** RMS of the breath noise relative to level. The breath runs under
        voiced and unvoiced segments alike, scaled by each segment's level. */
    double breathLevel = 0.02;
    uint32_t seed = 1;
    double attackSeconds = 0.02, releaseSeconds = 0.03;
    /** Peak of the loudest voiced moment, linear full scale (at most 1). */
    double level = 0.3;
};

/** The lowest and highest pitch the voice sings, and the sample rates it runs at. */
constexpr double lowestPitchHz = 20.0;
constexpr double highestPitchHz = 2000.0;
constexpr double lowestSampleRateHz = 16000.0;
constexpr double highestSampleRateHz = 384000.0;
constexpr double longestContourSeconds = 600.0;

/** Sings contour: round (totalSeconds * sampleRate) mono samples.

    The source is a band-limited glottal pulse whose phase follows the contour
    sample by sample, shaped by five vowel formants that add no delay, so the
    pitch of the result at any time is centsAt of that time; a little breath noise
    from a generator seeded with seed is added throughout, and consonants
    from a second one seeded with it. Each run of voiced
    segments fades in over attackSeconds and out over releaseSeconds inside
    the run, so unvoiced segments hold no voice at all.

    The same contour and settings always give bit-identical samples.

    Throws std::invalid_argument when a setting or segment is out of range:
    sample rate outside 16..384 kHz, a vowel outside 0..4 (a segment's:
    outside 0..5 or voiceVowel), a voiced pitch
    (vibrato included) outside 20..2000 Hz, negative or non-finite times and
    levels, level above 1 or a contour longer than ten minutes.
*/
std::vector<float> synthesise (const Contour& contour, const VoiceSettings& settings);

} // namespace testvoice
