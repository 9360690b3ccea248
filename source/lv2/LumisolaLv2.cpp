/*
 * Runs one LV2 instance of the voice chain on buffers the host owns. connectPort records the
 * host's pointers, and activate clears the chain and publishes its latency. Each run then takes
 * the control values once, hands them to the chain, and watches the AUTO switch for a turn-on. It
 * then copies the audio in pieces of up to 256 samples into vectors allocated by the constructor,
 * processes them in place and copies them out. After the last piece it writes the readout ports.
 */
#include "lv2/LumisolaLv2.h"

#include "RoundHalfAway.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace lumisola::lv2
{
namespace
{
/** Tiny numbers flush to zero while the voice is processed, and the host's
    setting comes back afterwards: a decaying filter state or tail must not
    slow the audio thread down. */
class FlushTinyNumbers
{
public:
#if defined(__SSE__)
    // Saves the whole control/status register and later restores it whole, so the host's other
    // settings in it come back as well. Without SSE the class is empty and does nothing.
    FlushTinyNumbers() noexcept
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | flushToZero | denormalsAreZero);
    }
    ~FlushTinyNumbers()
    {
        _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushToZero = 0x8000;
    static constexpr unsigned int denormalsAreZero = 0x0040;
    unsigned int saved;
#endif
};

// A switch port reading 0.5 or more counts as on, so 0.49 is off and 0.5 is on.
constexpr float switchThreshold = 0.5f;

// Idle, and any value outside the four listed states, reads as AutoStatus::idle.
int autoStatusOf (dsp::KeyDetector::State state) noexcept
{
    switch (state)
    {
        case dsp::KeyDetector::State::listening:
            return AutoStatus::listening;
        case dsp::KeyDetector::State::done:
            return AutoStatus::done;
        case dsp::KeyDetector::State::givenUp:
            return AutoStatus::noVoice;
        case dsp::KeyDetector::State::idle:
            break;
    }
    return AutoStatus::idle;
}
} // namespace

// Channel counts are clamped, so a request for 0 voice channels still gets one. The piece buffers
// are sized here, so processPiece never allocates.
LumisolaLv2::LumisolaLv2 (double sampleRate, int channels, int musicChannels)
    : numChannels (std::clamp (channels, 1, dsp::VoiceChain::maxChannels))
    , numMusicChannels (std::clamp (musicChannels, 0, dsp::VoiceChain::maxChannels))
{
    for (auto& piece : pieces)
        piece.assign ((size_t) pieceLength, 0.0f);
    for (auto& piece : musicPieces)
        piece.assign ((size_t) pieceLength, 0.0f);
    chain.prepare (sampleRate, numChannels);
}

// A port number that matches no control or audio port is ignored. For the mono variant with music,
// the voice input is numControls, the output is numControls + 1, and the music inputs are
// numControls + 2 and + 3. A null data pointer marks the port as unconnected.
void LumisolaLv2::connectPort (uint32_t port, void* data) noexcept
{
    auto* values = static_cast<float*> (data);
    if (port < Port::numControls)
    {
        controls[port] = values;
        return;
    }
    for (int c = 0; c < numChannels; ++c)
    {
        if (port == audioInputPort (c))
            inputs[(size_t) c] = values;
        else if (port == audioOutputPort (c, numChannels))
            outputs[(size_t) c] = values;
    }
    for (int c = 0; c < numMusicChannels; ++c)
        if (port == musicInputPort (c, numChannels))
            musicInputs[(size_t) c] = values;
}

void LumisolaLv2::activate() noexcept
{
    chain.reset();
    // Writes the latency before the first run, so the port already holds it when the host reads
    // it.
    writeControl (Port::latency, (float) chain.getLatencySamples());
}

// port must be below Port::numControls. An infinite value clamps to the nearer bound.
float LumisolaLv2::readControl (uint32_t port) const noexcept
{
    const auto& info = controlPorts[port];
    const auto* value = controls[port];
    if (value == nullptr || std::isnan (*value))
        return info.defaultValue;
    return std::clamp (*value, info.minimum, info.maximum);
}

bool LumisolaLv2::readSwitch (uint32_t port) const noexcept
{
    return readControl (port) >= switchThreshold;
}

