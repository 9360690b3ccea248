// Checks a recording made from the LUMISOLA microphone against
// lumisola-render's output for the same take.
//
// Usage: lumisola-check-microphone RECORDING.wav TAKE.wav REFERENCE.wav LATENCY
//
// RECORDING holds two channels recorded side by side: the take as it was
// played into the microphone (dry) and what came out of "LUMISOLA
// Microphone" (wet). The dry channel tells where the take started in the
// recording (the stream starts some whole quanta in) and how much of it was
// delivered (a player drops its last partial quantum, and a quantum it could
// not send in time on a busy machine cuts the take short: from there on the
// plug-in hears another voice than the render did); over that stretch, at
// least half the take, the wet channel must be REFERENCE (the take rendered
// with latency compensation) LATENCY samples late. Exit status 0 when it is,
// 1 when not, 2 for bad input, 3 when less than half the take was delivered.

#include "testvoice/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr float sameSample = 1.0e-6f;
constexpr double audibleRms = 0.01;

using Channels = std::vector<std::vector<float>>;

bool load (const char* path, Channels& channels, size_t wanted)
{
    double rate = 0.0;
    if (! testvoice::readWav (path, channels, rate) || channels.size() != wanted)
    {
        std::fprintf (stderr, "cannot read %s as %zu channel(s)\n", path, wanted);
        return false;
    }
    return true;
}

size_t firstSound (const std::vector<float>& x)
{
    return (size_t) (std::find_if (x.begin(), x.end(), [] (float v) { return v != 0.0f; }) - x.begin());
}
} // namespace

int main (int argc, char** argv)
{
    Channels recording, take, reference;
    if (argc != 5 || ! load (argv[1], recording, 2) || ! load (argv[2], take, 1) || ! load (argv[3], reference, 1))
    {
        std::fprintf (stderr, "usage: lumisola-check-microphone RECORDING.wav TAKE.wav REFERENCE.wav LATENCY\n");
        return 2;
    }
    const auto latency = (size_t) std::strtoul (argv[4], nullptr, 10);
    const auto& dry = recording[0];
    const auto& wet = recording[1];
    const auto& played = take[0];

    const auto voiceStart = firstSound (played);
    const auto heardStart = firstSound (dry);
    if (voiceStart == played.size() || heardStart == dry.size() || heardStart < voiceStart)
    {
        std::printf ("FAIL: the take never reached the recording\n");
        return 1;
    }
    const auto offset = heardStart - voiceStart;

    size_t delivered = 0;
    while (delivered < played.size() && offset + delivered < dry.size() && dry[offset + delivered] == played[delivered])
        ++delivered;
    const auto voiceEnd = played.size() - (size_t) (std::find_if (played.rbegin(), played.rend(), [] (float v) { return v != 0.0f; }) - played.rbegin());
    if (delivered < voiceEnd / 2)
    {
        std::printf ("FAIL: only %zu of the take's %zu samples of voice were played into the microphone\n", delivered, voiceEnd);
        return 3;
    }
    if (delivered < voiceEnd)
        std::printf ("the player fell behind after %zu of the take's %zu samples of voice; the rest is not compared\n", delivered, voiceEnd);

    // Each output sample looks LATENCY samples ahead, so only the outputs
    // whose look-ahead lies within the delivered take can be compared.
    const auto compared = std::min ({ delivered - std::min (delivered, latency), reference[0].size(), wet.size() - std::min (wet.size(), offset + latency) });
    auto largest = 0.0f;
    auto energy = 0.0;
    for (size_t i = 0; i < compared; ++i)
    {
        largest = std::max (largest, std::abs (wet[offset + latency + i] - reference[0][i]));
        energy += (double) reference[0][i] * reference[0][i];
    }
    const auto rms = std::sqrt (energy / (double) std::max<size_t> (compared, 1));

    std::printf ("the take starts %zu samples into the recording; %zu samples compared, largest difference %g, reference rms %.3f\n",
        offset,
        compared,
        (double) largest,
        rms);
    if (rms < audibleRms || compared < delivered - std::min (delivered, latency))
    {
        std::printf ("FAIL: too little of the voice was compared\n");
        return 1;
    }
    if (largest > sameSample)
    {
        std::printf ("FAIL: the microphone's voice differs from lumisola-render's\n");
        return 1;
    }
    return 0;
}
