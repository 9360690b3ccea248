/*
 * Builds the lag-sum kernel table at AVX vector width.
 */
#include "pitch/LagSumsKernels.h"

namespace lumisola::dsp::lagsums
{
const Kernels avxKernels = KernelsFor<xsimd::avx>::kernels();
} // namespace lumisola::dsp::lagsums
