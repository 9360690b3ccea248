#pragma once

#include <cstdint>
#include <vector>

/** Backing music with an exactly known key, for the tests and the bench of
    AUTO: chords, a bass line and drums, as a karaoke track would have them.

    A major key plays I - V - vi - IV, a minor key i - VI - III - VII, one
    chord per bar of four beats; the chords sound in the octave around middle
    C, the bass plays the chord's root two octaves lower on beats 1 and 3, and
    the drums play a kick on 1 and 3, a snare on 2 and 4 and hi-hats on every
    eighth. Each part can be left out, so a track of drums alone has no key;
    a sung tune on the key's scale can be laid on top.
    Deterministic: the same settings give the same samples. */
namespace testvoice
{
struct BackingSettings
{
    /** The key's tonic as a pitch class, 0 = C .. 11 = B. */
    int tonic = 0;
    bool minor = false;
    double beatsPerMinute = 110.0;
    double seconds = 10.0;
    double sampleRate = 48000.0;
    bool chords = true;
    bool bass = true;
    bool drums = true;
    /** A guide voice singing a tune on the key's scale over the track, as
        karaoke tracks with a lead vocal have. */
    bool melody = false;
    /** Peak level of the mix, linear full scale. */
    double level = 0.5;
    uint32_t seed = 1;
};

/** The three tempos the bench plays every key at. */
inline constexpr double backingTempos[] { 80.0, 110.0, 140.0 };

/** The mono backing track. */
std::vector<float> synthesiseBacking (const BackingSettings& settings);

/** The KEY entry 1..12 of a key: a major key's own, a minor key's that of
    its relative major (A minor is "C / Am", 1). */
int keyEntryOf (int tonic, bool minor);
} // namespace testvoice
