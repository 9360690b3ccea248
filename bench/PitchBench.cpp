// Prints how well PITCH corrects sung notes: the test voice sings known
// contours (held notes off pitch, vibrato, legato melodies, glides, on-pitch
// notes, breathy onsets, a leap after a rest) and lines of words through the
// whole chain with the effects at 0, and the project's own pitch measure reads
// the input and the output. One row per PITCH / ROBOT setting, and for words
// the floor a perfect corrector would reach; figures, no verdicts.

#include "measure/PitchMeasure.h"
#include "study/SungNotes.h"
#include "testvoice/VoiceSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// The pitch measure reads 25 ms frames every 2.5 ms. The same frames are given to every helper
// that maps times to frame indices, so in and out line up frame by frame.
constexpr double frameSeconds = 0.025;
constexpr double hopSeconds = 0.0025;
const pitchstudy::Frames frames { frameSeconds, hopSeconds };
// Limits of the pitch search, passed to the measure for input, output and words alike.
constexpr double lowestHz = 90.0;
constexpr double highestHz = 1100.0;
// A frame whose input the measure reads this close to the sung pitch is trusted.
constexpr double trustedInputCents = 50.0;

// A note counts as settled once the output stays within this many cents of its target.
constexpr double settledCents = 5.0;
// Wrong-note and taken figures only use legato steps of at most this many cents.
constexpr double wholeToneCents = 200.0;
// The taken figure counts the time until the output first comes within this many cents of the new
// note.
constexpr double takenCents = 20.0;
// Held-note errors are read from this long after the note starts.
constexpr double heldFromSeconds = 0.15;
// Every note is read up to this long before it ends.
constexpr double endMarginSeconds = 0.04;

// A frame the measure cannot read inside a note counts as this far off.
constexpr double notReadCents = 100.0;

// One printed row: the PITCH strength and the ROBOT switch given to the chain.
struct Style
{
    const char* name;
    float pitch;
    bool robot;
};

// The kind chooses which figures a note feeds in measureTake.
enum class Kind
{
    held,
    vibrato,
    legato,
    glide,
    onPitch,
    breathy,
    leap
};

// The contour is what is sung; the voice holds the synthesis settings such as rate, vowel or
// breathiness.
struct Take
{
    Kind kind;
    testvoice::Contour contour;
    testvoice::VoiceSettings voice;
};

/** A take sung once, with its input pitch read once for every style. */
struct SungTake
{
    // This points into the takes vector built in main, which must not be resized or freed while
    // the sung takes are in use.
    const Take* take = nullptr;
    std::vector<float> input;
    // Read with the same measure settings as the output, so index i means the same frame in both.
    std::vector<double> inputPitch;
    /** The input read as the octave check reads it. */
    std::vector<double> inputOctaveTrack;
};

// Only the rate and vowel are set; every other synthesis setting keeps its default.
testvoice::VoiceSettings plainVoice (int vowel)
{
    testvoice::VoiceSettings voice;
    voice.sampleRate = rate;
    voice.vowel = vowel;
    return voice;
}

// Start and end pitch are equal, with no vibrato.
testvoice::Segment held (double cents, double seconds)
{
    return { seconds, cents, cents };
}

// Depth and rateHz fill the segment's vibrato fields after the start and end cents.
testvoice::Segment vibrato (double cents, double depth, double rateHz, double seconds)
{
    return { seconds, cents, cents, depth, rateHz };
}

