#pragma once

#include "testvoice/VoiceSynth.h"

#include <cstddef>
#include <utility>
#include <vector>

/** Reading how the plug-in treated the notes of a known sung contour: the
    notes the contour holds, and figures read from an output pitch track
    (the reference pitch measure's frames) against them. Shared by the pitch
    bench and the tests that sing through the chain.

    Pitches are MIDI cents (6900 = 440 Hz); times are seconds from the start.
*/
namespace pitchstudy
{
/** How a pitch track was read: frame i covers frameSeconds from
    i * hopSeconds, so it belongs to the time i * hopSeconds + frameSeconds / 2. */
struct Frames
{
    double frameSeconds = 0.025;
    double hopSeconds = 0.0025;

    double timeOf (size_t frame) const;
    /** The frames whose middle lies in [fromSeconds, toSeconds), clipped to numFrames. */
    std::pair<size_t, size_t> between (double fromSeconds, double toSeconds, size_t numFrames) const;
};

/** A held stretch of a contour: where it starts and ends, the pitch it is sung
    at, the note it should be pulled to, and the note held just before it when
    the voice moved straight into it (NaN after a rest). A hummed lead-in at
    the note's own pitch (the m of "me") belongs to the note and starts it. */
struct SungNote
{
    double start = 0.0, end = 0.0;
    double centre = 0.0, target = 0.0;
    double previousTarget = 0.0;
    /** True when a voiced move (a legato step, a glide, a scoop) leads into it. */
    bool afterMove = false;
    /** True when the voice scooped up into it from below, out of a rest or a
        consonant; the scoop lasted scoopSeconds and belongs to the syllable. */
    bool scooped = false;
    double scoopSeconds = 0.0;
    double vibratoCents = 0.0;
};

double nearestSemitone (double cents);

/** Every voiced segment of at least 150 ms at one pitch; its target is the
    nearest semitone, or its own pitch when targetIsSung. */
std::vector<SungNote> sungNotes (const testvoice::Contour& contour, bool targetIsSung = false);

/** Milliseconds from fromSeconds until the track stays within toleranceCents
    of the note's target up to 40 ms before the note ends, or NaN when it
    never does. Fewer than 25 ms of frames outside (a blip of the measure or of
    a grain) do not count as leaving. */
double settleMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds, double toleranceCents);

/** Milliseconds from the note's start until the track first stays within
    toleranceCents of its target for holdSeconds, or NaN when it never does
    before the note ends. */
double settleForMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double toleranceCents, double holdSeconds);

/** Median of the track minus the note's target over the whole note, cents:
    where the listener hears the note. */
double medianErrorCents (const std::vector<double>& track, const Frames& frames, const SungNote& note);

/** Milliseconds from fromSeconds until the track first comes within
    toleranceCents of the target, or NaN. */
double firstArrivalMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds, double toleranceCents);

/** Milliseconds from fromSeconds until the track first lies nearer the
    note's target than the note held before it: when the heard voice changes
    note. At a hard step the frames straddling it read between the two, so
    this marks the step itself, where firstArrivalMs waits for frames wholly
    past it. NaN when it never does or there was no note before. */
double changeOfNoteMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds);

/** The longest time from fromSeconds on during which the track sits on a note
    (within 15 cents of a semitone) that is neither the note's target nor the
    note held before it. */
double longestWrongNoteMs (const std::vector<double>& track, const Frames& frames, const SungNote& note, double fromSeconds);

/** Half the spread (3rd to 97th percentile) of the track over the note from
    300 ms after its start to 100 ms before its end: the depth of a vibrato. */
double vibratoDepth (const std::vector<double>& track, const Frames& frames, const SungNote& note);

/** How octave errors are looked for: 40 ms frames every 10 ms, read down to
    55 Hz so a voice read an octave or more low still shows. */
extern const Frames octaveFrames;

/** The pitch track the octave check reads. */
std::vector<double> octaveTrack (const std::vector<float>& audio, double sampleRate);

/** The times (frame middles, seconds) at which the output's octave track lies
    more than 600 cents from the sung pitch in that frame and the next while
    the input's lies within 50 cents of it in those frames and their
    neighbours: where the measure reads the input steadily, an output read an
    octave off is the plug-in's. A single frame straddling a step of the
    output (ROBOT's) holds two periods and may be read at neither; an octave
    error a listener hears lasts longer than one frame. */
std::vector<double> octaveErrorTimes (const testvoice::Contour& contour, const std::vector<double>& inputOctaveTrack, const std::vector<double>& outputOctaveTrack);

/** The value below which share (0..1) of the non-NaN values lie; NaN when there are none. */
double percentile (std::vector<double> values, double share);

/** The test voice with breathy onsets: it grows out of breath over 150 ms,
    with breath at 8 % of its level throughout. */
testvoice::VoiceSettings breathyVoice (double sampleRate, int vowel);

/** Notes sung legato with 50 ms moves between them: note i off its semitone
    by offsets[i] (cycled), the notes lasting 290 to 620 ms in a fixed cycle. */
testvoice::Contour legatoLine (const std::vector<double>& semitones, const std::vector<double>& offsets);

/** The voice sung through a fresh VoiceChain (mono, effects at 0, KEY "ALL")
    at PITCH pitch with ROBOT robot, in blocks of blockSize, with the latency
    taken off so the output lines up with the input. */
std::vector<float> correctThroughChain (const std::vector<float>& voice, double sampleRate, float pitch, bool robot, int blockSize = 256);

} // namespace pitchstudy
