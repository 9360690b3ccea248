/*
 * Renders an audio file offline through the processor into a WAV file of the same length, and
 * measures the output level. renderFile checks the input and the optional music, then sets the bus
 * layout, the preset and the parameter settings, and prepares the processor. It then feeds the
 * processor blocks in which the voice channels come first and the music channels follow; the voice
 * channels carry the result back. After each block, followAuto polls key detection and, when a
 * report is wanted, the engine's target note is recorded. Levels, appendMono and the writer take
 * only what follows the first latency samples. The WAV goes to a temporary file that replaces the
 * target only after every block and the flush succeeded, and the pitch report is written after
 * that.
 */
#include "render/OfflineRender.h"

#include "plugin/LumisolaProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "render/PitchReport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Output WAV samples are written at this depth whatever the input's depth was.
constexpr int outputBitsPerSample = 32;
// Reported levels never go below this, so silence and any amplitude under 1e-6 read -120 dB rather
// than minus infinity.
constexpr double levelFloorDb = -120.0;

// A result with ok left false and only the error set, so every early return reports failure the
// same way.
RenderResult failure (const juce::String& message)
{
    RenderResult result;
    result.error = message;
    return result;
}

double toDb (double amplitude)
{
    return amplitude > 0.0 ? std::max (levelFloorDb, 20.0 * std::log10 (amplitude)) : levelFloorDb;
}

// The requested name is trimmed and compared ignoring case, and the first match is loaded; false
// lets the caller list the valid names.
bool applyPreset (LumisolaProcessor& processor, const juce::String& name)
{
    auto& presets = processor.getPresetSource();
    for (int i = 0; i < presets.getNumPresets(); ++i)
    {
        if (presets.getPresetName (i).equalsIgnoreCase (name.trim()))
        {
            presets.loadPreset (i);
            return true;
        }
    }
    return false;
}

// Each name is quoted and the names are joined with commas, for the unknown-preset message.
juce::String listPresetNames (LumisolaProcessor& processor)
{
    juce::StringArray names;
    auto& presets = processor.getPresetSource();
    for (int i = 0; i < presets.getNumPresets(); ++i)
        names.add ("\"" + presets.getPresetName (i) + "\"");
    return names.joinIntoString (", ");
}

// Each plain value is mapped into 0..1 through the parameter's own range before setting; a setting
// whose ID names no parameter is skipped silently.
void applySettings (LumisolaProcessor& processor, const std::vector<RenderOptions::Setting>& settings)
{
    for (const auto& setting : settings)
        if (auto* parameter = processor.getParameterState().getParameter (setting.paramID))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}

// Zero disables the bus, one is mono and any other count is stereo; the callers pass only 0, 1 or
// 2 after their checks.
juce::AudioChannelSet channelSetFor (int numChannels)
{
    return numChannels == 0 ? juce::AudioChannelSet::disabled() : (numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
}

// A voice bus of numChannels and a music bus of numMusicChannels; false means the processor
// refused that pairing.
bool chooseLayout (LumisolaProcessor& processor, int numChannels, int numMusicChannels)
{
    return processor.setBusesLayout (LumisolaProcessor::layoutFor (channelSetFor (numChannels), channelSetFor (numMusicChannels)));
}

/** Follows AUTO block by block; once it found a key, hands it to KEY as the
    plug-in's own timer would between blocks. */
void followAuto (LumisolaProcessor& processor, RenderResult::AutoResult& result, double seconds)
{
    using State = LumisolaProcessor::KeyDetector::State;
    // Polling stops when AUTO was not requested, a key was already found or detection already gave
    // up, so the key parameter is set at most once.
    if (! result.ran || result.found || result.whyNot.isNotEmpty())
        return;
    const auto readout = processor.getKeyDetection();
    // The key is stored as its name from getKeyNames by index, with the seconds of input processed
    // so far.
    if (readout.state == State::done)
    {
        result.found = true;
        result.fromMusic = readout.fromMusic;
        result.key = getKeyNames()[readout.key];
        result.seconds = seconds;
        auto* key = processor.getParameterState().getParameter (ParameterIds::key);
        // The key index is a plain value, so convertTo0to1 maps it into the parameter's normalised
        // range.
        key->setValueNotifyingHost (key->convertTo0to1 ((float) readout.key));
    }
    else if (readout.state == State::givenUp)
    {
        // Recording a reason also ends polling through the check at the top.
        result.whyNot = "NO VOICE: no singing it could take a key from (talking, or too little voice) after " + juce::String (seconds, 1) + " s";
    }
}

// Running totals over every channel of the written output: sum of squares and count for the RMS,
// and the largest absolute sample for the peak.
struct Levels
{
    double sumOfSquares = 0.0;
    float peak = 0.0f;
    juce::int64 count = 0;

    void add (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* data = buffer.getReadPointer (c, start);
            for (int i = 0; i < length; ++i)
            {
                // The sum is kept in double so that small late samples still count against a large
                // total over millions of samples.
                sumOfSquares += (double) data[i] * data[i];
                peak = std::max (peak, std::abs (data[i]));
            }
        }
        // count is samples times channels, so the final RMS averages all channels together; a
        // stereo block of 128 adds 256.
        count += (juce::int64) length * buffer.getNumChannels();
    }
};

