#pragma once

namespace lumisola::dsp
{
/** PITCH as the note targeting uses it: a change of the setting glides there
    in a straight line over 30 ms, so turning the knob never steps the shift.

    Values are PITCH, 0..100. prepare() is design time; every other call is
    real-time safe and belongs to the audio thread. */
class StrengthRamp
{
public:
    static constexpr double rampSeconds = 0.03;

    /** Sizes the ramp for sampleRate (Hz, above 0). */
    void prepare (double sampleRate) noexcept;

    /** Jumps to strength without a ramp. */
    void reset (double strength) noexcept;

    /** The setting for this sample: a change starts a ramp from the current
        value. */
    void follow (double strength) noexcept;

    /** Moves one sample along the ramp and returns the value there. */
    double advance() noexcept;

    double current() const noexcept { return value; }

private:
    int length = 1;
    double value = 0.0;
    double goal = 0.0;
    double step = 0.0;
    int remaining = 0;
};
} // namespace lumisola::dsp
