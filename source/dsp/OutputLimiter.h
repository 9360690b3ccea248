#pragma once

#include "DspMath.h"

namespace lumisola::dsp
{
/** Keeps the sung mix (voice, echo and hall) under a fixed ceiling of 0.8913
    (about -1 dBFS): instant attack, 50 ms release, no look-ahead.

    Real-time safe; audio thread only.
*/
class OutputLimiter
{
public:
    static constexpr float ceiling = 0.8913f;
    static constexpr int maxChannels = maxVoiceChannels;

    /** Sets the release coefficient for sampleRate (Hz; not above 0 means 48000). */
    void prepare (double sampleRate) noexcept;

    /** Back to unity gain. */
    void reset() noexcept;

    /** Writes the limited mix of numChannels (at most 2) channels to limited. */
    void limitSample (const float* mix, float* limited, int numChannels) noexcept;

private:
    static constexpr double releaseSeconds = 0.05;

    float kLimiter = 0.0f;
    float limiterGain = 1.0f;
};
} // namespace lumisola::dsp
