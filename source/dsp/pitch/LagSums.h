#pragma once

namespace lumisola::dsp
{
/** The pitch engine's long runs of independent sums (the detector's running
    autocorrelation, its fresh count, and the mark search's correlations), in
    the widest vectors the processor offers.

    Every lag's or candidate's sum takes its additions in the same order
    whatever the vector width, and no width contracts a multiply and an add
    into one rounding, so every width gives the very same bits: the width only
    changes how many lags one instruction serves. The vectors are xsimd's:
    pairs (two doubles) run on every processor; quads (four) where the
    processor runs AVX, checked once, when the kernels are first asked for.

    All kernels are real-time safe (no allocation, no locking).
*/
namespace lagsums
{
/** One slide of a window over the lagged copies of a stream: every lag j's
    sum gains enteringFactor * entering[j] - leavingFactor * leaving[j]. */
struct Slide
{
    const double* entering = nullptr;
    const double* leaving = nullptr;
    double enteringFactor = 0.0;
    double leavingFactor = 0.0;
};

struct Kernels
{
    /** Applies the slides, in order, to sums[0 .. numLags - 1]. */
    void (*applySlides) (double* sums, const Slide* slides, int numSlides, int numLags) noexcept;

    /** sums[j] += a * x[j] for j below count. */
    void (*addProduct) (double* sums, double a, const double* x, int count) noexcept;

    /** out[m] = the correlation of reference[0 .. window - 1] with
        candidates[m .. m + window - 1] for m below numCandidates: their
        product over the square root of the energies' product (at least
        1e-30), the products and the candidate's energy summed in the order the
        samples come. */
    void (*correlations) (const double* reference, double referenceEnergy, const double* candidates, int numCandidates, int window, double* out) noexcept;
};

enum class Width
{
    pairs = 2,
    quads = 4
};

/** The widest width this processor runs. */
Width widestWidth() noexcept;

/** The kernels of one width; quads only where widestWidth() allows them. */
const Kernels& kernelsOfWidth (Width width) noexcept;

/** The kernels of the widest width. */
const Kernels& fastestKernels() noexcept;

/** Below this energy product a correlation's divisor is held. */
constexpr double smallestEnergyProduct = 1.0e-30;
} // namespace lagsums
} // namespace lumisola::dsp
