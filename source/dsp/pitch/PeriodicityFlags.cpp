#include "pitch/PeriodicityFlags.h"

#include "DoublePair.h"
#include "DspMath.h"
#include "RoundHalfAway.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
// While voiced the period is extrapolated from one period after the estimate,
// by at most 20 %, and lags within 15 % of it are tried; a voice whose last
// period holds less than 30 % of the energy of the one before is fading and
// only its exact period is tried. After the voice is lost the last period is
// tried within 25 %.
constexpr double largestExtrapolation = 0.2;
constexpr double voicedTolerance = 0.15;
constexpr double lostTolerance = 0.25;
constexpr double fadingEnergyRatio = 0.3;
constexpr double lagStepPerPeriod = 0.0125;
constexpr double repeatingCorrelation = 0.5;
// Checked periods lie between three periods of history and the checked point,
// and each check flags the samples up to 8 past it.
constexpr int periodsOfHistory = 3;
constexpr int flagsPastCheckPoint = 8;

// The band signal holds nothing above 1 kHz, so every sum below reads every
// stride-th sample, about a 12 kHz stream whatever the host rate: the lags
// tried stay exact, and a check costs about as much at 192 kHz as at 48 kHz.
// The samples are kept in stride phases, each phase's samples side by side,
// so every such read is one contiguous run.
constexpr double sumRateHz = 12000.0;

/** Several sums of products, sum k adding x[k][i] y[k][i] over i below
    terms, taken in one pass, the even and odd terms in the two lanes of a
    pair, so that their additions overlap instead of queueing one after the
    other. */
template <size_t numSums>
std::array<double, numSums> sumsOfProducts (const std::array<const double*, numSums>& x, const std::array<const double*, numSums>& y, int terms) noexcept
{
    std::array<DoublePair, numSums> pairs {};
    auto i = 0;
    for (; i + 2 <= terms; i += 2)
        for (size_t k = 0; k < numSums; ++k)
            pairs[k] += loadPair (x[k] + i) * loadPair (y[k] + i);

    std::array<double, numSums> sums {};
    for (size_t k = 0; k < numSums; ++k)
    {
        sums[k] = pairs[k][0];
        if (i < terms)
            sums[k] += x[k][i] * y[k][i];
        sums[k] += pairs[k][1];
    }
    return sums;
}
} // namespace

void PeriodicityFlags::prepare (const PitchEngineSizes& sizes)
{
    lookAheadWindow = roundHalfAwayToInt (lookAheadWindowSeconds * sizes.sampleRate);
    hangSamples = roundHalfAwayToInt (hangSeconds * sizes.sampleRate);
    minPeriod = sizes.minPeriodSamples;
    maxPeriod = sizes.maxPeriodSamples;
    ringMask = sizes.inputRingLength - 1;
    flags.assign ((size_t) sizes.inputRingLength, 0);
    runningSquares.assign (3 * (size_t) maxPeriod + 1, 0.0);
    stride = std::max (1, roundHalfAwayToInt (sizes.sampleRate / sumRateHz));
    phaseLength = nextPowerOfTwo ((sizes.inputRingLength + stride - 1) / stride);
    phases.assign (2 * (size_t) stride * (size_t) phaseLength, 0.0);
    reset();
}

void PeriodicityFlags::reset() noexcept
{
    std::fill (flags.begin(), flags.end(), (uint8_t) 0);
    lastFlagged = -1;
    lastAdded = -1;
    count = 0;
    lastPeriod = 0;
    trackerWasVoiced = false;
    std::fill (phases.begin(), phases.end(), 0.0);
    nextPhase = 0;
    nextPhaseIndex = 0;
}

void PeriodicityFlags::storeInPhase (double x) noexcept
{
    auto* phase = phases.data() + 2 * (size_t) nextPhase * (size_t) phaseLength;
    const auto index = (size_t) (nextPhaseIndex & (phaseLength - 1));
    phase[index] = x;
    phase[index + (size_t) phaseLength] = x;
    if (++nextPhase == stride)
    {
        nextPhase = 0;
        ++nextPhaseIndex;
    }
}

const double* PeriodicityFlags::stridedFrom (int64_t time) const noexcept
{
    const auto index = time / stride;
    const auto phase = time - index * stride;
    return phases.data() + 2 * (size_t) phase * (size_t) phaseLength + (size_t) (index & (phaseLength - 1));
}

int PeriodicityFlags::stridedTerms (int length) const noexcept
{
    return (length + stride - 1) / stride;
}

