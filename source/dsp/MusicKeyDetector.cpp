#include "MusicKeyDetector.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
using PerPitchClass = std::array<double, semitonesPerOctave>;

// How strongly listeners feel each pitch class belongs to a key, from its
// tonic up (Krumhansl and Kessler's probe-tone ratings).
constexpr PerPitchClass majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr PerPitchClass minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
constexpr int relativeMajorAbove = 3;

/** How well heard follows profile with its tonic on pitch class tonic
    (Pearson correlation, -1..1). */
double fitOf (const PerPitchClass& heard, const PerPitchClass& profile, int tonic) noexcept
{
    constexpr auto n = (double) semitonesPerOctave;
    auto meanHeard = 0.0, meanProfile = 0.0;
    for (int pc = 0; pc < semitonesPerOctave; ++pc)
    {
        meanHeard += heard[(size_t) pc] / n;
        meanProfile += profile[(size_t) pc] / n;
    }
    auto product = 0.0, heardSquares = 0.0, profileSquares = 0.0;
    for (int pc = 0; pc < semitonesPerOctave; ++pc)
    {
        const auto h = heard[(size_t) pc] - meanHeard;
        const auto p = profile[(size_t) ((pc - tonic + semitonesPerOctave) % semitonesPerOctave)] - meanProfile;
        product += h * p;
        heardSquares += h * h;
        profileSquares += p * p;
    }
    return heardSquares > 0.0 ? product / std::sqrt (heardSquares * profileSquares) : 0.0;
}
} // namespace

void MusicKeyDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = sampleRateOrFallback (newSampleRate);
    decimation = std::max (1, (int) std::exp2 (std::round (std::log2 (sampleRate / analysisRateHz))));
    const auto analysisRate = sampleRate / decimation;
    frameLength = std::max (1, (int) std::lround (frameSeconds * analysisRate));

    cicScale = 1.0 / (fixedPointOne * std::pow ((double) decimation, (double) cicOrder));
    musicFloorPower = std::pow (10.0, musicFloorDb / 10.0);

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto hz = centsToHz (lowestBinCents + centsPerSemitone * bin);
        const auto radius = std::exp (-pi * binWidthPerHz * hz / analysisRate);
        poleRe[(size_t) bin] = radius * std::cos (twoPi * hz / analysisRate);
        poleIm[(size_t) bin] = radius * std::sin (twoPi * hz / analysisRate);
        // The narrower a resonator, the louder it rings, and the decimator
        // lets high notes through a little weaker: each bin is scaled to the
        // same gain at its own note, so high notes count as much as low.
        binGain[(size_t) bin] = (1.0 - radius) / decimatorGainAt (hz / analysisRate);
    }
    reset();
}

void MusicKeyDetector::reset() noexcept
{
    state = State::idle;
    result = noKey;
    integrators = {};
    combs = {};
    decimationPhase = 0;
    frameCount = 0;
    stateRe = {};
    stateIm = {};
    frameEnergy = {};
    framePower = 0.0;
    heard = {};
    musicFrames = 0;
    steadyFrames = 0;
    leadingEntry = noKey;
    openingRoot = -1;
    lastFrameWasMusic = false;
}

void MusicKeyDetector::startListening() noexcept
{
    reset();
    state = State::listening;
}

void MusicKeyDetector::cancel() noexcept
{
    if (state == State::listening)
        state = State::idle;
}

void MusicKeyDetector::feed (const float* music, int numSamples) noexcept
{
    if (state != State::listening || music == nullptr)
        return;

    for (int i = 0; i < numSamples && state == State::listening; ++i)
    {
        // Non-finite input counts as silence, as in the chain; louder than
        // full scale is held there, so the fixed-point sums keep their range.
        const auto x = std::isfinite (music[i]) ? std::clamp ((double) music[i], -1.0, 1.0) : 0.0;
        framePower += x * x;
        integrate ((int64_t) (x * fixedPointOne));
        if (++decimationPhase == decimation)
        {
            decimationPhase = 0;
            takeDecimatedSample (combOutput());
        }
    }
}

void MusicKeyDetector::integrate (int64_t x) noexcept
{
    // Integer sums wrap round exactly, so the integrators may run forever:
    // the combs take differences, which the wrapping leaves right.
    auto value = (uint64_t) x;
    for (auto& integrator : integrators)
    {
        integrator += value;
        value = integrator;
    }
}

