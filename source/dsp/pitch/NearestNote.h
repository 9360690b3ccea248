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
    locking, a scan of at most eight semitones) and callable from any thread;
    the engine calls them on the audio thread.
*/

/** The nearest allowed note and the next nearest, in cents. */
struct NoteChoice
{
    double nearest = 0.0;
    double second = 0.0;
};

/** The allowed note closest to pitchCents, in cents. On equal distance the
    lower note is the nearer, with "ALL" (6150 -> 6100) as in a major key
    (C# 6100 in "C / Am" -> 6000). A pitch that is not finite is returned
    unchanged. */
double nearestNote (double pitchCents, int key) noexcept;

/** The nearest allowed note to pitchCents and the second-nearest, the lower
    counting as nearer on equal distance; both are pitchCents when it is not
    finite. */
NoteChoice twoNearestNotes (double pitchCents, int key) noexcept;
} // namespace lumisola::dsp
