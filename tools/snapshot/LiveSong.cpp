/*
 * Plays synthesised audio through a LumisolaProcessor in blocks of one editor timer tick, calling
 * a callback after each block so the editor's readouts can be refreshed as its timer would.
 * chooseTick plays the whole demo song through its own processor, with a throwaway preset folder,
 * and scores every tick. play then replays the song up to the chosen tick into the caller's
 * processor. listenToMusic switches the processor to a stereo voice plus stereo music layout and
 * starts key detection. It then feeds backing music to the second pair of channels only.
 */
#include "snapshot/LiveSong.h"

#include "editor/LumisolaEditor.h"
#include "testvoice/BackingTrack.h"
#include "testvoice/VoiceSynth.h"

#include <cmath>
#include <vector>

namespace livesong
{
namespace
{
constexpr int numChannels = 2;
// A voice well above the meter's floor, as a singer is heard mid-phrase.
constexpr float loudVoiceDb = -30.0f;
constexpr int gMajorTonic = 7;
constexpr double musicHeardSeconds = 1.0;

// One tick's worth of samples; at an interval of 33 ms, 48000 × 33 / 1000 gives 1584 samples.
int samplesPerTick()
{
    return (int) std::lround (sampleRate * LumisolaEditor::timerIntervalMs / 1000.0);
}

std::vector<float> demoVoice()
{
    testvoice::VoiceSettings settings;
    settings.sampleRate = sampleRate;
    return testvoice::synthesise (testvoice::demoSong(), settings);
}

int numTicksIn (const std::vector<float>& voice)
{
    // Integer division drops the tail shorter than one tick, so those samples are never played.
    return (int) (voice.size() / (size_t) samplesPerTick());
}

void playTicks (LumisolaProcessor& processor, const std::vector<float>& voice, int numTicks, const std::function<void()>& afterTick)
{
    const auto blockSize = samplesPerTick();
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int tick = 0; tick < numTicks; ++tick)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            block.copyFrom (channel, 0, voice.data() + (size_t) tick * (size_t) blockSize, blockSize);
        processor.processBlock (block, midi);
        afterTick();
    }
}
} // namespace

int chooseTick()
{
    const auto voice = demoVoice();
    const juce::TemporaryFile presetFolder;
    LumisolaProcessor processor (presetFolder.getFile());

    // tick advances on every block, quiet or not, so the result indexes the same ticks that play
    // counts.
    auto tick = 0;
    auto best = -1;
    auto bestScore = 0.0f;
    auto needleAngle = 0.0f;
    playTicks (processor, voice, numTicksIn (voice), [&] {
        const auto cents = processor.getPitchOffsetCents();
        // The needle angle is carried across every tick, because each new angle is computed from
        // the previous one.
        needleAngle = LumisolaEditor::nextNeedleAngle (needleAngle, cents);
        const auto loud = LumisolaEditor::meterLevelFor (processor.getOutputLevelDb()) > loudVoiceDb;
        if (loud && std::isfinite (cents))
        {
            // A lit light outweighs any needle angle, which never exceeds 45°.
            const auto lit = LumisolaEditor::deEssLightOn (processor.getDeEssReductionDb());
            const auto score = std::abs (needleAngle) + (lit ? 100.0f : 0.0f);
            // A strict comparison keeps the earliest of equal scores. Starting from 0, a tick
            // scoring exactly 0 is never chosen, which leaves -1.
            if (score > bestScore)
            {
                bestScore = score;
                best = tick;
            }
        }
        ++tick;
    });
    presetFolder.getFile().deleteRecursively();
    return best;
}

void play (LumisolaProcessor& processor, int numTicks, const std::function<void()>& afterTick)
{
    const auto voice = demoVoice();
    // Asking for more ticks than the song has plays the whole song.
    playTicks (processor, voice, juce::jmin (numTicks, numTicksIn (voice)), afterTick);
}

void listenToMusic (LumisolaProcessor& processor, const std::function<void()>& afterTick)
{
    testvoice::BackingSettings backing;
    backing.tonic = gMajorTonic;
    backing.seconds = musicHeardSeconds;
    backing.sampleRate = sampleRate;
    const auto music = testvoice::synthesiseBacking (backing);

    const auto blockSize = samplesPerTick();
    const auto stereo = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (LumisolaProcessor::layoutFor (stereo, stereo));
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.startKeyDetection();

    // Four channels: the first two carry the voice and are cleared every block, and the last two
    // carry the music.
    juce::AudioBuffer<float> block (2 * numChannels, blockSize);
    juce::MidiBuffer midi;
    // Only whole blocks are played; a final partial block of music is dropped.
    for (size_t start = 0; start + (size_t) blockSize <= music.size(); start += (size_t) blockSize)
    {
        block.clear();
        for (int channel = numChannels; channel < 2 * numChannels; ++channel)
            block.copyFrom (channel, 0, music.data() + start, blockSize);
        processor.processBlock (block, midi);
        afterTick();
    }
}
} // namespace livesong