// Eleven takes per vowel, 22 in all, each kind on vowels 0 and 2.
std::vector<Take> takes()
{
    using pitchstudy::legatoLine;
    using testvoice::legatoMelody;
    using testvoice::notesApart;
    using testvoice::phrases;
    constexpr double flat = -30.0;
    constexpr double transition = 0.05;
    // Silence between notes sung apart, so each note starts from a rest.
    constexpr double restSeconds = 0.3;
    // After a leap's rest of 350 ms: not quite a new phrase.
    constexpr double leapRestSeconds = 0.35;

    // A line whose notes are each off by a different amount, as a singer's are.
    const std::vector<std::pair<double, double>> wandering { { 6170, 0.4 }, { 6290, 0.35 }, { 6465, 0.5 }, { 6515, 0.3 }, { 6725, 0.45 }, { 6580, 0.4 }, { 6420, 0.35 }, { 6175, 0.5 }, { 6310, 0.3 }, { 6070, 0.6 } };

    std::vector<Take> all;
    for (const auto vowel : { 0, 2 })
    {
        // Each held note lies 20 to 40 cents from a multiple of 100 cents: 4820 is 20 above 4800,
        // and 5375 is 25 below 5400.
        all.push_back ({ Kind::held, notesApart ({ held (4820, 0.7), held (5375, 0.7), held (6030, 0.7), held (6565, 0.7), held (7140, 0.7), held (5960, 0.7) }, restSeconds), plainVoice (vowel) });
        // Vibrato depths of 20, 40 and 60 cents at 5 to 6 Hz, centred 20 or 25 cents away from a
        // multiple of 100.
        all.push_back ({ Kind::vibrato, notesApart ({ vibrato (5225, 20, 5.0, 1.4), vibrato (6580, 40, 5.5, 1.4), vibrato (7025, 60, 6.0, 1.4), vibrato (5480, 40, 5.5, 1.4) }, restSeconds), plainVoice (vowel) });
        // A low and a high line of the same shape, 1600 cents apart, with steps from 100 up to 400
        // cents (4800 to 5200).
        all.push_back ({ Kind::legato, legatoLine ({ 4800, 4900, 5100, 5300, 5100, 5000, 4800, 5200, 5500, 5300, 5200, 5000 }, { flat }), plainVoice (vowel) });
        all.push_back ({ Kind::legato, legatoLine ({ 6400, 6500, 6700, 6900, 6700, 6600, 6400, 6800, 7100, 6900, 6800, 6600 }, { flat }), plainVoice (vowel) });
        // A melody built from the wandering notes, each held for its own time, with 50 ms joins.
        all.push_back ({ Kind::legato, legatoMelody (wandering, transition), plainVoice (vowel) });
        // Portamenti between notes, and scoops up into a note.
        all.push_back ({ Kind::glide, phrases ({ { held (5275, 0.4), { 0.3, 5275, 5780 }, held (5780, 0.7) }, { held (6620, 0.4), { 0.25, 6620, 6170 }, held (6170, 0.7) } }, restSeconds), plainVoice (vowel) });
        // Scoops of 130 and 150 cents up into the note over 0.12 and 0.1 s.
        all.push_back ({ Kind::glide, phrases ({ { { 0.12, 5850, 5980 }, held (5980, 0.7) }, { { 0.1, 6570, 6720 }, held (6720, 0.7) } }, restSeconds), plainVoice (vowel) });
        // Every note here sits exactly on a multiple of 100 cents, so a corrector should leave it
        // alone.
        all.push_back ({ Kind::onPitch, notesApart ({ held (5000, 0.7), held (6200, 0.7), held (6900, 0.7), vibrato (6400, 40, 5.5, 1.2) }, restSeconds), plainVoice (vowel) });
        all.push_back ({ Kind::onPitch, legatoMelody ({ { 5500, 0.4 }, { 5700, 0.35 }, { 5900, 0.5 }, { 6000, 0.3 }, { 5900, 0.45 }, { 5500, 0.5 } }, transition), plainVoice (vowel) });
        all.push_back ({ Kind::breathy, notesApart ({ held (5070, 0.7), held (6225, 0.7), held (6880, 0.7), held (5500, 0.7) }, restSeconds), pitchstudy::breathyVoice (rate, vowel) });
        // Leaps of 2160, 540 and -2245 cents across rests of 0.35 s.
        all.push_back ({ Kind::leap, notesApart ({ held (4520, 0.6), held (6680, 0.7), held (7220, 0.6), held (4975, 0.7) }, leapRestSeconds), plainVoice (vowel) });
    }
    return all;
}

