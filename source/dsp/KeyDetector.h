#pragma once

#include "DspMath.h"

#include <array>
#include <cstdint>

namespace lumisola::dsp
{
/** AUTO: finds the major key of the song from about one chorus of the
    singer's own voice.

    While listening, every voiced sample adds its duration to a histogram of
    pitch classes with one-cent bins (bin i covers [i, i + 1) cents above C).
    As soon as 20 s of voiced singing are in, the histogram is matched
    against the twelve major scales and the best one becomes the result, a
    KEY index 1..12 (1 = "C / Am" ... 12 = "B / G#m"), the numbering the
    pitch engine's setKey() takes. When the singer does not give it enough
    voice, the detection gives up: after 60 s with less than 5 s voiced, and
    after 180 s in any case. It also gives up, at the 20 s, on a voice that
    talked rather than sang: unless at least 75 % of the voiced time was on
    held notes, no key is announced. A held note is a stretch of 150 ms or
    more whose centre (the pitch averaged over the last 150 ms, which takes
    out a vibrato) stays within 50 cents of where it began; an unvoiced gap
    of more than 40 ms ends it. Speech glides through its syllables and
    holds less than 65 % even when read out as evenly as a speech
    synthesiser does; sung words, scoops and a vibrato of 50 cents either
    way hold over 85 %. The measure runs on a grid of one millisecond.

    The match first finds how far the singer's notes sit from the
    equal-tempered grid (the circular mean of all pitches modulo a semitone,
    used only when the notes agree on it), so a voice that is consistently
    flat or sharp still lands on its own notes.

    Pitches are cents on the MIDI scale (6000 = middle C); anything that is
    not finite means "no pitch" and only lets the clock run. Times are
    seconds of audio at the prepared sample rate.

    Threads: every call belongs to the audio thread, including the getters.
    A start request from the AUTO button is applied there by calling
    startListening() between two samples; the processor copies the state and
    the result into its own lock-free readout for the editor.

    Real-time safe: all storage is fixed inside the object, nothing is ever
    allocated, nothing locks. feedPitch() costs a few operations (a few more
    once a millisecond); only the
    sample that completes the 20 voiced seconds also runs the match, once
    (1200 bin visits and 100 sine/cosine pairs).
*/
class KeyDetector
{
public:
    enum class State
    {
        idle = 0,
        listening = 1,
        done = 2,
        givenUp = 3
    };

    static constexpr int noKey = 0;
    static constexpr double requiredVoicedSeconds = 20.0;
    static constexpr double voiceCheckSeconds = 60.0;
    static constexpr double minVoicedSecondsAtCheck = 5.0;
    static constexpr double maxListeningSeconds = 180.0;

    /** Stores newSampleRate (Hz; not above 0 means 48000). Leaves the
        state, the result and what was heard so far as they are; the chain's
        reset() after it puts the detector back to idle. */
    void prepare (double newSampleRate) noexcept;

    /** Back to idle with no result. The histogram and the clocks stay until
        the next startListening() clears them. */
    void reset() noexcept;

    /** Starts a fresh detection from any state: empty histogram, both clocks
        at zero, listening. Restarting while listening throws away what was
        heard so far. */
    void startListening() noexcept;

    /** One sample of the voice's pitch in cents, or NaN while unvoiced.
        Ignored unless listening. */
    void feedPitch (double pitchCents) noexcept;

    State getState() const noexcept { return state; }

    /** Seconds of voice heard since listening began (20 decide). */
    double getVoicedSeconds() const noexcept { return (double) voicedCount * samplePeriod; }

    /** The detected key 1..12 once done, else noKey. It is fixed in the very
        sample in which the state becomes done. */
    int getResult() const noexcept { return result; }

private:
    int analyse() const noexcept;

    /** The centre of a held note stays within this distance of where the
        note began... */
    static constexpr double heldWindowCents = 50.0;
    /** ...for at least this many steps of the grid, */
    static constexpr int minHeldSteps = 150;
    /** the centre being the mean of the pitch over this many steps; */
    static constexpr int centreSteps = 150;
    /** a gap without voice longer than this many steps ends a note. */
    static constexpr int maxGapSteps = 40;
    static constexpr double stepSeconds = 0.001;
    /** The share of the voiced time a singer spends on held notes at least. */
    static constexpr double minHeldShare = 0.75;

    void followStep (double pitchCents) noexcept;
    double centreWith (double pitchCents) noexcept;
    void addToHistogram (double centreCents) noexcept;
    void forgetNote() noexcept;

    double sampleRate = fallbackSampleRateHz;
    double samplePeriod = 1.0 / fallbackSampleRateHz;
    State state = State::idle;
    int result = noKey;
    // The two clocks: samples since listening began, the voiced ones and all.
    int64_t voicedCount = 0;
    int64_t totalCount = 0;
    // The held-note measure, on its grid: samples per step and the samples
    // into the step now; the voiced steps and those on held notes; the note
    // now, its beginning and the gap since its last voice; the pitches its
    // centre is the mean of.
    int64_t stepSamples = 1;
    int64_t stepPhase = 0;
    int64_t voicedSteps = 0;
    int64_t heldSteps = 0;
    int noteSteps = 0;
    double noteStart = 0.0;
    int gapSteps = 0;
    std::array<double, centreSteps> recentPitches {};
    int numRecent = 0;
    int nextRecent = 0;
    double recentSum = 0.0;
    std::array<double, centsPerOctave> histogram {};
};
} // namespace lumisola::dsp
