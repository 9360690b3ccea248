#include "pitch/PitchEngineSizes.h"

#include "DspMath.h"
#include "RoundHalfAway.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
// The hop is 2.67 ms (128 samples of a 48 kHz host) at every rate.
constexpr double hopSeconds = 128.0 / 48000.0;
constexpr int fewestInputSamplesPerAnalysisSample = 2;
constexpr int shortestHop = 8;
constexpr int shortestPeriodFloor = 2;

// The input rings hold the look-ahead plus four of the longest periods that the
// shifter reads behind it, with some spare; the analysis ring holds one frame
// (all lags plus the window), the half window a fresh count of the sums takes
// to go through it, and spare.
constexpr int periodsBehindLookAhead = 4;
constexpr int inputRingSpareSamples = 256;

} // namespace

PitchEngineSizes PitchEngineSizes::forSampleRate (double sampleRate) noexcept
{
    PitchEngineSizes s;
    s.sampleRate = sampleRateOrFallback (sampleRate);
    s.decimation = std::max (fewestInputSamplesPerAnalysisSample, (int) std::exp2 (std::round (std::log2 (s.sampleRate / searchRateHz))));
    s.analysisRate = s.sampleRate / s.decimation;
    const auto fa = s.analysisRate;

    s.lookAheadSamples = roundHalfAwayToInt (lookAheadSeconds * s.sampleRate);
    s.tauMin = std::max (shortestPeriodFloor, (int) std::floor (fa / highestPitchHz));
    s.tauMax = std::max (s.tauMin + 1, (int) std::ceil (fa / lowestPitchHz));
    s.numLags = s.tauMax + 1;
    s.windowLength = (int) std::ceil (2.0 * fa / lowestPitchHz);
    s.hopLength = std::max (shortestHop, roundHalfAwayToInt (fa * hopSeconds));
    s.minPeriodSamples = s.decimation * s.tauMin;
    s.maxPeriodSamples = s.decimation * s.tauMax;
    s.targetingInterval = std::max (1, roundHalfAwayToInt (s.sampleRate / targetingRateHz));
    s.trackHoldHops = std::max (1, roundHalfAwayToInt (fa * trackHoldSeconds / s.hopLength));
    s.confirmationHops = std::max (1, roundHalfAwayToInt (fa * confirmationSeconds / s.hopLength));
    s.jumpAcceptanceHops = std::max (1, roundHalfAwayToInt (fa * jumpAcceptanceSeconds / s.hopLength));
    s.phraseGapHops = std::max (1, roundHalfAwayToInt (fa * phraseGapSeconds / s.hopLength));
    s.centreSmoothingPerHop = 1.0 - std::exp (-s.hopLength / fa);
    s.inputRingLength = nextPowerOfTwo (s.lookAheadSamples + periodsBehindLookAhead * s.maxPeriodSamples + inputRingSpareSamples);
    s.analysisRingLength = nextPowerOfTwo (s.numLags + s.windowLength + s.windowLength / 2 + analysisRingSpareSamples);
    s.fineNumLags = (int) std::ceil (2.0 * fa / lowestPitchHz) + 1;
    s.fineRingLength = nextPowerOfTwo (s.fineNumLags + 2 * s.windowLength + analysisRingSpareSamples);
    return s;
}
} // namespace lumisola::dsp
