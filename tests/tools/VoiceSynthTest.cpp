/*
 * Checks a pitch measure, a sung-pitch contour, a voice synthesiser and a WAV reader and writer,
 * in that order. The measure is tested first on waves built here with an exactly known pitch. Its
 * single-window and framed-track readings then judge the voice's held notes, glides and vibrato
 * against the contour's centsAt. Small helpers turn seconds into rounded sample indices and take
 * peaks, RMS, second differences and a brightness ratio over sample ranges, which the click,
 * level, breath and consonant tests compare. The WavFile fixture gives each test an emptied
 * temporary folder, and byte builders write RIFF files by hand so the reader meets crafted and
 * corrupted headers.
 */
#include "testvoice/VoiceSynth.h"
#include "measure/PitchMeasure.h"
#include "testvoice/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using testvoice::centsToHz;
using testvoice::Contour;
using testvoice::hzToCents;
using testvoice::Segment;
using testvoice::synthesise;
using testvoice::VoiceSettings;

constexpr double pi = 3.14159265358979323846;

// Starts from VoiceSettings' defaults and changes just the sample rate and vowel. Fields such as
// level, breathLevel and seed, which tests read back afterwards, keep their default values.
VoiceSettings settingsAt (double sampleRate, int vowel = 0)
{
    VoiceSettings settings;
    settings.sampleRate = sampleRate;
    settings.vowel = vowel;
    return settings;
}

// Rounds to the nearest sample rather than truncating. 0.3 × 44100 can come out a hair under 13230
// in floating point, and rounding still gives 13230 where a plain cast could give 13229. The
// synthesiser's output lengths are checked against this same rounding.
size_t sampleAt (double seconds, double sampleRate)
{
    return (size_t) std::llround (seconds * sampleRate);
}

// Measures one pitch over a time window. The end is clipped to the buffer but the start is not, so
// fromSeconds must fall inside the samples. The default 60–1200 Hz search range covers the 70 Hz
// and 1100 Hz extremes of the held-note test. For example, 0.2 to 0.3 s at 48000 Hz hands samples
// 9600 to 14400, a 4800-sample frame, to the measure.
double measureBetween (const std::vector<float>& samples, double sampleRate, double fromSeconds, double toSeconds, double minHz = 60.0, double maxHz = 1200.0)
{
    const auto from = sampleAt (fromSeconds, sampleRate);
    const auto to = std::min (samples.size(), sampleAt (toSeconds, sampleRate));
    return pitchmeasure::measurePitchCents (samples.data() + from, (int) (to - from), sampleRate, minHz, maxHz);
}

// Largest absolute sample in [from, to), with the end clipped to the buffer. An empty range gives
// 0, and the silence checks compare the result with exactly 0.0.
double peakBetween (const std::vector<float>& samples, size_t from, size_t to)
{
    auto peak = 0.0;
    for (auto i = from; i < std::min (to, samples.size()); ++i)
        peak = std::max (peak, (double) std::abs (samples[i]));
    return peak;
}

// Root mean square over [from, to). The range is not clipped, so it must be non-empty and inside
// the buffer; from == to would divide zero by zero.
double rmsBetween (const std::vector<float>& samples, size_t from, size_t to)
{
    auto sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) samples[i] * (double) samples[i];
    return std::sqrt (sum / (double) (to - from));
}

/** The largest second difference: a jump the band-limited voice never makes
    shows here at full size, while the voice's own motion stays small. */
double largestKinkBetween (const std::vector<float>& samples, size_t from, size_t to)
{
    auto largest = 0.0;
    // Starts at index 2 at the earliest so samples[i - 2] exists. x[i] - 2x[i-1] + x[i-2] is zero
    // on any straight-line stretch, so a constant offset or steady ramp reads as no kink at all.
    for (auto i = std::max<size_t> (from, 2); i < std::min (to, samples.size()); ++i)
        largest = std::max (largest, std::abs ((double) samples[i] - 2.0 * (double) samples[i - 1] + (double) samples[i - 2]));
    return largest;
}

// Sets any one field through a pointer to member, as in settingsWith (&VoiceSettings::vowel, 5),
// and leaves the rest at their defaults. Each rejection case therefore carries exactly one bad
// value.
template <typename Value>
VoiceSettings settingsWith (Value VoiceSettings::*member, Value value)
{
    VoiceSettings settings;
    settings.*member = value;
    return settings;
}

// An unvoiced segment. The tests use level 0.0 for a silent rest and 1.0 for a rest that carries
// breath noise, as UnvoicedSegmentsHoldOnlyBreathOrSilence checks.
Segment rest (double seconds, double level)
{
    Segment segment;
    segment.seconds = seconds;
    segment.level = level;
    segment.voiced = false;
    return segment;
}

// Compares bit patterns rather than values, so -0.0f differs from 0.0f and identical NaNs match.
// The round-trip and determinism tests depend on this.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Empty vectors may have no storage, and memcmp must not see a null pointer.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

//==============================================================================
// The reference measure, checked against signals whose pitch is known by
// construction rather than against the voice it is meant to judge.

enum class Wave
{
    // A single pure tone.
    sine,
    // Harmonics at 1/k strength, falling with their number.
    falling,
    // The same harmonics but with the fundamental cut to 0.1, below the second harmonic's 0.5. A
    // measure that followed the strongest peak would report the octave above.
    weakFundamental
};

// Builds test waves whose pitch is exact by construction. The phase is recomputed from n for each
// sample, so no rounding accumulates across the buffer. The 0.3 scale keeps the sum inside full
// scale: up to 12 harmonics at 1/k add to at most about 3.10, and 0.3 × 3.10 ≈ 0.93.
std::vector<float> makeWave (Wave wave, double hz, double sampleRate, double seconds)
{
    std::vector<float> samples (sampleAt (seconds, sampleRate));

    for (size_t n = 0; n < samples.size(); ++n)
    {
        const auto phase = 2.0 * pi * hz * (double) n / sampleRate;
        auto value = 0.0;

        if (wave == Wave::sine)
            value = std::sin (phase);

        // The sine skips this loop because its condition fails at once. Harmonics stop below 0.45
        // of the sample rate and at 12. For 523.25 Hz at 96000 Hz the rate alone would allow 82
        // harmonics, so the cap of 12 is what ends the loop.
        for (int k = 1; wave != Wave::sine && k * hz < 0.45 * sampleRate && k <= 12; ++k)
        {
            const auto amplitude = (wave == Wave::weakFundamental && k == 1) ? 0.1 : 1.0 / k;
            // The 0.3·k² phase offsets keep the harmonics from all peaking at the same instant, so
            // the wave has no tall regular spike.
            value += amplitude * std::sin (k * phase + 0.3 * k * k);
        }

        samples[n] = (float) (0.3 * value);
    }

    return samples;
}

TEST (PitchMeasure, FindsTheFundamentalOfKnownWaves)
{
    struct Case
    {
        Wave wave;
        double hz, sampleRate;
    };

    // Covers 80 Hz to 1000 Hz, the three wave shapes and three sample rates. Each case is 0.1 s
    // long and must read within 1 cent.
    const Case cases[] {
        { Wave::sine, 80.0, 44100.0 },
        { Wave::sine, 1000.0, 48000.0 },
        { Wave::falling, 150.0, 44100.0 },
        { Wave::falling, 523.25, 96000.0 },
        { Wave::weakFundamental, 220.0, 48000.0 },
        { Wave::weakFundamental, 97.0, 96000.0 },
    };

    for (const auto& c : cases)
    {
        // The enum class has no stream operator, so its number is printed.
        SCOPED_TRACE (testing::Message() << (int) c.wave << " at " << c.hz << " Hz, " << c.sampleRate << " Hz");
        const auto samples = makeWave (c.wave, c.hz, c.sampleRate, 0.1);
        const auto measured = pitchmeasure::measurePitchCents (samples.data(), (int) samples.size(), c.sampleRate);
        EXPECT_NEAR (measured, hzToCents (c.hz), 1.0);
    }
}

