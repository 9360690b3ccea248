#include "pitch/LagSums.h"

#include "pitch/LagSumsKernels.h"

namespace lumisola::dsp
{
namespace lagsums
{
namespace
{
#if defined(__x86_64__)
constexpr Kernels pairKernels = KernelsFor<xsimd::sse2>::kernels();

// The compiler's check, not xsimd's: the one in Debian's xsimd reads the
// AVX flag from the wrong word of the processor's answer, and neither asks
// whether the system saves the AVX registers.
Width detectWidestWidth() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") ? Width::quads : Width::pairs;
}

const Kernels& quadKernels() noexcept
{
    return avxKernels;
}
#else
constexpr Kernels pairKernels = KernelsFor<xsimd::default_arch>::kernels();

Width detectWidestWidth() noexcept
{
    return Width::pairs;
}

const Kernels& quadKernels() noexcept
{
    return pairKernels;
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
    return width == Width::quads && widestWidth() == Width::quads ? quadKernels() : pairKernels;
}

const Kernels& fastestKernels() noexcept
{
    return kernelsOfWidth (widestWidth());
}
} // namespace lagsums
} // namespace lumisola::dsp