const char* kindName (Kind kind)
{
    switch (kind)
    {
        case Kind::held:
            return "held";
        case Kind::vibrato:
            return "vibrato";
        case Kind::legato:
            return "legato";
        case Kind::glide:
            return "glide";
        case Kind::onPitch:
            return "on-pitch";
        case Kind::breathy:
            return "breathy";
        case Kind::leap:
            return "leap";
    }
    // Reached only for a value outside the enum's seven kinds.
    return "";
}

// With --notes every note's own figures are printed as well.
bool printNotes = false;

// Does nothing without --notes. Output and input are printed every 8th frame, which is every 20
// ms, as cents from the target.
void printNote (const SungTake& sung, const pitchstudy::SungNote& note, const std::vector<double>& out)
{
    const auto& in = sung.inputPitch;
    if (! printNotes)
        return;
    // Legato notes also print their longest wrong-note time, counted from 100 ms before the note.
    if (sung.take->kind == Kind::legato)
        std::printf ("  wrong note for %.0f ms\n", pitchstudy::longestWrongNoteMs (out, frames, note, note.start - 0.1));
    const auto [first, last] = frames.between (note.start, note.end, out.size());
    std::printf ("  %-8s %6.2f-%5.2f s  sung %5.0f  target %5.0f  settle %5.0f ms  output:",
        kindName (sung.take->kind),
        note.start,
        note.end,
        note.centre,
        note.target,
        pitchstudy::settleMs (out, frames, note, note.start, settledCents));
    for (auto i = first; i < last; i += 8)
        std::printf (" %+.0f", out[i] - note.target);
    std::printf ("\n%62s", "input:");
    for (auto i = first; i < last; i += 8)
        std::printf (" %+.0f", in[i] - note.target);
    std::printf ("\n");
}

// One Figures collects all takes for a style. Settle vectors hold NaN for notes that never settle,
// and those notes are also counted in the neverSettled fields.
struct Figures
{
    std::vector<double> heldErrors, settleSilence, settleLegato, settleLanding, vibratoKept, onPitchMoves, wrongNote, taken, changed;
    int octaveErrors = 0;
    int neverSettledSilence = 0, neverSettledLegato = 0;
};

// Synthesis and input readings are done once per take and reused for all seven styles.
SungTake sing (const Take& take)
{
    SungTake sung;
    sung.take = &take;
    sung.input = testvoice::synthesise (take.contour, take.voice);
    sung.inputPitch = pitchmeasure::trackPitchCents (sung.input, rate, frameSeconds, hopSeconds, lowestHz, highestHz);
    sung.inputOctaveTrack = pitchstudy::octaveTrack (sung.input, rate);
    return sung;
}