TEST (PitchMeasure, ReportsNothingWithoutAClearPeriod)
{
    const auto sampleRate = 48000.0;
    // Three inputs without a usable period: digital silence, uniform noise from a fixed seed so
    // the run repeats exactly, and a tone too short for the search range.
    const std::vector<float> silence (4800, 0.0f);

    std::vector<float> noise (4800);
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    for (auto& sample : noise)
        sample = uniform (generator);

    // Holds fewer than two periods of the lowest pitch asked for.
    const auto tooShort = makeWave (Wave::sine, 200.0, sampleRate, 0.03);

    // Each input must come back as NaN, the measure's way of reporting no pitch, rather than some
    // number.
    EXPECT_TRUE (std::isnan (pitchmeasure::measurePitchCents (silence.data(), (int) silence.size(), sampleRate)));
    EXPECT_TRUE (std::isnan (pitchmeasure::measurePitchCents (noise.data(), (int) noise.size(), sampleRate)));
    EXPECT_TRUE (std::isnan (pitchmeasure::measurePitchCents (tooShort.data(), (int) tooShort.size(), sampleRate)));
}

TEST (PitchMeasure, TrackPlacesFramesEveryHop)
{
    const auto sampleRate = 48000.0;
    const auto samples = makeWave (Wave::falling, 300.0, sampleRate, 0.5);
    // The falling wave at 300 Hz is steady, so the test requires each whole 40 ms frame to read
    // within 1 cent of it.
    const auto track = pitchmeasure::trackPitchCents (samples, sampleRate, 0.04, 0.01);

    // Whole frames only: starts at 0, 0.01, ..., 0.46.
    ASSERT_EQ (track.size(), 47u);
    for (auto cents : track)
        EXPECT_NEAR (cents, hzToCents (300.0), 1.0);

    // A hop of zero yields an empty track instead of placing frames without end.
    EXPECT_TRUE (pitchmeasure::trackPitchCents (samples, sampleRate, 0.04, 0.0).empty());
}

TEST (PitchMeasure, TrackReadsAGlideAtEachFrameCentre)
{
    // Harmonics of equal strength throughout, so nothing but the measure's own
    // timing can pull a reading early or late.
    const auto sampleRate = 48000.0, seconds = 1.0, fromCents = 5500.0, toCents = 7500.0;
    // Pitch rises linearly in cents, 2000 cents over the second, so centsAt (0.5) is 6500.
    const auto centsAt = [&] (double t) { return fromCents + (toCents - fromCents) * t / seconds; };

    std::vector<float> samples (sampleAt (seconds, sampleRate));
    auto phase = 0.0;
    for (size_t n = 0; n < samples.size(); ++n)
    {
        auto value = 0.0;
        for (int k = 1; k <= 6; ++k)
            value += std::sin (2.0 * pi * k * phase + 0.3 * k * k) / k;

        samples[n] = (float) (0.3 * value);
        // Phase is kept in cycles and advanced by the instantaneous frequency at each sample, so
        // the frequency changes smoothly with no jump in the wave. It is multiplied by 2π only
        // inside sin.
        phase += centsToHz (centsAt ((double) n / sampleRate)) / sampleRate;
        // Dropping whole cycles keeps phase in [0, 1), so precision does not fall as the count of
        // cycles grows.
        phase -= std::floor (phase);
    }

    const auto frameSeconds = 0.03, hopSeconds = 0.01;
    // The 150–1000 Hz search range narrows the measure to the glide's span. Frames of 0.03 s every
    // 0.01 s over 1 s give starts from 0 to 0.97, hence 98 frames.
    const auto track = pitchmeasure::trackPitchCents (samples, sampleRate, frameSeconds, hopSeconds, 150.0, 1000.0);
    ASSERT_EQ (track.size(), 98u);

    for (size_t i = 0; i < track.size(); ++i)
    {
        // Frame i covers [i·0.01, i·0.01 + 0.03), so its centre lies 0.015 s past its start. Frame
        // 10, for example, is checked against the contour at 0.115 s.
        const auto centre = (double) i * hopSeconds + 0.5 * frameSeconds;
        EXPECT_NEAR (track[i], centsAt (centre), 2.0) << "frame at " << centre << " s";
    }
}

//==============================================================================
// The contour: what the voice is asked to sing.

TEST (Contour, ReportsTheIntendedPitchAtAnyTime)
{
    // Segments run back to back: held from 0 to 0.5 s, a zero-length segment at 0.5 s, a rest to
    // 0.75 s, a glide to 1.75 s and a vibrato note to 2.75 s. The brace fields are seconds, start
    // cents and end cents, then vibrato depth and rate.
    const Contour contour { {
        { 0.5, 6000.0, 6000.0 },
        { 0.0, 9000.0, 9000.0 },
        rest (0.25, 1.0),
        { 1.0, 6000.0, 7200.0 },
        { 1.0, 6900.0, 6900.0, 40.0, 5.0 },
    } };

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        double seconds, cents;
    };

    // Times before the start, in the rest and at the zero-length segment read NaN. The glide is
    // halfway at 1.25 s, 6000 + 0.5 × 1200 = 6600, and 0.9 of the way at 1.65 s, 7080. A 40-cent
    // vibrato at 5 per second peaks 0.05 s in, at 6940, and dips at 0.15 s to 6860. 2.75 s is the
    // end itself and reads NaN, so a segment covers its start but not its end.
    const Case cases[] {
        { -0.1, nan },
        { 0.0, 6000.0 },
        { 0.49, 6000.0 },
        { 0.5, nan },
        { 0.74, nan },
        { 0.75, 6000.0 },
        { 1.25, 6600.0 },
        { 1.65, 7080.0 },
        { 1.75, 6900.0 },
        { 1.75 + 0.05, 6940.0 },
        { 1.75 + 0.15, 6860.0 },
        { 2.75, nan },
        { 9.0, nan },
    };

    // 0.5 + 0 + 0.25 + 1 + 1 = 2.75; the zero-length segment adds nothing.
    EXPECT_DOUBLE_EQ (contour.totalSeconds(), 2.75);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "at " << c.seconds << " s");
        const auto cents = contour.centsAt (c.seconds);

        if (std::isnan (c.cents))
            EXPECT_TRUE (std::isnan (cents)) << cents;
        else
            EXPECT_NEAR (cents, c.cents, 1.0e-9);
    }
}

