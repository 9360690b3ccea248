#pragma once

#include "DspMath.h"
#include "KeyDetector.h"
#include "RoundHalfAway.h"

#include <array>
#include <cstdint>

namespace lumisola::dsp
{
/** AUTO for the backing music: finds the key a song is in from the music
    itself, so the singer can press AUTO in the intro and see the key before
    singing.

    The music (mono) is taken down to about 3 kHz by three stages of running
    averages (a cascaded integrator-comb decimator), where a bank of resonators, one per semitone from C2 to B5, each a
    quarter tone wide, measures how loud every note is. Every 100 ms the
    notes of the frame are folded into the twelve pitch classes (the
    magnitudes, so the bass does not outweigh the chords), normalised, and
    added to what was heard so far, as long as the frame is louder than
    -50 dBFS. From 2 s of music on, what was heard is compared with the 24
    major and minor key profiles; a minor key counts for the KEY entry of
    its relative major, as everywhere in the product. A key is announced
    once its entry has led clearly and fitted well for a whole second; a
    track whose pitch classes fit no key well (drums alone) never gets
    one, and after 30 s of music without a clear key AUTO gives up.

    Real-time safe: all storage is fixed inside the object; feed() costs
    three integer additions per sample and 48 resonators per 16 samples at
    48 kHz, plus 24 correlations every 100 ms. Audio thread only.
*/
class MusicKeyDetector
{
public:
    /** The same states and "no key" as AUTO's voice detector. */
    using State = KeyDetector::State;
    static constexpr int noKey = KeyDetector::noKey;
    static constexpr int numBins = 48;
    static constexpr double frameSeconds = 0.1;
    static constexpr float musicFloorDb = -50.0f;
    static constexpr double firstDecisionSeconds = 2.0;
    static constexpr double steadySeconds = 1.0;
    static constexpr double maxMusicSeconds = 30.0;

    /** Designs the filters and the resonators for sampleRate (Hz; not above
        0 means 48000) and goes idle. */
    void prepare (double sampleRate) noexcept;

    /** Idle, nothing heard, no result. */
    void reset() noexcept;

    /** Forgets what was heard and starts listening. */
    void startListening() noexcept;

    /** Stops listening; the result, if any, stays. */
    void cancel() noexcept;

    /** numSamples samples of the music; ignored unless listening. */
    void feed (const float* music, int numSamples) noexcept;

    State getState() const noexcept { return state; }

    /** The KEY entry 1..12 once done, else noKey. */
    int getResult() const noexcept { return result; }

    /** Seconds of music (frames above the floor) heard since listening began. */
    double getMusicSeconds() const noexcept { return (double) musicFrames * frameSeconds; }

    /** Whether the latest frame was music, not silence. */
    bool isHearingMusic() const noexcept { return lastFrameWasMusic; }

private:
    using PerPitchClass = std::array<double, semitonesPerOctave>;
    using PerBin = std::array<double, numBins>;

    static constexpr double lowestBinCents = 3600.0; // C2
    static constexpr double binWidthPerHz = 0.03;    // a quarter tone
    static constexpr double analysisRateHz = 3000.0;
    static constexpr double minFit = 0.8;
    static constexpr double minLead = 0.05;
    static constexpr double openingSeconds = 1.0;
    static constexpr double openingBonus = 0.1;

    static int64_t framesOf (double seconds) noexcept { return roundHalfAwayFromZero (seconds / frameSeconds); }

    void integrate (int64_t x) noexcept;
    double combOutput() noexcept;
    double decimatorGainAt (double cyclesPerAnalysisSample) const noexcept;
    void takeDecimatedSample (double x) noexcept;
    void finishFrame() noexcept;
    void decide() noexcept;

    State state = State::idle;
    int result = noKey;

    // The decimator: cicOrder running sums at the host rate and as many
    // differences at the analysis rate, in fixed point.
    static constexpr int cicOrder = 3;
    static constexpr double fixedPointOne = 1 << 20;
    std::array<uint64_t, cicOrder> integrators {}, combs {};
    double cicScale = 1.0;
    double musicFloorPower = 0.0;
    int decimation = 16;
    int decimationPhase = 0;
    int frameLength = 300;
    int frameCount = 0;

    PerBin poleRe {}, poleIm {}, binGain {}, stateRe {}, stateIm {}, frameEnergy {};
    double framePower = 0.0;

    PerPitchClass heard {};
    int64_t musicFrames = 0;
    int64_t steadyFrames = 0;
    int leadingEntry = noKey;
    int openingRoot = -1;
    bool lastFrameWasMusic = false;
    double sampleRate = fallbackSampleRateHz;
};
} // namespace lumisola::dsp
