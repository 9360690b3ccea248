#pragma once

#include "VoiceChain.h"
#include "presets/LmPresetSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The LUMISOLA effect as the host sees it: identity, buses, parameters,
    the processing chain, the readouts and the saved state.

    The host's audio thread calls prepareToPlay, processBlock and
    releaseResources, one at a time; processBlock never allocates or locks.
    Everything else (editor, presets, state) belongs to the message thread.
    The readouts are written by the audio thread once per block and may be read
    from any thread.
*/
class LumisolaProcessor final : public juce::AudioProcessor, private juce::Timer
{
public:
    using VoiceChain = lumisola::dsp::VoiceChain;
    using KeyDetector = lumisola::dsp::KeyDetector;

    /** What AUTO is doing, as the editor shows it. */
    struct KeyDetectionReadout
    {
        KeyDetector::State state = KeyDetector::State::idle;
        int key = 0;            ///< the detected "key" value 1..12 once done, else 0
        bool fromMusic = false; ///< listening to (or found in) the Music input
        int percent = 0;        ///< while listening, how far it is, 0..99
    };

    static constexpr const char* pluginName = "LUMISOLA";
    static constexpr const char* stateType = "LUMISOLA";
    static constexpr const char* programName = "Default";
    static constexpr double tailSeconds = 4.0;
    /** The input bus of the backing music, after the voice's. */
    static constexpr int musicBusIndex = 1;
    /** A saved state is well under a kilobyte; a block whose text is longer
        than this is refused unread. */
    static constexpr std::size_t maxStateXmlBytes = 1 << 20;

    /** Keeps user presets in the product's per-user folder. */
    LumisolaProcessor();
    /** Keeps user presets in the given folder instead (tests use a temporary one). */
    explicit LumisolaProcessor (const juce::File& userPresetFolder);
    ~LumisolaProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    /** Bypassed (by the "Bypass" parameter, or by a host that calls this):
        the input comes out delayed by the reported latency, crossfaded over
        20 ms when bypass is switched. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;
    /** LUMISOLA's own "Bypass" parameter: hosts switch it, and the saved
        state keeps it with the other parameters. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    /** A layout for the voice (mono or stereo, the same in and out) and the
        backing music on the "Music" input (disabled, mono or stereo). */
    static BusesLayout layoutFor (const juce::AudioChannelSet& voice, const juce::AudioChannelSet& music = juce::AudioChannelSet::disabled());

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Present de-esser gain reduction, dB (0..10). Any thread. */
    float getDeEssReductionDb() const noexcept { return deEssReductionDb.load(); }
    /** Output loudness over the last 300 ms, dB. Any thread. */
    float getOutputLevelDb() const noexcept { return outputLevelDb.load(); }
    /** Needle reading in cents, NaN while there is no pitch. Any thread. */
    double getPitchOffsetCents() const noexcept { return pitchOffsetCents.load(); }

    /** Asks AUTO to listen to the singing from the next block on; a detection
        already running starts again from nothing. Any thread, lock-free. When
        the detection is done, the "key" parameter takes its result on the
        message thread, as one change gesture the host sees. */
    void startKeyDetection() noexcept { keyDetectionRequest.store (KeyRequest::start); }
    /** Stops AUTO listening; KEY stays as it is. Any thread. */
    void cancelKeyDetection() noexcept { keyDetectionRequest.store (KeyRequest::cancel); }

    /** AUTO's state and result, as of the last processed block. Any thread. */
    KeyDetectionReadout getKeyDetection() const noexcept;

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameterState; }
    LmPresetSource& getPresetSource() noexcept { return presetSource; }
    /** The chain, for tests and tools that inspect it between blocks. */
    const VoiceChain& getVoiceChain() const noexcept { return chain; }

private:
    struct RawValues
    {
        std::atomic<float>* shine = nullptr;
        std::atomic<float>* space = nullptr;
        std::atomic<float>* echo = nullptr;
        std::atomic<float>* pitch = nullptr;
        std::atomic<float>* key = nullptr;
        std::atomic<float>* sing = nullptr;
        std::atomic<float>* robot = nullptr;
        std::atomic<float>* bypass = nullptr;
    };

    static constexpr float initialLevelDb = -120.0f;
    static constexpr int keyHandOverIntervalMs = 50;
    // The readout packs the state, the key, the source and the percentage.
    static constexpr int keyStateBits = 4;
    static constexpr int keyBits = 4;
    static constexpr int fromMusicShift = keyStateBits + keyBits;
    static constexpr int percentShift = fromMusicShift + 1;
    static constexpr int percentMask = 127;

    /** What the editor last asked of AUTO; the latest click wins. */
    enum class KeyRequest
    {
        none,
        start,
        cancel
    };

    static BusesProperties makeBusesProperties();
    RawValues findRawValues();
    VoiceChain::Params readParameters() const noexcept;
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void publishReadouts() noexcept;
    bool makeParameterValuesLegal (juce::ValueTree& restored) const;
    void keepValuesMissingFrom (juce::ValueTree& restored) const;
    void publishKeyDetection() noexcept;
    void timerCallback() override;
    void applyDetectedKey (int key);

    juce::AudioProcessorValueTreeState parameterState;
    LmPresetSource presetSource;
    VoiceChain chain;
    RawValues rawValues;

    std::atomic<float> deEssReductionDb { 0.0f };
    std::atomic<float> outputLevelDb { initialLevelDb };
    std::atomic<double> pitchOffsetCents { std::numeric_limits<double>::quiet_NaN() };

    // AUTO: the request goes to the audio thread; state and key come back packed
    // in one value so the editor never sees a state with another detection's key.
    std::atomic<KeyRequest> keyDetectionRequest { KeyRequest::none };
    std::atomic<int> keyDetection { 0 };
    std::atomic<int> completedKey { 0 };
    std::atomic<int> keyDetectionsCompleted { 0 };
    KeyDetector::State lastPublishedKeyState = KeyDetector::State::idle;
    int keyDetectionsHandedOver = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumisolaProcessor)
};
