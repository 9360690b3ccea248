#pragma once

#include "pitch/PeriodicityFlags.h"

namespace lumisola::dsp
{
/** How much of the shifted voice is heard against the delayed dry voice:
    rises at a rate that goes from 0 to 1 in 10 ms, falls at one that takes the periodicity flags' whole
    look-ahead, so the jump from the shifted voice's timing (a fraction of a
    period off) back to the dry voice's is spread as far as it can be while
    still ending before an unrepeating sample is heard.

    prepare() is design time; every other call is real-time safe and belongs
    to the audio thread. */
class WetFade
{
public:
    static constexpr double riseSeconds = 0.01;
    static constexpr double fallSeconds = PeriodicityFlags::lookAheadWindowSeconds;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept { wet = 0.0; }

    /** One sample towards goal, 0 (the dry voice) to 1 (the shifted voice). */
    void moveTowards (double goal) noexcept;

    /** 0 (dry voice) to 1 (shifted voice). */
    double get() const noexcept { return wet; }

private:
    double riseStep = 1.0;
    double fallStep = 1.0;
    double wet = 0.0;
};
} // namespace lumisola::dsp
