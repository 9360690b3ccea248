#pragma once

#include "pitch/LagSums.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace lumisola::dsp::lagsums
{
/** The kernels in the vectors of one of xsimd's instruction sets, Arch.

    Every function is a member of this template, so the copy built for one
    instruction set shares no code with another: the file built for AVX
    hands nothing to a processor without it. A lag's or candidate's sum takes
    its additions in the same order whatever the width, and a multiply and
    an add stay two roundings (no file is built with FMA), so every width
    gives the very same bits.
*/
template <class Arch>
struct KernelsFor
{
    using Lanes = xsimd::batch<double, Arch>;
    static constexpr int width = (int) Lanes::size;
    // A block of lags keeps its sums in registers across every slide of a batch.
    static constexpr int vectorsPerLagBlock = 8;
    // Candidates are correlated this many vectors at a time, so the adder is
    // not left waiting on one chain of dependent additions.
    static constexpr int candidateVectorsAtOnce = 2;

    template <int numVectors>
    static void slideLagBlock (double* sums, const Slide* slides, int numSlides, int firstLag) noexcept
    {
        Lanes r[(size_t) numVectors];
#pragma GCC unroll 8
        for (int v = 0; v < numVectors; ++v)
            r[v] = Lanes::load_unaligned (sums + firstLag + v * width);

        for (int s = 0; s < numSlides; ++s)
        {
            const auto& slide = slides[s];
            const Lanes enteringFactor (slide.enteringFactor);
            const Lanes leavingFactor (slide.leavingFactor);
            const auto* x = slide.entering + firstLag;
            const auto* y = slide.leaving + firstLag;
#pragma GCC unroll 8
            for (int v = 0; v < numVectors; ++v)
                r[v] += enteringFactor * Lanes::load_unaligned (x + v * width) - leavingFactor * Lanes::load_unaligned (y + v * width);
        }

#pragma GCC unroll 8
        for (int v = 0; v < numVectors; ++v)
            r[v].store_unaligned (sums + firstLag + v * width);
    }

    static void applySlides (double* sums, const Slide* slides, int numSlides, int numLags) noexcept
    {
        constexpr auto lagsPerBlock = vectorsPerLagBlock * width;
        auto lag = 0;
        for (; lag + lagsPerBlock <= numLags; lag += lagsPerBlock)
            slideLagBlock<vectorsPerLagBlock> (sums, slides, numSlides, lag);
        for (; lag + width <= numLags; lag += width)
            slideLagBlock<1> (sums, slides, numSlides, lag);
        for (; lag < numLags; ++lag)
            for (int s = 0; s < numSlides; ++s)
                sums[lag] += slides[s].enteringFactor * slides[s].entering[lag] - slides[s].leavingFactor * slides[s].leaving[lag];
    }

    static void addProduct (double* __restrict sums, double a, const double* __restrict x, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
            sums[j] += a * x[j];
    }

    static double correlationFrom (double product, double energy, double referenceEnergy) noexcept
    {
        return product / std::sqrt (std::max (smallestEnergyProduct, energy * referenceEnergy));
    }

    static void correlations (const double* __restrict reference,
        double referenceEnergy,
        const double* __restrict candidates,
        int numCandidates,
        int window,
        double* __restrict out) noexcept
    {
        constexpr auto atOnce = candidateVectorsAtOnce * width;
        auto m = 0;
        for (; m + atOnce <= numCandidates; m += atOnce)
        {
            Lanes energy[(size_t) candidateVectorsAtOnce] {};
            Lanes product[(size_t) candidateVectorsAtOnce] {};
            for (int i = 0; i < window; ++i)
            {
                const Lanes sample (reference[i]);
                for (int v = 0; v < candidateVectorsAtOnce; ++v)
                {
                    const auto candidate = Lanes::load_unaligned (candidates + m + i + v * width);
                    energy[v] += candidate * candidate;
                    product[v] += sample * candidate;
                }
            }
            double products[(size_t) atOnce], energies[(size_t) atOnce];
            for (int v = 0; v < candidateVectorsAtOnce; ++v)
            {
                product[v].store_unaligned (products + v * width);
                energy[v].store_unaligned (energies + v * width);
            }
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

    static constexpr Kernels kernels() noexcept
    {
        return { applySlides, addProduct, correlations };
    }
};

/** The kernels in AVX quads, from the one file built for AVX (x86-64 only);
    called only where the processor runs AVX. */
extern const Kernels avxKernels;
} // namespace lumisola::dsp::lagsums
