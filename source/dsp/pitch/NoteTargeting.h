#pragma once

#include "DspMath.h"
#include "pitch/HeldNoteCorrection.h"
#include "pitch/NeedleReading.h"
#include "pitch/NoteCentre.h"
#include "pitch/NoteHold.h"
#include "pitch/StrengthRamp.h"
#include "pitch/VibratoAnalysis.h"
#include "pitch/VoiceSlope.h"

#include <cstdint>
#include <limits>

namespace lumisola::dsp
{
/** The decisions behind PITCH, KEY and ROBOT: which note the voice is pulled
    to, how hard and how fast, and how much of the shifted voice is heard.

    The engine runs it at the output time, the sample that leaves the engine
    now, in steps a few samples apart (the step rate): the pitch it follows
    changes once per detector hop, and its quickest time constant (2 ms) is
    many steps long. At each step the engine hands over every pitch estimate
    whose audio has reached the output (takeEstimate), then calls advance();
    the result is the shift in cents for the shifter, whether the shifted
    voice should be heard, and the needle reading. Every time, count and
    coefficient here is in steps.

    PITCH up to 70 leaves the work to the held-note correction (notes held
    steadily but out of tune are moved onto the note, everything that moves
    passes). From 70 to 100 a continuous retune is blended in, whose time
    constant shortens with PITCH. With ROBOT off it mostly moves the centre of
    a held note onto its target and keeps vibrato and slides; with ROBOT on it
    removes more and more of the movement within a note until, at 100, every
    voiced sample sits on its note and notes change in steps.

    Its parts, each in a class of its own: StrengthRamp glides PITCH;
    VoiceSlope says when the voice is steady; VibratoAnalysis finds a vibrato
    and its depth; NoteHold chooses the note and holds it against brief
    disagreements (a new note is taken at once only when the voice has
    arrived on it, so ROBOT neither stops on the notes a quick step passes
    through nor lags behind the voice); NoteCentre measures where each note
    sits; WetFade mixes the shifted voice in and out; NeedleReading makes the
    needle's reading.

    With ROBOT off the strong retune moves the centre of each note onto its
    target and leaves everything faster in the voice. A note is only taken
    once the voice is steady on it, so the slide into it is not in its
    centre, and the centre is measured from that moment (or from the onset,
    skipping the attack); a voice that settles clearly away from a steady
    centre starts a new one. Once the centre is trusted (6 ms) the offset
    beyond its doubt is corrected: a held note at once, a vibrato's centre
    within a cycle or two, and a vibrato sung on its note stays put; a legato
    note is therefore corrected a few tens of milliseconds after the voice
    arrives on it. Until the new note's centre is trusted the previous note's
    correction stays: a singer who is flat tends to stay flat. Once it is
    trusted, the new note's correction is taken whole rather than glided
    to: the voice has just moved by a step or a scoop, which hides the
    change, and a glide would leave the note's start off. After an onset
    there is no previous note either: until the centre is trusted, the pitch
    the detector has already heard just ahead of the output stands in for
    it, and its correction too is taken whole. So it does when the voice is
    heard ahead held on another note while a quick move (a step, a glide, a
    scoop longer than a vibrato's swing) is still on its way there: the new
    note's correction comes with the move instead of after it. A voice back
    after a short break (a consonant within a phrase) is on a new note too.
    With ROBOT such a move changes the note as soon as the voice is nearer
    the note heard ahead than the one it leaves.

    A vibrato's note is the one its swings are centred on: half way between
    a crest and a trough, and over its whole cycles, which decide the note
    even when the swings reach past the half-way line to the next one.

    Pitches and shifts are cents on the MIDI scale (6000 = middle C); PITCH is
    0..100; KEY is 0 for every note or 1..12 for the major keys C..B.

    prepare() allocates; every other call is real-time safe (no allocation, no
    locking) and belongs to the audio thread.
*/
class NoteTargeting
{
public:
    /** Where the voice goes just ahead of the output: the median pitch of
        the estimates there, NaN when none is voiced, and the lowest and
        highest of them and how fast the voice drifts over them, NaN when
        some are unvoiced or too few to tell. */
    struct VoiceAhead
    {
        double pitchCents = std::numeric_limits<double>::quiet_NaN();
        double lowestCents = std::numeric_limits<double>::quiet_NaN();
        double highestCents = std::numeric_limits<double>::quiet_NaN();
        /** The least-squares slope of the estimates over their time
            stamps, cents per second, or NaN with the range. */
        double driftCentsPerSecond = std::numeric_limits<double>::quiet_NaN();
    };

    /** Computes the coefficients for stepRate, the steps per second (not
        above 0 means 48000), sizes the held-note correction, then resets to
        strength. */
    void prepare (double stepRate, double strength);

    /** Forgets the voice, the note and the needle; the ramped PITCH jumps to
        strength (0..100) without a ramp. */
    void reset (double strength) noexcept;

    /** The PITCH setting for this step: a change starts a 30 ms linear ramp
        from the current ramped value. */
    void followStrength (double strength) noexcept;

    /** ROBOT; a change takes effect at the next advance(). */
    void setRobot (bool shouldBeRobot) noexcept;