TEST (Contour, BuildersMakeTheSegmentsTheyName)
{
    const auto held = testvoice::heldNote (6100.0, 0.7);
    ASSERT_EQ (held.segments.size(), 1u);
    EXPECT_DOUBLE_EQ (held.centsAt (0.6), 6100.0);

    const auto vibrato = testvoice::vibratoNote (6100.0, 30.0, 4.0, 1.0);
    // Vibrato of 30 cents at 4 per second. 1/16 s is a quarter cycle, the crest at 6130, and 3/16
    // s is three quarters, the trough at 6070.
    EXPECT_NEAR (vibrato.centsAt (1.0 / 16.0), 6130.0, 1.0e-9);
    EXPECT_NEAR (vibrato.centsAt (3.0 / 16.0), 6070.0, 1.0e-9);

    const auto up = testvoice::glide (6000.0, 6600.0, 2.0);
    // 0.5 s is a quarter of the 2 s glide, so the reading is 6000 + 600 / 4 = 6150.
    EXPECT_NEAR (up.centsAt (0.5), 6150.0, 1.0e-9);

    // Three notes with 0.1 s rests between them make five segments lasting 0.5 + 0.1 + 0.4 + 0.1 +
    // 0.3 = 1.4 s. 0.55 s falls in the first rest, 0.65 s in the second note, and 1.3 s in the
    // third note, which starts at 1.1 s.
    const auto line = testvoice::melody ({ { 6000.0, 0.5 }, { 6200.0, 0.4 }, { 6400.0, 0.3 } }, 0.1);
    ASSERT_EQ (line.segments.size(), 5u);
    EXPECT_NEAR (line.totalSeconds(), 1.4, 1.0e-12);
    EXPECT_TRUE (std::isnan (line.centsAt (0.55)));
    EXPECT_DOUBLE_EQ (line.centsAt (0.65), 6200.0);
    EXPECT_DOUBLE_EQ (line.centsAt (1.3), 6400.0);

    // A gap of zero inserts no rests, so two notes stay two segments.
    EXPECT_EQ (testvoice::melody ({ { 6000.0, 0.5 }, { 6200.0, 0.5 } }, 0.0).segments.size(), 2u);
}

TEST (Contour, DemoSongIsAPhraseInCMajor)
{
    const auto song = testvoice::demoSong();
    const auto& segments = song.segments;

    // The phrase lasts 8.31 s and ends on a silent rest.
    EXPECT_NEAR (song.totalSeconds(), 8.31, 1.0e-9);

    ASSERT_FALSE (segments.empty());
    EXPECT_FALSE (segments.back().voiced);
    EXPECT_EQ (segments.back().level, 0.0);

    const std::vector<int> cMajor { 0, 2, 4, 5, 7, 9, 11 };
    auto sharpNotes = 0, vibratoNotes = 0, glides = 0, rests = 0;

    // Rests count only if they last at least 0.3 s and carry breath. Glides that move more than a
    // cent are tallied and skipped. The remaining steady notes must land in the scale.
    for (const auto& segment : segments)
    {
        if (! segment.voiced)
        {
            rests += segment.seconds >= 0.3 && segment.level > 0.0 ? 1 : 0;
            continue;
        }

        if (std::abs (segment.endCents - segment.startCents) > 1.0)
        {
            ++glides;
            continue;
        }

        vibratoNotes += segment.vibratoDepthCents > 0.0 ? 1 : 0;

        // std::remainder gives the offset to the nearest multiple of 100, in [-50, 50], so 6930
        // gives 30. Exactly one note may sit 30 cents sharp.
        const auto offset = std::remainder (segment.startCents, 100.0);
        sharpNotes += std::abs (offset - 30.0) < 1.0e-9 ? 1 : 0;

        // Rounds to the nearest semitone and takes it modulo 12: 6930 → 69 → 9, which is in the
        // set.
        const auto pitchClass = ((int) std::lround (segment.startCents / 100.0)) % 12;
        EXPECT_NE (std::find (cMajor.begin(), cMajor.end(), pitchClass), cMajor.end()) << segment.startCents;
    }

    EXPECT_EQ (sharpNotes, 1);
    EXPECT_GE (vibratoNotes, 1);
    EXPECT_GE (glides, 1);
    EXPECT_GE (rests, 1);
}

//==============================================================================
// The voice: what actually comes out.

TEST (VoiceSynth, HeldNotesComeOutAtTheirPitch)
{
    struct Case
    {
        double cents, sampleRate;
        int vowel;
    };

    std::vector<Case> cases;
    // Twelve cases over three rates and four pitches. The vowel index is taken before each push,
    // so vowels cycle 0, 1, 2, 3, 4, 0, ... across them.
    for (auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (auto cents : { 5700.0, 6030.0, 6900.0, 7600.0 })
            cases.push_back ({ cents, sampleRate, (int) cases.size() % 5 });

    // The ends of the range a singer uses, and every vowel.
    cases.push_back ({ hzToCents (70.0), 44100.0, 0 });
    // 70 Hz and 1100 Hz sit just inside measureBetween's default 60–1200 Hz search range.
    cases.push_back ({ hzToCents (1100.0), 44100.0, 1 });
    for (int vowel = 0; vowel < 5; ++vowel)
        cases.push_back ({ hzToCents (300.0), 48000.0, vowel });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.cents << " cents at " << c.sampleRate << " Hz, vowel " << c.vowel);
        const auto samples = synthesise (testvoice::heldNote (c.cents, 0.5), settingsAt (c.sampleRate, c.vowel));

        // The output length must equal the rounded duration, 24000 samples for 0.5 s at 48000 Hz.
        // The pitch is read from the middle 0.1 s, away from the attack and release.
        ASSERT_EQ (samples.size(), sampleAt (0.5, c.sampleRate));
        EXPECT_NEAR (measureBetween (samples, c.sampleRate, 0.2, 0.3), c.cents, 3.0);
    }
}

// A frame hears the pitch weighted by loudness, and in a glide the harmonics
// swell and fade as they cross the formants, so a frame's reading can sit a
// few cents from the contour at its centre even though the voice is exact.
constexpr double movingPitchToleranceCents = 3.0;
constexpr double trackFrameSeconds = 0.03;

TEST (VoiceSynth, GlidesFollowTheirContour)
{
    struct Case
    {
        double fromCents, toCents, seconds, sampleRate;
        int vowel;
    };

    const Case cases[] {
        { 5500.0, 7500.0, 1.0, 48000.0, 0 },
        { 7200.0, 6000.0, 0.8, 44100.0, 3 },
        { 6700.0, 7200.0, 0.35, 96000.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fromCents << " to " << c.toCents << " at " << c.sampleRate << " Hz");
        const auto contour = testvoice::glide (c.fromCents, c.toCents, c.seconds);
        const auto samples = synthesise (contour, settingsAt (c.sampleRate, c.vowel));
        const auto hopSeconds = 0.005;
        const auto track = pitchmeasure::trackPitchCents (samples, c.sampleRate, trackFrameSeconds, hopSeconds, 150.0, 1000.0);

        // A linear glide in cents averages to its value at the frame's centre.
        auto compared = 0;
        for (size_t i = 0; i < track.size(); ++i)
        {
            const auto start = (double) i * hopSeconds;
            // Frames that start in the first 40 ms or end in the last 40 ms are skipped, so the
            // attack and release stay out of the comparison.
            if (start < 0.04 || start + trackFrameSeconds > c.seconds - 0.04)
                continue;

            const auto centre = start + 0.5 * trackFrameSeconds;
            EXPECT_NEAR (track[i], contour.centsAt (centre), movingPitchToleranceCents) << "frame at " << centre << " s";
            ++compared;
        }

        // A floor on the number of frames compared, so the skips cannot empty the test unnoticed.
        // For the 1 s glide, starts from 0.04 to about 0.93 give roughly 179 frames against a
        // floor of (1 − 0.13) / 0.005 = 174.
        EXPECT_GE (compared, (int) ((c.seconds - 0.1 - trackFrameSeconds) / hopSeconds));
    }
}