dsp::VoiceChain::Params LumisolaLv2::readSettings() const noexcept
{
    // The knobs and KEY are whole numbers, as in the VST3.
    const auto whole = [this] (uint32_t port) { return dsp::roundHalfAwayToInt (readControl (port)); };
    dsp::VoiceChain::Params settings;
    settings.shine = (float) whole (Port::shine);
    settings.space = (float) whole (Port::space);
    settings.echo = (float) whole (Port::echo);
    settings.pitch = (float) whole (Port::pitch);
    settings.key = whole (Port::key);
    settings.sing = readSwitch (Port::sing);
    settings.robot = readSwitch (Port::robot);
    settings.bypass = ! readSwitch (Port::enabled);
    return settings;
}

// The first run only records the switch. After that, only an off-to-on change starts detection,
// and turning it off does not stop a detection that is running.
void LumisolaLv2::followAutoSwitch() noexcept
{
    // Only turning the switch on starts AUTO: a session that was saved with
    // it on does not start listening again when it is opened.
    const auto isOn = readSwitch (Port::autoKey);
    if (autoSwitchKnown && isOn && ! autoSwitchWasOn)
        chain.startKeyDetection();
    autoSwitchKnown = true;
    autoSwitchWasOn = isOn;
}

void LumisolaLv2::run (uint32_t numSamples) noexcept
{
    const FlushTinyNumbers flushTinyNumbers;
    chain.setParameters (readSettings());
    followAutoSwitch();

    // 600 samples run as pieces of 256, 256 and 88. When numSamples is 0, no piece runs, but the
    // readouts are still written.
    for (uint32_t offset = 0; offset < numSamples; offset += pieceLength)
        processPiece (offset, (int) std::min<uint32_t> (pieceLength, numSamples - offset));

    writeReadouts();
}

float* LumisolaLv2::copyIn (const float* input, std::vector<float>& piece, uint32_t offset, int length) noexcept
{
    // An unconnected input is silence.
    if (input != nullptr)
        std::copy (input + offset, input + offset + length, piece.data());
    else
        std::fill (piece.data(), piece.data() + length, 0.0f);
    return piece.data();
}

// A host may give an output the same buffer as an input. If channel 0's output were written first,
// channel 1's input could already be overwritten when it is read.
void LumisolaLv2::processPiece (uint32_t offset, int length) noexcept
{
    // Every input, the music's too, is copied in before any output is
    // written over it.
    float* channels[dsp::VoiceChain::maxChannels] {};
    for (int c = 0; c < numChannels; ++c)
        channels[c] = copyIn (inputs[(size_t) c], pieces[(size_t) c], offset, length);
    const float* music[dsp::VoiceChain::maxChannels] {};
    for (int c = 0; c < numMusicChannels; ++c)
        music[c] = copyIn (musicInputs[(size_t) c], musicPieces[(size_t) c], offset, length);

    chain.process (channels, numChannels, length, music, numMusicChannels);

    // A channel whose output is unconnected is processed but never written out.
    for (int c = 0; c < numChannels; ++c)
        if (auto* output = outputs[(size_t) c])
            std::copy (channels[c], channels[c] + length, output + offset);
}

void LumisolaLv2::writeControl (uint32_t port, float value) noexcept
{
    if (auto* destination = controls[port])
        *destination = std::clamp (value, controlPorts[port].minimum, controlPorts[port].maximum);
}

void LumisolaLv2::writeReadouts() noexcept
{
    // Without a pitch the needle rests in the middle.
    const auto offset = chain.getPitchOffsetCents();
    const auto autoKey = chain.getAutoKey();
    writeControl (Port::latency, (float) chain.getLatencySamples());
    // A non-finite offset shows as 0. A finite offset beyond a semitone is clamped by
    // writeControl, so 150 cents reads as 100.
    writeControl (Port::pitchOffset, std::isfinite (offset) ? (float) offset : 0.0f);
    writeControl (Port::outputLevel, chain.getOutputLevelDb());
    writeControl (Port::deEss, chain.getDeEssReductionDb());
    writeControl (Port::foundKey, (float) autoKey.result);
    writeControl (Port::autoStatus, (float) autoStatusOf (autoKey.state));
}
} // namespace lumisola::lv2
