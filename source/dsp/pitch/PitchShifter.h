#pragma once

#include "pitch/PeriodMarks.h"
#include "pitch/PeriodicityFlags.h"
#include "pitch/PitchEngineSizes.h"

#include <array>
#include <cstdint>

namespace lumisola::dsp
{
/** The pitch engine's signal path: a pitch-synchronous overlap-add shifter
    (PSOLA) running D samples behind the newest input.

    On the input side it places period marks on the voice (PeriodMarks) and
    flags where the voice repeats (PeriodicityFlags). At the output time
    no = n - D it lays synthesis marks out at the analysis spacing divided by
    the pitch ratio 2^(shift / 1200); at each one a grain of two periods
    (Hann window) is cut around the nearest analysis mark, read through an
    8-tap Blackman-windowed sinc for the sub-sample offset, and overlap-added.
    The grains are normalised by their summed window weight, filled up with the
    dry voice where that weight is below 0.5, and crossfaded with the dry voice
    by wet. While wet is 0 each grain is laid on its own mark, so the shifted
    voice fades in in step with the dry one rather than a fraction of a
    period away from it.

    With no shift the grains sit exactly on the marks and read the very sample
    being output, so the output is the input delayed by D whatever wet is; with
    wet 0 it is that delayed input bit for bit. Either way the latency is D.

    Times and periods are in input samples; shifts in cents. prepare()
    allocates; everything else is real-time safe (no allocation, no locking; at
    most 8 grains x 8 taps per channel per sample, one mark search per half
    of the shortest period and 4 grains placed per sample) and belongs to the audio thread.
*/
class PitchShifter
{
public:
    /** Grains sounding at any one output sample, at most. */
    static constexpr int maxGrains = 8;
    static constexpr int numTaps = 8;
    /** Output samples renderRun writes at a time, at most. */
    static constexpr int maxRunLength = 32;
    /** Samples each channel ring holds beyond its N: its first ones again, so
        the taps of a grain over a whole run read one contiguous stretch. */
    static constexpr int channelRingSpareSamples = maxRunLength + numTaps - 1;

    /** Writes x as sample index (0..N - 1) of a channel ring of N samples
        plus the spare ones, and again in the spare samples where it is one
        of the first channelRingSpareSamples. */
    static void writeChannelRing (float* ring, size_t index, size_t ringLength, float x) noexcept
    {
        ring[index] = x;
        if (index < (size_t) channelRingSpareSamples)
            ring[index + ringLength] = x;
    }

    /** Takes the engine's sizes (ring length N, D, Pmin, Pmax) and allocates. */
    void prepare (const PitchEngineSizes& sizes);

    /** No marks, no flags, no grains, synthesis stopped. */
    void reset() noexcept;

    /** The input side of sample n, after the detector has taken it: places
        marks and flags. band and envelope are the detector's rings. */
    void analyse (int64_t n, const PeriodTracker& tracker, const double* band, const float* envelope) noexcept;

    /** First step at output time no >= 0: whether every sample of the 14 ms
        ahead of the output repeats at the tracked period. */
    bool updateLookAhead (int64_t outputTime) noexcept { return flags.updateLookAhead (outputTime); }

    /** Stops placing synthesis marks; running grains fade out as usual, and
        synthesis restarts from the first mark at least a period ahead. Called
        when the pitch jumps so that no grain straddles the jump. */
    void stop() noexcept { active = false; }

    /** Places the grains due at output time no >= 0, at shiftCents and wet
        (0..1) as they stand there. Called for every output sample in turn,
        before the run that holds it is rendered. */
    void schedule (int64_t outputTime, double shiftCents, double wet) noexcept;

    /** Writes output samples firstOutputTime .. firstOutputTime + length - 1
        (length up to maxRunLength, every one scheduled) of each channel: runs
        the grains over channelRings (the engine's input rings, N samples
        indexed by n & (N - 1) plus the spare ones, written by
        writeChannelRing) and mixes with the dry voice by wets[i]. out[c]
        points at the first sample to overwrite. Each sample comes out the
        same however the output is cut into runs. */
    void renderRun (int64_t firstOutputTime, int length, const double* wets, const float* const* channelRings, float* const* out, int numChannels) noexcept;

private:
    // Each grain reads its channels through eight float taps.
    using Taps = std::array<float, numTaps>;

    struct Grain
    {
        double centre = 0.0;
        double half = 0.0;
        int64_t offset = 0;
        double inverseHalf = 1.0;
        Taps taps {};
    };

    static constexpr int maxGrainsPerSample = 4;
    /** Grains kept at once: the most that sound together, and those that end
        within a run while grains placed later in it already wait to start. */
    static constexpr int grainCapacity = maxGrains + maxGrainsPerSample * maxRunLength;

    void startGrain (int64_t outputTime, const PeriodMarks::Match& match) noexcept;
    /** marks.findNearest (s, match), answered again from the last call while
        s and the marks are unchanged. */
    bool findNearestMark (int64_t s, PeriodMarks::Match& match) noexcept;
    /** The grains that still sounded at the output sample before outputTime,
        as they stood once that sample was rendered, and those placed since. */
    int grainsInUse (int64_t outputTime) const noexcept;
    /** Steps a grain's window over the run and adds what it reads to the
        run's sums; false once the grain has ended. */
    bool runGrain (Grain& grain, int64_t firstOutputTime, int length, bool heard, const float* const* channelRings, int numChannels) noexcept;
    /** Samples first .. first + count - 1 of a ring through the taps, one
        reading per output sample from read on. */
    static void readThroughTaps (const float* ring, const Taps& taps, int64_t read, int64_t ringMask, int count, float* readings) noexcept;

    PeriodMarks marks;
    PeriodicityFlags flags;

    int64_t ringMask = 0;
    int minPeriod = 0;
    int maxPeriod = 0;

    bool active = false;
    double synthesisTime = 0.0;

    std::array<Grain, grainCapacity> grains {};
    int numGrains = 0;

    // The run being rendered: each channel's grain sum and the summed window
    // weight per output sample, and one grain's weights and readings.
    std::array<std::array<double, maxRunLength>, maxVoiceChannels> grainSums {};
    std::array<double, maxRunLength> totalWeights {};
    std::array<double, maxRunLength> grainWeights {};
    std::array<float, maxRunLength> readings {};

    struct NearestMark
    {
        bool known = false;
        bool found = false;
        int64_t position = 0;
        uint32_t revision = 0;
        PeriodMarks::Match match;
    };
    NearestMark nearest;
};
} // namespace lumisola::dsp