void measureTake (const SungTake& sung, const Style& style, Figures& figures)
{
    const auto& take = *sung.take;
    const auto& in = sung.inputPitch;
    // The output is read with exactly the same measure settings as the input.
    const auto output = pitchstudy::correctThroughChain (sung.input, rate, style.pitch, style.robot);
    const auto out = pitchmeasure::trackPitchCents (output, rate, frameSeconds, hopSeconds, lowestHz, highestHz);

    // Each time at which the input and output octave tracks disagree counts as one octave error,
    // for every kind of take, breathy included.
    for (const auto time : pitchstudy::octaveErrorTimes (take.contour, sung.inputOctaveTrack, pitchstudy::octaveTrack (output, rate)))
    {
        ++figures.octaveErrors;
        if (printNotes)
            std::printf ("  octave error in a %s take at %.2f s\n", kindName (take.kind), time);
    }

    // Only on-pitch takes pass true to sungNotes.
    for (const auto& note : pitchstudy::sungNotes (take.contour, take.kind == Kind::onPitch))
    {
        printNote (sung, note, out);
        switch (take.kind)
        {
            // Breathy notes feed no figures here, only the octave count above and the --notes
            // printout.
            case Kind::breathy:
                break;
            case Kind::held:
            case Kind::leap:
            {
                // A 0.7 s note is read from 0.15 s to 0.66 s, so the attack and the release are
                // left out.
                const auto [first, last] = frames.between (note.start + heldFromSeconds, note.end - endMarginSeconds, out.size());
                for (auto i = first; i < last; ++i)
                    figures.heldErrors.push_back (std::abs (out[i] - note.target));
                const auto settle = pitchstudy::settleMs (out, frames, note, note.start, settledCents);
                figures.settleSilence.push_back (settle);
                figures.neverSettledSilence += std::isnan (settle) ? 1 : 0;
                break;
            }
            case Kind::vibrato:
                // The ratio of output depth to sung depth for each note, where 1 means the vibrato
                // is kept whole.
                figures.vibratoKept.push_back (pitchstudy::vibratoDepth (out, frames, note) / pitchstudy::vibratoDepth (in, frames, note));
                break;
            case Kind::legato:
            case Kind::glide:
            {
                // Only notes reached by a move from another note are timed.
                if (! note.afterMove)
                    break;
                const auto settle = pitchstudy::settleMs (out, frames, note, note.start, settledCents);
                auto& settles = take.kind == Kind::legato ? figures.settleLegato : figures.settleLanding;
                settles.push_back (settle);
                if (take.kind == Kind::legato)
                    figures.neverSettledLegato += std::isnan (settle) ? 1 : 0;
                // ROBOT's promise is about semitone and whole-tone steps; across
                // wider ones the measure's frames straddle the step itself.
                if (take.kind == Kind::legato && std::abs (note.target - note.previousTarget) <= wholeToneCents)
                    figures.wrongNote.push_back (pitchstudy::longestWrongNoteMs (out, frames, note, note.start - 0.1));
                // Taken is read from the note's start, while changed uses changeOfNoteMs; their
                // maxima print as changed/taken.
                if (take.kind == Kind::legato && std::abs (note.target - note.previousTarget) <= wholeToneCents)
                {
                    figures.taken.push_back (pitchstudy::firstArrivalMs (out, frames, note, note.start, takenCents));
                    figures.changed.push_back (pitchstudy::changeOfNoteMs (out, frames, note, note.start));
                }
                break;
            }
            case Kind::onPitch:
            {
                // Only frames whose input reading is within 50 cents of the contour are used. The
                // figure is how far the output moved from the input, not from the target.
                const auto [first, last] = frames.between (note.start, note.end, out.size());
                for (auto i = first; i < last; ++i)
                    if (std::abs (in[i] - take.contour.centsAt (frames.timeOf (i))) <= trustedInputCents)
                        figures.onPitchMoves.push_back (std::abs (out[i] - in[i]));
                break;
            }
        }
    }
}

// Words are read as a listener hears them: is the note where it belongs,
// how soon does it get there, how far does it stray.
constexpr double wordsNoteSeconds = 0.3;
// A syllable counts as within when its median error is at most 10 cents.
constexpr double wordsWithinCents = 10.0;
// Settling for words means staying within 15 cents for 50 ms.
constexpr double wordsSettleCents = 15.0;
constexpr double wordsSettleHoldSeconds = 0.05;

/** A line of words sung off pitch, and the same line sung exactly on pitch
    with other breath: what a perfect corrector would give back. */
struct WordsTake
{
    testvoice::Contour contour;
    std::vector<float> input, perfect;
};

// Two lines, low and high, with seeds 1 and 2 and ranges in cents.
std::vector<WordsTake> wordsTakes()
{
    struct Range
    {
        uint32_t seed;
        double lowest, highest;
    };
    std::vector<WordsTake> all;
    for (const auto& range : { Range { 1, 4500.0, 6400.0 }, Range { 2, 5700.0, 7600.0 } })
    {
        testvoice::Words words;
        words.seed = range.seed;
        words.lowestCents = range.lowest;
        words.highestCents = range.highest;
        auto voice = plainVoice (0);
        WordsTake take;
        take.contour = testvoice::sungWords (words);
        take.input = testvoice::synthesise (take.contour, voice);
        // The perfect take sings the same words on pitch, with seed + 100 so its breath differs.
        words.onPitch = true;
        voice.seed = range.seed + 100;
        take.perfect = testvoice::synthesise (testvoice::sungWords (words), voice);
        all.push_back (std::move (take));
    }
    return all;
}

struct WordsFigures
{
    int notes = 0, within = 0;
    std::vector<double> settlePlain, settleScoop, errors, wrongNote;
    int neverPlain = 0, neverScoop = 0;
};

