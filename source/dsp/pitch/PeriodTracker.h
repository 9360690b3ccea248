#pragma once

#include <cstdint>

namespace lumisola::dsp
{
/** The voice's period as the shifter will follow it between estimates.

    Fed once per detector evaluation: while estimates are voiced it holds the
    latest period P (input samples) and a smoothed slope dP/dn (input samples
    per input sample), so period marks can be placed ahead of the last
    estimate; when the voice is lost it remembers the sample at which that
    happened.

    No allocation, no locking. Audio thread only.
*/
class PeriodTracker
{
public:
    /** Unvoiced, slope and times 0, period = longestPeriodSamples (Pmax). */
    void reset (double longestPeriodSamples) noexcept
    {
        voiced = false;
        period = longestPeriodSamples;
        slope = 0.0;
        lastEstimateTime = 0;
        lostTime = 0;
    }

    /** One evaluation's result: periodSamples is 2 tau in input samples (read
        only when voiced), timeStamp the middle of the analysed span, and
        sampleIndex the engine's sample counter at the evaluation. */
    void update (bool isVoicedNow, double periodSamples, int64_t timeStamp, int64_t sampleIndex) noexcept
    {
        if (isVoicedNow)
        {
            if (! voiced)
                slope = 0.0;
            else if (lastEstimateTime < timeStamp)
                slope += slopeFollow * ((periodSamples - period) / (double) (timeStamp - lastEstimateTime) - slope);
            else
                slope *= slopeDecay;

            period = periodSamples;
        }
        else
        {
            if (voiced)
                lostTime = sampleIndex;
            slope = 0.0;
        }

        voiced = isVoicedNow;
        lastEstimateTime = timeStamp;
    }

    bool isVoiced() const noexcept { return voiced; }
    /** P, the latest voiced period in input samples. */
    double getPeriod() const noexcept { return period; }
    /** Change of P per input sample. */
    double getSlope() const noexcept { return slope; }
    /** Time stamp of the latest evaluation, input samples. */
    int64_t getLastEstimateTime() const noexcept { return lastEstimateTime; }
    /** Engine sample counter at which the voice was last lost. */
    int64_t getLostTime() const noexcept { return lostTime; }

private:
    // The slope follows each new measurement by 30 %; when two estimates
    // share a time stamp there is nothing to measure and it fades instead.
    static constexpr double slopeFollow = 0.3;
    static constexpr double slopeDecay = 0.7;

    bool voiced = false;
    double period = 0.0;
    double slope = 0.0;
    int64_t lastEstimateTime = 0;
    int64_t lostTime = 0;
};
} // namespace lumisola::dsp
