#pragma once

#include "Biquad.h"
#include "ControlRanges.h"
#include "DspMath.h"
#include "HallReverb.h"
#include "KaraokeEcho.h"
#include "KeyDetector.h"
#include "LevelMeter.h"
#include "MusicKeyDetector.h"
#include "OutputLimiter.h"
#include "PitchEngine.h"
#include "ShineStage.h"

#include <array>
#include <vector>

namespace lumisola::dsp
{
/** The voice's processing chain, run sample by sample on the audio thread.

    Order of one sample: dry copy into the 30 ms dry delay, 80 Hz high-pass,
    pitch engine (which delays the voice by its look-ahead D, and whose sung
    pitch feeds the AUTO key detector; while AUTO listens, the backing music
    of the music input, when given, feeds AUTO's music detector), SHINE, the echo
    send, the hall send (voice plus echo), the limited mix of the three, the
    SING crossfade with the delayed dry voice and the echo and hall tails, and
    the host's bypass crossfade with the delayed dry voice, and the output
    meter. Bypassed, the chain keeps running and hands out the dry voice
    delayed by the same D, so the host's latency compensation still holds
    and switching back is a crossfade, not a jump.
    Every step gives each sample the same arithmetic however the samples are
    grouped, so the output does not depend on how the host cuts audio into
    blocks; settings are taken once per block.

    prepare() is the only call that allocates. Everything else is real-time
    safe and belongs to the audio thread; the chain holds no lock.
*/
class VoiceChain
{
public:
    /** The settings of one block, in the parameters' own units. */
    struct Params
    {
        float shine = ControlDefaults::shine; ///< SHINE, 0..100
        float space = ControlDefaults::space; ///< SPACE, 0..100
        float echo = ControlDefaults::echo;   ///< ECHO, 0..100
        float pitch = ControlDefaults::pitch; ///< PITCH, 0..100
        int key = ControlDefaults::key;       ///< 0 = ALL, 1..12 = major keys C..B
        bool sing = ControlDefaults::sing;    ///< off gives the plain voice for talking
        bool robot = ControlDefaults::robot;
        bool bypass = false; ///< the host's bypass: the dry voice, still delayed by D
    };

    static constexpr int maxChannels = maxVoiceChannels;

    /** Sizes every buffer and designs every filter for sampleRate (Hz; not
        above 0 means 48000) and numChannels (clamped to 1..2), then resets. */
    void prepare (double sampleRate, int numChannels);

    /** Clears all signal state without reallocating; the next block snaps
        its controls instead of gliding. */
    void reset() noexcept;

    /** Takes the settings for the next block. */
    void setParameters (const Params& newSettings) noexcept;

    /** Processes numSamples samples in place; channels[c] is channel c's
        samples. A second channel handed to a chain prepared for one receives
        a copy of the processed first; channels beyond the second are left
        untouched. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** process() with the backing music beside the voice: music[c] holds
        numSamples samples of music channel c (numMusicChannels of them, the
        first two are used; none, or null, means no music). The music only
        reaches AUTO, never the output. */
    void process (float* const* channels, int numChannels, int numSamples, const float* const* music, int numMusicChannels) noexcept;

    /** Starts (or restarts, from nothing heard) AUTO key detection, from the
        music and from the voice at once. */
    void startKeyDetection() noexcept;

    /** Stops AUTO listening, from the music and the voice; nothing is found. */
    void cancelKeyDetection() noexcept;

    /** What AUTO is doing and what it found: from the music once music has
        been heard on the music input since AUTO started (unless the music
        gave no key within its time), else from the voice. */
    struct AutoKeyReading
    {
        KeyDetector::State state = KeyDetector::State::idle;
        int result = KeyDetector::noKey;
        bool fromMusic = false;
        /** While listening, how far it is, 0..1: voiced seconds of the 20
            the voice needs, or seconds of music of the 8 in which the music
            gives its key at the latest. */
        double progress = 0.0;
    };
    AutoKeyReading getAutoKey() const noexcept;

    /** D, the latency of the processed and the dry voice, in samples. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** Present gain reduction of the de-esser, dB (0..10). */
    float getDeEssReductionDb() const noexcept;
    /** Output loudness over the last 300 ms, dB. */
    float getOutputLevelDb() const noexcept;
    /** The needle's reading in cents, or NaN while there is no pitch. */
    double getPitchOffsetCents() const noexcept;

    const PitchEngine& getPitchEngine() const noexcept { return pitchEngine; }
    const KeyDetector& getKeyDetector() const noexcept { return keyDetector; }
    const MusicKeyDetector& getMusicKeyDetector() const noexcept { return musicKeyDetector; }

private:
    /** A smoothed control: where it is now and where it glides to. */
    struct Control
    {
        float current = 0.0f;
        float target = 0.0f;
    };

