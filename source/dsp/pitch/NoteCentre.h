#pragma once

namespace lumisola::dsp
{
/** Where a note sits: the mean of the pitch sung on it, measured afresh for
    every note.

    The mean is trusted once it holds 6 ms of voice. A mean over part of a
    vibrato cycle leans towards where the vibrato began: until whole cycles
    are in, the centre carries a doubt (the swing sung so far over 2 pi x
    5 Hz x the time averaged) that the correction leaves alone. From the
    second time the voice crosses its smoothed pitch in the direction it
    first crossed it, the mean is taken over whole cycles and the doubt is
    gone. A voice held more than 12 cents from a trusted centre has moved on
    to a new note when its swing is too narrow to be a vibrato around it, or
    when it got there by a decisive move without crossing its smoothed
    pitch (a scoop or a slide into the note).

    Pitches in cents. prepare() is design time; every other call is real-time
    safe and belongs to the audio thread. */
class NoteCentre
{
public:
    void prepare (double sampleRate) noexcept;

    /** Starts a new note: nothing measured. */
    void restart() noexcept;

    /** Adds one sample sung at pitch; crossing is the vibrato analysis's
        crossing at that sample (+1, -1 or 0). */
    void add (double pitch, int crossing) noexcept;

    bool isTrusted() const noexcept { return count >= trustCount; }

    /** The mean, over whole vibrato cycles once there are enough of them to
        hold the trusted amount, else over everything sung so far. Only
        meaningful once trusted. */
    double centre() const noexcept;

    /** How far the centre may lean because it does not yet cover whole
        vibrato cycles, cents. */
    double doubt() const noexcept;

    /** Whether a voice held at pitch has left this trusted centre for a new
        note; afterDecisiveMove says it got there by a step, a slide or a
        scoop rather than a swing. */
    bool hasMovedOnTo (double pitch, bool afterDecisiveMove) const noexcept;

    /** Whether the mean is taken over whole vibrato cycles (or, on a held
        note, between crossings of the detector's jitter). */
    bool coversWholeCycles() const noexcept { return wholeCyclesCount >= trustCount; }

private:
    double sampleRate = 1.0;
    double trustCount = 1.0;

    double sum = 0.0;
    double count = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    // The direction of the crossing the first whole cycle is counted from (0
    // until there is one), the sums at that crossing, and the sums over the
    // whole cycles completed since.
    int cycleStartDirection = 0;
    double cycleStartSum = 0.0, cycleStartCount = 0.0;
    double wholeCyclesSum = 0.0, wholeCyclesCount = 0.0;
};
} // namespace lumisola::dsp
