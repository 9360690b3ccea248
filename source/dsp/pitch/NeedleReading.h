#pragma once

namespace lumisola::dsp
{
/** The tuning needle's reading: how far the voice the listeners hear lies
    from its note, smoothed at 3 Hz and limited to +-50 cents. While the sung
    pitch is more than 150 cents from the note (a note held over a leap) the
    reading stands still; a new note starts the reading afresh.

    Cents. prepare() is design time; every other call is real-time safe and
    belongs to the audio thread. */
class NeedleReading
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** No voice or no note: no reading. */
    void lose() noexcept { hasReading = false; }

    /** One sample: the heard voice's and the sung voice's distance from note,
        cents. */
    void follow (double heardOffset, double sungOffset, double note) noexcept;

    /** The reading, or NaN while there is none. */
    double get() const noexcept;

private:
    double coefficient = 0.0;
    double needle = 0.0;
    double needleNote = 0.0;
    bool hasReading = false;
};
} // namespace lumisola::dsp
