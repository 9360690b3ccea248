#pragma once

#include "DoublePair.h"
#include "FloatQuad.h"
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
    static constexpr int maxGrains = 8;
    static constexpr int numTaps = 8;
    /** Samples each channel ring holds beyond its N: its first numTaps - 1
        samples again, so a grain's taps always read one contiguous run. */
    static constexpr int channelRingSpareSamples = numTaps - 1;

    /** Writes x as sample index (0..N - 1) of a channel ring of N samples
        plus the spare ones, and again in the spare samples where it is one
        of the first numTaps - 1. */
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

    /** Writes output sample no of each channel: schedules the grains due (at
        shiftCents), runs them over channelRings (the engine's input rings, N
        samples indexed by n & (N - 1) plus the spare ones, written by
        writeChannelRing) and mixes with the dry voice by wet
        (0..1). out[c] points at the sample to overwrite. */
    void render (int64_t outputTime, double shiftCents, double wet, const float* const* channelRings, float* const* out, int numChannels) noexcept;

private:
    // Two quads of floats: a grain reads eight samples with two multiplies.
    using Taps = std::array<FloatQuad, numTaps / 4>;

    struct Grain
    {
        double centre = 0.0;
        double half = 0.0;
        int64_t offset = 0;
        Taps taps {};
        double cosPhase = 1.0, sinPhase = 0.0;
        double cosStep = 1.0, sinStep = 0.0;
    };

    void schedule (int64_t outputTime, double shiftCents, double wet) noexcept;
    void startGrain (int64_t outputTime, const PeriodMarks::Match& match) noexcept;
    /** marks.findNearest (s, match), answered again from the last call while
        s and the marks are unchanged. */
    bool findNearestMark (int64_t s, PeriodMarks::Match& match) noexcept;
    /** The grains sounding at one output sample: their window weights, where
        they read and which grain each is, and the summed weight. */
    struct GrainMix
    {
        std::array<double, maxGrains> weights;
        std::array<int64_t, maxGrains> readPositions;
        std::array<int, maxGrains> grains;
        int count = 0;
        double totalWeight = 0.0;
    };

    /** Drops finished grains, steps the others' windows to outputTime and
        returns those that sound there. */
    GrainMix advanceGrains (int64_t outputTime) noexcept;
    /** The ring read at read .. read + 7 through a grain's taps. */
    double readThroughTaps (const float* ring, int64_t read, const Taps& taps) const noexcept;
    /** readThroughTaps of both channels' rings at once, with the very same
        arithmetic in each lane. */
    DoublePair readStereoThroughTaps (const float* left, const float* right, int64_t read, const Taps& taps) const noexcept;

    PeriodMarks marks;
    PeriodicityFlags flags;

    int64_t ringMask = 0;
    int minPeriod = 0;
    int maxPeriod = 0;

    bool active = false;
    double synthesisTime = 0.0;

    std::array<Grain, maxGrains> grains {};
    int numGrains = 0;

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
