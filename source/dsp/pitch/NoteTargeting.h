#pragma once

#include "dsp/DspMath.h"
#include "dsp/pitch/HeldNoteCorrection.h"
#include "dsp/pitch/PeriodicityFlags.h"

#include <cstdint>

/** The decisions behind PITCH, KEY and ROBOT: which note the voice is pulled
    to, how hard and how fast, and how much of the shifted voice is heard.

    The engine runs it at the output time, the sample that leaves the engine
    now. It hands over every pitch estimate whose audio has reached the output
    (takeEstimate), then calls advance() once per sample; the result is the
    shift in cents for the shifter, the wet amount the shifted voice is mixed
    in with, and the needle reading.

    PITCH up to 70 leaves the work to the held-note correction (notes held
    steadily but out of tune are moved onto the note, everything that moves
    passes). From 70 to 100 a continuous retune is blended in, whose time
    constant shortens with PITCH. With ROBOT off it mostly moves the centre of
    a held note onto its target and keeps vibrato and slides; with ROBOT on it
    removes more and more of the movement within a note until, at 100, every
    voiced sample sits on its note and notes change in steps.

    The chosen note is held against brief disagreements: a different note is
    taken at once only when the voice has arrived on it (for 5 ms it has moved
    slower than 1000 cents a second, 1500 with ROBOT) and is clearly closer to
    it, otherwise after 150 ms; while a vibrato is present the note is judged
    on a slower pitch so the vibrato's swings do not flip it. Holding the old note while the voice
    is still moving is what keeps ROBOT from stopping on the notes a quick
    step passes through, and taking the new one as soon as the voice is steady
    is what makes it prompt.

    With ROBOT off the strong retune moves the centre of each note onto its
    target and leaves everything faster in the voice. The centre is measured
    afresh for every note: a mean of the sung pitch since the note was taken
    (or since the onset, skipping the first 3 ms of the attack); a note is
    only taken once the voice is steady on it, so the slide into it is not in
    the mean, and a voice that settles more than 35 cents from a steady
    centre starts a new one. It is trusted once it holds 6 ms; a legato note
    is therefore corrected a few tens of milliseconds after the voice
    arrives on it. A mean over part of a vibrato cycle leans towards where
    the vibrato began, so until whole cycles are in, only the part of the
    offset beyond that possible lean (the swing sung so far over
    2 pi x 5 Hz x the time averaged) is corrected; from the second time the
    voice crosses its smoothed pitch in the direction it first crossed it,
    the mean is taken over whole cycles. A held note is thus corrected at once, a vibrato's centre within
    a cycle or two, and a vibrato sung on its note stays put. Until the new
    note's centre is trusted the previous note's correction stays: a singer
    who is flat tends to stay flat.

    Pitches and shifts are cents on the MIDI scale (6000 = middle C); PITCH is
    0..100; KEY is 0 for every note or 1..12 for the major keys C..B.

    prepare() allocates; every other call is real-time safe (no allocation, no
    locking) and belongs to the audio thread.
*/
class NoteTargeting
{
public:
    /** The values PITCH and ROBOT set, recomputed whenever the ramped PITCH
        or ROBOT changes. */
    struct Derived
    {
        /** Time constant of the continuous retune, seconds. */
        double retuneSeconds = 0.03;
        /** Its one-pole coefficient per sample. */
        double retuneCoefficient = 1.0;
        /** Gain on the fast deviation before it is removed. */
        double lead = 1.0;
        /** How much of the fast deviation is removed outright, 0..1. */
        double robotDepth = 0.0;
        /** Weight of the centre-following correction, 0..1. */
        double centreWeight = 0.0;
        /** Samples over which the correction fades in after an onset. */
        int attackLength = 1;
        /** Deviation within which fast movement counts as part of the note, cents. */
        double vibratoWindowCents = 150.0;
        /** Weight of the continuous retune against the held-note correction, 0..1. */
        double blend = 0.0;
    };

    /** Computes the coefficients for sampleRate (Hz; not above 0 means
        48000), sizes the held-note correction, then resets to strength. */
    void prepare (double sampleRate, double strength);

    /** Forgets the voice, the note and the needle; the ramped PITCH jumps to
        strength (0..100) without a ramp. */
    void reset (double strength) noexcept;

    /** The PITCH setting for this sample: a change starts a 30 ms linear ramp
        from the current ramped value. */
    void followStrength (double strength) noexcept;

    /** ROBOT; a change takes effect at the next advance(). */
    void setRobot (bool shouldBeRobot) noexcept;

    /** Takes one estimate whose time stamp has reached outputTime. Returns
        true when a voiced estimate leaps more than 300 cents from the last
        voiced pitch: grains must then not straddle the leap. */
    bool takeEstimate (bool isVoiced, double pitchCents, int64_t outputTime) noexcept;

    /** One output sample: periodicAhead says whether the voice repeats over
        the whole look-ahead window from this sample, which the shifted voice
        needs to be heard. */
    void advance (int key, bool periodicAhead) noexcept;

