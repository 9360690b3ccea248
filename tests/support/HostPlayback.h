#pragma once

#include "plugin/LumisolaProcessor.h"

#include <vector>

/** Playing audio through the processor as a host does: in blocks, with the
    host's changes made between them. */
namespace testsupport
{
using StereoSamples = std::vector<std::vector<float>>;

/** What the processor hands back for voice on both channels, played in
    blocks of blockSize (a last part shorter than a block is left out);
    beforeBlock (b) runs before block b. */
template <typename BeforeBlock>
StereoSamples play (LumisolaProcessor& processor, const std::vector<float>& voice, int blockSize, BeforeBlock beforeBlock)
{
    StereoSamples heard (2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; (b + 1) * blockSize <= (int) voice.size(); ++b)
    {
        beforeBlock (b);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, voice.data() + b * blockSize, blockSize);
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            heard[(size_t) c].insert (heard[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }
    return heard;
}
} // namespace testsupport
