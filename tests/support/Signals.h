#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

/** Small deterministic test signals. Random ones take their seed from
    LUMISOLA_TEST_SEED when set, so a failure can be reproduced. */
namespace testsupport
{
inline uint32_t testSeed (uint32_t fallback = 12345u)
{
    if (const auto* text = std::getenv ("LUMISOLA_TEST_SEED"))
        return (uint32_t) std::strtoul (text, nullptr, 10);
    return fallback;
}

inline std::vector<float> noise (int numSamples, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> out ((size_t) numSamples);
    auto state = seed == 0 ? 1u : seed;
    for (auto& x : out)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        x = amplitude * ((float) (state >> 8) / (float) (1u << 24) * 2.0f - 1.0f);
    }
    return out;
}

inline std::vector<float> sine (int numSamples, double frequencyHz, double sampleRate, float amplitude = 0.5f)
{
    constexpr double twoPi = 6.283185307179586476925;
    std::vector<float> out ((size_t) numSamples);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * (float) std::sin (twoPi * frequencyHz * (double) i / sampleRate);
    return out;
}

/** The largest change between neighbouring samples in [from, to): a click
    shows up as a step larger than the signal's own. */
template <typename Sample>
Sample largestStep (const std::vector<Sample>& x, size_t from = 1, size_t to = SIZE_MAX)
{
    Sample largest = 0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}
} // namespace testsupport
