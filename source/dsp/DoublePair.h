#pragma once

#include <cstring>

/** Two doubles side by side in one vector register.

    Arithmetic on pairs works lane by lane with exactly the rounding of the
    same operation on plain doubles, so two independent running sums, or the
    same filter on two channels, kept in one pair give the very same bits as
    when kept apart, in half the instructions. Loads and stores go through
    memcpy, so any double address will do.
*/
using DoublePair = double __attribute__ ((vector_size (2 * sizeof (double))));

inline DoublePair loadPair (const double* from) noexcept
{
    DoublePair pair;
    std::memcpy (&pair, from, sizeof pair);
    return pair;
}

inline void storePair (double* to, DoublePair pair) noexcept
{
    std::memcpy (to, &pair, sizeof pair);
}
