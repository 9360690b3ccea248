#pragma once

#include "VoiceChain.h"
#include "lv2/Lv2Ports.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumisola::lv2
{
/** One instance of the LV2 plug-in: the voice chain behind the ports of
    Lv2Ports.h, for one or two channels.

    The host owns every port and may leave any of them unconnected: a control
    input it never connected reads as its default, an audio input as silence,
    and an output nobody listens to is not written. Inputs and outputs may
    share buffers in any pairing (in place, or one channel's input on the
    other's output): each piece of audio is copied in before anything is
    written out. Control values are taken once per run, made legal (rounded,
    clamped; a NaN counts as the default) and handed to the chain, so the
    voice sounds as it does in the VST3 with the same settings.

    AUTO starts listening when its switch is turned on; the key it finds
    appears on the "found_key" output. The host owns the KEY port, and an LV2
    plug-in never writes an input, so the singer sets KEY to what AUTO found
    (a host that saved KEY would otherwise restore a key the voice does not
    use).

    The constructor allocates (it prepares the chain); connectPort, activate
    and run are real-time safe: no allocation, no lock, nothing logged.
*/
class LumisolaLv2
{
public:
    /** sampleRate must be finite and above 0; numChannels is 1 or 2, and
        numMusicChannels (0..2) the music inputs AUTO listens to. */
    LumisolaLv2 (double sampleRate, int numChannels, int numMusicChannels);

    void connectPort (uint32_t port, void* data) noexcept;
    /** Clears the voice's state; the latency port reads D from the start. */
    void activate() noexcept;
    void run (uint32_t numSamples) noexcept;

private:
    /** Samples copied in, processed and copied out at a time. */
    static constexpr int pieceLength = 256;

    float readControl (uint32_t port) const noexcept;
    bool readSwitch (uint32_t port) const noexcept;
    dsp::VoiceChain::Params readSettings() const noexcept;
    void followAutoSwitch() noexcept;
    /** length samples of input from offset into piece (zeros for an
        unconnected input); returns the piece. */
    static float* copyIn (const float* input, std::vector<float>& piece, uint32_t offset, int length) noexcept;
    void processPiece (uint32_t offset, int length) noexcept;
    void writeControl (uint32_t port, float value) noexcept;
    void writeReadouts() noexcept;

    int numChannels;
    int numMusicChannels;
    std::array<float*, Port::numControls> controls {};
    std::array<const float*, dsp::VoiceChain::maxChannels> inputs {};
    std::array<float*, dsp::VoiceChain::maxChannels> outputs {};
    std::array<const float*, dsp::VoiceChain::maxChannels> musicInputs {};
    std::array<std::vector<float>, dsp::VoiceChain::maxChannels> pieces, musicPieces;

    dsp::VoiceChain chain;
    bool autoSwitchKnown = false;
    bool autoSwitchWasOn = false;
};
} // namespace lumisola::lv2
