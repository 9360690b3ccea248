/*
 * Writes and reads WAV files by building and parsing the little-endian bytes by hand. writeWav
 * checks the channels and rate, then writeFile lays out a RIFF header, an 18-byte float format
 * chunk, a fact chunk holding the frame count and a data chunk, and streams interleaved samples in
 * batches of about 64 KiB to a ".partial" file that is then renamed to path. readWav walks the
 * chunks within the RIFF size, has parseFormat validate the format chunk, then reads the data
 * chunk in batches and decodes it into one float vector per channel. The put and get helpers give
 * the same byte order whatever the host's.
 */
#include "testvoice/WavFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

namespace testvoice
{
namespace
{
// Tags as stored in the format chunk; an extensible chunk is resolved to the plain tag held in its
// GUID, so later code only sees 1 or 3.
constexpr uint16_t formatPcm = 1;
constexpr uint16_t formatFloat = 3;
constexpr uint16_t formatExtensible = 0xfffe;

// Format chunk body sizes: 16 for the plain form, 18 for float (adding a zero extra-size field),
// 40 for extensible.
constexpr uint32_t plainFormatChunkBytes = 16;
constexpr uint32_t floatFormatChunkBytes = 18;
constexpr uint32_t extensibleFormatChunkBytes = 40;
constexpr uint16_t extensibleExtraBytes = 22;
constexpr uint32_t factChunkBytes = 4;
constexpr uint32_t chunkHeaderBytes = 8;
constexpr uint32_t riffHeaderBytes = 12;
constexpr uint32_t floatBytes = 4;
// Also bounds the accepted sample rate, so that rate times the largest frame still fits the 32-bit
// byte-rate field.
constexpr size_t maxChannels = 64;
constexpr size_t ioBlockBytes = 1 << 16;

// The extensible format names its sample format by a GUID whose first two
// bytes are the plain format tag; the remaining fourteen are always these.
constexpr std::array<uint8_t, 14> extensibleGuidTail { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

void putU16 (std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back ((uint8_t) (value & 0xff));
    bytes.push_back ((uint8_t) ((value >> 8) & 0xff));
}

// Low half first, low byte first, so 0x12345678 is stored as 78 56 34 12.
void putU32 (std::vector<uint8_t>& bytes, uint32_t value)
{
    putU16 (bytes, value & 0xffff);
    putU16 (bytes, value >> 16);
}

void putTag (std::vector<uint8_t>& bytes, const char* tag)
{
    bytes.insert (bytes.end(), tag, tag + 4);
}

uint32_t getU16 (const uint8_t* bytes)
{
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8);
}

uint32_t getU32 (const uint8_t* bytes)
{
    return getU16 (bytes) | (getU16 (bytes + 2) << 16);
}

bool isTag (const uint8_t* bytes, const char* tag)
{
    return std::memcmp (bytes, tag, 4) == 0;
}

// Expects channels non-empty and all the same length, and dataBytes equal to frames times channels
// times 4 with the whole file fitting 32 bits, as writeWav checks before calling.
bool writeFile (const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate, uint32_t dataBytes)
{
    const auto numChannels = (uint32_t) channels.size();
    const auto numFrames = channels.front().size();
    const auto blockAlign = numChannels * floatBytes;
    // Counts everything after the RIFF size field: "WAVE", then each chunk header and body; one
    // channel of 100 frames gives 4 + 26 + 12 + 8 + 400 = 450.
    const auto riffBytes = 4 + (chunkHeaderBytes + floatFormatChunkBytes) + (chunkHeaderBytes + factChunkBytes) + chunkHeaderBytes + dataBytes;

    std::vector<uint8_t> bytes;
    putTag (bytes, "RIFF");
    putU32 (bytes, riffBytes);
    putTag (bytes, "WAVE");
    putTag (bytes, "fmt ");
    putU32 (bytes, floatFormatChunkBytes);
    putU16 (bytes, formatFloat);
    putU16 (bytes, numChannels);
    putU32 (bytes, sampleRate);
    putU32 (bytes, sampleRate * blockAlign);
    putU16 (bytes, blockAlign);
    putU16 (bytes, floatBytes * 8);
    putU16 (bytes, 0);
    putTag (bytes, "fact");
    putU32 (bytes, factChunkBytes);
    putU32 (bytes, (uint32_t) numFrames);
    putTag (bytes, "data");
    putU32 (bytes, dataBytes);

    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    if (! out)
        return false;

    out.write ((const char*) bytes.data(), (std::streamsize) bytes.size());

    // The inner loop stops at a frame boundary once the batch reaches ioBlockBytes, so a batch may
    // overrun it by less than one frame; the outer loop stops early once the stream fails.
    for (size_t frame = 0; frame < numFrames && out;)
    {
        bytes.clear();

        for (; frame < numFrames && bytes.size() < ioBlockBytes; ++frame)
        {
            for (const auto& channel : channels)
            {
                uint32_t bits = 0;
                // Copying the float's bits into an integer and writing them through putU32 stores
                // them little-endian and unchanged whatever the host's order.
                std::memcpy (&bits, &channel[frame], sizeof (bits));
                putU32 (bytes, bits);
            }
        }

        out.write ((const char*) bytes.data(), (std::streamsize) bytes.size());
    }

    // Closing flushes the buffer, so a failed final write shows up in fail() here.
    out.close();
    return ! out.fail();
}

struct Format
{
    uint32_t tag = 0, numChannels = 0, sampleRate = 0, blockAlign = 0, bitsPerSample = 0;
};

/** Reads the format chunk's fields at their fixed offsets: tag 0, channels 2,
    rate 4, block size 12, bits 14; the extensible form adds its extra size
    at 16 and the sample format's GUID at 24. */
bool parseFormat (const uint8_t* body, uint32_t size, Format& format)
{
    if (size < plainFormatChunkBytes)
        return false;

    format.tag = getU16 (body);
    format.numChannels = getU16 (body + 2);
    format.sampleRate = getU32 (body + 4);
    format.blockAlign = getU16 (body + 12);
    format.bitsPerSample = getU16 (body + 14);

    // Extensible needs the full 40 bytes, an extra size of at least 22 and the fixed GUID tail;
    // the real tag then comes from the GUID's first two bytes.
    if (format.tag == formatExtensible)
    {
        if (size < extensibleFormatChunkBytes || getU16 (body + 16) < extensibleExtraBytes
            || std::memcmp (body + 26, extensibleGuidTail.data(), extensibleGuidTail.size()) != 0)
            return false;

        format.tag = getU16 (body + 24);
    }

    const auto supported = (format.tag == formatPcm && (format.bitsPerSample == 16 || format.bitsPerSample == 24))
        || (format.tag == formatFloat && format.bitsPerSample == 32);

    // Requiring blockAlign to equal channels times bytes per sample keeps every decodeSample read
    // inside its frame and guarantees blockAlign is non-zero for the divisions readWav makes with
    // it; stereo 24-bit must give 6.
    return supported && format.numChannels > 0 && format.sampleRate > 0
        && format.blockAlign == format.numChannels * (format.bitsPerSample / 8);
}

// tag is already resolved by parseFormat; 16-bit maps -32768 to -1.0 and 32767 to about 0.99997.
float decodeSample (const uint8_t* bytes, uint32_t tag, uint32_t bitsPerSample)
{
    if (tag == formatFloat)
    {
        const auto bits = getU32 (bytes);
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    if (bitsPerSample == 16)
        return (float) (int16_t) getU16 (bytes) / 32768.0f;

    const auto unsigned24 = getU16 (bytes) | ((uint32_t) bytes[2] << 16);
    // Flipping bit 23 and subtracting 0x800000 sign-extends: 0xFFFFFF gives -1, 0x800000 gives
    // -8388608, which scales to -1.0.
    const auto signed24 = (int32_t) (unsigned24 ^ 0x800000u) - 0x800000;
    return (float) signed24 / 8388608.0f;
}

// Seeks to an absolute offset on each call, so callers need not track the stream position; a short
// read leaves good() false and fails.
bool readBytes (std::ifstream& in, uint64_t offset, uint8_t* destination, uint64_t size)
{
    in.seekg ((std::streamoff) offset);
    in.read ((char*) destination, (std::streamsize) size);
    return in.good() && (uint64_t) in.gcount() == size;
}
} // namespace

bool writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    if (channels.empty() || channels.size() > maxChannels)
        return false;

