#pragma once

namespace lumisola::dsp
{
/** Finds a vibrato in the voice's fast deviation from its smoothed pitch.

    Each change of the deviation's sign ends a half-cycle; a half-cycle of 45
    to 170 ms (a vibrato of about 2.9 to 11 Hz) whose peak stays within 80
    cents is valid, and two valid ones in a row make a vibrato. Its depth is
    the largest such peak, decaying with a 0.3 s time constant. The analysis
    also says when the voice crosses its smoothed pitch, which the note's
    centre uses to count whole cycles.

    Deviations in cents. prepare() is design time; every other call is
    real-time safe and belongs to the audio thread. */
class VibratoAnalysis
{
public:
    /** A depth above this is a vibrato present. */
    static constexpr double presentCents = 1.0;

    void prepare (double sampleRate) noexcept;

    /** Forgets the vibrato and its half-cycles. */
    void forget() noexcept;

    /** One sample's deviation from the smoothed pitch, cents. */
    void analyse (double deviation) noexcept;

    /** Drops the depth: the voice has left the note it was measured on. */
    void clearDepth() noexcept { depth = 0.0; }

    double getDepth() const noexcept { return depth; }
    bool isPresent() const noexcept { return depth > presentCents; }

    /** +1 when the voice rose through its smoothed pitch at the last sample
        analysed, -1 when it fell through it, else 0. */
    int getCrossing() const noexcept { return crossing; }

private:
    int halfCycleMin = 0;
    int halfCycleMax = 0;
    double depthDecay = 0.0;

    int halfCycleLength = 0;
    double halfCyclePeak = 0.0;
    double depth = 0.0;
    int previousSign = 0;
    int validHalfCycles = 0;
    int crossing = 0;
};
} // namespace lumisola::dsp