TEST (VoiceSynth, VibratoFollowsItsContour)
{
    const auto sampleRate = 44100.0;
    // A 1.5 s note at 6700 cents, swinging ±50 cents at 5.5 per second and sung on vowel 3.
    const auto contour = testvoice::vibratoNote (6700.0, 50.0, 5.5, 1.5);
    const auto samples = synthesise (contour, settingsAt (sampleRate, 3));
    const auto hopSeconds = 0.005;
    const auto track = pitchmeasure::trackPitchCents (samples, sampleRate, trackFrameSeconds, hopSeconds, 200.0, 1000.0);

    auto lowest = 1.0e9, highest = -1.0e9;
    auto compared = 0;

    for (size_t i = 0; i < track.size(); ++i)
    {
        const auto start = (double) i * hopSeconds;
        // Skips the first 50 ms and any frame ending after 1.45 s. Starts from 0.05 to about 1.42
        // leave roughly 275 frames against the floor of 250.
        if (start < 0.05 || start + trackFrameSeconds > 1.45)
            continue;

        const auto centre = start + 0.5 * trackFrameSeconds;
        EXPECT_NEAR (track[i], contour.centsAt (centre), movingPitchToleranceCents) << "frame at " << centre << " s";
        lowest = std::min (lowest, track[i]);
        highest = std::max (highest, track[i]);
        ++compared;
    }

    EXPECT_GE (compared, 250);
    // A 30 ms frame averages the swing, scaling it by sin(x)/x with x = π × 5.5 × 0.03 ≈ 0.518,
    // about 0.955. The measured span is then near 95.5 of the 100 cents peak to peak, and a crest
    // reads about 2.2 cents below the contour, inside the 3-cent tolerance. 90 leaves room for
    // that loss.
    EXPECT_GT (highest - lowest, 90.0);
}

// The expected pitch is read from the contour at each window's centre, so the test depends on
// where the notes fall, not on their values.
TEST (VoiceSynth, DemoSongSingsItsSharpNoteSharp)
{
    const auto sampleRate = 48000.0;
    const auto song = testvoice::demoSong();
    const auto samples = synthesise (song, settingsAt (sampleRate));

    struct Case
    {
        double from, to;
    };

    // The middles of E4, the sharp A4, the plain A4 and D4.
    const Case cases[] { { 0.3, 0.7 }, { 1.7, 2.2 }, { 4.95, 5.3 }, { 6.65, 6.95 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " to " << c.to << " s");
        const auto expected = song.centsAt (0.5 * (c.from + c.to));
        ASSERT_FALSE (std::isnan (expected));
        EXPECT_NEAR (measureBetween (samples, sampleRate, c.from, c.to), expected, 3.0);
    }

    // Confirms that the second window lies on the 6930-cent note, the one 30 cents sharp.
    EXPECT_NEAR (song.centsAt (2.0), 6930.0, 1.0e-9);

    // Ends in true silence once the breath has faded.
    const auto silenceStart = sampleAt (7.91 + 0.03, sampleRate);
    // Requires an exact zero: from 30 ms after 7.91 s to the end, no breath noise or residue may
    // remain.
    EXPECT_EQ (peakBetween (samples, silenceStart, samples.size()), 0.0);
}

TEST (VoiceSynth, SameSeedSameSamplesOtherSeedOtherBreath)
{
    // Two notes with a rest between them.
    const auto contour = testvoice::melody ({ { 6200.0, 0.3 }, { 6700.0, 0.3 } }, 0.1);
    auto settings = settingsAt (48000.0);

    // Two runs with equal settings must match bit for bit.
    const auto first = synthesise (contour, settings);
    const auto again = synthesise (contour, settings);
    EXPECT_TRUE (sameBits (first, again));

    // Changing the seed must change the output, which holds only if 2 differs from the default
    // seed.
    settings.seed = 2;
    const auto otherSeed = synthesise (contour, settings);
    ASSERT_EQ (otherSeed.size(), first.size());
    EXPECT_FALSE (sameBits (first, otherSeed));

    // Only the breath differs: the difference is breath-sized, not voice-sized.
    auto largestDifference = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
        largestDifference = std::max (largestDifference, (double) std::abs (first[i] - otherSeed[i]));
    // The bound scales with breathLevel × level. A change in the voice itself would exceed it,
    // while a different breath sequence stays inside.
    EXPECT_LT (largestDifference, 12.0 * settings.breathLevel * settings.level);

    // Without breath the seed changes nothing.
    settings.breathLevel = 0.0;
    const auto breathlessOne = synthesise (contour, settings);
    settings.seed = 99;
    // With breath off the seed has no effect, so seeds 2 and 99 must yield the same bits.
    EXPECT_TRUE (sameBits (breathlessOne, synthesise (contour, settings)));
}