    /** Takes one estimate whose audio has reached the output by step, the
        count of steps. Returns true when a voiced estimate leaps more than
        300 cents from the last voiced pitch: grains must then not straddle
        the leap. */
    bool takeEstimate (bool isVoiced, double pitchCents, int64_t step) noexcept;

    /** What the detector has already heard just ahead of the output (the
        estimates queued for the next few milliseconds): after an onset, or
        on a quick move to a note it is heard held on, it stands in for the
        note's centre until that is trusted. */
    void setVoiceAhead (const VoiceAhead& ahead) noexcept { voiceAhead = ahead; }
    /** Whether the next step reads the voice ahead at all: only a voiced
        note that PITCH pulls to its centre, or ROBOT's, does. */
    bool usesVoiceAhead() const noexcept { return voiced && (robot || derived.centreWeight > 0.0); }
    /** One step. heardWet is how much of the shifted voice the listeners hear
        now (0..1), for the needle. */
    void advance (int key, double heardWet) noexcept;

    /** The shift in cents from the last step on. */
    double getShiftCents() const noexcept { return finalShift; }
    /** Whether the shifted voice should be heard: the voice is voiced and
        PITCH or a shift is left to apply. */
    bool wantsShiftedVoice() const noexcept { return shiftedVoiceWanted; }

    bool isVoiced() const noexcept { return voiced; }
    /** The pitch of the last voiced estimate taken, cents. */
    double getCurrentPitch() const noexcept { return currentPitch; }

    /** The note the voice is pulled to, cents, or NaN when there is none. */
    double getTargetCents() const noexcept;

    /** How far the voice the listeners hear lies from its note, cents,
        smoothed at 3 Hz, or NaN while unvoiced. */
    double getNeedleCents() const noexcept;

    /** A voiced estimate this far from the last voiced pitch is a leap: the
        shifter restarts from the new note's marks. */
    static constexpr double restartJumpCents = 300.0;

private:
    /** The values PITCH and ROBOT set, recomputed whenever the ramped PITCH
        or ROBOT changes. */
    struct Derived
    {
        /** Time constant of the continuous retune, seconds. */
        double retuneSeconds = 0.03;
        /** Its one-pole coefficient per step. */
        double retuneCoefficient = 1.0;
        /** Gain on the fast deviation before it is removed. */
        double lead = 1.0;
        /** How much of the fast deviation is removed outright, 0..1. */
        double robotDepth = 0.0;
        /** Weight of the centre-following correction, 0..1. */
        double centreWeight = 0.0;
        /** Steps over which the correction fades in after an onset. */
        int attackLength = 1;
        /** Deviation within which fast movement counts as part of the note, cents. */
        double vibratoWindowCents = 150.0;
        /** Weight of the continuous retune against the held-note correction, 0..1. */
        double blend = 0.0;
    };

    void computeDerived() noexcept;
    double followVoice (int key) noexcept;
    double followCentre (double retune) noexcept;
    void forgetNote() noexcept;
    void restartCentre() noexcept;
    /** The note the voice is on its way to, as heard ahead of the output,
        or NaN when it is not leaving its note. */
    double noteAhead (int key) const noexcept;
    /** Whether the voice ahead holds still on one note. */
    bool isSteadyAhead (int key) const noexcept;
    /** How fast the voice ahead may move and still count as held, cents
        per second. */
    double aheadDriftLimit() const noexcept;
    double standInCorrection (int key, double retune) noexcept;
    void updateNeedle (double heardWet) noexcept;

    double stepRate = fallbackSampleRateHz;
    double k3 = 0.0, k40 = 0.0;
    int64_t restartGap = 0;

    bool robot = false;
    StrengthRamp strengthRamp;
    double computedForStrength = -1.0;
    Derived derived;

    bool voiced = false;
    double currentPitch = 0.0;
    int64_t lastVoicedTime = 0;
    bool hadVoiced = false;

    double fastPitch = 0.0;
    double correction = 0.0;
    /** Set at an onset or a change of note until the note's centre is
        first trusted. */
    bool correctionFromNewNote = false;
    /** Set at an onset until the note's centre is first trusted. */
    bool afterOnset = false;
    VoiceAhead voiceAhead;
    /** Set while the voice moves on to the note heard ahead, from the note
        noteLeft, until the new note's centre is trusted. */
    bool movingToAhead = false;
    double noteLeft = 0.0;
    bool centreRestartedSinceMove = false;
    double centreOffset = 0.0;
    bool centreOffsetValid = false;
    double finalShift = 0.0;
    bool shiftedVoiceWanted = false;
    int attackCounter = 0;
    /** How far the correction has faded in since the onset, 0..1; kept
        through an unvoiced stretch. */
    double attack = 0.0;

    VoiceSlope slope;
    VibratoAnalysis vibrato;
    NoteCentre centre;
    NoteHold note;
    // Steps the voice ahead has been held, counted up to
    // glidingSteadyAheadLength.
    int steadyAheadSteps = 0;
    int glidingSteadyAheadLength = 1;
    HeldNoteCorrection heldNote;
    NeedleReading needle;
};
} // namespace lumisola::dsp