    static constexpr double controlGlideSeconds = 0.03;
    static constexpr double talkGlideSeconds = 0.3;
    static constexpr double bypassGlideSeconds = 0.02;
    static constexpr double highPassHz = 80.0;
    static constexpr float echoSendGain = 0.5011872f;  // -6 dB at full ECHO
    static constexpr float hallSendGain = 0.39810717f; // -8 dB at full SPACE
    static constexpr int presenceUpdateInterval = 32;
    static constexpr int deEssUpdateInterval = 8;

    static bool glide (Control& control, float step) noexcept;
    static constexpr float talkTargetFor (bool sing) noexcept { return sing ? 0.0f : 1.0f; }
    static constexpr float bypassTargetFor (bool bypassed) noexcept { return bypassed ? 1.0f : 0.0f; }

    void snapControlsToTargets() noexcept;

    /** Samples that pass each stage together before the next stage. */
    static constexpr int chunkLength = 32;

    /** A run of samples on its way through the chain, each field an array
        over the run: the smoothed controls at each sample, whether SHINE's
        presence is redesigned first, the de-ess tick, the delayed dry voice,
        and what each stage hands to the next, per channel. The per-channel
        rows start on 16 bytes: GCC 12 may vectorise a loop over a row picked
        by a variable channel index as if the row were so aligned, and this
        makes it so. */
    struct Chunk
    {
        float shine[chunkLength] {}, space[chunkLength] {}, echo[chunkLength] {}, talk[chunkLength] {}, bypass[chunkLength] {};
        bool renewPresence[chunkLength] {};
        bool deEssTick[chunkLength] {};
        alignas (16) float dry[maxChannels][chunkLength] {};
        alignas (16) float voice[maxChannels][chunkLength] {};
        alignas (16) float echoOut[maxChannels][chunkLength] {};
        alignas (16) float hallOut[maxChannels][chunkLength] {};
    };

    /** For length samples from start, in place: glides the controls, delays
        the dry voice, makes each input sample safe (non-finite to silence,
        absurd levels held) and runs the 80 Hz high-pass; the controls and
        the dry voice go to the chunk. */
    void runInputSide (float* const* channels, int numChannelsToProcess, int start, int length) noexcept;
    /** One sample's part of runInputSide before the high-pass, for sample
        index, its controls and dry voice at the chunk's sample i. */
    void takeInputSample (float* const* channels, int numChannelsToProcess, int index, int i) noexcept;
    /** The pitch engine and the key detector for length samples from start,
        in place. */
    void runPitch (float* const* channels, int numChannelsToProcess, int start, int length) noexcept;
    /** The music of length samples from start, as one channel, to AUTO. */
    void runMusic (const float* const* music, int numMusicChannels, int start, int length) noexcept;
    /** SHINE on the corrected voice of length samples from start, in place;
        the chunk keeps a copy of the result. */
    void runShine (float* const* channels, int numChannelsToProcess, int start, int length) noexcept;
    /** The echo and the hall on the chunk's first length samples, fed from
        SHINE's voice. */
    void runSends (int numChannelsToProcess, int length) noexcept;
    /** The limiter, the SING and bypass crossfades and the meter for the
        chunk's first length samples, written from sample start on. */
    void runOutput (float* const* channels, int numChannelsToProcess, int start, int length) noexcept;

    Params settings;
    double sampleRate = fallbackSampleRateHz;
    int numChannels = maxChannels;

    /** A control resting at a knob's value (0..100) taken as 0..1. */
    static constexpr Control restingAtKnob (int knob) noexcept
    {
        const auto unit = (float) knob / (float) ControlRanges::knobMaximum;
        return { unit, unit };
    }

    Control shine = restingAtKnob (ControlDefaults::shine);
    Control space = restingAtKnob (ControlDefaults::space);
    Control echo = restingAtKnob (ControlDefaults::echo);
    Control talk { talkTargetFor (ControlDefaults::sing), talkTargetFor (ControlDefaults::sing) };
    Control bypass {};
    float controlStep = 0.0f;
    float talkStep = 0.0f;
    float bypassStep = 0.0f;

    bool firstBlock = true;
    bool shineDirty = false;
    int presenceCadence = 0;
    int deEssCadence = 0;

    std::vector<float> dryDelay[maxChannels];
    int dryWritePosition = 0;
    int latencySamples = 0;

    Biquad highPass;
    Biquad::PairState highPassState;
    PitchEngine pitchEngine;
    KeyDetector keyDetector;
    MusicKeyDetector musicKeyDetector;
    ShineStage shineStage;
    KaraokeEcho karaokeEcho;
    HallReverb hallReverb;
    OutputLimiter limiter;
    LevelMeter meter;

    Chunk chunk;
    std::array<double, chunkLength> voicedPitches {};
    std::array<float, chunkLength> musicRun {};
};
} // namespace lumisola::dsp
