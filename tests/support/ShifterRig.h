#pragma once

#include "pitch/PitchDetector.h"
#include "pitch/PitchShifter.h"
#include "pitch/WetFade.h"

#include <cstdint>
#include <vector>

namespace testsupport
{
/** The pitch engine's signal path with a fixed shift in place of the note
    targeting, for measuring the shifter on its own. The detector and the
    shifter run exactly as in PitchEngine (input rings, look-ahead, estimates
    taken when the output reaches them, a leap restarting the grains); every
    voiced stretch that repeats over the look-ahead is shifted by a set number
    of cents, and the shifted voice fades in up to a set wet amount and out
    again over the engine's wet ramps. prepare() allocates; processSample() does not.
*/
class ShifterRig
{
public:
    static constexpr int maxChannels = 2;

    void prepare (double sampleRate, int numChannels);
    void reset() noexcept;

    /** The shift in cents and the wet amount (0..1) the voice fades in to. */
    void setShift (double shiftCents, double wetAmount) noexcept;

    /** samples[c] points at the current sample of channel c; it is replaced
        by the output for the input one look-ahead earlier. */
    void processSample (float* const* samples, int numChannels) noexcept;

    int getLatencySamples() const noexcept { return detector.getSizes().lookAheadSamples; }
    /** The wet amount at the sample just written out. */
    double getWet() const noexcept { return wet.get(); }

private:
    void takeEstimatesUpTo (int64_t outputTime) noexcept;

    lumisola::dsp::PitchDetector detector;
    lumisola::dsp::PitchShifter shifter;
    std::vector<float> inputRings[maxChannels];
    int ringMask = 0;
    int preparedChannels = 0;
    int64_t sampleCounter = 0;

    double shift = 0.0;
    double wetAmount = 0.0;
    lumisola::dsp::WetFade wet;
    bool voiced = false;
    bool hadVoiced = false;
    double lastVoicedPitch = 0.0;
};
} // namespace testsupport