TEST (VoiceSynth, NoteEdgesDoNotClick)
{
    // Onsets and ends after rests, a step straight into the next note and a
    // level change between joined notes. Lengths avoid whole numbers of
    // periods so no edge falls where the wave happens to be quiet.
    Segment softer { 0.3, 6400.0, 6400.0 };
    // Same pitch as the note before it at half the level, so that join tests a level step on an
    // otherwise continuous note.
    softer.level = 0.5;

    // Segment boundaries fall at 0.1, 0.43, 0.51, 0.82, 1.11, 1.41 and 1.71 s, and the contour
    // ends at 1.81 s.
    const Contour contour { {
        rest (0.1, 0.0),
        { 0.33, 5700.0, 5700.0 },
        rest (0.08, 1.0),
        { 0.31, 7100.0, 7100.0 },
        { 0.29, 6200.0, 6200.0 },
        { 0.3, 6400.0, 6400.0 },
        softer,
        rest (0.1, 0.0),
    } };

    struct Case
    {
        double sampleRate, fadeSeconds;
        bool shouldClick;
    };

    // Without fades the same measure must hear the hard cuts.
    const Case cases[] {
        { 44100.0, 0.02, false },
        { 96000.0, 0.03, false },
        { 44100.0, 0.0, true },
        { 96000.0, 0.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, fades of " << c.fadeSeconds << " s");
        auto settings = settingsAt (c.sampleRate);
        // Fades of zero turn off both attack and release, giving hard cuts.
        settings.attackSeconds = settings.releaseSeconds = c.fadeSeconds;
        const auto samples = synthesise (contour, settings);
        // Kinks are searched for in a 15 ms window either side of each segment start, which is
        // 1440 samples at 96000 Hz.
        const auto margin = sampleAt (0.015, c.sampleRate);

        auto inside = 0.0, atEdges = 0.0;
        auto t = 0.0;

        for (const auto& segment : contour.segments)
        {
            const auto start = sampleAt (t, c.sampleRate);
            const auto end = sampleAt (t + segment.seconds, c.sampleRate);
            // start - min(start, margin) stops the window at sample 0 for the first segment
            // instead of wrapping the unsigned index.
            atEdges = std::max (atEdges, largestKinkBetween (samples, start - std::min (start, margin), start + margin));

            // The body is sampled 60 ms (four margins) clear of both ends of each voiced segment.
            // For the 0.29 s note that leaves 0.17 s, the stretch against which the edges are
            // judged.
            if (segment.voiced)
                inside = std::max (inside, largestKinkBetween (samples, start + 4 * margin, end - 4 * margin));

            t += segment.seconds;
        }

        // A zero baseline would make both comparisons below meaningless, so the voiced bodies must
        // show some motion.
        ASSERT_GT (inside, 0.0);

        // Hard cuts must at least double the body's largest second difference. With fades, the
        // edges may exceed it by no more than 10%.
        if (c.shouldClick)
            EXPECT_GT (atEdges, 2.0 * inside);
        else
            EXPECT_LT (atEdges, 1.1 * inside);
    }
}

// Each case must peak within 10% of settings.level, for example 0.27 to 0.33 for level 0.3. The
// cases range from a 75 Hz held note to a 60-cent vibrato to the whole demo song.
TEST (VoiceSynth, PeakSitsNearLevel)
{
    struct Case
    {
        Contour contour;
        double level, sampleRate;
    };

    const Case cases[] {
        { testvoice::demoSong(), 0.3, 48000.0 },
        { testvoice::heldNote (hzToCents (75.0), 0.5), 0.5, 44100.0 },
        { testvoice::vibratoNote (7900.0, 60.0, 6.0, 0.8), 0.9, 96000.0 },
        { testvoice::glide (6000.0, 8000.0, 0.6), 0.1, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.level);
        auto settings = settingsAt (c.sampleRate);
        settings.level = c.level;
        const auto samples = synthesise (c.contour, settings);

        EXPECT_NEAR (peakBetween (samples, 0, samples.size()), c.level, 0.1 * c.level);
    }
}

TEST (VoiceSynth, SegmentLevelsAreRelativeAmplitudes)
{
    const auto sampleRate = 48000.0;
    Segment quiet { 0.4, 6500.0, 6500.0 };
    quiet.level = 0.5;
    const Contour contour { { { 0.4, 6500.0, 6500.0 }, rest (0.1, 1.0), quiet } };

    auto settings = settingsAt (sampleRate);
    // Breath is off so the RMS holds only the voice. Both windows sit 0.1 s inside their notes:
    // 0.1–0.3 s in the loud one, and 0.6–0.8 s in the quiet one, which runs from 0.5 to 0.9 s.
    settings.breathLevel = 0.0;
    const auto samples = synthesise (contour, settings);

    const auto loudRms = rmsBetween (samples, sampleAt (0.1, sampleRate), sampleAt (0.3, sampleRate));
    const auto quietRms = rmsBetween (samples, sampleAt (0.6, sampleRate), sampleAt (0.8, sampleRate));
    // Same pitch and vowel, so a segment level of 0.5 must halve the RMS, within 0.01.
    EXPECT_NEAR (quietRms / loudRms, 0.5, 0.01);
}

TEST (VoiceSynth, UnvoicedSegmentsHoldOnlyBreathOrSilence)
{
    const auto sampleRate = 48000.0;
    const Contour contour { {
        { 0.4, 6400.0, 6400.0 },
        rest (0.4, 0.0),
        rest (0.4, 1.0),
        { 0.4, 6400.0, 6400.0 },
    } };

    // Both rests begin with the breath still fading in or out.
    const auto settled = 0.03;

    // With breathLevel 0, the expected RMS and its tolerance are both 0, so the breath rest must
    // then be exact silence too.
    for (auto breathLevel : { 0.0, 0.02, 0.05 })
    {
        SCOPED_TRACE (testing::Message() << "breath level " << breathLevel);
        auto settings = settingsAt (sampleRate);
        settings.breathLevel = breathLevel;
        const auto samples = synthesise (contour, settings);

        // The level-0 rest must be exact zeros from 30 ms past its start.
        EXPECT_EQ (peakBetween (samples, sampleAt (0.4 + settled, sampleRate), sampleAt (0.8, sampleRate)), 0.0);

        const auto breathFrom = sampleAt (0.8 + settled, sampleRate), breathTo = sampleAt (1.2, sampleRate);
        // The level-1 rest's RMS must match breathLevel × level within 15%.
        EXPECT_NEAR (rmsBetween (samples, breathFrom, breathTo), breathLevel * settings.level, 0.15 * breathLevel * settings.level);

        if (breathLevel > 0.0)
        {
            // Breath noise carries no pitch.
            EXPECT_TRUE (std::isnan (measureBetween (samples, sampleRate, 0.8 + settled, 1.2)));
        }

        // The note at 0.1–0.3 s must still yield a pitch at each breath level.
        EXPECT_FALSE (std::isnan (measureBetween (samples, sampleRate, 0.1, 0.3)));
    }
}

// Each case holds one bad value; {} means default settings.
TEST (VoiceSynth, RejectsWhatItCannotSing)
{
    struct Case
    {
        const char* what;
        Contour contour;
        VoiceSettings settings;
    };

    const auto fine = testvoice::heldNote (6900.0, 0.1);

    // "vibrato past 2 kHz" has a legal centre at 1950 Hz, but 100 cents up reaches about 1950 ×
    // 1.0595 ≈ 2066 Hz. The ten-minute case joins 300 s and 301 s into 601 s.
    const Case cases[] {
        { "sample rate too low", fine, settingsWith (&VoiceSettings::sampleRate, 8000.0) },
        { "sample rate not a number", fine, settingsWith (&VoiceSettings::sampleRate, std::nan ("")) },
        { "vowel past o", fine, settingsWith (&VoiceSettings::vowel, 5) },
        { "negative vowel", fine, settingsWith (&VoiceSettings::vowel, -1) },
        { "level above full scale", fine, settingsWith (&VoiceSettings::level, 1.5) },
        { "negative release", fine, settingsWith (&VoiceSettings::releaseSeconds, -0.01) },
        { "pitch below 20 Hz", testvoice::heldNote (hzToCents (19.0), 0.1), {} },
        { "pitch above 2 kHz", testvoice::heldNote (hzToCents (2100.0), 0.1), {} },
        { "vibrato past 2 kHz", testvoice::vibratoNote (hzToCents (1950.0), 100.0, 5.0, 0.1), {} },
        { "negative length", testvoice::heldNote (6900.0, -0.1), {} },
        { "pitch not a number", testvoice::heldNote (std::nan (""), 0.1), {} },
        { "longer than ten minutes", testvoice::melody ({ { 6900.0, 300.0 }, { 6900.0, 301.0 } }, 0.0), {} },
        { "segment vowel past the hum", Contour { { { 0.1, 6900.0, 6900.0, 0.0, 5.0, 1.0, true, testvoice::hum + 1 } } }, {} },
    };

    for (const auto& c : cases)
        EXPECT_THROW (synthesise (c.contour, c.settings), std::invalid_argument) << c.what;

    // The valid note gives 4800 samples for 0.1 s at default settings, which the length rule ties
    // to a default rate of 48000 Hz.
    EXPECT_EQ (synthesise (fine, {}).size(), 4800u);
}

/** Share of the energy between fromSeconds and toSeconds that lies above
    about 3 kHz, read from the first difference (a rising 6 dB per octave
    tilt) against the plain signal. */
double brightnessBetween (const std::vector<float>& samples, double sampleRate, double fromSeconds, double toSeconds)
{
    auto plain = 0.0, difference = 0.0;
    // Starts one past from so samples[i - 1] exists. The indices are not clipped to the buffer.
    for (auto i = sampleAt (fromSeconds, sampleRate) + 1; i < sampleAt (toSeconds, sampleRate); ++i)
    {
        plain += (double) samples[i] * samples[i];
        const auto d = (double) samples[i] - samples[i - 1];
        difference += d * d;
    }
    // For a pure tone at f the ratio is 4·sin²(πf/fs): at 48000 Hz, a 300 Hz tone gives about
    // 0.0015 and a 12 kHz tone gives 2. Silence returns 0 instead of dividing by zero.
    return plain > 0.0 ? difference / plain : 0.0;
}

TEST (VoiceSynth, ConsonantsSoundWhereTheyBelongAndCarryNoPitch)
{
    const auto sampleRate = 48000.0;
    // Notes fill 0–0.3, 0.4–0.7 and 0.76–1.06 s, with a 0.1 s fricative from 0.3 s and a 60 ms
    // plosive from 0.7 s.
    const Contour contour { {
        { 0.3, 6400.0, 6400.0 },
        testvoice::consonant (testvoice::Consonant::fricative, 0.1),
        { 0.3, 6700.0, 6700.0 },
        testvoice::consonant (testvoice::Consonant::plosive, 0.06),
        { 0.3, 6500.0, 6500.0 },
    } };
    auto settings = settingsAt (sampleRate);
    // Breath is off so the hiss and silence checks see only the consonants.
    settings.breathLevel = 0.0;
    const auto samples = synthesise (contour, settings);

    // The hiss: loud enough to hear, bright, and without a pitch.
    const auto hissRms = rmsBetween (samples, sampleAt (0.32, sampleRate), sampleAt (0.38, sampleRate));
    // The hiss RMS must exceed 0.1 × level / 3.
    EXPECT_GT (hissRms, 0.1 * settings.level / 3.0);
    EXPECT_GT (brightnessBetween (samples, sampleRate, 0.32, 0.38), 10.0 * brightnessBetween (samples, sampleRate, 0.1, 0.25));
    EXPECT_TRUE (std::isnan (measureBetween (samples, sampleRate, 0.31, 0.39)));

    // The stop: silence while closed, then its burst in the last 12 ms.
    EXPECT_EQ (peakBetween (samples, sampleAt (0.73, sampleRate), sampleAt (0.745, sampleRate)), 0.0);
    // 0.748 s is 12 ms before the plosive ends at 0.76 s, and a 3 ms gap is left after the silent
    // stretch. The burst's peak must exceed 5% of level.
    EXPECT_GT (peakBetween (samples, sampleAt (0.748, sampleRate), sampleAt (0.76, sampleRate)), 0.05 * settings.level);

    // The vowels around them keep their pitch.
    EXPECT_NEAR (measureBetween (samples, sampleRate, 0.1, 0.25), 6400.0, 2.0);
    EXPECT_NEAR (measureBetween (samples, sampleRate, 0.5, 0.65), 6700.0, 2.0);
    EXPECT_NEAR (measureBetween (samples, sampleRate, 0.85, 1.0), 6500.0, 2.0);
}

TEST (VoiceSynth, ANewVowelMovesTheFormantsOverFiftyMillisecondsNotThePitch)
{
    const auto sampleRate = 48000.0;
    // Vowel numbers 0 and 1, named for the test's message strings.
    constexpr int a = 0, i = 1;
    // Two 0.3 s steady notes at 6000 cents that differ only in vowel, against a reference of 0.6 s
    // on the second vowel alone.
    const Contour words { { { 0.3, 6000.0, 6000.0, 0.0, 5.0, 1.0, true, a }, { 0.3, 6000.0, 6000.0, 0.0, 5.0, 1.0, true, i } } };
    const Contour onlyI { { { 0.6, 6000.0, 6000.0, 0.0, 5.0, 1.0, true, i } } };
    auto settings = settingsAt (sampleRate);
    settings.breathLevel = 0.0;
    const auto sung = synthesise (words, settings);
    const auto reference = synthesise (onlyI, settings);

    // The same phase throughout, so once the move is over the two differ only in level.
    const auto shapeMatch = [&] (double from, double to) {
        // Normalised correlation: 1 when the two signals have the same shape at any scale, lower
        // as their spectra differ.
        auto ab = 0.0, aa = 0.0, bb = 0.0;
        for (auto n = sampleAt (from, sampleRate); n < sampleAt (to, sampleRate); ++n)
        {
            ab += (double) sung[n] * reference[n];
            aa += (double) sung[n] * sung[n];
            bb += (double) reference[n] * reference[n];
        }
        return ab / std::sqrt (aa * bb);
    };
    EXPECT_LT (shapeMatch (0.2, 0.28), 0.9) << "a sounds like a, not i";
    // Just after the change at 0.3 s the shapes must match less than at 0.34–0.35 s, so the
    // formants glide rather than jump.
    EXPECT_LT (shapeMatch (0.305, 0.315), shapeMatch (0.34, 0.35)) << "the formants move gradually";
    // From 60 ms after the change, the two signals must have the same shape to four nines.
    EXPECT_GT (shapeMatch (0.36, 0.55), 0.9999) << "after 50 ms the voice sings i";
    // This window straddles the change at 0.3 s.
    EXPECT_NEAR (measureBetween (sung, sampleRate, 0.27, 0.33), 6000.0, 2.0) << "the pitch holds through the move";
}

TEST (Words, ALineOfWordsKeepsItsRules)
{
    testvoice::Words words;
    // Two calls with the same Words must give the same number of segments, and seed 2 must change
    // the total length.
    const auto line = testvoice::sungWords (words);
    EXPECT_EQ (line.segments.size(), testvoice::sungWords (words).segments.size());
    words.seed = 2;
    const auto other = testvoice::sungWords (words);
    EXPECT_NE (line.totalSeconds(), other.totalSeconds()) << "the seed picks the line";

    int consonants = 0, hums = 0, scoops = 0, vibratos = 0, notes = 0;
    // before points at the previous segment, so a rising voiced segment right after an unvoiced
    // one counts as a scoop.
    const testvoice::Segment* before = nullptr;
    for (const auto& segment : line.segments)
    {
        // Consonants are unvoiced segments other than breath, and each must last 30 to 120 ms.
        if (! segment.voiced && segment.consonant != testvoice::Consonant::breath)
        {
            ++consonants;
            EXPECT_GE (segment.seconds, 0.03);
            EXPECT_LE (segment.seconds, 0.12);
        }
        if (segment.voiced && segment.vowel == testvoice::hum)
            ++hums;
        if (segment.voiced && segment.startCents < segment.endCents && before != nullptr && ! before->voiced)
        {
            ++scoops;
            EXPECT_GE (segment.endCents - segment.startCents, 80.0);
            EXPECT_LE (segment.endCents - segment.startCents, 150.0);
        }
        if (segment.voiced && segment.startCents == segment.endCents && segment.vowel != testvoice::hum)
        {
            ++notes;
            // Distance to the nearest multiple of 100 cents; 6535 gives 35. Steady notes must sit
            // 12 to 45 cents off, or at least 35 with vibrato, and within 50 cents of the range.
            const auto off = std::abs (segment.startCents - 100.0 * std::round (segment.startCents / 100.0));
            EXPECT_GE (segment.startCents, words.lowestCents - 50.0);
            EXPECT_LE (segment.startCents, words.highestCents + 50.0);
            EXPECT_GE (off, segment.vibratoDepthCents > 0.0 ? 35.0 : 12.0);
            EXPECT_LE (off, 45.0);
        }
        vibratos += segment.vibratoDepthCents > 0.0 ? 1 : 0;
        before = &segment;
    }
    // More than 30 steady notes, consonants numbering more than a quarter of that, and at least
    // one hum, scoop and vibrato.
    EXPECT_GT (notes, 30);
    EXPECT_GT (consonants, notes / 4);
    EXPECT_GT (hums, 0);
    EXPECT_GT (scoops, 0);
    EXPECT_GT (vibratos, 0);

    // The first line used the default seed, so the segment-by-segment comparison presumes that
    // seed is 1. onPitch must keep each duration and move steady notes onto exact multiples of 100
    // cents.
    words.seed = 1;
    words.onPitch = true;
    const auto onPitch = testvoice::sungWords (words);
    ASSERT_EQ (onPitch.segments.size(), line.segments.size());
    for (size_t s = 0; s < line.segments.size(); ++s)
    {
        EXPECT_EQ (onPitch.segments[s].seconds, line.segments[s].seconds) << "the same line, only in tune";
        if (onPitch.segments[s].voiced && onPitch.segments[s].startCents == onPitch.segments[s].endCents)
        {
            EXPECT_EQ (std::fmod (onPitch.segments[s].startCents, 100.0), 0.0);
        }
    }
}

//==============================================================================
// WAV files.

class WavFile : public testing::Test
{
protected:
    // Gives each test a folder under the gtest temp directory named after the test. The folder is
    // emptied first so files from an earlier run cannot affect counts.
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        directory = std::filesystem::path (testing::TempDir()) / (std::string ("lumisola-wav-") + info->name());
        std::filesystem::remove_all (directory);
        std::filesystem::create_directories (directory);
    }

    // Removes the folder and anything the test wrote.
    void TearDown() override { std::filesystem::remove_all (directory); }

    std::string pathOf (const std::string& name) const { return (directory / name).string(); }

    void writeBytes (const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        // Binary mode, so bytes are written without newline translation.
        std::ofstream out (pathOf (name), std::ios::binary);
        out.write ((const char*) bytes.data(), (std::streamsize) bytes.size());
    }

    std::vector<uint8_t> readBytes (const std::string& name) const
    {
        std::ifstream in (pathOf (name), std::ios::binary);
        // Reads the whole file; a missing file yields an empty vector.
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    size_t numFilesLeft() const
    {
        // Counts entries in the test's folder; the write tests use this to show that failed writes
        // leave nothing behind.
        return (size_t) std::distance (std::filesystem::directory_iterator (directory), std::filesystem::directory_iterator());
    }

    std::filesystem::path directory;
};

void put16 (std::vector<uint8_t>& bytes, uint32_t value)
{
    // Little-endian, low byte first, so 0x1234 becomes 34 12. The value's upper 16 bits are
    // dropped.
    bytes.push_back ((uint8_t) (value & 0xff));
    bytes.push_back ((uint8_t) (value >> 8));
}

void put32 (std::vector<uint8_t>& bytes, uint32_t value)
{
    // Low half first, so 22050 (0x5622) is written as 22 56 00 00.
    put16 (bytes, value & 0xffff);
    put16 (bytes, value >> 16);
}

void putChunk (std::vector<uint8_t>& bytes, const char* tag, const std::vector<uint8_t>& body)
{
    // Chunk header: the four tag bytes, then the body's size without the pad byte.
    bytes.insert (bytes.end(), tag, tag + 4);
    put32 (bytes, (uint32_t) body.size());
    bytes.insert (bytes.end(), body.begin(), body.end());
    // RIFF chunks start on even offsets, so an odd body gets a zero pad byte that its size does
    // not count. "LIST" with 3 bytes takes 8 + 3 + 1 = 12.
    if (body.size() % 2 != 0)
        bytes.push_back (0);
}

std::vector<uint8_t> formatBody (uint32_t tag, uint32_t channels, uint32_t sampleRate, uint32_t bits, bool extensible)
{
    std::vector<uint8_t> body;
    // 0xfffe marks the extensible layout, in which the real tag moves into the subformat below.
    put16 (body, extensible ? 0xfffe : tag);
    put16 (body, channels);
    put32 (body, sampleRate);
    // Byte rate and block size follow from the other fields. Two channels of 24 bits at 22050 Hz
    // give 132300 bytes per second and 6-byte frames.
    put32 (body, sampleRate * channels * bits / 8);
    put16 (body, channels * bits / 8);
    put16 (body, bits);

    if (extensible)
    {
        // 22 bytes follow: valid bits (2), channel mask (4) and the 16-byte subformat, whose first
        // two bytes are the real tag and whose other 14 come from guidTail.
        put16 (body, 22);
        put16 (body, bits);
        put32 (body, 0);
        put16 (body, tag);
        const uint8_t guidTail[] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        body.insert (body.end(), std::begin (guidTail), std::end (guidTail));
    }

    return body;
}

std::vector<uint8_t> riff (const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> bytes { 'R', 'I', 'F', 'F' };
    // The RIFF size counts the WAVE tag plus the chunks, not the 8-byte RIFF header itself.
    put32 (bytes, (uint32_t) chunks.size() + 4);
    bytes.insert (bytes.end(), { 'W', 'A', 'V', 'E' });
    bytes.insert (bytes.end(), chunks.begin(), chunks.end());
    return bytes;
}

TEST_F (WavFile, FloatRoundTripIsBitIdentical)
{
    struct Case
    {
        size_t numChannels, numFrames;
        double sampleRate;
    };

    // The cases include three channels of 7 frames and a file with no frames at all.
    const Case cases[] { { 1, 48000, 48000.0 }, { 2, 100001, 44100.0 }, { 3, 7, 96000.0 }, { 2, 0, 48000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.numChannels << " x " << c.numFrames << " at " << c.sampleRate);
        // numFrames / sampleRate seconds rounds back to numFrames samples, for example 100001 at
        // 44100 Hz.
        const auto voice = synthesise (testvoice::heldNote (6500.0, (double) c.numFrames / c.sampleRate), settingsAt (c.sampleRate));

        std::vector<std::vector<float>> written (c.numChannels, voice);
        // Values that a conversion would alter: negative zero, the smallest denormal, the largest
        // float and 3.0 beyond full scale. They overwrite the first frames of the last channel, as
        // many as fit.
        const float extremes[] { -1.0f, 1.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), 3.0f };
        for (size_t i = 0; i < std::min (c.numFrames, std::size (extremes)); ++i)
            written.back()[i] = extremes[i];

        const auto path = pathOf ("round.wav");
        ASSERT_TRUE (testvoice::writeWav (path, written, c.sampleRate));

        std::vector<std::vector<float>> read;
        auto sampleRate = 0.0;
        ASSERT_TRUE (testvoice::readWav (path, read, sampleRate));

        // The rate must come back exactly.
        EXPECT_EQ (sampleRate, c.sampleRate);
        ASSERT_EQ (read.size(), written.size());
        for (size_t channel = 0; channel < read.size(); ++channel)
            EXPECT_TRUE (sameBits (read[channel], written[channel])) << "channel " << channel;
    }

    // Each case rewrote round.wav, so one file remains.
    EXPECT_EQ (numFilesLeft(), 1u);
}