    for (const auto& channel : channels)
        if (channel.size() != channels.front().size())
            return false;

    // Written so NaN fails the comparison; floor rejects a fractional rate such as 44100.5.
    if (! (sampleRate >= 1.0 && sampleRate <= (double) std::numeric_limits<uint32_t>::max() / (floatBytes * maxChannels))
        || std::floor (sampleRate) < sampleRate)
        return false;

    // 12 + 26 + 12 + 8 = 58 bytes before the samples.
    const auto headerBytes = riffHeaderBytes + (chunkHeaderBytes + floatFormatChunkBytes) + (chunkHeaderBytes + factChunkBytes) + chunkHeaderBytes;
    const auto dataBytes = (uint64_t) channels.front().size() * channels.size() * floatBytes;

    if (dataBytes + headerBytes > std::numeric_limits<uint32_t>::max())
        return false;

    const auto temporaryPath = path + ".partial";

    // On any failure the partial file is removed; path itself is only replaced by a completed
    // rename.
    if (! writeFile (temporaryPath, channels, (uint32_t) sampleRate, (uint32_t) dataBytes)
        || std::rename (temporaryPath.c_str(), path.c_str()) != 0)
    {
        std::remove (temporaryPath.c_str());
        return false;
    }

    return true;
}

bool readWav (const std::string& path, std::vector<std::vector<float>>& channels, double& sampleRate)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;

