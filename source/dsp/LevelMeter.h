#pragma once

#include <array>

namespace lumisola::dsp
{
/** The output loudness: the mean square of what leaves the plug-in over the
    last 300 ms, a rectangular window moving in 10 ms steps. Channels are
    averaged, so a mono and a stereo signal of the same level read the same.
    After a reset the window counts as silence until it has filled.

    Real-time safe; audio thread only.
*/
class LevelMeter
{
public:
    static constexpr int numSlots = 30;
    static constexpr float floorDb = -120.0f;

    /** Sets the 10 ms sub-block length for sampleRate (Hz; not above 0 means 48000). */
    void prepare (double sampleRate) noexcept;

    void reset() noexcept;

    /** Takes the output samples of numChannels (at most 2) channels. */
    void meterSample (const float* output, int numChannels) noexcept;

    /** 10 * log10 of the mean square, -120 dB at the floor. */
    float getOutputLevelDb() const noexcept;

private:
    static constexpr double slotSeconds = 0.01;
    static constexpr float floorPower = 1.0e-12f;

    int meterBlockLength = 1;
    int meterCount = 0;
    int meterIndex = 0;
    double meterSum = 0.0;
    std::array<double, numSlots> meterRing {};
    float meanSquare = 0.0f;
};
} // namespace lumisola::dsp