void PeriodicityFlags::update (int64_t n, const PeriodTracker& tracker, const double* bandRing) noexcept
{
    storeInPhase (bandRing[(size_t) (n & ringMask)]);
    if (n % checkInterval != 0)
        return;

    band = bandRing;
    auto repeats = false;
    auto checkPoint = n - maxPeriod / 2;

    if (tracker.isVoiced())
    {
        const auto periodBefore = lastPeriod;
        const auto p = tracker.getPeriod();
        const auto sinceEstimate = (double) std::max ((int64_t) 0, n - tracker.getLastEstimateTime() - (int64_t) roundHalfAwayToInt (p));
        const auto extrapolated = std::clamp (p + tracker.getSlope() * sinceEstimate, (1.0 - largestExtrapolation) * p, (1.0 + largestExtrapolation) * p);
        lastPeriod = std::clamp (roundHalfAwayToInt (extrapolated), minPeriod, maxPeriod);
        checkPoint = n - lastPeriod;
        if (checkPoint - periodsOfHistory * lastPeriod >= 0)
            repeats = check (checkPoint, lastPeriod, voicedTolerance, true);
        if (! trackerWasVoiced)
            flagBackTo (checkPoint, lastPeriod, repeats, isNewNote (periodBefore, lastPeriod) ? 0 : tracker.getLostTime() + hangSamples + 1);
    }
    else if (lastPeriod > 0 && n - tracker.getLostTime() > hangSamples)
    {
        checkPoint = n - lastPeriod;
        if (checkPoint - periodsOfHistory * lastPeriod >= 0 && lostCheckStillCounts (tracker))
            repeats = check (checkPoint, lastPeriod, lostTolerance, false);
    }

    trackerWasVoiced = tracker.isVoiced();
    const auto flag = repeats ? flagBit : (uint8_t) 0;
    for (auto i = lastFlagged + 1; i <= checkPoint + flagsPastCheckPoint; ++i)
        flags[(size_t) (i & ringMask)] = flag;
    lastFlagged = std::max (lastFlagged, checkPoint + flagsPastCheckPoint);
}

bool PeriodicityFlags::isNewNote (int periodBefore, int period) noexcept
{
    // The hang keeps what may be the lost voice's tail out of the shifted
    // voice. A voice found again more than a semitone away is a new note (a
    // step into a hummed consonant, say): its start repeats at the new
    // period and is heard shifted from there, the hang or not.
    return periodBefore > 0 && centsPerOctave * std::abs (std::log2 ((double) period / periodBefore)) > centsPerSemitone;
}

bool PeriodicityFlags::lostCheckStillCounts (const PeriodTracker& tracker) const noexcept
{
    // When the voice is found again, every flag from the hang's end on is
    // checked again at the new period before the output can use it; until
    // then the estimates that reach the output say unvoiced, so no shifted
    // voice is asked for. Only the flags just before the hang's end are
    // kept and heard, so the lost voice is tested only until they are set:
    // through breaths and rests the checks would otherwise try every lag of
    // the grid and find nothing, sixteen samples at a time.
    const auto afterHang = tracker.getLostTime() + hangSamples + 1;
    return lastFlagged + 1 < afterHang;
}

void PeriodicityFlags::flagBackTo (int64_t checkPoint, int period, bool repeatsNow, int64_t afterHang) noexcept
{
    // The samples the look-ahead window has already taken in, and those
    // flagged ahead of them, were checked while there was no period to check
    // them at: checked again at the new one, a voice that has been repeating
    // since its onset is heard shifted as soon as the detector finds it, not
    // a window later. The hang after a lost voice stays as it was.
    if (lastAdded < 0)
        return;
    const auto windowStart = lastAdded - lookAheadWindow;
    const auto setFlag = [&] (int64_t i, bool repeats) {
        auto& entry = flags[(size_t) (i & ringMask)];
        const auto inWindow = i >= windowStart && i <= lastAdded;
        if ((entry & countedBit) != 0)
            --count;
        entry = repeats ? (uint8_t) (flagBit | (inWindow ? countedBit : 0)) : (uint8_t) 0;
        if (repeats && inWindow)
            ++count;
    };

    const auto step = std::max (checkInterval, period / 2);
    const auto from = std::max (windowStart, afterHang);
    auto flaggedUpTo = from - 1;
    for (auto point = std::max (from, (int64_t) periodsOfHistory * period); point < checkPoint; point += step)
    {
        const auto repeats = check (point, period, voicedTolerance, true);
        for (auto i = flaggedUpTo + 1; i <= point + flagsPastCheckPoint; ++i)
            setFlag (i, repeats);
        flaggedUpTo = point + flagsPastCheckPoint;
    }
    for (auto i = flaggedUpTo + 1; i <= lastFlagged; ++i)
        setFlag (i, repeatsNow);
}

