#pragma once

#include <string>
#include <vector>

/** Minimal WAV files for test signals, without any audio framework. */
namespace testvoice
{

/** Writes channels (one vector per channel, all the same length) as 32-bit
    float WAV. The file appears whole or not at all: it is written under a
    temporary name beside path and renamed when complete. Returns false, with
    nothing left behind, when there are no channels (or more than 64), their
    lengths differ, the sample rate is not a positive whole number of hertz,
    the data would exceed the 4 GB a WAV file can hold, or writing fails. */
bool writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate);

/** Reads a 16-bit or 24-bit PCM or 32-bit float WAV file, plain or
    extensible, skipping chunks it does not need. PCM becomes floats in
    [-1, 1); float samples are kept bit for bit.

    Every size in the file is checked against the file's real size before
    anything is read or allocated, so a truncated or lying file is rejected
    instead of trusted. Returns false for a missing, unreadable, malformed or
    unsupported file and then leaves channels and sampleRate untouched. */
bool readWav (const std::string& path, std::vector<std::vector<float>>& channels, double& sampleRate);

} // namespace testvoice
