#pragma once

#include "Biquad.h"
#include "DspMath.h"

#include <algorithm>
#include <array>

namespace lumisola::dsp
{
/** SHINE: the one-knob stage that makes the voice cut through the music.

    Driven by S, the chain's smoothed SHINE in 0..1, it does three things to
    the voice of each channel (1 or 2), in place, sample by sample:

    - Presence: a 3 kHz peak (+4 S dB), a 6 kHz high shelf (+4.5 S dB) and a
      300 Hz dip (-2 S dB). At S = 1 that is about +4.2 dB at 3 kHz, +4.6 dB
      above 10 kHz and -1.9 dB at 300 Hz.
    - Taming S sounds: a detector listens to the equalised voice and compares
      a band around 7071 Hz with the body of the voice below 4 kHz. Hiss that
      is louder than -36 dBFS and less than 10 dB below the body (each fading
      in over 6 dB) dips a peaking cut at 7071 Hz by up to 10 S dB. The cut
      grabs in 0.5 ms and lets go over 60 ms.
    - Leveller: a feedback compressor above -24 dBFS whose steady ratio is
      1 + S (2:1 at S = 1) from SHINE 10 up; a sudden rise is held down up to
      twice as hard for a moment, relaxing over seconds.

    At S = 0 the voice passes bit for bit untouched.

    Every filter is a Biquad with audio-EQ cookbook designs (64-bit
    coefficients and states). Levels are mean squares in dBFS (0 dB = a
    constant 1.0), gains and reductions in dB.

    Real-time safe: no allocation anywhere in this class after construction,
    no locking. Audio thread only.
*/
class ShineStage
{
public:
    static constexpr int maxChannels = maxVoiceChannels;
    static constexpr int numPresenceSections = 3;

    /** Designs every filter for sampleRate (Hz; not above 0 means 48000), sets
        the de-ess cut to 0 dB and the time constants. The presence sections
        take their gains from updatePresence(). The 7071 Hz bands need a rate
        above 14142 Hz; at 8000 or 11025 Hz the designs are not stable. */
    void prepare (double sampleRate) noexcept;

    /** Clears every filter state, envelope and follower; the de-ess cut goes
        to 0 dB and the leveller to unity gain. */
    void reset() noexcept;

    /** Redesigns the presence sections for shine S (0..1); filter states stay,
        so the sound glides without a click. */
    void updatePresence (float shine) noexcept;

    /** Puts the de-ess cut at 0 dB; filter states stay. */
    void setDeEssNeutral() noexcept;

    /** Processes one sample in place: voice[c] for c below numChannels (at
        most 2). shine is S, 0..1. tick marks every 8th sample of the chain;
        detector decisions, the de-ess cut and the leveller gain are renewed
        only then. */
    void processSample (float* voice, int numChannels, float shine, bool tick) noexcept;

    /** Processes length consecutive samples in place, exactly as that many
        calls of processSample would: channels[c][i] for c below numChannels
        (1 or 2), with shine[i] and ticks[i] for sample i. */
    void processRun (float* const* channels, int numChannels, int length, const float* shine, const bool* ticks) noexcept;

    /** Present gain reduction of the de-ess cut, dB (0..10). */
    float getDeEssReductionDb() const noexcept { return reductionDb; }

private:
    static constexpr double presenceHz = 3000.0;
    static constexpr double presenceQ = 0.8;
    static constexpr double presenceFullShineDb = 4.0;
    static constexpr double airHz = 6000.0;
    static constexpr double airSlopeOneQ = 0.70710678118654752440;
    static constexpr double airFullShineDb = 4.5;
    static constexpr double boxHz = 300.0;
    static constexpr double boxQ = 1.0;
    static constexpr double boxFullShineDb = -2.0;

    static constexpr double sibilanceHz = 7071.0;
    static constexpr double sibilanceQ = 1.41;
    static constexpr double bodyHz = 4000.0;
    static constexpr double bodyQ = 0.7071;
    static constexpr double deEssHz = 7071.0;
    static constexpr double deEssQ = 0.9;
    static constexpr float deEssFullShineDb = 10.0f;

