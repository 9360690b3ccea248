/*
 * Measures how pitch correction treats a synthesised voice. sungNotes reads a voice contour into
 * its held notes, each with a target in cents and facts about how it was approached. The measuring
 * functions compare a per-frame pitch track in cents against one note, over the frames that
 * Frames::between selects. They report times in milliseconds, errors and depths in cents, and NaN
 * whenever nothing qualifies. octaveErrorTimes checks whole tracks against the contour.
 * breathyVoice and legatoLine build test voices, and correctThroughChain runs a voice through
 * VoiceChain with only the pitch stage set.
 */
#include "study/SungNotes.h"

#include "VoiceChain.h"
#include "measure/PitchMeasure.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace lumisola::dsp;

namespace pitchstudy
{
namespace
{
// Returned wherever no measurement exists; percentile drops such values, so they never skew a
// statistic.
constexpr double notMeasured = std::numeric_limits<double>::quiet_NaN();
constexpr double shortestNoteSeconds = 0.15;
constexpr double endMarginSeconds = 0.04;
constexpr double leavingSeconds = 0.025;
constexpr double onNoteCents = 15.0;
constexpr double vibratoFromSeconds = 0.3;
constexpr double vibratoEndMarginSeconds = 0.1;
constexpr double vibratoLowShare = 0.03;
constexpr double vibratoHighShare = 0.97;
constexpr double millisecondsPerSecond = 1000.0;
constexpr double octaveLowestHz = 55.0;
constexpr double octaveHighestHz = 1100.0;
constexpr double octaveErrorCents = 600.0;
constexpr double trustedInputCents = 50.0;
constexpr size_t trustedNeighbours = 1;
constexpr double breathyAttackSeconds = 0.15;
constexpr double breathyBreathLevel = 0.08;
constexpr double legatoMoveSeconds = 0.05;
const std::vector<double> legatoNoteSeconds { 0.29, 0.45, 0.62, 0.36, 0.52, 0.4 };
} // namespace

const Frames octaveFrames { 0.04, 0.01 };

// Time of a frame's centre: with 40 ms frames and a 10 ms hop, frame 3 is at 0.03 + 0.02 = 0.05 s.
double Frames::timeOf (size_t frame) const
{
    return (double) frame * hopSeconds + frameSeconds / 2.0;
}

// Selects frames whose centre lies at or after fromSeconds and before toSeconds, as a half-open
// range clamped to numFrames. With 40 ms frames, a 10 ms hop and fromSeconds of 0.5, (0.5 − 0.02)
// / 0.01 gives 48, the frame centred at 0.50 s.
std::pair<size_t, size_t> Frames::between (double fromSeconds, double toSeconds, size_t numFrames) const
{
    const auto first = (size_t) std::max (0.0, std::ceil ((fromSeconds - frameSeconds / 2.0) / hopSeconds));
    const auto last = (size_t) std::max (0.0, std::ceil ((toSeconds - frameSeconds / 2.0) / hopSeconds));
    return { std::min (first, numFrames), std::min (last, numFrames) };
}

double nearestSemitone (double cents)
{
    // 149 gives 100 and 151 gives 200; a tie rounds away from zero, so 150 gives 200 and −150
    // gives −200.
    return 100.0 * std::round (cents / 100.0);
}

std::vector<SungNote> sungNotes (const testvoice::Contour& contour, bool targetIsSung)
{
    std::vector<SungNote> notes;
    auto time = 0.0;
    const testvoice::Segment* previous = nullptr;
    const testvoice::Segment* beforePrevious = nullptr;
    auto previousStart = 0.0;
    auto previousTarget = notMeasured;

    for (const auto& segment : contour.segments)
    {
        // A held note is voiced, flat and at least 0.15 s long; glides and short notes only serve
        // as the approach to the next note.
        const auto isHeld = segment.voiced && segment.startCents == segment.endCents && segment.seconds >= shortestNoteSeconds;
        if (isHeld)
        {
            // A voiced hum at the note's own pitch is merged in: the note then starts where the
            // hum did, and the segment before the hum counts as the approach.
            const auto hummedIn = previous != nullptr && previous->voiced && previous->vowel == testvoice::hum
                && previous->startCents == segment.startCents && previous->endCents == segment.startCents;
            const auto lead = hummedIn ? beforePrevious : previous;
            SungNote note;
            note.start = hummedIn ? previousStart : time;
            note.end = time + segment.seconds;
            note.centre = segment.startCents;
            note.target = targetIsSung ? note.centre : nearestSemitone (note.centre);
            note.afterMove = lead != nullptr && lead->voiced;
            // previousTarget survives voiced glides between notes but is cleared by any unvoiced
            // segment, so a note sung after silence has no previous target.
            note.previousTarget = note.afterMove ? previousTarget : notMeasured;
            // A scoop is a rising voiced segment straight into the note, starting from silence or
            // from the start of the contour.
            note.scooped = ! hummedIn && previous != nullptr && previous->voiced && previous->startCents < previous->endCents
                && (beforePrevious == nullptr || ! beforePrevious->voiced);
            note.scoopSeconds = note.scooped ? previous->seconds : 0.0;
            note.vibratoCents = segment.vibratoDepthCents;
            notes.push_back (note);
            previousTarget = note.target;
        }
        if (! segment.voiced)
            previousTarget = notMeasured;

        beforePrevious = previous;
        previous = &segment;
        previousStart = time;
        time += segment.seconds;
    }
    return notes;
}

// Finds the frame from which the track stays within tolerance until 40 ms before the note ends.
// With a 10 ms hop, leavingFrames is 3: a two-frame excursion after settling is forgiven, while a
// three-frame one restarts the count. The result is milliseconds from fromSeconds, or NaN if the
// track never settles.
double settleMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds, double toleranceCents)
{
    const auto leavingFrames = (size_t) std::ceil (leavingSeconds / frames.hopSeconds);
    const auto [first, last] = frames.between (fromSeconds, note.end - endMarginSeconds, track.size());
    auto settledFrom = first;
    size_t outside = 0;
    for (auto i = first; i < last; ++i)
    {
        const auto isOutside = std::isnan (track[i]) || std::abs (track[i] - note.target) > toleranceCents;
        outside = isOutside ? outside + 1 : 0;
        // Frames outside before the track first settles always count.
        if (isOutside && (outside >= leavingFrames || settledFrom + outside > i))
            settledFrom = i + 1;
    }
    if (settledFrom >= last)
        return notMeasured;
    return millisecondsPerSecond * std::max (0.0, frames.timeOf (settledFrom) - fromSeconds);
}

double settleForMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double toleranceCents, double holdSeconds)
{
    // With a 50 ms hold and a 10 ms hop, five consecutive frames within tolerance are needed. The
    // time reported is where that run began.
    const auto holdFrames = (size_t) std::ceil (holdSeconds / frames.hopSeconds);
    const auto [first, last] = frames.between (note.start, note.end, track.size());
    size_t inside = 0;
    for (auto i = first; i < last; ++i)
    {
        inside = ! std::isnan (track[i]) && std::abs (track[i] - note.target) <= toleranceCents ? inside + 1 : 0;
        if (inside >= holdFrames)
            return millisecondsPerSecond * std::max (0.0, frames.timeOf (i + 1 - inside) - note.start);
    }
    return notMeasured;
}

double medianErrorCents (const std::vector<double>& track, const Frames& frames, const SungNote& note)
{
    const auto [first, last] = frames.between (note.start, note.end, track.size());
    std::vector<double> errors;
    for (auto i = first; i < last; ++i)
        errors.push_back (track[i] - note.target);
    return percentile (errors, 0.5);
}

double firstArrivalMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds, double toleranceCents)
{
    const auto [first, last] = frames.between (fromSeconds, note.end - endMarginSeconds, track.size());
    for (auto i = first; i < last; ++i)
        if (! std::isnan (track[i]) && std::abs (track[i] - note.target) <= toleranceCents)
            return millisecondsPerSecond * std::max (0.0, frames.timeOf (i) - fromSeconds);
    return notMeasured;
}

double changeOfNoteMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds)
{
    const auto [first, last] = frames.between (fromSeconds, note.end - endMarginSeconds, track.size());
    for (auto i = first; i < last; ++i)
        if (std::abs (track[i] - note.target) < std::abs (track[i] - note.previousTarget))
            return millisecondsPerSecond * std::max (0.0, frames.timeOf (i) - fromSeconds);
    return notMeasured;
}

double longestWrongNoteMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds)
{
    const auto [first, last] = frames.between (fromSeconds, note.end - endMarginSeconds, track.size());
    auto longest = 0, run = 0;
    for (auto i = first; i < last; ++i)
    {
        const auto heard = nearestSemitone (track[i]);
        // A frame counts as a clear note only within 15 cents of a semitone. It is wrong when that
        // semitone is neither the target nor the previous target.
        const auto onNote = ! std::isnan (track[i]) && std::abs (track[i] - heard) < onNoteCents;
        const auto sung = heard == note.target || heard == note.previousTarget;
        run = onNote && ! sung ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    // A run is measured from its first frame centre to its last, so one frame gives 0 ms and four
    // frames at a 10 ms hop give 30 ms.
    return longest > 0 ? millisecondsPerSecond * (longest - 1) * frames.hopSeconds : 0.0;
}

double vibratoDepth (const std::vector<double>& track, const Frames& frames, const SungNote& note)
{
    // The first 0.3 s and the last 0.1 s of the note are left out.
    const auto [first, last] = frames.between (note.start + vibratoFromSeconds, note.end - vibratoEndMarginSeconds, track.size());
    const std::vector<double> part (track.begin() + (long) first, track.begin() + (long) last);
    // Half the spread between the 3rd and 97th percentiles: a track swinging from −40 to +40 cents
    // gives 40.
    return 0.5 * (percentile (part, vibratoHighShare) - percentile (part, vibratoLowShare));
}

std::vector<double> octaveTrack (const std::vector<float>& audio, double sampleRate)
{
    // Tracks only 55–1100 Hz, using octaveFrames for both the frame length and the hop.
    return pitchmeasure::trackPitchCents (audio, sampleRate, octaveFrames.frameSeconds, octaveFrames.hopSeconds, octaveLowestHz, octaveHighestHz);
}

std::vector<double> octaveErrorTimes (const testvoice::Contour& contour, const std::vector<double>& inputOctaveTrack, const std::vector<double>& outputOctaveTrack)
{
    const auto numFrames = std::min (inputOctaveTrack.size(), outputOctaveTrack.size());
    const auto sungAt = [&] (size_t i) { return contour.centsAt (octaveFrames.timeOf (i)); };
    const auto inputReadRight = [&] (size_t i) {
        // Because the loop starts at 1, i − 1 does not wrap. The !(… <= …) form makes an
        // unmeasured input frame count as a misread.
        for (auto j = i - trustedNeighbours; j <= i + trustedNeighbours; ++j)
            if (! (std::abs (inputOctaveTrack[j] - sungAt (j)) <= trustedInputCents))
                return false;
        return true;
    };

    // An unmeasured output frame compares false, so it never counts as an octave error.
    const auto outputOff = [&] (size_t i) { return std::abs (outputOctaveTrack[i] - sungAt (i)) > octaveErrorCents; };
    std::vector<double> times;
    // A time is recorded when the input matches the contour on frames i−1 through i+2, and the
    // output is more than 600 cents off on both i and i+1. The bound keeps i+2 inside both tracks.
    for (auto i = trustedNeighbours; i + 1 + trustedNeighbours < numFrames; ++i)
        if (inputReadRight (i) && inputReadRight (i + 1) && outputOff (i) && outputOff (i + 1))
            times.push_back (octaveFrames.timeOf (i));
    return times;
}

double percentile (std::vector<double> values, double share)
{
    values.erase (std::remove_if (values.begin(), values.end(), [] (double v) { return std::isnan (v); }), values.end());
    if (values.empty())
        return notMeasured;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::lround (share * (double) (values.size() - 1))];
}

testvoice::VoiceSettings breathyVoice (double sampleRate, int vowel)
{
    testvoice::VoiceSettings settings;
    settings.sampleRate = sampleRate;
    settings.vowel = vowel;
    settings.attackSeconds = breathyAttackSeconds;
    settings.breathLevel = breathyBreathLevel;
    return settings;
}

testvoice::Contour legatoLine (const std::vector<double>& semitones, const std::vector<double>& offsets)
{
    std::vector<std::pair<double, double>> line;
    for (size_t i = 0; i < semitones.size(); ++i)
        line.emplace_back (semitones[i] + offsets[i % offsets.size()], legatoNoteSeconds[i % legatoNoteSeconds.size()]);
    return testvoice::legatoMelody (line, legatoMoveSeconds);
}

std::vector<float> correctThroughChain (const std::vector<float>& voice, double sampleRate, float pitch, bool robot, int blockSize)
{
    VoiceChain chain;
    chain.prepare (sampleRate, 1);
    VoiceChain::Params params;
    // Shine, space and echo are zeroed so that only the pitch stage shapes the result.
    params.shine = params.space = params.echo = 0.0f;
    params.pitch = pitch;
    params.robot = robot;
    const auto latency = (size_t) chain.getLatencySamples();

    auto samples = voice;
    // Padding with zeros lets the delayed tail come out; the slice below drops the first latency
    // samples, aligning output with input.
    samples.resize (voice.size() + latency, 0.0f);
    // A block size below 1 is treated as 1, and the last block may be shorter.
    const auto block = (size_t) std::max (1, blockSize);
    for (size_t start = 0; start < samples.size(); start += block)
    {
        float* channels[] = { samples.data() + start };
        // Parameters are set before every block, as a host would.
        chain.setParameters (params);
        chain.process (channels, 1, (int) std::min (block, samples.size() - start));
    }
    return { samples.begin() + (long) latency, samples.end() };
}

} // namespace pitchstudy