    // The file's length, measured by seeking to its end, bounds the RIFF size checked below.
    in.seekg (0, std::ios::end);
    const auto endPosition = (std::streamoff) in.tellg();
    if (endPosition < riffHeaderBytes)
        return false;

    const auto fileBytes = (uint64_t) endPosition;
    std::array<uint8_t, extensibleFormatChunkBytes> header {};

    if (! readBytes (in, 0, header.data(), riffHeaderBytes) || ! isTag (header.data(), "RIFF") || ! isTag (header.data() + 8, "WAVE"))
        return false;

    // The RIFF size counts bytes after its own 8-byte header; checking riffEnd against the file
    // means every chunk checked against riffEnd also lies inside the file.
    const auto riffEnd = (uint64_t) chunkHeaderBytes + getU32 (header.data() + 4);
    if (riffEnd > fileBytes)
        return false;

    Format format;
    auto haveFormat = false, haveData = false;
    uint64_t dataOffset = 0, dataBytes = 0;

    for (uint64_t position = riffHeaderBytes; position + chunkHeaderBytes <= riffEnd;)
    {
        if (! readBytes (in, position, header.data(), chunkHeaderBytes))
            return false;

        const auto size = getU32 (header.data() + 4);
        const auto body = position + chunkHeaderBytes;

        // Computed in 64 bits, so a size near 4 GB cannot wrap past the check.
        if (body + size > riffEnd)
            return false;

        if (isTag (header.data(), "fmt "))
        {
            // At most 40 bytes are read into the 40-byte buffer, but parseFormat gets the chunk's
            // true size, so a longer format chunk is accepted with its tail ignored.
            const auto formatBytes = std::min<uint32_t> (size, extensibleFormatChunkBytes);

            // A second format chunk, like a second data chunk below, makes the file malformed.
            if (haveFormat || ! readBytes (in, body, header.data(), formatBytes) || ! parseFormat (header.data(), size, format))
                return false;

            haveFormat = true;
        }
        else if (isTag (header.data(), "data"))
        {
            if (haveData)
                return false;

            haveData = true;
            dataOffset = body;
            dataBytes = size;
        }

        // Chunks start on even offsets; an odd-sized chunk is followed by a pad byte.
        position = body + size + (size & 1u);
    }

    // The data must hold whole frames.
    if (! haveFormat || ! haveData || dataBytes % format.blockAlign != 0)
        return false;

    const auto bytesPerSample = format.bitsPerSample / 8;
    const auto numFrames = (size_t) (dataBytes / format.blockAlign);
    std::vector<std::vector<float>> samples (format.numChannels);

    for (auto& channel : samples)
        channel.reserve (numFrames);

    // The largest multiple of blockAlign not above 64 KiB, plus one frame: for blockAlign 6, 65536
    // - 4 + 6 = 65538 bytes, 10923 frames.
    std::vector<uint8_t> block (ioBlockBytes - ioBlockBytes % format.blockAlign + format.blockAlign);
    const auto framesPerBlock = block.size() / format.blockAlign;

    for (size_t frame = 0; frame < numFrames;)
    {
        const auto framesNow = std::min (framesPerBlock, numFrames - frame);

        // Each batch is read at its own absolute offset within the data chunk.
        if (! readBytes (in, dataOffset + (uint64_t) frame * format.blockAlign, block.data(), (uint64_t) framesNow * format.blockAlign))
            return false;

        for (size_t i = 0; i < framesNow; ++i)
            for (size_t c = 0; c < samples.size(); ++c)
                samples[c].push_back (decodeSample (block.data() + i * format.blockAlign + c * bytesPerSample, format.tag, format.bitsPerSample));

        frame += framesNow;
    }

    channels = std::move (samples);
    sampleRate = format.sampleRate;
    return true;
}

} // namespace testvoice
