#include "pitch/PitchDetector.h"

#include "DoublePair.h"
#include "DspMath.h"
#include "RoundHalfAway.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumisola::dsp
{
namespace
{
constexpr double noPeriod = std::numeric_limits<double>::quiet_NaN();

// The window slides by one analysis sample at a time, but the sums are only
// read at evaluations. Slides are gathered, up to as many as the analysis
// ring keeps beyond a frame (so every gathered slide's samples are still
// there), and then added to each lag in the order they came: every lag's
// running sum takes the very same additions, while a block of lags stays in
// registers across the whole batch.
constexpr int largestSlideBatch = PitchEngineSizes::analysisRingSpareSamples;

/** For lags firstLag, firstLag + 1 and firstLag + 2: the sum over i below
    length of (frame[i] - frame[i + lag])^2. The three lags and two pairs of
    terms each keep sums of their own, so the additions overlap instead of
    waiting on one another. */
std::array<double, 3> squaredDifferencesAtThreeLags (const double* frame, int firstLag, int length) noexcept
{
    std::array<DoublePair, 3> evens {}, odds {};
    auto i = 0;
    for (; i + 4 <= length; i += 4)
    {
        const auto even = loadPair (frame + i);
        const auto odd = loadPair (frame + i + 2);
        for (size_t k = 0; k < 3; ++k)
        {
            const auto* lagged = frame + firstLag + (int) k + i;
            const auto evenStep = even - loadPair (lagged);
            const auto oddStep = odd - loadPair (lagged + 2);
            evens[k] += evenStep * evenStep;
            odds[k] += oddStep * oddStep;
        }
    }

    std::array<double, 3> sums {};
    for (size_t k = 0; k < 3; ++k)
    {
        const auto pair = evens[k] + odds[k];
        sums[k] = pair[0] + pair[1];
        for (auto j = i; j < length; ++j)
        {
            const auto step = frame[j] - frame[j + firstLag + (int) k];
            sums[k] += step * step;
        }
    }
    return sums;
}
} // namespace

void PitchDetector::prepare (double sampleRate)
{
    sizes = PitchEngineSizes::forSampleRate (sampleRate);
    kernels = &lagsums::fastestKernels();
    const auto fs = sizes.sampleRate;

    inputRingMask = sizes.inputRingLength - 1;
    bandRing.assign (2 * (size_t) sizes.inputRingLength, 0.0);
    envelopeRing.assign ((size_t) sizes.inputRingLength, 0.0f);

    // Every analysis sample is stored twice, one ring length apart, and the
    // ring runs backwards in memory (sample t at -t modulo its length), so a
    // frame reads as one contiguous run from its newest sample back, wherever
    // it starts. The fine ring is laid out the same way.
    analysisMask = sizes.analysisRingLength - 1;
    analysisRing.assign (2 * (size_t) sizes.analysisRingLength, 0.0);
    fineMask = sizes.fineRingLength - 1;
    fineRing.assign (2 * (size_t) sizes.fineRingLength, 0.0);
    autocorrelation.assign ((size_t) sizes.numLags + 1, 0.0);
    recountCorrection.assign ((size_t) sizes.numLags + 1, 0.0);
    difference.assign ((size_t) sizes.numLags + 1, 1.0);

    // The corners stay well inside Biquad's 1 Hz .. 0.495 fs limit at every
    // host rate, so its clamp never moves them.
    const auto antiAliasHz = antiAliasCornerPerAnalysisRate * sizes.analysisRate;
    conditioningDelay = roundHalfAwayToInt ((1.0 / antiAliasFirstQ + 1.0 / antiAliasSecondQ) * fs / (twoPi * antiAliasHz));
    antiAliasFirst.setCoefficients (Biquad::lowPass (Biquad::design (fs, antiAliasHz, antiAliasFirstQ)));
    antiAliasSecond.setCoefficients (Biquad::lowPass (Biquad::design (fs, antiAliasHz, antiAliasSecondQ)));
    band.setCoefficients (Biquad::lowPass (Biquad::design (fs, std::min (bandCornerPerSampleRate * fs, bandCornerHz), bandQ)));
    highPassCoefficient = 1.0 / (twoPi * envelopeHighPassHz / fs + 1.0);

    prepared = true;
    reset();
}

void PitchDetector::reset() noexcept
{
    std::fill (bandRing.begin(), bandRing.end(), 0.0);
    std::fill (envelopeRing.begin(), envelopeRing.end(), 0.0f);

    antiAliasFirstState = {};
    antiAliasSecondState = {};
    bandState = {};
    previousConditioned = 0.0;
    previousHighPassed = 0.0;

    std::fill (analysisRing.begin(), analysisRing.end(), 0.0);
    t = -1;
    std::fill (fineRing.begin(), fineRing.end(), 0.0);
    u = -1;
    hopCountdown = 0;
    pendingSlides = 0;
    std::fill (autocorrelation.begin(), autocorrelation.end(), 0.0);
    std::fill (recountCorrection.begin(), recountCorrection.end(), 0.0);
    recountRowsDone = notRecounting;
    std::fill (difference.begin(), difference.end(), 1.0);

    hasPrevious = false;
    previousPeriod = 0.0;
    trackHoldCount = 0;
    confirmationCount = 0;
    lastPeriod = 0.0;
    hasCentre = false;
    centreCents = 0.0;
    jumpCount = 0;
    restHops = 0;
    phraseHops = 0;

    estimates.clear();
    tracker.reset ((double) sizes.maxPeriodSamples);
}

void PitchDetector::processSample (double voice, int64_t n) noexcept
{
    conditionRun (&voice, n, 1);
    analyseSample (voice, n);
}

void PitchDetector::analyseSample (double conditioned, int64_t n) noexcept
{
    if (! prepared || (n & (sizes.decimation / 2 - 1)) != 0)
        return;

    pushFineSample (conditioned);
    if ((n & (sizes.decimation - 1)) != 0)
        return;

    pushAnalysisSample (conditioned);

    if (hopCountdown == 0)
    {
        hopCountdown = sizes.hopLength;
        evaluate (n);
    }
    --hopCountdown;
}

void PitchDetector::conditionRun (double* voices, int64_t n, int length) noexcept
{
    if (! prepared)
    {
        std::fill (voices, voices + length, 0.0);
        return;
    }

    // The filters run skewed: in one step the first anti-alias section takes
    // sample i, the second sample i - 1, and the band filter and the
    // high-pass sample i - 2. Each sample still passes them in order with the
    // same arithmetic, but within a step no filter waits on another, so the
    // processor runs their recursions side by side. The states stay in
    // locals, and so in registers, for the whole run.
    auto first = antiAliasFirstState, second = antiAliasSecondState, banding = bandState;
    auto previousA = previousConditioned, previousH = previousHighPassed;
    const auto ringLength = (size_t) sizes.inputRingLength;
    for (int step = 0; step < length + 2; ++step)
    {
        if (const auto i = step - 2; i >= 0)
        {
            const auto a = voices[i];
            const auto ringIndex = (size_t) ((n + i) & inputRingMask);
            const auto banded = (double) (float) band.processSample (a, banding);
            bandRing[ringIndex] = banded;
            bandRing[ringIndex + ringLength] = banded;

            const auto h = Biquad::flushTiny (highPassCoefficient * (previousH + a - previousA));
            envelopeRing[ringIndex] = (float) std::abs (h);
            previousA = a;
            previousH = h;
        }
        if (const auto i = step - 1; i >= 0 && i < length)
            voices[i] = antiAliasSecond.processSample (voices[i], second);
        if (step < length)
            voices[step] = antiAliasFirst.processSample (voices[step], first);
    }
    antiAliasFirstState = first;
    antiAliasSecondState = second;
    bandState = banding;
    previousConditioned = previousA;
    previousHighPassed = previousH;
}

void PitchDetector::pushFineSample (double x) noexcept
{
    ++u;
    const auto index = (size_t) (-u & fineMask);
    fineRing[index] = x;
    fineRing[index + (size_t) sizes.fineRingLength] = x;
}

void PitchDetector::pushAnalysisSample (double x) noexcept
{
    ++t;
    const auto index = (size_t) (-t & analysisMask);
    analysisRing[index] = x;
    analysisRing[index + (size_t) sizes.analysisRingLength] = x;

    if (++pendingSlides == largestSlideBatch)
        applyPendingSlides();

    // Recounting from scratch now and then keeps the rounding errors of the
    // running sums from piling up over a long session.
    static_assert ((recountInterval & (recountInterval - 1)) == 0, "the interval is checked with a mask");
    if ((t & (recountInterval - 1)) == 0)
        startRecount();
    if (recountRowsDone != notRecounting)
        continueRecount();
}

void PitchDetector::startRecount() noexcept
{
    // The correction starts as minus the running sums of this frame and
    // gathers the frame's products a few window rows per sample; once it
    // holds them all, adding it to the running sums (slid on meanwhile)
    // leaves a fresh count of the frame plus the slides since, and no
    // single sample carries the whole count.
    applyPendingSlides();
    for (size_t lag = 1; lag < recountCorrection.size(); ++lag)
        recountCorrection[lag] = -autocorrelation[lag];
    recountFrameTime = t;
    recountRowsDone = 0;
}

void PitchDetector::continueRecount() noexcept
{
    // The frame stays in the ring: the ring holds half a window more than a
    // frame, and the rows are done before the ring has moved on that far.
    const auto* frame = frameAt (recountFrameTime);
    const auto lastRow = std::min (sizes.windowLength, recountRowsDone + recountRowsPerSample);
    for (auto k = recountRowsDone; k < lastRow; ++k)
        kernels->addProduct (recountCorrection.data() + 1, frame[k], frame + k + 1, sizes.numLags);
    recountRowsDone = lastRow;

    if (recountRowsDone < sizes.windowLength)
        return;

    applyPendingSlides();
    for (size_t lag = 1; lag < recountCorrection.size(); ++lag)
        autocorrelation[lag] += recountCorrection[lag];
    recountRowsDone = notRecounting;
}

const double* PitchDetector::frameAt (int64_t time) const noexcept
{
    return analysisRing.data() + (-time & analysisMask);
}

void PitchDetector::applyPendingSlides() noexcept
{
    // Slide s of the batch was gathered at analysis sample t - pending + 1 + s:
    // the product of the sample then newest with each lagged one is added,
    // and that of the sample leaving the window, for every lag.
    const auto numLags = sizes.numLags;
    const auto window = sizes.windowLength;
    lagsums::Slide slides[largestSlideBatch];
    for (int s = 0; s < pendingSlides; ++s)
    {
        const auto* frame = frameAt (t - pendingSlides + 1 + s);
        slides[s] = { frame + 1, frame + window + 1, frame[0], frame[window] };
    }
    kernels->applySlides (autocorrelation.data() + 1, slides, pendingSlides, numLags);
    pendingSlides = 0;
}

void PitchDetector::evaluate (int64_t n) noexcept
{
    applyPendingSlides();

    const auto period = choosePeriod();

    auto voiced = false;
    auto pitchCents = 0.0;
    if (! std::isnan (period) && confirm (period))
    {
        pitchCents = hzToCents (sizes.analysisRate / period);
        voiced = passesJumpGuard (pitchCents);
    }
    else
    {
        restHops = std::min (restHops + 1, sizes.phraseGapHops);
    }

    // The two windows the fine frame compares cover 2 (W + tau) fine samples
    // back from the newest; their middle, M (W + tau) / 2 input samples back,
    // is the audio the estimate describes, less the conditioning's delay.
    const auto m = sizes.decimation;
    const auto spanMiddle = n - conditioningDelay - std::llround (0.5 * m * (sizes.windowLength + (voiced ? period : 0.5 * sizes.fineNumLags)));

    // Estimates come every M H input samples; stamping each half of that
    // earlier centres it on the stretch of output it governs.
    const EstimateQueue::Estimate estimate { spanMiddle - m * sizes.hopLength / 2, voiced ? pitchCents : 0.0, voiced };
    estimates.push (estimate);

    tracker.update (voiced, m * period, spanMiddle, n);
}

double PitchDetector::choosePeriod() noexcept
{
    const auto window = sizes.windowLength;
    const auto* frame = frameAt (t);

    auto energy = 0.0;
    for (int i = 0; i < window; ++i)
        energy += frame[i] * frame[i];

    if (energy < window * quietestMeanSquare)
    {
        confirmationCount = 0;
        trackHoldCount = 0;
        return noPeriod;
    }

    computeDifference (frame, energy);
    auto numCandidates = findCandidates();
    if (numCandidates == 0)
        numCandidates = findGlideCandidate();

    if (numCandidates == 0)
    {
        confirmationCount = 0;
        trackHoldCount = 0;
        return noPeriod;
    }

    const auto best = preferShorterPeriod (bestCandidate (numCandidates), numCandidates);
    const auto period = refineOnFineStream (refine (holdTrack (best, numCandidates)));
    previousPeriod = period;
    hasPrevious = true;
    return period;
}

void PitchDetector::computeDifference (const double* frame, double frameEnergy) noexcept
{
    // d(j) = sum of (x[k] - x[k + j])^2 = energy of both windows - 2 r(j);
    // the lagged window's energy slides along with j. Dividing by the running
    // mean of d makes the dips comparable across lags and levels.
    const auto window = sizes.windowLength;
    const auto* r = autocorrelation.data();
    auto* normalised = difference.data();

    normalised[0] = 1.0;
    auto laggedEnergy = frameEnergy;
    auto sum = 0.0;

    for (int j = 1; j <= sizes.numLags; ++j)
    {
        const auto entering = frame[j + window - 1];
        const auto leaving = frame[j - 1];
        laggedEnergy = laggedEnergy + entering * entering - leaving * leaving;
        const auto dj = std::max (0.0, frameEnergy + laggedEnergy - 2.0 * r[j]);
        sum += dj;
        normalised[j] = sum > 0.0 ? j * dj / sum : 1.0;
    }
}

int PitchDetector::findCandidates() noexcept
{
    const auto* d = difference.data();
    const auto tauMax = sizes.tauMax;
    auto count = 0;

    for (int j = sizes.tauMin; j <= tauMax && count < maxCandidates;)
    {
        if (d[j] >= dipThreshold)
        {
            ++j;
            continue;
        }

        while (j < tauMax && d[j + 1] < d[j])
            ++j;
        // A dip still falling at either end of the periods searched lies
        // beyond them (at an onset the lagged windows reach back into the
        // silence before the voice, and d falls on towards the longest lags).
        const auto fallsBeyond = (j == tauMax && d[j + 1] < d[j]) || (j == sizes.tauMin && d[j - 1] < d[j]);
        if (! fallsBeyond)
            candidates[(size_t) count++] = j;

        while (j <= tauMax && d[j] < dipThreshold)
            ++j;
    }

    return count;
}

int PitchDetector::findGlideCandidate() noexcept
{
    // A voice gliding from note to note changes its period within the window,
    // so no dip reaches the threshold; while the last evaluation was voiced,
    // a shallower dip near the tracked period keeps following it.
    if (! hasPrevious || restHops > 0)
        return 0;

    const auto* d = difference.data();
    const auto track = trackRange();
    const auto lowest = std::max (sizes.tauMin, (int) std::ceil (track.lowest));
    const auto highest = std::min (sizes.tauMax, (int) std::floor (track.highest));
    auto deepest = -1;
    for (int j = lowest; j <= highest; ++j)
        if (d[j] < glideDipThreshold && (deepest < 0 || d[j] < d[deepest]))
            deepest = j;

    if (deepest < 0)
        return 0;
    candidates[0] = deepest;
    return 1;
}

int PitchDetector::bestCandidate (int numCandidates) const noexcept
{
    const auto* d = difference.data();
    auto best = candidates[0];

    for (int i = 1; i < numCandidates; ++i)
        if (d[candidates[(size_t) i]] < d[best])
            best = candidates[(size_t) i];

    return best;
}

int PitchDetector::preferShorterPeriod (int best, int numCandidates) const noexcept
{
    // A voice repeats at every multiple of its period; a shorter candidate
    // that divides the best one and is nearly as deep is the true period.
    // A high voice's period spans few analysis samples, so the division is
    // judged between the dips placed between lags, not their whole lags.
    const auto* d = difference.data();
    const auto bestPeriod = refine (best);

    for (int i = 0; i < numCandidates && candidates[(size_t) i] < best; ++i)
    {
        const auto v = candidates[(size_t) i];
        const auto ratio = bestPeriod / refine (v);
        const auto multiple = std::round (ratio);

        if (multiple >= 1.0 && std::abs (ratio - multiple) < multipleTolerance * multiple && d[v] <= d[best] + shorterPeriodMargin)
            return v;
    }

    return best;
}

PitchDetector::PeriodRange PitchDetector::trackRange() const noexcept
{
    return { previousPeriod * std::exp2 (-trackRangeSemitones / (double) semitonesPerOctave), previousPeriod * std::exp2 (trackRangeSemitones / (double) semitonesPerOctave) };
}

int PitchDetector::holdTrack (int best, int numCandidates) noexcept
{
    // A new phrase has no track worth holding yet: its first windows are
    // still filling with voice and may favour half the period, and holding
    // that would lock the note an octave up.
    if (! hasPrevious || restHops >= sizes.phraseGapHops)
    {
        trackHoldCount = 0;
        return best;
    }

    const auto* d = difference.data();
    const auto [lowest, highest] = trackRange();
    auto onTrack = -1;

    for (int i = 0; i < numCandidates; ++i)
    {
        const auto v = candidates[(size_t) i];
        if (v >= lowest && v <= highest && (onTrack < 0 || d[v] < d[onTrack]))
            onTrack = v;
    }

    if (onTrack < 0 || onTrack == best || ++trackHoldCount > sizes.trackHoldHops)
    {
        trackHoldCount = 0;
        return best;
    }

    return onTrack;
}

double PitchDetector::refine (int lag) const noexcept
{
    // A parabola through the dip and its neighbours places the period
    // between lags.
    const auto* d = difference.data();
    return lag + parabolicVertexOffset (d[lag - 1], d[lag], d[lag + 1], Extremum::minimum);
}

double PitchDetector::refineOnFineStream (double period) const noexcept
{
    // The fine frame starts at the stream's newest sample and runs back; the
    // three fine lags nearest the period stay within it.
    const auto window = 2 * sizes.windowLength;
    const auto centre = (int) std::min ((int64_t) std::llround (2.0 * period), (int64_t) sizes.fineNumLags - 2);
    const auto* frame = fineRing.data() + (-u & fineMask);
    const auto sums = squaredDifferencesAtThreeLags (frame, centre - 1, window);
    // As the normalised difference does, weigh each lag's difference by the
    // lag, so the parabola bends as the search's does.
    double weighted[3] {};
    for (int k = 0; k < 3; ++k)
        weighted[k] = (double) (centre - 1 + k) * sums[(size_t) k];
    return 0.5 * ((double) centre + parabolicVertexOffset (weighted[0], weighted[1], weighted[2], Extremum::minimum));
}

bool PitchDetector::confirm (double period) noexcept
{
    // The count only matters up to K2; holding it there keeps a tone that
    // lasts for weeks from overflowing it.
    if (confirmationCount > 0 && std::abs (std::log2 (period / lastPeriod)) < confirmationOctaves)
        confirmationCount = std::min (confirmationCount + 1, sizes.confirmationHops);
    else
        confirmationCount = 1;

    lastPeriod = period;
    return confirmationCount >= sizes.confirmationHops;
}

bool PitchDetector::passesJumpGuard (double pitchCents) noexcept
{
    // A leap of about an octave and a half is far more likely a gross error
    // than singing; it is believed only once it has lasted about 400 ms.
    if (! hasCentre || restHops >= sizes.phraseGapHops)
    {
        centreCents = pitchCents;
        jumpCount = 0;
        hasCentre = true;
        restHops = 0;
        phraseHops = 0;
        return true;
    }
    restHops = 0;
    phraseHops = std::min (phraseHops + 1, sizes.phraseGapHops);

    if (std::abs (pitchCents - centreCents) >= grossJumpCents)
    {
        const auto acceptanceHops = phraseHops < sizes.phraseGapHops ? sizes.confirmationHops : sizes.jumpAcceptanceHops;
        if (++jumpCount < acceptanceHops)
            return false;

        centreCents = pitchCents;
        jumpCount = 0;
        return true;
    }

    centreCents += (pitchCents - centreCents) * sizes.centreSmoothingPerHop;
    jumpCount = 0;
    return true;
}
} // namespace lumisola::dsp
