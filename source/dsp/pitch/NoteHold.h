#pragma once

#include "pitch/VibratoAnalysis.h"
#include "pitch/VoiceSlope.h"

namespace lumisola::dsp
{
/** Which note the voice is pulled to, held against brief disagreements.

    A note taken before the voice was held on it, in a scoop or a slide, gives
    way to the one the voice is held on once it arrives there, and so does
    the note of a voice that lands after moving one way from its onset. Otherwise a
    different note is taken at once only when the voice has moved to it
    decisively (a step or a slide, not a vibrato's swing), is steady on it
    and is clearly closer to it (by 20 cents, plus twice the vibrato's depth
    up to 150 cents); otherwise only after the nearest note has disagreed
    for 150 ms. A vibrato centred near the half-way between two notes thus
    keeps its note from its first swing on. While a vibrato is present the nearest note is judged on a 1.5 Hz
    smoothing of the pitch, so the vibrato's swings do not flip it. Holding
    the old note while the voice is still moving keeps ROBOT from stopping on
    the notes a quick step passes through; taking the new one as soon as the
    voice is steady makes it prompt.

    Pitches in cents on the MIDI scale; KEY is 0 for every note or 1..12 for
    the major keys C..B. prepare() is design time; every other call is
    real-time safe and belongs to the audio thread. */
class NoteHold
{
public:
    void prepare (double sampleRate) noexcept;

    /** Forgets the note and the smoothed pitch. */
    void reset() noexcept;

    /** Forgets the note: the next sample takes the nearest one. */
    void forget() noexcept;

    /** One voiced sample: reference is the pitch the note is judged on,
        nearest the note nearest to it in key. A note taken over a vibrato
        drops the vibrato's depth, measured on the old note. Returns true when
        the note changed. */
    bool choose (double reference, double nearest, int key, const VoiceSlope& slope, VibratoAnalysis& vibrato) noexcept;

    /** The note measured over whole cycles: centre is where the voice sits.
        Its nearest note in key is taken at once when it is clearly nearer
        (by 10 cents) than the note held. Returns true when the note
        changed. */
    bool takeCentre (double centre, int key) noexcept;

    /** Takes note at once: the voice is on its way to it and already
        nearer to it than to the note held. Returns true when the note
        changed. */
    bool takeNoteAhead (double note, double reference) noexcept;
    bool hasNote() const noexcept { return hasTarget; }
    /** The note held, cents; only meaningful while hasNote(). */
    double getNote() const noexcept { return target; }

private:
    double slowCoefficient = 0.0;
    int holdLength = 1;

    double target = 0.0;
    bool hasTarget = false;
    /** The note was taken before the voice was held on it (at an onset, in a
        scoop): once the voice is held more than a scoop away from takenFrom,
        the nearest note is taken without a margin. The first held moment
        settles it either way, unless the voice then lands after moving one
        way from its onset (a scoop that began slowly). */
    bool provisional = false;
    /** The pitch the note was taken at. */
    double takenFrom = 0.0;
    int disagreementCount = 0;
    double slowReference = 0.0;
};
} // namespace lumisola::dsp
