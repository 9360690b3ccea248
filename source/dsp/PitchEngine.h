#pragma once

#include <cstdint>
#include <vector>

/** The voice's pitch engine: PITCH, KEY and ROBOT act here.

    The engine looks 30 ms ahead: every sample it takes the newest input and
    overwrites it with its output for the input D = round(0.03 * sampleRate)
    samples earlier, so the host hears the voice exactly D samples late.

    At this stage the engine carries its lifecycle, its settings and its
    look-ahead rings; detection, targeting and shifting build on them. Until
    they exist the output is the input delayed by D and no pitch is reported.

    prepare() allocates; every other call is real-time safe (no allocation,
    no locking) and belongs to the audio thread.
*/
class PitchEngine
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float maxStrength = 100.0f;
    static constexpr int maxKey = 12;

    /** Sizes the rings for sampleRate (Hz; not above 0 means 48000) and
        numChannels (clamped to 1..2), then resets. */
    void prepare (double sampleRate, int numChannels);

    /** Clears every ring and counter without reallocating. */
    void reset() noexcept;

    /** samples[c] points at the current sample of channel c; it is replaced
        by the engine's output. Only min(prepared, numChannels, 2) channels are
        touched. Does nothing before the first prepare(). */
    void processSample (float* const* samples, int numChannels) noexcept;

    /** PITCH, 0..100; out-of-range values are clamped, NaN counts as 0. */
    void setStrength (float strength) noexcept;
    /** KEY, 0 = every note, 1..12 = the major keys C..B; clamped. */
    void setKey (int key) noexcept;
    void setRobot (bool shouldBeRobot) noexcept;

    float getStrength() const noexcept { return strength; }
    int getKey() const noexcept { return key; }
    bool isRobot() const noexcept { return robot; }

    /** D, the look-ahead in samples: round(0.03 * sampleRate); 0 before prepare. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** Detected pitch in cents at the output time, or NaN while unvoiced. */
    double getVoicedPitch() const noexcept;

    /** How far the corrected voice lies from its note, in cents, or NaN. */
    double getNeedleCents() const noexcept;

private:
    static constexpr double lookAheadSeconds = 0.03;
    static constexpr double shortestPeriodHz = 1100.0;
    static constexpr double longestPeriodHz = 70.0;
    static constexpr int ringSpareSamples = 256;

    static int computeRingLength (int latency, double sampleRate) noexcept;

    float strength = 40.0f;
    int key = 0;
    bool robot = false;

    int preparedChannels = 0;
    int latencySamples = 0;
    int ringMask = 0;
    std::vector<float> inputRings[maxChannels];
    int64_t sampleCounter = 0;
};
