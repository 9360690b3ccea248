#pragma once

#include "ControlRanges.h"
#include "DspMath.h"
#include "pitch/PitchStrength.h"
#include "pitch/PowerOfTwoRing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumisola::dsp
{
/** The gentle side of PITCH: puts a note that is held steadily but out of
    tune back onto its note, and leaves everything that moves alone.

    The engine runs one step() per voiced output sample. A note counts as
    steady once the fast (3 Hz) pitch has stayed within 50 cents for a whole
    stability window; its pitch is then the average of the raw pitch over the
    last 180 ms at most. When that average is unambiguously near one note
    (at most 60 cents from it and at least 20 cents closer to it than to the
    next allowed note) and further from it than the tolerance, the correction
    glides in over 100 ms and then follows the average with a 200 ms time
    constant; as soon as the note stops being steady or needs no help it
    glides out over 60 ms. A higher PITCH narrows the tolerance (35 cents at
    1 and below, 20 at 40, 10 from 70) and shortens the window (150 ms,
    120 ms, 60 ms), so the correction engages sooner and on smaller errors.

    The singer's own tuning is learned on the way: the first steady reading
    of each note records how far it sits from the semitone grid (readings
    more than 40 cents off are ignored, the last eight are kept). Once five
    or more agree within 15 cents (between their upper and lower quarters)
    their median, limited to +-15 cents, shifts the grid the notes are judged
    against, so a singer who is always a little sharp is not pulled flat.

    Pitches, the average, the tolerance and the correction are cents on the
    MIDI scale (6000 = middle C); the window is counted in samples at the
    prepared rate. Strength is PITCH, 0..100. The correction is what the
    engine adds to the voice's pitch; the engine forces it to 0 while PITCH
    is 0 (zeroCorrection()).

    prepare() allocates; every other call is real-time safe (no allocation,
    no locking; a step costs a few ring updates and two binary searches of at
    most 150 ms of indices, a learned reading also sorts eight values) and
    belongs to the audio thread.
*/
class HeldNoteCorrection
{
public:
    static constexpr double defaultStrength = ControlDefaults::pitch;
    static constexpr double maxStrength = PitchStrength::full;

    HeldNoteCorrection() noexcept { setStrength (defaultStrength); }

    /** Sizes the rings for sampleRate (Hz; not above 0 means 48000),
        recomputes the window length for the current strength, then resets. */
    void prepare (double sampleRate);

    /** Empties everything, the learned reference tuning included. */
    void reset() noexcept;

    /** Forgets the current note: no correction, no glide, an empty window and
        average, so a new note has to be steady for a full window again. The
        learned reference tuning, and whether the current note has already
        given its reading, are kept. */
    void clear() noexcept;

    /** Sets the correction to 0 at once and leaves every other state alone. */
    void zeroCorrection() noexcept;

    /** Derives the tolerance and the stability window from PITCH (0..100;
        clamped, NaN counts as 0). Takes effect at the next step(). */
    void setStrength (double strength) noexcept;

    /** One voiced sample: pitchCents is the sung pitch, fastPitchCents the
        engine's 3 Hz smoothed pitch, both finite; key is the KEY index
        (0 = every note, 1..12 the major keys C..B). Does nothing before the
        first prepare(). */
    void step (double pitchCents, double fastPitchCents, int key) noexcept;

    /** hc: the correction in cents to add to the voice's pitch. */
    double getCorrectionCents() const noexcept { return correction; }

    /** Whether anything would need clearing: a steady note, a correction or
        pitches in the average. */
    bool isActive() const noexcept { return steady || correction != 0.0 || averageCount > 0; }

private:
    static constexpr int maxReadings = 8;

    void emptyAverage() noexcept;
    void addToAverage (double pitchCents) noexcept;
    void learnReading (double averagePitch) noexcept;
    void glideTowards (double goal) noexcept;
    void release() noexcept;

    double sampleRate = fallbackSampleRateHz;
    double strength = defaultStrength;
    double tolerance = 0.0;
    int windowLength = 1;
    int longestWindow = 1;
    int averageLength = 1;
    int rampInLength = 1;
    double releaseLength = 1.0;
    double followCoefficient = 0.0;

    /** The fast pitch of the latest samples, by sample index. */
    PowerOfTwoRing<double> fastPitches;
    int64_t sampleIndex = 0;
    /** Sample indices of the candidates for the window's running maximum
        and minimum, oldest first. */
    RingQueue<int64_t> maxima, minima;
    int fillCount = 0;
    bool steady = false;

    std::vector<double> averageRing;
    int averageWrite = 0;
    int averageCount = 0;
    double averageSum = 0.0;

    std::array<double, maxReadings> readings {};
    int readingWrite = 0;
    int readingCount = 0;
    double referenceOffset = 0.0;
    bool measuredThisNote = false;

    double correction = 0.0;
    double rampStart = 0.0;
    int rampCounter = 0;
    bool ramping = false;
    double releaseStep = 0.0;
};
} // namespace lumisola::dsp