void measureWords (const WordsTake& take, const std::vector<float>& output, WordsFigures& figures)
{
    const auto out = pitchmeasure::trackPitchCents (output, rate, frameSeconds, hopSeconds, lowestHz, highestHz);
    for (const auto& note : pitchstudy::sungNotes (take.contour))
    {
        // Only syllables of 0.3 s or more, counting the scoop, enter the within count.
        if (note.end - note.start + note.scoopSeconds >= wordsNoteSeconds)
        {
            ++figures.notes;
            figures.within += std::abs (pitchstudy::medianErrorCents (out, frames, note)) <= wordsWithinCents ? 1 : 0;
        }
        // The wrong-note time is counted from the note's start, unlike legato, which counts from
        // 100 ms before it.
        figures.wrongNote.push_back (pitchstudy::longestWrongNoteMs (out, frames, note, note.start));
        const auto withVibrato = note.vibratoCents > 0.0;
        // Notes with vibrato get NaN, are printed, and then leave every figure except wrong.
        const auto settle = withVibrato ? std::nan ("") : pitchstudy::settleForMs (out, frames, note, wordsSettleCents, wordsSettleHoldSeconds);
        if (printNotes)
            std::printf ("  words %6.2f-%5.2f s  sung %5.0f  target %5.0f%s%s  settle %4.0f ms  median %+4.0f c\n",
                note.start,
                note.end,
                note.centre,
                note.target,
                note.scooped ? " scooped" : "",
                withVibrato ? " vibrato" : "",
                settle,
                pitchstudy::medianErrorCents (out, frames, note));
        if (withVibrato)
            continue;

        (note.scooped ? figures.settleScoop : figures.settlePlain).push_back (settle);
        (note.scooped ? figures.neverScoop : figures.neverPlain) += std::isnan (settle) ? 1 : 0;
        // Unread frames inside the note count as 100 cents off rather than being skipped.
        const auto [first, last] = frames.between (note.start, note.end - endMarginSeconds, out.size());
        for (auto i = first; i < last; ++i)
            figures.errors.push_back (std::isnan (out[i]) ? notReadCents : std::abs (out[i] - note.target));
    }
}

void printWordsRow (const char* name, const WordsFigures& f)
{
    // Shows medians of plain and scooped settling with their never counts, the 95th percentile
    // error, and the longest wrong note.
    std::printf ("%-18s %3d/%-3d  %6.0f %3d  %6.0f %3d  %5.1f  %6.0f\n",
        name,
        f.within,
        f.notes,
        pitchstudy::percentile (f.settlePlain, 0.5),
        f.neverPlain,
        pitchstudy::percentile (f.settleScoop, 0.5),
        f.neverScoop,
        pitchstudy::percentile (f.errors, 0.95),
        pitchstudy::percentile (f.wrongNote, 1.0));
}

// Formats a median and a maximum as "median/max"; 32 characters hold two rounded numbers.
std::string pair (double a, double b)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.0f/%.0f", a, b);
    return text;
}

void printRow (const Style& style, const Figures& f)
{
    // A percentile of 1.0 is read as the maximum of the list.
    const auto maxOf = [] (const std::vector<double>& v) { return pitchstudy::percentile (v, 1.0); };
    std::printf ("%-18s %5.1f %6.1f  %9s %2d  %9s %2d  %9s  %4.2f-%4.2f  %4.1f %5.1f  %5.0f  %9s  %4d\n",
        style.name,
        pitchstudy::percentile (f.heldErrors, 0.5),
        pitchstudy::percentile (f.heldErrors, 0.95),
        pair (pitchstudy::percentile (f.settleSilence, 0.5), maxOf (f.settleSilence)).c_str(),
        f.neverSettledSilence,
        pair (pitchstudy::percentile (f.settleLegato, 0.5), maxOf (f.settleLegato)).c_str(),
        f.neverSettledLegato,
        pair (pitchstudy::percentile (f.settleLanding, 0.5), maxOf (f.settleLanding)).c_str(),
        pitchstudy::percentile (f.vibratoKept, 0.0),
        maxOf (f.vibratoKept),
        pitchstudy::percentile (f.onPitchMoves, 0.95),
        pitchstudy::percentile (f.onPitchMoves, 0.99),
        maxOf (f.wrongNote),
        pair (maxOf (f.changed), maxOf (f.taken)).c_str(),
        f.octaveErrors);
}
} // namespace