bool PeriodicityFlags::check (int64_t checkPoint, int period, double tolerance, bool voiced) noexcept
{
    // One stretch of the ring serves the fading test and every lag:
    // span[widestLag + i] is the sample at firstCompared + i, and no lag tried
    // reaches further back. The ring holds every sample twice, so the stretch
    // is one contiguous run.
    const auto firstCompared = checkPoint - period;
    const auto widestLag = std::min (roundHalfAwayToInt ((1.0 + tolerance) * period), maxPeriod);
    const auto* span = band + ((firstCompared - widestLag) & ringMask);
    const auto* later = stridedFrom (firstCompared);
    const auto laterTerms = stridedTerms (2 * period);

    if (voiced)
    {
        const auto* last = stridedFrom (firstCompared + period);
        const auto [before, after] = sumsOfProducts<2> ({ later, last }, { later, last }, stridedTerms (period));
        if (after < fadingEnergyRatio * before)
            tolerance = 0.0;
    }

    const auto firstLag = std::max (minPeriod, roundHalfAwayToInt ((1.0 - tolerance) * period));
    const auto lastLag = std::min (roundHalfAwayToInt ((1.0 + tolerance) * period), maxPeriod);
    const auto lagStep = std::max (1, roundHalfAwayToInt (lagStepPerPeriod * period));
    if (firstLag > lastLag)
        return false;

    // The flag says whether any lag of the grid repeats, so the order of the
    // tries does not matter; a sung voice repeats nearest its own period, so
    // trying outwards from there usually succeeds at the first lag. That lag's
    // energy and product are summed directly, along with the later windows'
    // energy.
    const auto lastStep = (lastLag - firstLag) / lagStep;
    const auto nearestStep = std::clamp ((period - firstLag + lagStep / 2) / lagStep, 0, lastStep);
    const auto nearestLag = firstLag + nearestStep * lagStep;
    const auto* nearestEarlier = stridedFrom (firstCompared - nearestLag);
    const auto nearest = sumsOfProducts<3> ({ nearestEarlier, nearestEarlier, later }, { nearestEarlier, later, later }, laterTerms);
    const auto laterEnergy = nearest[2];
    if (laterEnergy <= 0.0)
        return false;

    const auto repeatsWith = [laterEnergy] (double earlierEnergy, double product) {
        return earlierEnergy > 0.0 && product >= repeatingCorrelation * std::sqrt (earlierEnergy * laterEnergy);
    };
    if (repeatsWith (nearest[0], nearest[1]))
        return true;

    // When it does not (breath, talk, a lost voice), every further lag's
    // earlier window is a stretch of the span, and running sums of the span's
    // squares, stride apart, give its energy by a subtraction; the lags either
    // side of the nearest one are tried in pairs, one pass over both their
    // products.
    fillRunningSquares (span, widestLag + 2 * period);
    const auto lastTerm = (2 * period - 1) / stride * stride;
    const auto energyAt = [&] (int lag) {
        const auto first = widestLag - lag;
        const auto before = first >= stride ? runningSquares[(size_t) (first - stride)] : 0.0;
        return runningSquares[(size_t) first + (size_t) lastTerm] - before;
    };

    for (int distance = 1; distance <= lastStep; ++distance)
    {
        const auto below = firstLag + (nearestStep - distance) * lagStep;
        const auto above = firstLag + (nearestStep + distance) * lagStep;
        const auto hasBelow = nearestStep - distance >= 0;
        const auto hasAbove = nearestStep + distance <= lastStep;
        if (hasBelow && hasAbove)
        {
            const auto [belowProduct, aboveProduct] = sumsOfProducts<2> ({ stridedFrom (firstCompared - below), stridedFrom (firstCompared - above) }, { later, later }, laterTerms);
            if (repeatsWith (energyAt (below), belowProduct) || repeatsWith (energyAt (above), aboveProduct))
                return true;
        }
        else if (hasBelow || hasAbove)
        {
            const auto lag = hasBelow ? below : above;
            if (repeatsWith (energyAt (lag), sumsOfProducts<1> ({ stridedFrom (firstCompared - lag) }, { later }, laterTerms)[0]))
                return true;
        }
        else
        {
            break;
        }
    }
    return false;
}

void PeriodicityFlags::fillRunningSquares (const double* span, int length) noexcept
{
    for (int i = 0; i < length; ++i)
        runningSquares[(size_t) i] = span[i] * span[i] + (i >= stride ? runningSquares[(size_t) (i - stride)] : 0.0);
}

bool PeriodicityFlags::updateLookAhead (int64_t outputTime) noexcept
{
    for (auto i = std::max (lastAdded + 1, outputTime); i <= outputTime + lookAheadWindow; ++i)
    {
        auto& entry = flags[(size_t) (i & ringMask)];
        if (i <= lastFlagged && (entry & flagBit) != 0)
        {
            entry |= countedBit;
            ++count;
        }
        else
        {
            entry &= flagBit;
        }
    }
    lastAdded = std::max (lastAdded, outputTime + lookAheadWindow);

    const auto leaving = outputTime - 1;
    if (leaving >= 0)
    {
        auto& entry = flags[(size_t) (leaving & ringMask)];
        if ((entry & countedBit) != 0)
        {
            entry &= flagBit;
            --count;
        }
    }

    return count >= lookAheadWindow + 1;
}
} // namespace lumisola::dsp