    static constexpr double envelopeSeconds = 0.005;
    /** +300 dB: above any real voice, far below a float's limit. */
    static constexpr float maxTrackedPower = 1.0e30f;
    static constexpr double deEssAttackSeconds = 0.0005;
    static constexpr double deEssReleaseSeconds = 0.06;
    static constexpr double levelSeconds = 0.02;
    static constexpr double levelAttackSeconds = 0.01;
    static constexpr double levelReleaseSeconds = 0.2;
    static constexpr double slowSeconds = 2.0;

    static constexpr float silentPower = 1.0e-24f;
    static constexpr float silentDb = -240.0f;
    static constexpr float sibilanceFloorDb = -36.0f;
    static constexpr float sibilanceRangeDb = 6.0f;
    static constexpr float sibilanceBelowBodyDb = 10.0f;

    static constexpr float levelThresholdDb = -24.0f;
    static constexpr float levelTargetPerDbOver = 2.0f;
    static constexpr float levelFadeInPerShine = 10.0f;
    static constexpr float followerFlushDb = 1.0e-15f;
    static constexpr float levelFlushPower = 1.0e-30f;

    static float onePole (double seconds, double sampleRate) noexcept;
    static float follow (float value, float target, float k) noexcept { return value + (target - value) * (1.0f - k); }
    /** A power the envelopes may follow: absurd samples (their square
        overflows a float) count as the loudest trackable power, so no
        envelope ever reaches infinity and turns into NaN. */
    static float trackablePower (float power) noexcept { return std::min (power, maxTrackedPower); }
    static float powerToDb (float power) noexcept;

    void updateSibilance() noexcept;
    /** At most runLength samples, in place. */
    void processShortRun (float* const* channels, int n, int length, const float* shine, const bool* ticks) noexcept;
    /** The presence sections and the detection bands over samples begin to
        end of a short run, where SHINE is up: leaves each equalised frame and
        its hiss and body peaks at the sample's place in the run. */
    void equaliseRun (const float* const* channels, int n, int begin, int end) noexcept;
    /** Follows the hiss and body peaks of one sample into the de-ess cut;
        on a tick renews the detector's verdict. */
    void followSibilance (float peakSibilance, float peakBody, float shine, bool tick) noexcept;
    void levelVoice (float* voice, int n, float shine, bool tick) noexcept;

    /** Samples SHINE takes through each of its steps at a time. */
    static constexpr int runLength = 32;
    /** How many sections a frame passes before its hiss is measured: the
        three presence sections. */
    static constexpr int detectionDelay = numPresenceSections;

    /** A section and the states of the two channels it filters (a mono
        voice in the left lane, zeros in the right). */
    struct Section
    {
        Biquad filter;
        Biquad::PairState state;

        Biquad::Run startRun() const noexcept { return filter.startRun (state); }
        void endRun (const Biquad::Run& run) noexcept { filter.endRun (run, state); }
    };

    std::array<Biquad::Design, numPresenceSections> presenceDesigns {};
    Biquad::Design deEssDesign;

    std::array<Section, numPresenceSections> presence;
    Section sibilanceBand;
    Section bodyBand;
    Section deEssBand;

    float kEnv = 0.0f, kAttack = 0.0f, kRelease = 0.0f;
    float kLevel = 0.0f, kLevelAttack = 0.0f, kLevelRelease = 0.0f, kSlow = 0.0f;

    float envSibilance = 0.0f, envBody = 0.0f;
    float sibilance = 0.0f;
    float reductionDb = 0.0f;

    float level = 0.0f;
    float levelTargetDb = 0.0f, levelFastDb = 0.0f, levelSlowDb = 0.0f;
    float levelGain = 1.0f;

    // A run's frames as they pass the sections, and their detector peaks.
    std::array<DoublePair, runLength> runFrames {};
    std::array<float, runLength> hissPeaks {}, bodyPeaks {};
};
} // namespace lumisola::dsp
