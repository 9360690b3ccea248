#include "measure/PitchMeasure.h"

#include "measure/MidiCents.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pitchmeasure
{
namespace
{
constexpr double notMeasured = std::numeric_limits<double>::quiet_NaN();
constexpr double twoPi = 6.283185307179586476925;

// A stretch counts as voiced when its best repetition correlates this well.
constexpr double voicedCorrelation = 0.6;
// Of the strong repetitions, the shortest within this fraction of the best is
// the period; longer ones are its multiples.
constexpr double periodPickRatio = 0.97;
// A multiple of the period refines the estimate only while it repeats nearly
// as well as the period itself.
constexpr double multiplePickRatio = 0.95;
constexpr int multipleSearchRadiusSamples = 2;
constexpr double silenceRms = 1.0e-7;

/** Normalised square difference: 2 r (lag) / (energy of both compared parts),
    1 for a perfect repetition.

    Every lag compares the same number of samples, and the two compared parts
    always sit centred on the stretch under a Hann weighting, so a pitch that
    moves is read at the stretch's middle rather than wherever the stretch
    happens to be loudest or earliest. */
std::vector<double> normalisedSquareDifference (const std::vector<double>& x, int longestLag)
{
    const auto numSamples = (int) x.size();
    const auto comparisonLength = numSamples - longestLag;
    std::vector<double> weights ((size_t) comparisonLength);

    for (int i = 0; i < comparisonLength; ++i)
        weights[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / comparisonLength);

    std::vector<double> nsdf ((size_t) longestLag + 1, 0.0);

    for (int lag = 0; lag <= longestLag; ++lag)
    {
        const auto* early = x.data() + (numSamples - comparisonLength - lag) / 2;
        const auto* late = early + lag;
        auto correlation = 0.0, energy = 0.0;

        for (int i = 0; i < comparisonLength; ++i)
        {
            const auto w = weights[(size_t) i];
            correlation += w * early[i] * late[i];
            energy += w * (early[i] * early[i] + late[i] * late[i]);
        }

        nsdf[(size_t) lag] = energy > 0.0 ? 2.0 * correlation / energy : 0.0;
    }

    return nsdf;
}

bool isPeak (const std::vector<double>& nsdf, int lag)
{
    return lag > 0 && lag + 1 < (int) nsdf.size()
        && nsdf[(size_t) lag] >= nsdf[(size_t) lag - 1]
        && nsdf[(size_t) lag] >= nsdf[(size_t) lag + 1];
}

/** The lag of the top of the parabola through a peak and its neighbours. */
double interpolatedPeak (const std::vector<double>& nsdf, int lag)
{
    const auto before = nsdf[(size_t) lag - 1];
    const auto at = nsdf[(size_t) lag];
    const auto after = nsdf[(size_t) lag + 1];
    const auto curvature = before - 2.0 * at + after;

    if (! (curvature < 0.0))
        return lag;

    const auto offset = 0.5 * (before - after) / curvature;
    return lag + std::clamp (offset, -0.5, 0.5);
}

/** The highest point of each positive lobe after the lag-0 lobe, shortest first. */
std::vector<int> lobePeaks (const std::vector<double>& nsdf, int shortestLag)
{
    std::vector<int> peaks;
    auto lag = 1;

    while (lag < (int) nsdf.size() && nsdf[(size_t) lag] >= 0.0)
        ++lag;

    auto best = -1;

    for (; lag < (int) nsdf.size(); ++lag)
    {
        if (nsdf[(size_t) lag] > 0.0)
        {
            if (lag >= shortestLag && isPeak (nsdf, lag) && (best < 0 || nsdf[(size_t) lag] > nsdf[(size_t) best]))
                best = lag;
        }
        else if (best >= 0)
        {
            peaks.push_back (best);
            best = -1;
        }
    }

    if (best >= 0)
        peaks.push_back (best);

    return peaks;
}
} // namespace

double measurePitchCents (const float* samples, int numSamples, double sampleRate, double minHz, double maxHz)
{
    if (samples == nullptr || numSamples <= 0 || ! std::isfinite (sampleRate) || ! (sampleRate > 0.0)
        || ! std::isfinite (minHz) || ! std::isfinite (maxHz) || ! (minHz > 0.0) || ! (maxHz > minHz)
        || ! (maxHz < 0.5 * sampleRate))
        return notMeasured;

    // One lag of headroom past the longest period so its peak can be interpolated.
    const auto longestLag = (int) std::ceil (sampleRate / minHz) + 1;
    const auto shortestLag = std::max (2, (int) std::floor (sampleRate / maxHz));

    if (numSamples < 2 * longestLag)
        return notMeasured;

    auto mean = 0.0;
    for (int i = 0; i < numSamples; ++i)
        mean += (double) samples[i];
    mean /= numSamples;

    std::vector<double> x ((size_t) numSamples);
    auto power = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        x[(size_t) i] = (double) samples[i] - mean;
        power += x[(size_t) i] * x[(size_t) i];
    }

    if (! (std::sqrt (power / numSamples) > silenceRms))
        return notMeasured;

    const auto nsdf = normalisedSquareDifference (x, longestLag);
    const auto peaks = lobePeaks (nsdf, shortestLag);

    auto strongest = 0.0;
    for (auto lag : peaks)
        strongest = std::max (strongest, nsdf[(size_t) lag]);

    if (strongest < voicedCorrelation)
        return notMeasured;

    const auto chosen = *std::find_if (peaks.begin(), peaks.end(), [&] (int lag) { return nsdf[(size_t) lag] >= periodPickRatio * strongest; });
    auto period = interpolatedPeak (nsdf, chosen);

    // Interpolation errors stay the same size in lags, so measuring across m
    // periods divides them by m.
    for (auto multiple = (int) ((longestLag - 1) / period); multiple >= 2; --multiple)
    {
        const auto expected = (int) std::lround (multiple * period);
        auto best = -1;

        for (auto lag = expected - multipleSearchRadiusSamples; lag <= expected + multipleSearchRadiusSamples; ++lag)
            if (isPeak (nsdf, lag) && (best < 0 || nsdf[(size_t) lag] > nsdf[(size_t) best]))
                best = lag;

        if (best >= 0 && nsdf[(size_t) best] >= multiplePickRatio * nsdf[(size_t) chosen])
        {
            period = interpolatedPeak (nsdf, best) / multiple;
            break;
        }
    }

    const auto hz = sampleRate / period;

    if (hz < minHz || hz > maxHz)
        return notMeasured;

    return hzToCents (hz);
}

std::vector<double> trackPitchCents (const std::vector<float>& samples,
    double sampleRate,
    double frameSeconds,
    double hopSeconds,
    double minHz,
    double maxHz)
{
    std::vector<double> track;

    if (! std::isfinite (sampleRate) || ! (sampleRate > 0.0) || ! std::isfinite (frameSeconds) || ! std::isfinite (hopSeconds))
        return track;

    const auto frameLength = (long long) std::llround (frameSeconds * sampleRate);
    const auto hopSamples = hopSeconds * sampleRate;

    if (frameLength <= 0 || frameLength > std::numeric_limits<int>::max() || ! (hopSamples >= 1.0))
        return track;

    for (long long frame = 0;; ++frame)
    {
        const auto start = (long long) std::llround ((double) frame * hopSamples);

        if (start + frameLength > (long long) samples.size())
            break;

        track.push_back (measurePitchCents (samples.data() + start, (int) frameLength, sampleRate, minHz, maxHz));
    }

    return track;
}

} // namespace pitchmeasure
