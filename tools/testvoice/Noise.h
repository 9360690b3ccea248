#pragma once

#include <cstdint>

namespace testvoice
{
/** The test material's noise: breath, consonants and drums. xorshift64
    seeded through splitmix64, so neighbouring seeds give unrelated noise;
    deterministic, the same seed gives the same noise everywhere. */
class Noise
{
public:
    explicit Noise (uint32_t seed)
    {
        auto z = (uint64_t) seed + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        state = z ^ (z >> 31);
        if (state == 0)
            state = 0x9e3779b97f4a7c15ull;
    }

    /** Uniform in [-1, 1). */
    double next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (double) (state >> 11) * 0x1.0p-52 - 1.0;
    }

private:
    uint64_t state = 0;
};
} // namespace testvoice
