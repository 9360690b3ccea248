#pragma once

#include "ControlRanges.h"
#include "DspMath.h"
#include "pitch/NoteTargeting.h"
#include "pitch/PitchDetector.h"
#include "pitch/PitchShifter.h"
#include "pitch/PitchStrength.h"
#include "pitch/WetFade.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumisola::dsp
{
/** The voice's pitch engine: PITCH, KEY and ROBOT act here.

    The engine looks 30 ms ahead: every sample it takes the newest input and
    overwrites it with its output for the input D = round(0.03 * sampleRate)
    samples earlier, so the host hears the voice exactly D samples late.

    The pitch detector (YIN, see PitchDetector) listens to the newest input;
    its time-stamped estimates wait until the delayed output reaches the audio
    they describe and are taken there, so getVoicedPitch() belongs to the
    sample just written out. Only at an onset is the first voiced estimate
    taken 3 ms early: it describes the middle of what the detector compared,
    some way into the note, and waiting for the output to get there would
    leave the note's start uncorrected. The shifter (PitchShifter, pitch-synchronous
    overlap-add) marks the periods of the newest input and, at the output,
    replaces the delayed voice by a copy shifted in pitch wherever the voice is
    voiced and repeats over the 14 ms ahead; the shifted voice fades in over
    10 ms and out over those 14 ms (WetFade, sample by sample). The shift and
    whether the shifted voice is wanted come from the note targeting
    (NoteTargeting), which also gives the needle; it steps every few samples
    (PitchEngineSizes::targetingInterval), counted from the engine's first
    sample, so where a host cuts its blocks changes nothing. With PITCH at 0
    nothing is shifted and the output is the input delayed by exactly D.

    Audio is mono or stereo; the detector hears the mean of the channels.
    Pitch is in cents on the MIDI scale (6900 = 440 Hz, 6000 = middle C).

    prepare() allocates; every other call is real-time safe (no allocation,
    no locking) and belongs to the audio thread.
*/
class PitchEngine
{
public:
    static constexpr int maxChannels = maxVoiceChannels;
    static constexpr float maxStrength = (float) PitchStrength::full;

    /** Sizes the rings for sampleRate (Hz; not above 0 means 48000) and
        numChannels (clamped to 1..2), designs the detector's filters, then
        resets. */
    void prepare (double sampleRate, int numChannels);

    /** Clears every ring, counter and estimate without reallocating; the
        detector evaluates again at the very next sample. */
    void reset() noexcept;

    /** samples[c] points at the current sample of channel c; it is replaced
        by the engine's output. Only min(prepared, numChannels, 2) channels are
        read and written. Does nothing before the first prepare(). */
    void processSample (float* const* samples, int numChannels) noexcept;

    /** processSample for numSamples samples in a row: channels[c][i] is
        sample i of channel c, replaced by the engine's output, and
        voicedPitches[i] receives getVoicedPitch() as it stands after sample
        i. The same output as sample by sample, but the detector's filters run
        over a run of samples at a time, so the processor can overlap them. */
    void processBlock (float* const* channels, int numChannels, int numSamples, double* voicedPitches) noexcept;

    /** PITCH, 0..100; out-of-range values are clamped, NaN counts as 0. */
    void setStrength (float strength) noexcept;
    /** KEY, 0 = every note, 1..12 = the major keys C..B; clamped. */
    void setKey (int key) noexcept;
    void setRobot (bool shouldBeRobot) noexcept;

    /** D, the look-ahead in samples: round(0.03 * sampleRate); 0 before prepare. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** Detected pitch in cents at the output time, or NaN while unvoiced. */
    double getVoicedPitch() const noexcept;

    /** How far the corrected voice lies from its note, in cents, or NaN. */
    double getNeedleCents() const noexcept;

    /** The note the voice is being pulled to at the output time, in cents on
        the MIDI scale, or NaN when there is none. */
    double getTargetCents() const noexcept;

    /** The crossfade between the delayed dry voice (0) and the shifted voice (1)
        at the sample just written out. */
    double getWet() const noexcept { return wet.get(); }

private:
    /** Samples whose input side runs before any of them is analysed (well
        inside the rings' spare samples) and whose output is rendered
        together. */
    static constexpr int runLength = PitchShifter::maxRunLength;

    int channelsUsed (int numChannels) const noexcept;
    /** Stores sample n's input in the rings and returns its mono voice. */
    double takeInput (const float* const* samples, int used, int64_t n) noexcept;
    /** Everything between the input and the output for the next sample:
        analysis, targeting, the grains placed; returns the sample's wet. */
    double followVoice (double conditioned) noexcept;
    /** Writes the output of the last length samples followed, in place. */
    void renderOutput (float* const* samples, int used, int length) noexcept;
    /** One step of the note targeting at outputTime. */
    void stepTargeting (int64_t outputTime, bool periodicAhead) noexcept;
    void takeEstimate (const EstimateQueue::Estimate& estimate, int64_t step) noexcept;
    /** While the targeting hears no voice: takes the queued estimates up to
        the first voiced one due within the onset lead, if there is one. */
    void takeOnsetEarly (int64_t dueBy, int64_t step, int lead) noexcept;
    /** The median of the voiced estimates due within aheadSeconds of dueBy
        (NaN when there are none), and their range and least-squares slope
        when all are voiced. */
    NoteTargeting::VoiceAhead voiceAhead (int64_t dueBy) const noexcept;

    float strength = ControlDefaults::pitch;
    int key = 0;
    bool robot = false;

    int preparedChannels = 0;
    int latencySamples = 0;
    int ringMask = 0;
    std::vector<float> inputRings[maxChannels];
    int64_t sampleCounter = 0;
    int targetingInterval = 1;
    /** How long before its time stamp an onset's first voiced estimate is taken. */
    static constexpr double onsetLeadSeconds = 0.003;
    int onsetLeadSamples = 0;
    /** The same while the shifter already hears the voice repeat at the
        output: as early as the detector's queue reaches. */
    static constexpr double periodicOnsetLeadSeconds = 0.01;
    int periodicOnsetLeadSamples = 0;
    /** How far ahead of the output the queued estimates tell the targeting
        where the voice is going (every one queued: the detector seldom
        reaches 12 ms ahead), and how many of them it takes at most. */
    static constexpr double aheadSeconds = 0.015;
    static constexpr size_t maxEstimatesAhead = 8;
    /** The range of the voice ahead is only told from this many estimates. */
    static constexpr size_t minEstimatesForRange = 3;
    int aheadSamples = 0;
    double secondsPerSample = 1.0;
    /** Samples until the next step of the note targeting; 0 steps now. */
    int samplesToTargetingStep = 0;
    std::array<double, runLength> conditionedRun {};
    std::array<double, runLength> wets {};

    PitchDetector detector;

    NoteTargeting targeting;
    WetFade wet;
    PitchShifter shifter;
};
} // namespace lumisola::dsp
