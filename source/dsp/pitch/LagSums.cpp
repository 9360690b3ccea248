#include "pitch/LagSums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumisola::dsp
{
namespace lagsums
{
namespace
{
template <size_t width>
struct LanesOf;

template <>
struct LanesOf<2>
{
    using Type = double __attribute__ ((vector_size (2 * sizeof (double))));
};

template <>
struct LanesOf<4>
{
    using Type = double __attribute__ ((vector_size (4 * sizeof (double))));
};

template <size_t width>
using Lanes = typename LanesOf<width>::Type;

// Vectors travel by reference only, so no function passes a quad by value
// where the calling convention would differ with and without AVX.
template <size_t width>
[[gnu::always_inline]] inline void load (Lanes<width>& to, const double* from) noexcept
{
    std::memcpy (&to, from, sizeof to);
}

template <size_t width>
[[gnu::always_inline]] inline void store (double* to, const Lanes<width>& from) noexcept
{
    std::memcpy (to, &from, sizeof from);
}

// A block of lags keeps its sums in registers across every slide of a batch.
constexpr size_t vectorsPerLagBlock = 8;
// Candidates are correlated this many vectors at a time, so the adder is not
// left waiting on one chain of dependent additions.
constexpr size_t candidateVectorsAtOnce = 2;

template <size_t width, size_t numVectors>
[[gnu::always_inline]] inline void slideLagBlock (double* sums, const Slide* slides, int numSlides, int firstLag) noexcept
{
    Lanes<width> r[numVectors];
#pragma GCC unroll 8
    for (size_t v = 0; v < numVectors; ++v)
        load<width> (r[v], sums + firstLag + v * width);

    for (int s = 0; s < numSlides; ++s)
    {
        const auto& slide = slides[s];
        const auto* x = slide.entering + firstLag;
        const auto* y = slide.leaving + firstLag;
#pragma GCC unroll 8
        for (size_t v = 0; v < numVectors; ++v)
        {
            Lanes<width> entering, leaving;
            load<width> (entering, x + v * width);
            load<width> (leaving, y + v * width);
            r[v] += slide.enteringFactor * entering - slide.leavingFactor * leaving;
        }
    }

#pragma GCC unroll 8
    for (size_t v = 0; v < numVectors; ++v)
        store<width> (sums + firstLag + v * width, r[v]);
}

template <size_t width>
[[gnu::always_inline]] inline void applySlidesOfWidth (double* sums, const Slide* slides, int numSlides, int numLags) noexcept
{
    constexpr auto lagsPerBlock = (int) (vectorsPerLagBlock * width);
    constexpr auto lagsPerVector = (int) width;
    auto lag = 0;
    for (; lag + lagsPerBlock <= numLags; lag += lagsPerBlock)
        slideLagBlock<width, vectorsPerLagBlock> (sums, slides, numSlides, lag);
    for (; lag + lagsPerVector <= numLags; lag += lagsPerVector)
        slideLagBlock<width, 1> (sums, slides, numSlides, lag);
    for (; lag < numLags; ++lag)
        for (int s = 0; s < numSlides; ++s)
            sums[lag] += slides[s].enteringFactor * slides[s].entering[lag] - slides[s].leavingFactor * slides[s].leaving[lag];
}

[[gnu::always_inline]] inline void addProductOfAnyWidth (double* __restrict sums, double a, const double* __restrict x, int count) noexcept
{
    for (int j = 0; j < count; ++j)
        sums[j] += a * x[j];
}

[[gnu::always_inline]] inline double correlationFrom (double product, double energy, double referenceEnergy) noexcept
{
    return product / std::sqrt (std::max (smallestEnergyProduct, energy * referenceEnergy));
}

template <size_t width>
[[gnu::always_inline]] inline void correlationsOfWidth (const double* __restrict reference,
    double referenceEnergy,
    const double* __restrict candidates,
    int numCandidates,
    int window,
    double* __restrict out) noexcept
{
    constexpr auto atOnce = (int) (candidateVectorsAtOnce * width);
    auto m = 0;
    for (; m + atOnce <= numCandidates; m += atOnce)
    {
        Lanes<width> energy[candidateVectorsAtOnce] {};
        Lanes<width> product[candidateVectorsAtOnce] {};
        for (int i = 0; i < window; ++i)
        {
            for (size_t v = 0; v < candidateVectorsAtOnce; ++v)
            {
                Lanes<width> candidate;
                load<width> (candidate, candidates + m + i + v * width);
                energy[v] += candidate * candidate;
                product[v] += reference[i] * candidate;
            }
        }
        double products[candidateVectorsAtOnce * width], energies[candidateVectorsAtOnce * width];
        std::memcpy (products, product, sizeof products);
        std::memcpy (energies, energy, sizeof energies);
        for (int k = 0; k < atOnce; ++k)
            out[m + k] = correlationFrom (products[k], energies[k], referenceEnergy);
    }

    for (; m < numCandidates; ++m)
    {
        const auto* y = candidates + m;
        auto energy = 0.0;
        auto product = 0.0;
        for (int i = 0; i < window; ++i)
        {
            energy += y[i] * y[i];
            product += reference[i] * y[i];
        }
        out[m] = correlationFrom (product, energy, referenceEnergy);
    }
}

void applySlidesInPairs (double* sums, const Slide* slides, int numSlides, int numLags) noexcept
{
    applySlidesOfWidth<2> (sums, slides, numSlides, numLags);
}

void addProductInPairs (double* sums, double a, const double* x, int count) noexcept
{
    addProductOfAnyWidth (sums, a, x, count);
}

void correlationsInPairs (const double* reference, double referenceEnergy, const double* candidates, int numCandidates, int window, double* out) noexcept
{
    correlationsOfWidth<2> (reference, referenceEnergy, candidates, numCandidates, window, out);
}

constexpr Kernels pairKernels { applySlidesInPairs, addProductInPairs, correlationsInPairs };

#if defined(__x86_64__) || defined(__i386__)
// AVX alone, without FMA: a multiply and an add stay two roundings, as in
// the pairs.
__attribute__ ((target ("avx"))) void applySlidesInQuads (double* sums, const Slide* slides, int numSlides, int numLags) noexcept
{
    applySlidesOfWidth<4> (sums, slides, numSlides, numLags);
}

__attribute__ ((target ("avx"))) void addProductInQuads (double* sums, double a, const double* x, int count) noexcept
{
    addProductOfAnyWidth (sums, a, x, count);
}

__attribute__ ((target ("avx"))) void correlationsInQuads (const double* reference,
    double referenceEnergy,
    const double* candidates,
    int numCandidates,
    int window,
    double* out) noexcept
{
    correlationsOfWidth<4> (reference, referenceEnergy, candidates, numCandidates, window, out);
}

constexpr Kernels quadKernels { applySlidesInQuads, addProductInQuads, correlationsInQuads };

Width detectWidestWidth() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") ? Width::quads : Width::pairs;
}
#else
constexpr Kernels quadKernels = pairKernels;

Width detectWidestWidth() noexcept
{
    return Width::pairs;
}
#endif
} // namespace

Width widestWidth() noexcept
{
    static const auto widest = detectWidestWidth();
    return widest;
}

const Kernels& kernelsOfWidth (Width width) noexcept
{
    return width == Width::quads && widestWidth() == Width::quads ? quadKernels : pairKernels;
}

const Kernels& fastestKernels() noexcept
{
    return kernelsOfWidth (widestWidth());
}
} // namespace lagsums
} // namespace lumisola::dsp