int main (int argc, char** argv)
{
    std::string onlyStyle;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // --notes prints every note's figures, and --style NAME runs one style, matched on its
        // whole name such as "PITCH 40 ROBOT".
        if (arg == "--notes")
            printNotes = true;
        else if (arg == "--style" && i + 1 < argc)
            onlyStyle = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: lumisola-pitch-bench [--style NAME] [--notes]\n");
            // Any other argument, or --style without a name, prints usage and exits with 2.
            return 2;
        }
    }

    const Style styles[] = {
        { "PITCH 0", 0.0f, false },
        { "PITCH 40", 40.0f, false },
        { "PITCH 70", 70.0f, false },
        { "PITCH 100", 100.0f, false },
        { "PITCH 40 ROBOT", 40.0f, true },
        { "PITCH 70 ROBOT", 70.0f, true },
        { "PITCH 100 ROBOT", 100.0f, true },
    };
    // This vector must stay in place while sung holds pointers into it.
    const auto all = takes();
    std::vector<SungTake> sung;
    for (const auto& take : all)
        sung.push_back (sing (take));

    std::printf ("Sung test voices through the whole chain (effects at 0, 48 kHz), read by the reference pitch measure.\n"
                 "held: error of held notes from 150 ms on, cents (median, 95th percentile); settle: ms until the output\n"
                 "stays within 5 cents of the note (median/max, and notes that never do) from silence and after a legato\n"
                 "step; landing: the same after a glide or scoop; vibrato: output depth / sung depth (lowest-highest);\n"
                 "on-pitch: how far on-pitch singing is moved, cents (95th, 99th percentile); on semitone and whole-tone\n"
                 "steps, wrong: longest ms on a note never sung, and taken: longest ms until the output changes to the\n"
                 "new note / until it is within 20 cents of it; octave: output frames more than 600 cents from the sung\n"
                 "pitch where the measure reads the input steadily.\n\n");
    std::printf ("%-18s %5s %6s  %12s  %12s  %9s  %9s  %10s  %5s  %9s  %4s\n", "style", "held", "p95", "settle sil", "settle leg", "landing", "vibrato", "on-pitch", "wrong", "taken", "oct");

    for (const auto& style : styles)
    {
        if (! onlyStyle.empty() && onlyStyle != style.name)
            continue;
        Figures figures;
        for (const auto& take : sung)
            measureTake (take, style, figures);
        printRow (style, figures);
    }

    std::printf ("\nWords: two lines of sung syllables (low and high voice) with consonants between them, scoops,\n"
                 "vibrato centred off the note, every note off by its own 12-45 cents. within: syllables of 300 ms or more\n"
                 "whose median is within 10 cents of their note; settle: ms from the note's start until the output\n"
                 "stays within 15 cents for 50 ms (median, and notes that never do), plain notes and after a scoop,\n"
                 "notes with vibrato left out; p95: error of notes without vibrato, cents; wrong: longest ms on a note\n"
                 "never sung. The last row is the floor: the same lines sung exactly on pitch, read the same way.\n\n");
    std::printf ("%-18s %7s  %10s  %10s  %5s  %6s\n", "style", "within", "settle", "scoop", "p95", "wrong");
    const auto words = wordsTakes();
    for (const auto& style : styles)
    {
        if (! onlyStyle.empty() && onlyStyle != style.name)
            continue;
        WordsFigures figures;
        for (const auto& take : words)
            measureWords (take, pitchstudy::correctThroughChain (take.input, rate, style.pitch, style.robot), figures);
        printWordsRow (style.name, figures);
    }
    // The perfect takes are read exactly as the corrected ones, giving the floor the measure
    // itself reaches.
    WordsFigures floor;
    for (const auto& take : words)
        measureWords (take, take.perfect, floor);
    printWordsRow ("perfect corrector", floor);
    return 0;
}
