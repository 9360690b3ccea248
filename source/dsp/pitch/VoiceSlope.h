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

private:
    double sampleRate = 1.0;
    double coefficient = 0.0;
    int steadyDwell = 1;
    int attackSkip = 0;
    int slopeKnown = 0;

    double smoothedPitch = 0.0;
    double slope = 0.0;
    int steadySamples = 0;
    int heldSamples = 0;
    int samplesSinceOnset = 0;
};
} // namespace lumisola::dsp
