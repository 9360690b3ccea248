#include "pitch/PitchEngineSizes.h"

#include "DspMath.h"
#include "RoundHalfAway.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
// The hop is 64 analysis samples at the 24 kHz analysis rate of a 48 kHz host
// and scales with the rate, so an estimate always covers the same time.
constexpr double hopSamplesAtReferenceRate = 64.0;
constexpr double referenceAnalysisRateHz = 24000.0;
constexpr int shortestHop = 8;
constexpr int shortestPeriodFloor = 2;

// The input rings hold the look-ahead plus four of the longest periods that the
// shifter reads behind it, with some spare; the analysis ring holds one frame
// (all lags plus the window) with spare.
constexpr int periodsBehindLookAhead = 4;
constexpr int inputRingSpareSamples = 256;

} // namespace

PitchEngineSizes PitchEngineSizes::forSampleRate (double sampleRate) noexcept
{
    PitchEngineSizes s;
    s.sampleRate = sampleRateOrFallback (sampleRate);
    s.analysisRate = 0.5 * s.sampleRate;
    const auto fa = s.analysisRate;

    s.lookAheadSamples = roundHalfAwayToInt (lookAheadSeconds * s.sampleRate);
    s.tauMin = std::max (shortestPeriodFloor, (int) std::floor (fa / highestPitchHz));
    s.tauMax = std::max (s.tauMin + 1, (int) std::ceil (fa / lowestPitchHz));
    s.numLags = s.tauMax + 1;
    s.windowLength = (int) std::ceil (2.0 * fa / lowestPitchHz);
    s.hopLength = std::max (shortestHop, roundHalfAwayToInt (fa * hopSamplesAtReferenceRate / referenceAnalysisRateHz));
    s.minPeriodSamples = 2 * s.tauMin;
    s.maxPeriodSamples = 2 * s.tauMax;
    s.trackHoldHops = std::max (1, roundHalfAwayToInt (fa * trackHoldSeconds / s.hopLength));
    s.confirmationHops = std::max (1, roundHalfAwayToInt (fa * confirmationSeconds / s.hopLength));
    s.jumpAcceptanceHops = std::max (1, roundHalfAwayToInt (fa * jumpAcceptanceSeconds / s.hopLength));
    s.phraseGapHops = std::max (1, roundHalfAwayToInt (fa * phraseGapSeconds / s.hopLength));
    s.centreSmoothingPerHop = 1.0 - std::exp (-s.hopLength / fa);
    s.inputRingLength = nextPowerOfTwo (s.lookAheadSamples + periodsBehindLookAhead * s.maxPeriodSamples + inputRingSpareSamples);
    s.analysisRingLength = nextPowerOfTwo (s.numLags + s.windowLength + analysisRingSpareSamples);
    return s;
}
} // namespace lumisola::dsp