// While reporting, blocks are at most this long, so the target note is
// sampled every 2.7 ms at 48 kHz; the audio does not depend on block size.
constexpr int reportBlockSize = 128;

// Averages the channels of each frame into one sample; a stereo pair of 0.2 and 0.4 appends 0.3.
void appendMono (std::vector<float>& mono, const juce::AudioBuffer<float>& buffer, int start, int length)
{
    const auto numChannels = buffer.getNumChannels();
    for (int i = 0; i < length; ++i)
    {
        auto sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += buffer.getSample (c, start + i);
        mono.push_back (sum / (float) numChannels);
    }
}
} // namespace

// Empty without AUTO; a found key takes priority over a recorded reason, and with neither the
// input simply ended first.
juce::String RenderResult::describeAuto() const
{
    if (! autoKey.ran)
        return {};
    if (autoKey.found)
        return "AUTO: \"" + autoKey.key + "\" from the " + (autoKey.fromMusic ? "music" : "voice") + " at " + juce::String (autoKey.seconds, 1) + " s";
    if (autoKey.whyNot.isNotEmpty())
        return "AUTO: no key; " + autoKey.whyNot;
    return "AUTO: no key yet when the input ended (it needs about 20 s of singing, or a few seconds of music)";
}

// Latency in ms is samples over rate times 1000, so 480 samples at 48000 Hz read 10.0 ms.
juce::String RenderResult::describe() const
{
    return juce::String (numSamples) + " samples, " + juce::String (numChannels) + " ch at " + juce::String (sampleRate, 0)
        + " Hz; latency " + juce::String (latencySamples) + " samples (" + juce::String (1000.0 * latencySamples / sampleRate, 1)
        + " ms, compensated); output level " + juce::String (outputRmsDb, 1) + " dB RMS; peak " + juce::String (outputPeakDb, 1) + " dBFS";
}

