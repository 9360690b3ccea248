/*
 * Checks every vector width of the lag-sum kernels against plain scalar loops defined here, and
 * demands exact equality, not a tolerance. widthsHere chooses the widths the running processor
 * offers. randomSignal builds repeatable Gaussian data. referenceSlides and referenceCorrelation
 * give the expected values. The first test sweeps lag counts and batch sizes through applySlides;
 * the second covers addProduct and correlations, including candidates that lie in a silent
 * stretch.
 */
#include "pitch/LagSums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace lumisola::dsp;

namespace
{
// Every width the processor running the test offers; the quads are left out
// where it has no AVX, which the test says.
std::vector<lagsums::Width> widthsHere()
{
    // The pairs are checked on every processor; the quads are added only when widestWidth reports
    // them.
    std::vector<lagsums::Width> widths { lagsums::Width::pairs };
    if (lagsums::widestWidth() == lagsums::Width::quads)
        widths.push_back (lagsums::Width::quads);
    else
        std::printf ("this processor has no AVX: only the pairs are checked\n");
    return widths;
}

std::vector<double> randomSignal (size_t length, unsigned seed)
{
    // The seed is fixed, so the same arguments always give the same samples and a failure can be
    // reproduced.
    std::mt19937 generator (seed);
    std::normal_distribution<double> normal (0.0, 0.3);
    std::vector<double> signal (length);
    for (auto& x : signal)
        x = normal (generator);
    return signal;
}

// The scalar reference: one lag, one slide, one candidate at a time, in the
// order the kernels promise.
void referenceSlides (std::vector<double>& sums, const std::vector<lagsums::Slide>& slides)
{
    // Lag is the outer loop and slide the inner one, so each sum takes its slides in batch order;
    // exact equality holds only if a kernel rounds in this same order.
    for (size_t j = 0; j < sums.size(); ++j)
        for (const auto& slide : slides)
            sums[j] += slide.enteringFactor * slide.entering[j] - slide.leavingFactor * slide.leaving[j];
}

double referenceCorrelation (const double* reference, double referenceEnergy, const double* candidate, int window)
{
    auto energy = 0.0;
    auto product = 0.0;
    for (int i = 0; i < window; ++i)
    {
        energy += candidate[i] * candidate[i];
        product += reference[i] * candidate[i];
    }
    // The energy product is floored at smallestEnergyProduct, so an all-zero candidate gives 0 /
    // sqrt(floor) = 0 instead of a division by zero.
    return product / std::sqrt (std::max (lagsums::smallestEnergyProduct, energy * referenceEnergy));
}
} // namespace

TEST (LagSums, SlidesGiveTheScalarSumsBitForBitAtEveryWidth)
{
    const auto stream = randomSignal (4096, 11);
    for (const auto width : widthsHere())
    {
        const auto& kernels = lagsums::kernelsOfWidth (width);
        // Lag counts around every block and vector boundary, batches from
        // none to a long one.
        for (const auto numLags : { 1, 2, 3, 5, 15, 16, 17, 31, 32, 33, 63, 65, 343 })
        {
            for (const auto numSlides : { 0, 1, 7, 64 })
            {
                SCOPED_TRACE (testing::Message() << "width " << (int) width << ", " << numLags << " lags, " << numSlides << " slides");
                std::vector<lagsums::Slide> slides;
                for (int s = 0; s < numSlides; ++s)
                {
                    // Entering rows start at 700 + 3s and leaving rows at 5s. With 64 slides and
                    // 343 lags the furthest sample read is 889 + 1 + 342 = 1232, well inside the
                    // 4096.
                    const auto* entering = stream.data() + 700 + 3 * s;
                    const auto* leaving = stream.data() + 5 * s;
                    // Each row's two factors are the samples just before its rows, so the factors
                    // vary from slide to slide without a second generator.
                    slides.push_back ({ entering + 1, leaving + 1, entering[0], leaving[0] });
                }
                // The starting sums are random, not zero, so a kernel that overwrote the sums
                // instead of adding to them would fail.
                auto sums = randomSignal ((size_t) numLags, 12);
                auto expected = sums;
                referenceSlides (expected, slides);
                // With 0 slides the sums must come back unchanged.
                kernels.applySlides (sums.data(), slides.data(), numSlides, numLags);
                for (size_t j = 0; j < sums.size(); ++j)
                    ASSERT_EQ (sums[j], expected[j]) << "lag " << j + 1;
            }
        }
    }
}

TEST (LagSums, ProductsAndCorrelationsGiveTheScalarValuesBitForBitAtEveryWidth)
{
    auto stream = randomSignal (2048, 13);
    // A silent stretch: candidates there have no energy, and the divisor is held.
    std::fill (stream.begin() + 1000, stream.begin() + 1100, 0.0);

    for (const auto width : widthsHere())
    {
        const auto& kernels = lagsums::kernelsOfWidth (width);
        for (const auto count : { 1, 3, 4, 9, 16, 17, 343 })
        {
            SCOPED_TRACE (testing::Message() << "width " << (int) width << ", " << count << " products");
            auto sums = randomSignal ((size_t) count, 14);
            auto expected = sums;
            for (size_t j = 0; j < sums.size(); ++j)
                expected[j] += 0.37 * stream[300 + j];
            kernels.addProduct (sums.data(), 0.37, stream.data() + 300, count);
            for (size_t j = 0; j < sums.size(); ++j)
                ASSERT_EQ (sums[j], expected[j]) << "lag " << j;
        }

        const auto* reference = stream.data() + 200;
        for (const auto window : { 1, 7, 96, 221 })
        {
            auto referenceEnergy = 0.0;
            for (int i = 0; i < window; ++i)
                referenceEnergy += reference[i] * reference[i];

            for (const auto& [firstCandidate, numCandidates] : { std::pair { 500, 1 }, { 500, 7 }, { 500, 8 }, { 501, 19 }, { 880, 300 } })
            {
                SCOPED_TRACE (testing::Message() << "width " << (int) width << ", window " << window << ", " << numCandidates << " candidates from " << firstCandidate);
                // Prefilled with 9.0, which lies outside the range ±1 of a correlation, so an
                // entry the kernel never wrote cannot match.
                std::vector<double> correlations ((size_t) numCandidates, 9.0);
                kernels.correlations (reference, referenceEnergy, stream.data() + firstCandidate, numCandidates, window, correlations.data());
                for (int m = 0; m < numCandidates; ++m)
                    ASSERT_EQ (correlations[(size_t) m], referenceCorrelation (reference, referenceEnergy, stream.data() + firstCandidate + m, window)) << "candidate " << m;
            }
        }
    }
}
