#pragma once

#include "Biquad.h"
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

    The block outputs only the echo (no dry voice); the caller mixes it in.

    prepare() allocates; reset() and processSample() are real-time safe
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

    /** One sample frame. input and output point at two floats (one per
        channel); only prepared channels are read or written, and the caller
        has cleared output beforehand. amount is the ECHO setting, 0..1;
        values outside are clamped and NaN counts as 0. Writes nothing before
        the first prepare(). */
    void processSample (const float* input, float* output, float amount) noexcept;

private:
    /** One sample through channel c's loop: returns the echo leaving the
        line and feeds input plus that echo times feedback back in;
        wroteSound is set when what went in was not exactly zero. */
    double runLoop (int c, float input, double feedback, bool& wroteSound) noexcept;
    /** Both loops of a stereo echo at once, each lane one channel's loop. */
    DoublePair runStereoLoops (const float* input, double feedback, bool& wroteSound) noexcept;
    /** True when every filter state is exactly zero. */
    bool statesAreZero() const noexcept;

    int channels = 0;
    int length[maxChannels] {};
    int position[maxChannels] {};
    std::vector<float> line[maxChannels];
    Biquad highPass;
    Biquad lowPass;
    Biquad::State highPassState[maxChannels] {};
    Biquad::State lowPassState[maxChannels] {};
    // The stereo loops' filter states, the channels side by side.
    Biquad::PairState highPassPair;
    Biquad::PairState lowPassPair;
    // Samples in a row that put only zeros in and left every state at zero,
    // counted up to silentAfter (the longer line): from there on both lines
    // hold zeros.
    int silentSamples = 0;
    int silentAfter = 0;
};
} // namespace lumisola::dsp