TEST_F (WavFile, ReadsPcmAndExtensibleAndSkipsOtherChunks)
{
    struct Case
    {
        const char* what;
        uint32_t tag, bits;
        bool extensible;
        std::vector<uint8_t> data;
        std::vector<float> expected;
    };

    // Raw little-endian samples: 16-bit values, 24-bit values in three bytes, and float bit
    // patterns.
    std::vector<uint8_t> pcm16, pcm24, float32;
    for (auto value : { 0u, 16384u, 0x8000u, 0x7fffu })
        put16 (pcm16, value);
    for (auto value : { 0u, 0x400000u, 0x800000u, 0x7fffffu })
    {
        put16 (pcm24, value & 0xffff);
        pcm24.push_back ((uint8_t) (value >> 16));
    }
    for (auto value : { 0.0f, 0.5f, -1.0f, 0.25f })
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        put32 (float32, bits);
    }

    // Integer PCM is scaled by 1/32768 or 1/8388608. So 16384 reads 0.5, 0x8000 reads -1, and the
    // largest positive code falls just short of 1.
    const std::vector<float> pcm16Values { 0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f };
    const std::vector<float> pcm24Values { 0.0f, 0.5f, -1.0f, 8388607.0f / 8388608.0f };
    const std::vector<float> floatValues { 0.0f, 0.5f, -1.0f, 0.25f };

    // In WAV, tag 1 is integer PCM and tag 3 is IEEE float.
    const Case cases[] {
        { "16-bit", 1, 16, false, pcm16, pcm16Values },
        { "24-bit", 1, 24, false, pcm24, pcm24Values },
        { "float", 3, 32, false, float32, floatValues },
        { "extensible 24-bit", 1, 24, true, pcm24, pcm24Values },
        { "extensible float", 3, 32, true, float32, floatValues },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Two channels, an odd-sized chunk with its pad byte ahead of the
        // format and an unknown chunk between format and data.
        std::vector<uint8_t> chunks;
        putChunk (chunks, "LIST", { 'a', 'b', 'c' });
        putChunk (chunks, "fmt ", formatBody (c.tag, 2, 22050, c.bits, c.extensible));
        putChunk (chunks, "junk", std::vector<uint8_t> (10, 0xee));
        putChunk (chunks, "data", c.data);
        writeBytes ("pcm.wav", riff (chunks));

        std::vector<std::vector<float>> channels;
        auto sampleRate = 0.0;
        ASSERT_TRUE (testvoice::readWav (pathOf ("pcm.wav"), channels, sampleRate));

        EXPECT_EQ (sampleRate, 22050.0);
        ASSERT_EQ (channels.size(), 2u);
        // Samples are interleaved, so channel 0 gets values 0 and 2 and channel 1 gets values 1
        // and 3.
        EXPECT_EQ (channels[0], (std::vector<float> { c.expected[0], c.expected[2] }));
        EXPECT_EQ (channels[1], (std::vector<float> { c.expected[1], c.expected[3] }));
    }
}