    /** The shift in cents for the current output sample. */
    double getShiftCents() const noexcept { return finalShift; }
    /** The crossfade between the delayed dry voice (0) and the shifted voice (1). */
    double getWet() const noexcept { return wet; }

    bool isVoiced() const noexcept { return voiced; }
    /** The pitch of the last voiced estimate taken, cents. */
    double getCurrentPitch() const noexcept { return currentPitch; }

    /** The note the voice is pulled to, cents, or NaN when there is none. */
    double getTargetCents() const noexcept;

    /** How far the voice the listeners hear lies from its note, cents,
        smoothed at 3 Hz, or NaN while unvoiced. */
    double getNeedleCents() const noexcept;

    /** PITCH after the 30 ms ramp, 0..100. */
    double getCurrentStrength() const noexcept { return currentStrength; }
    const Derived& getDerived() const noexcept { return derived; }
    const HeldNoteCorrection& getHeldNote() const noexcept { return heldNote; }

    /** A voiced estimate this far from the last voiced pitch is a leap: the
        shifter restarts from the new note's marks. */
    static constexpr double restartJumpCents = 300.0;
    /** How long the wet amount takes to rise from 0 to 1. */
    static constexpr double wetRampSeconds = 0.01;
    /** How long it takes to fall back to 0: the whole look-ahead of the
        periodicity flags, so the jump from the shifted voice's timing (a
        fraction of a period off) back to the dry voice's is spread as far as
        it can be while still ending before an unrepeating sample is heard. */
    static constexpr double wetFallSeconds = PeriodicityFlags::lookAheadWindowSeconds;

private:
    void computeDerived() noexcept;
    double followVoice (int key) noexcept;
    void followSlope (double pitch) noexcept;
    bool isSteady() const noexcept;
    void restartCentre() noexcept;
    double noteCentre() const noexcept;
    double centreDoubt() const noexcept;
    void analyseVibrato (double deviation) noexcept;
    void chooseTarget (double reference, double nearest, int key) noexcept;
    double followCentre (double retune) noexcept;
    void forgetNote() noexcept;
    void updateWet (bool periodicAhead, bool bypass) noexcept;
    void updateNeedle() noexcept;

    double sampleRate = fallbackSampleRateHz;
    double k3 = 0.0, k1p5 = 0.0, k40 = 0.0;
    double wetStep = 1.0;
    double wetFallStep = 1.0;
    int strengthRampLength = 1;
    int noteHoldLength = 1;
    int64_t restartGap = 0;
    int halfCycleMin = 0, halfCycleMax = 0;
    double depthDecay = 0.0;
    double kSlope = 0.0;
    int steadyDwell = 1;
    int attackSkip = 0;
    double centreTrustCount = 1.0;

    bool robot = false;
    double currentStrength = 0.0;
    double rampTarget = 0.0;
    double rampStep = 0.0;
    int rampRemaining = 0;
    double computedForStrength = -1.0;
    Derived derived;

    bool voiced = false;
    double currentPitch = 0.0;
    int64_t lastVoicedTime = 0;
    bool hadVoiced = false;

    double fastPitch = 0.0;
    double correction = 0.0;
    double centreOffset = 0.0;
    bool centreOffsetValid = false;
    double finalShift = 0.0;
    int attackCounter = 0;
    /** How far the correction has faded in since the onset, 0..1; kept
        through an unvoiced stretch. */
    double attack = 0.0;

    // How fast the sung pitch moves (cents per second) and for how many
    // samples it has been steady.
    double slopePitch = 0.0;
    double slope = 0.0;
    int steadySamples = 0;
    int samplesSinceOnset = 0;

    // The note's centre: the sum of the sung pitch and how many samples it
    // holds, the lowest and highest pitch sung, and the same sums taken at
    // the first and the latest completed vibrato cycle; restarted for every
    // note.
    double centreSum = 0.0;
    double centreCount = 0.0;
    double lowestSung = 0.0;
    double highestSung = 0.0;
    // +1 when the voice rises through its smoothed pitch at this sample, -1
    // when it falls through it, else 0; and the direction of the crossing the
    // first whole cycle is counted from (0 until there is one).
    int crossingThisSample = 0;
    int cycleStartDirection = 0;
    double cycleStartSum = 0.0, cycleStartCount = 0.0;
    double wholeCyclesSum = 0.0, wholeCyclesCount = 0.0;

    double target = 0.0;
    bool hasTarget = false;
    int disagreementCount = 0;
    double slowReference = 0.0;

    int halfCycleLength = 0;
    double halfCyclePeak = 0.0;
    double vibratoDepth = 0.0;
    int previousSign = 0;
    int validHalfCycles = 0;

    HeldNoteCorrection heldNote;

    double wet = 0.0;
    double needle = 0.0;
    double needleTarget = 0.0;
    bool hasReading = false;
};