double MusicKeyDetector::combOutput() noexcept
{
    auto value = integrators.back();
    for (auto& comb : combs)
    {
        const auto difference = value - comb;
        comb = value;
        value = difference;
    }
    return (double) (int64_t) value * cicScale;
}

double MusicKeyDetector::decimatorGainAt (double cyclesPerAnalysisSample) const noexcept
{
    // The averaging of decimation input samples, cicOrder times over.
    const auto x = pi * cyclesPerAnalysisSample;
    const auto average = std::abs (std::sin (x) / (decimation * std::sin (x / decimation)));
    return std::pow (average, (double) cicOrder);
}

void MusicKeyDetector::takeDecimatedSample (double x) noexcept
{
    for (size_t bin = 0; bin < (size_t) numBins; ++bin)
    {
        const auto re = x + poleRe[bin] * stateRe[bin] - poleIm[bin] * stateIm[bin];
        const auto im = poleIm[bin] * stateRe[bin] + poleRe[bin] * stateIm[bin];
        stateRe[bin] = re;
        stateIm[bin] = im;
        frameEnergy[bin] += re * re + im * im;
    }
    if (++frameCount == frameLength)
        finishFrame();
}

void MusicKeyDetector::finishFrame() noexcept
{
    const auto meanSquare = framePower / (double) (frameLength * decimation);
    lastFrameWasMusic = meanSquare > musicFloorPower;

    if (lastFrameWasMusic)
    {
        // Magnitudes, so the loudest bass note does not outweigh the chords;
        // each counts only by how far it stands above its neighbours, so
        // drums and noise, loud in every bin alike, add nothing.
        PerBin magnitude {};
        for (size_t bin = 0; bin < (size_t) numBins; ++bin)
            magnitude[bin] = binGain[bin] * std::sqrt (frameEnergy[bin]);
        PerPitchClass frame {};
        auto total = 0.0;
        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto below = magnitude[(size_t) std::max (bin - 1, 0)];
            const auto above = magnitude[(size_t) std::min (bin + 1, numBins - 1)];
            const auto tonal = std::max (0.0, magnitude[(size_t) bin] - 0.5 * (below + above));
            frame[(size_t) (bin % semitonesPerOctave)] += tonal;
            total += tonal;
        }
        if (total > 0.0)
            for (int pc = 0; pc < semitonesPerOctave; ++pc)
                heard[(size_t) pc] += frame[(size_t) pc] / total;
        ++musicFrames;
        // A song most often opens on its home chord: the strongest note of
        // the first second leans the choice towards the keys it is home to.
        if (musicFrames == framesOf (openingSeconds))
            openingRoot = (int) (std::max_element (heard.begin(), heard.end()) - heard.begin());
        decide();
    }

    frameEnergy = {};
    framePower = 0.0;
    frameCount = 0;
}

void MusicKeyDetector::decide() noexcept
{
    if (musicFrames < framesOf (firstDecisionSeconds))
        return;

    // A minor key counts for its relative major's entry: the best fit of
    // the two is the entry's.
    std::array<double, semitonesPerOctave> entryFit {};
    for (int tonic = 0; tonic < semitonesPerOctave; ++tonic)
    {
        const auto relativeMinor = (tonic - relativeMajorAbove + semitonesPerOctave) % semitonesPerOctave;
        const auto opensOn = [this] (int pitchClass) { return openingRoot == pitchClass ? openingBonus : 0.0; };
        entryFit[(size_t) tonic] = std::max (fitOf (heard, majorProfile, tonic) + opensOn (tonic), fitOf (heard, minorProfile, relativeMinor) + opensOn (relativeMinor));
    }
    const auto best = (int) (std::max_element (entryFit.begin(), entryFit.end()) - entryFit.begin());
    auto runnerUp = -1.0;
    for (int tonic = 0; tonic < semitonesPerOctave; ++tonic)
        if (tonic != best)
            runnerUp = std::max (runnerUp, entryFit[(size_t) tonic]);

    const auto clear = entryFit[(size_t) best] >= minFit && entryFit[(size_t) best] - runnerUp >= minLead;
    const auto entry = best + 1;
    steadyFrames = clear && entry == leadingEntry ? steadyFrames + 1 : (clear ? 1 : 0);
    leadingEntry = clear ? entry : noKey;

    if (steadyFrames >= framesOf (steadySeconds))
    {
        result = entry;
        state = State::done;
    }
    else if (musicFrames >= framesOf (maxMusicSeconds))
    {
        state = State::givenUp;
    }
}
} // namespace lumisola::dsp