TEST_F (WavFile, RejectsMalformedFilesAndLeavesResultsAlone)
{
    // A 1000-sample float file: 4000 bytes of samples after a 58-byte header.
    ASSERT_TRUE (testvoice::writeWav (pathOf ("good.wav"), { std::vector<float> (1000, 0.25f) }, 48000.0));
    const auto good = readBytes ("good.wav");

    // The float file's layout: RIFF header 0..11, fmt 12..37, fact 38..49,
    // data header 50..57 with its size at 54, samples from 58.
    const auto setU32 = [] (std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i)
            bytes[at + i] = (uint8_t) (value >> (8 * i));
        return bytes;
    };
    // Like setU32, this takes the bytes by value, so each case edits a copy and good stays
    // unchanged for the next.
    const auto setU16 = [] (std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        bytes[at] = (uint8_t) value;
        bytes[at + 1] = (uint8_t) (value >> 8);
        return bytes;
    };

    // Pins the layout that the patch offsets below rely on.
    ASSERT_EQ (good.size(), 58u + 4000u);
    ASSERT_EQ (std::string (good.begin() + 50, good.begin() + 54), "data");

    // Hand-built chunk lists for cases that patching the good file cannot express.
    std::vector<uint8_t> noFormat, noData, twoBytesPerSample;
    putChunk (noFormat, "data", std::vector<uint8_t> (8, 0));
    putChunk (noData, "fmt ", formatBody (3, 1, 48000, 32, false));
    putChunk (twoBytesPerSample, "fmt ", formatBody (1, 1, 48000, 16, false));
    putChunk (twoBytesPerSample, "data", std::vector<uint8_t> (3, 0));

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };

    // "data size past the end" also raises the RIFF size to match, so only the missing bytes are
    // wrong. "8-bit PCM" sets tag, bits and block size together, so only the bit depth is at
    // fault. In the fmt chunk, the size sits at 16, tag at 20, channels at 22, block size at 32
    // and bits at 34.
    const Case cases[] {
        { "empty", {} },
        { "shorter than a header", std::vector<uint8_t> (good.begin(), good.begin() + 10) },
        { "truncated samples", std::vector<uint8_t> (good.begin(), good.end() - 100) },
        { "truncated inside a chunk header", std::vector<uint8_t> (good.begin(), good.begin() + 54) },
        { "data size past the end", setU32 (setU32 (good, 54, 0x7ffffff0u), 4, 0x7ffffff0u + 50u) },
        { "data size past the RIFF", setU32 (good, 54, 8000) },
        { "RIFF size past the end", setU32 (good, 4, 0xfffffff0) },
        { "not RIFF", setU32 (good, 0, 0x58464952) },
        { "not WAVE", setU32 (good, 8, 0x45564157 + 1) },
        { "no channels", setU16 (good, 22, 0) },
        { "block size disagrees", setU16 (good, 32, 8) },
        { "8-bit PCM", setU16 (setU16 (setU16 (good, 20, 1), 34, 8), 32, 1) },
        { "32-bit PCM", setU16 (good, 20, 1) },
        { "unknown format", setU16 (good, 20, 2) },
        { "format chunk too small", setU32 (good, 16, 14) },
        { "no format chunk", riff (noFormat) },
        { "no data chunk", riff (noData) },
        { "data not whole frames", riff (twoBytesPerSample) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeBytes ("bad.wav", c.bytes);

        // Preset values that a failed read must leave untouched.
        std::vector<std::vector<float>> channels { { 7.0f } };
        auto sampleRate = 123.0;
        EXPECT_FALSE (testvoice::readWav (pathOf ("bad.wav"), channels, sampleRate));
        EXPECT_EQ (channels, (std::vector<std::vector<float>> { { 7.0f } }));
        EXPECT_EQ (sampleRate, 123.0);
    }

    std::vector<std::vector<float>> channels;
    auto sampleRate = 0.0;
    // A missing file fails; the good file then reads into the empty vectors.
    EXPECT_FALSE (testvoice::readWav (pathOf ("missing.wav"), channels, sampleRate));
    EXPECT_TRUE (testvoice::readWav (pathOf ("good.wav"), channels, sampleRate));
}

