#pragma once

namespace lumisola::dsp
{
/** How fast the sung pitch moves, and whether the voice has been steady long
    enough for a note to be taken or measured on it.

    The slope is read through an 80 Hz smoothing of the pitch and of its rate
    of change, enough to see a legato step's end within a few milliseconds
    while the detector's jitter stays far below the steadiness limit. The
    voice is steady once it has moved slower than the limit for 5 ms, and
    held once it has moved slower than 300 cents per second for 5 ms: a
    held note, a vibrato's crest, but not a scoop or a slide. The smoothing
    needs 10 ms after an onset to show how fast the voice moves, so the
    voice is neither steady nor held before then. The first 3 ms after an
    onset are the attack, which says little about where the note will
    sit.

    A voice that moved one way from its onset and then stays held for 25 ms
    has landed: a scoop too shallow to be decisive ends so, a vibrato's
    first swing does not.
    A move is decisive when the voice has gone 80 cents one way, or faster
    than 1300 cents per second, since it last turned (a turn counts once the
    slope passes 300 cents per second the other way): a legato step, a
    slide or a scoop, but not a vibrato's swing of up to about 40 cents at
    5 to 6 Hz. It stays decisive until the voice turns. Between two turns
    with no decisive move the voice swung, as a vibrato does from crest to
    trough: half way between them lies the swing's centre.

    Pitches in cents, slopes in cents per second. prepare() is design time;
    every other call is real-time safe and belongs to the audio thread. */
class VoiceSlope
{
public:
    void prepare (double sampleRate) noexcept;

    /** Forgets the voice. */
    void reset() noexcept;

    /** A voice onset at pitch: no movement, not steady, in its attack. */
    void restartAt (double pitch) noexcept;

    /** One voiced sample at pitch; steadyLimit is the slope below which the
        voice counts as steady. */
    void follow (double pitch, double steadyLimit) noexcept;

    bool isSteady() const noexcept { return steadySamples >= steadyDwell && samplesSinceOnset >= slopeKnown; }
    bool isHeld() const noexcept { return heldSamples >= steadyDwell && samplesSinceOnset >= slopeKnown; }
    bool isPastAttack() const noexcept { return samplesSinceOnset >= attackSkip; }
    bool hasMovedDecisively() const noexcept { return movedDecisively; }
    /** Whether the voice moved one way since the onset, never turning, and
        has been held for 25 ms since: a scoop or a slide that landed. A
        vibrato's crest is held for less before the voice turns back. */
    bool hasLandedAfterOneWayMove() const noexcept { return direction != 0 && turns == 0 && landedSamples >= landedDwell; }
    /** Whether the voice has moved faster than 600 cents per second since
        it last turned (or since its onset): a step or a scoop, not a slow
        glide. */
    bool hasMovedQuickly() const noexcept { return movedQuickly; }
    /** Whether the voice is in, or has just ended, a decisive move that
        took it from one held moment to the next within 25 ms: a hard step,
        even one shorter than a vibrato's swing, where a vibrato takes most
        of half its cycle between crest and trough. */
    bool isQuickStep() const noexcept
    {
        return movedDecisively && (heldSamples > 0 ? lastMoveSamples : samplesSinceHeld) <= quickStepLength;
    }
    /** Whether the voice has moved for longer than a legato step takes
        without being held: a glide through the notes on its way. */
    bool isGliding() const noexcept { return samplesSinceHeld > glideLength; }
    /** Where the voice was last held before it moved. */
    double getHeldBeforeMove() const noexcept { return heldBeforeMove; }
    /** Where the voice was when it last turned, or at its onset. */
    double getMoveStart() const noexcept { return moveStart; }
    /** Half way between the pitches of the last two turns when the voice
        swung between them (or between the last turn and where the voice is
        now held, once it is), or NaN. */
    double getSwingCentre() const noexcept { return swingCentre; }
    /** How fast the voice moves now, cents per second. */
    double getSlope() const noexcept { return slope; }

private:
    /** Turns, decisive moves and swings, given the sung pitch: a step shows
        in it at once, before the smoothing. */
    void followMove (double pitch) noexcept;

    double sampleRate = 1.0;
    double coefficient = 0.0;
    int steadyDwell = 1;
    int landedDwell = 1;
    int attackSkip = 0;
    int slopeKnown = 0;

    double smoothedPitch = 0.0;
    double slope = 0.0;
    int steadySamples = 0;
    int heldSamples = 0;
    // Samples the voice has been held without a break, counted up to landedDwell.
    int landedSamples = 0;
    int samplesSinceOnset = 0;
    // Samples since the voice was last held, and how long its last move
    // between two held moments lasted.
    int samplesSinceHeld = 0;
    int lastMoveSamples = 0;
    double heldBeforeMove = 0.0;
    double lastHeldPitch = 0.0;
    int quickStepLength = 1;
    int glideLength = 1;

    // The move since the voice last turned: its direction (+1 up, -1 down,
    // 0 none yet), where it started, and whether it has been decisive.
    int direction = 0;
    double moveStart = 0.0;
    bool movedDecisively = false;
    bool movedQuickly = false;
    int turns = 0;
    double swingCentre = 0.0;
};
} // namespace lumisola::dsp
