#pragma once

#include "DspMath.h"

#include <vector>

namespace lumisola::dsp
{
/** The ECHO knob: a karaoke echo. Higher is louder and repeats longer.

    Each channel has its own delay loop, 200 ms on the left and 215 ms on the
    right so the repeats spread across the stereo field. Every pass round the
    loop goes through a 300 Hz high-pass and a 4 kHz low-pass (cookbook
    Butterworth sections), so the repeats get thinner and darker the way a
    tape or bucket-brigade echo does, and the loop can never build up rumble
    or hiss. The feedback is 0.2 + 0.4 * amount: the first repeat arrives
    exactly one loop length after the voice, filtered once, and the n-th has
    passed the filters n times and is scaled by feedback^(n-1).

    Everything runs in single precision (the rounding stays more than 85 dB
    below the repeats), the loop filters in direct form I. A run stops where
    a loop wraps round its line, so it reads what comes back round both
    loops before it writes into them, and the four filters go through each
    frame side by side: the high-passes of both loops on one frame, the
    low-passes on the one the high-passes finished two frames earlier.
    Every frame meets the same arithmetic however the frames were cut into
    runs.

    The block outputs only the echo (no dry voice); the caller mixes it in.

    prepare() allocates; reset() and processRun() are real-time safe
    (no allocation, no locking) and belong to the audio thread.
*/
class KaraokeEcho
{
public:
    static constexpr int maxChannels = maxVoiceChannels;
    static constexpr double leftDelaySeconds = 0.2;
    static constexpr double rightDelaySeconds = 0.215;
    static constexpr double highPassHz = 300.0;
    static constexpr double lowPassHz = 4000.0;
    static constexpr double lowestFeedback = 0.2;
    static constexpr double feedbackPerAmount = 0.4;

    /** Sizes the loops for sampleRate (Hz; not above 0 means 48000) and
        numChannels (1, or 2 for any count of 2 or more), designs the loop
        filters and clears everything. */
    void prepare (double sampleRate, int numChannels);

    /** Silences both loops and every filter state without reallocating. */
    void reset() noexcept;

    /** numSamples frames: input[c][i] in, output[c][i] out, for each
        prepared channel c (no other is read or written). amounts[i] is the
        ECHO setting at frame i, 0..1; values outside are clamped and NaN
        counts as 0. output must not overlap input. The output does not
        depend on how a stream of frames is cut into runs. Writes nothing
        before the first prepare(). */
    void processRun (const float* const* input, float* const* output, int numSamples, const float* amounts) noexcept;

private:
    /** Frames taken in at once. */
    static constexpr int maxBatch = 64;
    /** Frames of exact silence in a row, coming back round the loops, after
        which the loop filters are settled if their states have died away. */
    static constexpr int settleAfterQuietFrames = 16;

    /** Frames [0, count) of a run through the loops of numChannels channels
        (count at most maxBatch), none of which wraps round its line on the
        way. */
    template <int numChannels>
    void runLoops (const float* const* input, float* const* output, int count, const float* amounts) noexcept;

    int channels = 0;
    int length[maxChannels] {};
    int position[maxChannels] {};
    std::vector<float> line[maxChannels];
    // The four loop filters, each a lane: the left and right high-pass, then
    // the left and right low-pass (a mono echo leaves its right lanes
    // silent). Coefficients b0, b1, b2, a1, a2 and states x1, x2, y1, y2,
    // each four lanes.
    float coefficients[5][4] {};
    float states[4][4] {};
    // Frames in a row, since the last settling point, whose loops both sent
    // back exact zeros.
    int quietFrames = 0;
    // Samples in a row that put only zeros in and left every state at zero,
    // counted up to silentAfter (the longer line): from there on both lines
    // hold zeros.
    int silentSamples = 0;
    int silentAfter = 0;
    // Whether the run in hand wrote anything but zeros into the lines.
    bool wroteSound = false;
};
} // namespace lumisola::dsp
