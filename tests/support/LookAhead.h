#pragma once

#include <cstdint>
#include <vector>

namespace testsupport
{
/** Runs a mono voice sample by sample through a block that answers D input
    samples late (the pitch engine, the shifter rig: anything with
    getLatencySamples() and processSample (float* const*, int)), followed by
    one look-ahead of silence so the output catches up with the input.

    After each sample, onSample (o, written) is called with what the block
    wrote and o, the input sample that output belongs to: o = n - D for the
    n-th sample processed, negative during the first D samples, which belong
    to no input sample. */
template <typename Block, typename OnSample>
void runThroughLookAhead (Block& block, std::vector<float> voice, OnSample&& onSample)
{
    const auto lookAhead = (int64_t) block.getLatencySamples();
    voice.resize (voice.size() + (size_t) lookAhead, 0.0f);
    for (size_t n = 0; n < voice.size(); ++n)
    {
        float* channels[] = { &voice[n] };
        block.processSample (channels, 1);
        onSample ((int64_t) n - lookAhead, voice[n]);
    }
}
} // namespace testsupport