RenderResult renderFile (const RenderOptions& options, const RenderProgress& progress)
{
    // Every check up to the temporary file returns before any output is created, so a bad input
    // leaves nothing behind.
    if (! options.input.existsAsFile())
        return failure ("cannot read " + options.input.getFullPathName() + ": no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return failure ("cannot read " + options.input.getFullPathName() + ": not a readable audio file");

    const auto numChannels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    if (numChannels < 1 || numChannels > 2)
        return failure ("the input has " + juce::String (numChannels) + " channels; LUMISOLA takes mono or stereo");
    // Written as a negation so that a NaN rate fails as well as zero or a negative rate.
    if (! (sampleRate > 0.0))
        return failure ("the input has no valid sample rate");

    // The backing music, for AUTO: the input's rate, mono or stereo.
    std::unique_ptr<juce::AudioFormatReader> musicReader;
    // A set music file must exist, share the input's rate and have one or two channels, because
    // blocks of both files are read at the same sample positions.
    if (options.music != juce::File())
    {
        musicReader.reset (options.music.existsAsFile() ? formats.createReaderFor (options.music) : nullptr);
        if (musicReader == nullptr)
            return failure ("cannot read the music " + options.music.getFullPathName() + ": no such file or not a readable audio file");
        if (musicReader->sampleRate != sampleRate)
            return failure ("the music is at " + juce::String (musicReader->sampleRate, 0) + " Hz, the input at " + juce::String (sampleRate, 0) + " Hz; they must match");
        if (musicReader->numChannels < 1 || musicReader->numChannels > 2)
            return failure ("the music has " + juce::String ((int) musicReader->numChannels) + " channels; the Music input takes mono or stereo");
    }
    // Zero here both disables the music bus and keeps the block loop from copying any music.
    const auto numMusicChannels = musicReader != nullptr ? (int) musicReader->numChannels : 0;

    LumisolaProcessor processor;
    if (! chooseLayout (processor, numChannels, numMusicChannels))
        return failure ("the processor refused a " + juce::String (numChannels) + "-channel layout");

    // The preset goes first, so the individual settings that follow override its values.
    if (options.presetName.isNotEmpty() && ! applyPreset (processor, options.presetName))
        return failure ("unknown preset \"" + options.presetName + "\"; presets are " + listPresetNames (processor));
    applySettings (processor, options.settings);

    // With a report file set, blocks are capped at reportBlockSize: a requested 512 becomes 128, a
    // requested 64 stays 64.
    const auto reporting = options.pitchReport != juce::File();
    const auto block = reporting ? std::min (options.blockSize, reportBlockSize) : options.blockSize;
    // The processor gets the rate and block size before prepareToPlay, and latency is read only
    // after preparing.
    processor.setRateAndBufferSizeDetails (sampleRate, block);
    processor.prepareToPlay (sampleRate, block);
    const auto latency = processor.getLatencySamples();

    // The result is written to a temporary file beside the target, so a failure anywhere before
    // the final move leaves an existing target untouched.
    juce::TemporaryFile temporary (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            return failure ("cannot write " + options.output.getFullPathName());

        // JUCE 8.0.9 deprecates this writer factory in favour of one JUCE 7 lacks.
        juce::WavAudioFormat wav;
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, outputBitsPerSample, {}, 0));
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        if (writer == nullptr)
            return failure ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");
        // The writer now owns the stream, so the unique_ptr gives it up rather than deleting it a
        // second time.
        stream.release();
    }

    // The host's buffer holds the voice, then the music; the voice's
    // channels are what comes back out.
    juce::AudioBuffer<float> buffer (numChannels + numMusicChannels, block);
    // voice is a view onto the first numChannels channels of buffer: reading into voice fills the
    // host buffer, and the processed voice is read back from the same memory.
    juce::AudioBuffer<float> voice (buffer.getArrayOfWritePointers(), numChannels, block);
    // At least one channel so that the buffer is valid without music; it is read into only when a
    // music reader exists.
    juce::AudioBuffer<float> music (std::max (1, numMusicChannels), block);
    RenderResult::AutoResult autoKey;
    autoKey.ran = options.autoKey;
    if (options.autoKey)
        processor.startKeyDetection();
    juce::MidiBuffer midi;
    Levels levels;
    // Counts down the first latency samples of output, which come before the first input sample
    // and are dropped.
    juce::int64 toSkip = latency;
    PitchReportData report;
    report.sampleRate = sampleRate;
    report.title = "Pitch of " + options.input.getFileName() + " through LUMISOLA";

    // The input is followed by `latency` samples of silence so that the last
    // input samples leave the look-ahead; the same number is skipped at the start.
    for (juce::int64 position = 0; position < length + latency; position += block)
    {
        // A full block except at the end: with length 1000, latency 100 and block 128, the last
        // block starts at 1024 and holds 76 samples.
        const auto count = (int) std::min<juce::int64> (block, length + latency - position);
        // Clearing first leaves silence after the input and music end, and that silence is the
        // tail that flushes the look-ahead.
        buffer.clear();
        if (position < length)
        {
            const auto readable = (int) std::min<juce::int64> (count, length - position);
            // Only the readable part is read; the rest of the block stays cleared.
            if (! reader->read (&voice, 0, readable, position, true, true))
                return failure ("reading " + options.input.getFullPathName() + " failed");
            if (reporting)
                appendMono (report.input, voice, 0, readable);
        }
        if (musicReader != nullptr && position < musicReader->lengthInSamples)
        {
            const auto readable = (int) std::min<juce::int64> (count, musicReader->lengthInSamples - position);
            // Cleared before a short read, so copying the full count moves zeros, not stale
            // samples, past the music's end.
            music.clear();
            if (! musicReader->read (&music, 0, readable, position, true, true))
                return failure ("reading " + options.music.getFullPathName() + " failed");
            for (int c = 0; c < numMusicChannels; ++c)
                buffer.copyFrom (numChannels + c, 0, music, c, 0, count);
        }

        processor.processBlock (buffer, midi);
        // Timed at the end of this block in input seconds, which in the tail include latency
        // samples.
        followAuto (processor, autoKey, (double) (position + count) / sampleRate);
        if (progress)
            progress ((double) (position + count) / (double) (length + latency));
        // The note the engine aims at belongs to the last sample it wrote,
        // which lines up with input sample position + count - 1 - latency.
        if (reporting && position + count - 1 >= latency)
            report.targets.push_back ({ (double) (position + count - 1 - latency) / sampleRate, processor.getVoiceChain().getPitchEngine().getTargetCents() });

        // The first skip samples of this block are latency and are dropped; latency 200 with block
        // 128 drops the whole first block and 72 samples of the second.
        const auto skip = (int) std::min<juce::int64> (toSkip, count);
        toSkip -= skip;
        if (count > skip)
        {
            levels.add (voice, skip, count - skip);
            if (reporting)
                appendMono (report.output, voice, skip, count - skip);
            // Written samples total length + latency - latency = length, and output sample 0 lines
            // up with input sample 0.
            if (! writer->writeFromAudioSampleBuffer (voice, skip, count - skip))
                return failure ("writing " + options.output.getFullPathName() + " failed");
        }
    }

    // The processor is released and the writer flushed and destroyed before the temporary file
    // replaces the target, so the moved file is complete.
    processor.releaseResources();
    if (! writer->flush())
        return failure ("writing " + options.output.getFullPathName() + " failed");
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        return failure ("cannot move the result to " + options.output.getFullPathName());

    // The report comes after the audio is in place, so a report failure returns an error even
    // though the output file already exists.
    if (reporting)
        if (const auto problem = writePitchReport (report, options.pitchReport); problem.isNotEmpty())
            return failure (problem);

    RenderResult result;
    result.ok = true;
    result.sampleRate = sampleRate;
    result.numChannels = numChannels;
    result.numSamples = length;
    result.latencySamples = latency;
    // Root of the mean square over all channels and samples; with no samples at all the level
    // reads as the floor.
    result.outputRmsDb = levels.count > 0 ? toDb (std::sqrt (levels.sumOfSquares / (double) levels.count)) : levelFloorDb;
    result.autoKey = autoKey;
    result.outputPeakDb = toDb (levels.peak);
    return result;
}
