#pragma once

namespace lumisola::dsp
{
/** The notes PITCH may pull towards, shared by the note targeting and the
    held-note correction.

    Pitches are cents on the MIDI scale (6000 = middle C, a note is a multiple
    of 100). key is the KEY index: 0 (or below) is "ALL", every semitone;
    1..12 is the major key whose tonic is the pitch class key - 1 counted from
    C ("C / Am" .. "B / G#m"), allowing the degrees 0, 2, 4, 5, 7, 9, 11 above
    the tonic. Keys above 12 wrap round the octave.

    Plain functions of their arguments: real-time safe (no allocation, no
    locking, a scan of at most six semitones) and callable from any thread;
    the engine calls them on the audio thread.
*/

/** Whether the note semitone * 100 cents belongs to key (semitone a whole
    number of any sign; a fraction counts as the semitone below it). Every
    note belongs to "ALL". */
bool isSemitoneInKey (double semitone, int key) noexcept;

/** The allowed note closest to pitchCents, in cents. With "ALL" the pitch is
    rounded to the semitone, a pitch exactly between two notes going away
    from zero (6150 -> 6200). In a major key the nearest scale note within
    two semitones below to three above wins, the lower one on equal distance
    (C# 6100 in "C / Am" -> 6000). A pitch that is not finite is returned
    unchanged. */
double nearestNote (double pitchCents, int key) noexcept;
} // namespace lumisola::dsp