TEST_F (WavFile, FailedWritesLeaveNoFileBehind)
{
    const std::vector<float> second (10, 0.0f);

    struct Case
    {
        const char* what;
        std::string path;
        std::vector<std::vector<float>> channels;
        double sampleRate;
    };

    // Bad arguments, plus two paths that cannot be opened: a folder that does not exist, and the
    // test folder itself.
    const Case cases[] {
        { "no channels", pathOf ("a.wav"), {}, 48000.0 },
        { "lengths differ", pathOf ("b.wav"), { second, std::vector<float> (9, 0.0f) }, 48000.0 },
        { "no sample rate", pathOf ("c.wav"), { second }, 0.0 },
        { "fractional sample rate", pathOf ("d.wav"), { second }, 44100.5 },
        { "sample rate not a number", pathOf ("e.wav"), { second }, std::nan ("") },
        { "folder missing", pathOf ("missing/f.wav"), { second }, 48000.0 },
        { "path is a folder", directory.string(), { second }, 48000.0 },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (testvoice::writeWav (c.path, c.channels, c.sampleRate)) << c.what;

    // No case may leave even a partial file in the folder.
    EXPECT_EQ (numFilesLeft(), 0u);

    // Replacing an existing file is fine and replaces it whole.
    ASSERT_TRUE (testvoice::writeWav (pathOf ("g.wav"), { std::vector<float> (500, 0.5f) }, 48000.0));
    ASSERT_TRUE (testvoice::writeWav (pathOf ("g.wav"), { second }, 48000.0));
    // 58-byte header plus 10 floats: the second write must truncate the 500-sample file, not just
    // overwrite its start.
    EXPECT_EQ (readBytes ("g.wav").size(), 58u + 40u);
    EXPECT_EQ (numFilesLeft(), 1u);
}

} // namespace
