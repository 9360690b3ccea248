/*
 * Command-line front end that writes either a sung test contour or a backing track to a WAV file,
 * then prints a one-line summary. Parsing has two stages: parseArguments only checks syntax and
 * records values in Options, and makeContour or makeBacking then reject options that do not apply
 * and check ranges. A UsageError from either stage, and a std::invalid_argument raised during
 * synthesis, both end with exit code 2. --help or -h anywhere prints the usage and skips
 * everything else.
 */
#include "testvoice/BackingTrack.h"
#include "testvoice/VoiceSynth.h"
#include "testvoice/WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// 0 for success and for help, 1 when the WAV cannot be written, 2 for any argument error.
constexpr int exitOk = 0;
constexpr int exitWriteFailed = 1;
constexpr int exitBadArguments = 2;

constexpr double defaultCents = 6900.0;
constexpr double defaultGlideCents = 700.0;
constexpr double defaultSeconds = 2.0;
constexpr double defaultMelodyNoteSeconds = 0.4;
constexpr double melodyBreathSeconds = 0.06;
constexpr double defaultDepthCents = 50.0;
constexpr double defaultRateHz = 5.5;
// Upper limit on --seconds for a voice and for a backing track alike.
constexpr double longestSeconds = 600.0;
// A words line spans from --cents to 1900 cents (19 semitones) above it.
constexpr double wordsRangeCents = 1900.0;
constexpr double defaultBackingSeconds = 10.0;
// These bounds are checked only in makeBacking.
constexpr double lowestBackingRateHz = 16000.0;
constexpr double highestBackingRateHz = 384000.0;

const char* const usageText =
    "usage: lumisola-voice OUT.wav [options]\n"
    "Sings a test voice with an exactly known pitch into a 32-bit float WAV file.\n"
    "\n"
    "  --contour NAME      held, vibrato, glide, melody, words or demo (default demo)\n"
    "  --cents C           pitch in MIDI cents, 6900 = A4; where a glide starts\n"
    "                      and a melody's first note (default 6900)\n"
    "  --to C              glide only: where the glide ends (default --cents + 700)\n"
    "  --seconds S         length; for melody the length of each note\n"
    "                      (default 2, melody 0.4)\n"
    "  --depth C           vibrato only: peak depth in cents (default 50)\n"
    "  --rate HZ           vibrato only: vibrato rate (default 5.5)\n"
    "  --sample-rate SR    whole hertz, 16000..384000 (default 48000)\n"
    "  --vowel N           0..4 or a, i, u, e, o (default a)\n"
    "  --seed N            breath noise seed, 0..4294967295 (default 1)\n"
    "  --stereo            the same voice on two channels\n"
    "  --backing KEY       instead of a voice, backing music in KEY: a tonic C, C#,\n"
    "                      D .. B, with m for minor (Em); --seconds is its length\n"
    "                      (default 10), --seed picks its drums' noise\n"
    "\n"
    "melody sings the first five notes of the major scale on --cents, up and\n"
    "back down, with short breaths between the notes. words sings six phrases\n"
    "of syllables with consonants between them, every note a little off, from\n"
    "--cents (default 4500) up to 19 semitones above; --seed also picks the line.\n";

// The optionals keep "not given" apart from a default, so makeContour can reject an option the
// contour ignores and choose per-contour defaults (0.4 s for melody, 2 s otherwise). Sample rate,
// vowel and seed go straight into voice.
struct Options
{
    std::string outPath;
    std::string contour = "demo";
    std::optional<double> cents, to, seconds, depth, rate;
    std::optional<testvoice::BackingSettings> backing;
    testvoice::VoiceSettings voice;
    bool stereo = false;
};

// A type of its own, so run adds the --help hint only for argument errors.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The whole text must be consumed, with no range error and a finite result: "3x", "1e999" and
// "inf" are all refused.
double parseNumber (const std::string& option, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);

    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || ! std::isfinite (value))
        throw UsageError (option + " needs a number, not '" + text + "'");

    return value;
}

// The digits-only check refuses a sign or spaces that strtoull would accept; "-1" would otherwise
// wrap to a huge value. The range check keeps the value within uint32_t.
uint32_t parseSeed (const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtoull (text.c_str(), &end, 10);
    const auto isDigits = ! text.empty() && std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; });

    if (! isDigits || end != text.c_str() + text.size() || errno != 0 || value > 0xffffffffull)
        throw UsageError ("--seed needs a whole number within 0..4294967295, not '" + text + "'");

    return (uint32_t) value;
}

// The digit and the letter agree: "e" and "3" both give 3.
int parseVowel (const std::string& text)
{
    const std::string letters = "aiueo";

    if (text.size() == 1 && text[0] >= '0' && text[0] <= '4')
        return text[0] - '0';

    if (text.size() == 1 && letters.find (text[0]) != std::string::npos)
        return (int) letters.find (text[0]);

    throw UsageError ("--vowel needs 0..4 or one of a, i, u, e, o, not '" + text + "'");
}

// A trailing m means minor, so "Em" is tonic 4, minor. Only sharp spellings match, and an empty
// text or a lone "m" falls through to the error.
testvoice::BackingSettings parseBackingKey (const std::string& text)
{
    static const char* const tonics[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto minor = ! text.empty() && text.back() == 'm';
    const auto tonic = minor ? text.substr (0, text.size() - 1) : text;
    for (auto pitchClass = 0; pitchClass < 12; ++pitchClass)
    {
        if (tonic == tonics[pitchClass])
        {
            testvoice::BackingSettings backing;
            backing.tonic = pitchClass;
            backing.minor = minor;
            return backing;
        }
    }
    throw UsageError ("--backing needs a key C, C#, D, D#, E, F, F#, G, G#, A, A# or B, with m for minor (Em), not '" + text + "'");
}

// Any argument not starting with "--" is the output path, so "-x" counts as one. Every option but
// --stereo takes the next argument as its value, even one that starts with "--". A repeated option
// overrides the earlier one.
Options parseArguments (const std::vector<std::string>& arguments)
{
    Options options;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--stereo")
        {
            options.stereo = true;
            continue;
        }

        if (argument.rfind ("--", 0) != 0)
        {
            if (! options.outPath.empty())
                throw UsageError ("only one output file, got '" + options.outPath + "' and '" + argument + "'");

            options.outPath = argument;
            continue;
        }

        // An option left last with no value to take.
        if (i + 1 >= arguments.size())
            throw UsageError (argument + " needs a value");

        const auto& value = arguments[++i];

        if (argument == "--contour")
            options.contour = value;
        else if (argument == "--cents")
            options.cents = parseNumber (argument, value);
        else if (argument == "--to")
            options.to = parseNumber (argument, value);
        else if (argument == "--seconds")
            options.seconds = parseNumber (argument, value);
        else if (argument == "--depth")
            options.depth = parseNumber (argument, value);
        else if (argument == "--rate")
            options.rate = parseNumber (argument, value);
        else if (argument == "--sample-rate")
            options.voice.sampleRate = parseNumber (argument, value);
        else if (argument == "--vowel")
            options.voice.vowel = parseVowel (value);
        else if (argument == "--seed")
            options.voice.seed = parseSeed (value);
        else if (argument == "--backing")
            options.backing = parseBackingKey (value);
        else
            throw UsageError ("unknown option " + argument);
    }

    if (options.outPath.empty())
        throw UsageError ("no output file given");

    return options;
}

// Refuses an option only when it was given and the contour does not use it.
void rejectUnless (bool applies, const std::optional<double>& value, const char* option, const std::string& contour)
{
    if (value.has_value() && ! applies)
        throw UsageError (std::string (option) + " does not apply to --contour " + contour);
}

testvoice::Contour makeContour (const Options& options)
{
    const auto& name = options.contour;
    const auto isHeld = name == "held", isVibrato = name == "vibrato", isGlide = name == "glide", isMelody = name == "melody";
    const auto isWords = name == "words";

    if (! isHeld && ! isVibrato && ! isGlide && ! isMelody && ! isWords && name != "demo")
        throw UsageError ("--contour must be held, vibrato, glide, melody, words or demo, not '" + name + "'");

    // demo takes neither --cents nor --seconds; words takes --cents but not --seconds.
    rejectUnless (isHeld || isVibrato || isGlide || isMelody || isWords, options.cents, "--cents", name);
    rejectUnless (isHeld || isVibrato || isGlide || isMelody, options.seconds, "--seconds", name);
    rejectUnless (isGlide, options.to, "--to", name);
    rejectUnless (isVibrato, options.depth, "--depth", name);
    rejectUnless (isVibrato, options.rate, "--rate", name);

    const auto cents = options.cents.value_or (defaultCents);
    const auto seconds = options.seconds.value_or (isMelody ? defaultMelodyNoteSeconds : defaultSeconds);
    const auto depth = options.depth.value_or (defaultDepthCents);
    const auto rate = options.rate.value_or (defaultRateHz);

    // Checked here even for contours that ignore seconds, but then the value is the default and
    // always passes. --seconds 0 is refused.
    if (! (seconds > 0.0 && seconds <= longestSeconds))
        throw UsageError ("--seconds must be above 0 and at most 600");
    if (depth < 0.0)
        throw UsageError ("--depth must not be negative");
    if (! (rate > 0.0))
        throw UsageError ("--rate must be above 0");

    if (isWords)
    {
        testvoice::Words words;
        words.seed = options.voice.seed;
        // Without --cents, words keeps its own default lowest pitch rather than 6900.
        words.lowestCents = options.cents.value_or (words.lowestCents);
        words.highestCents = words.lowestCents + wordsRangeCents;
        return testvoice::sungWords (words);
    }
    if (isHeld)
        return testvoice::heldNote (cents, seconds);
    if (isVibrato)
        return testvoice::vibratoNote (cents, depth, rate, seconds);
    if (isGlide)
        return testvoice::glide (cents, options.to.value_or (cents + defaultGlideCents), seconds);

    if (isMelody)
    {
        // Up the first five notes of the major scale and back: nine notes, each lasting seconds.
        const std::vector<double> scaleStepsCents { 0, 200, 400, 500, 700, 500, 400, 200, 0 };
        std::vector<std::pair<double, double>> notes;

        for (auto step : scaleStepsCents)
            notes.emplace_back (cents + step, seconds);

        return testvoice::melody (notes, melodyBreathSeconds);
    }

    return testvoice::demoSong();
}

std::vector<float> makeBacking (const Options& options)
{
    // The contour must still be "demo", the default, so it only passes when --contour was left out
    // or given as demo.
    if (options.contour != "demo" || options.cents || options.to || options.depth || options.rate)
        throw UsageError ("--backing takes only --seconds, --sample-rate, --seed and --stereo");
    // Reached only when options.backing holds a value.
    auto backing = *options.backing;
    // A backing track defaults to 10 s, where a voice defaults to 2 s.
    backing.seconds = options.seconds.value_or (defaultBackingSeconds);
    if (! (backing.seconds > 0.0 && backing.seconds <= longestSeconds))
        throw UsageError ("--seconds must be above 0 and at most 600");
    backing.sampleRate = options.voice.sampleRate;
    if (! (backing.sampleRate >= lowestBackingRateHz && backing.sampleRate <= highestBackingRateHz))
        throw UsageError ("--sample-rate must be within 16000..384000");
    backing.seed = options.voice.seed;
    return testvoice::synthesiseBacking (backing);
}

int run (const std::vector<std::string>& arguments)
{
    // Checked before parsing, so it wins even when it appears as another option's value.
    if (std::find (arguments.begin(), arguments.end(), "--help") != arguments.end()
        || std::find (arguments.begin(), arguments.end(), "-h") != arguments.end())
    {
        std::fputs (usageText, stdout);
        return exitOk;
    }

    std::vector<float> samples;
    Options options;

    try
    {
        options = parseArguments (arguments);
        // Applies to voices and backing alike, and runs after parsing so it sees the final value:
        // 44100.5 is refused.
        if (std::floor (options.voice.sampleRate) < options.voice.sampleRate)
            throw UsageError ("--sample-rate must be a whole number of hertz");
        // The backing path's own checks run inside makeBacking, so its errors also land in the
        // catch blocks below.
        samples = options.backing.has_value() ? makeBacking (options) : testvoice::synthesise (makeContour (options), options.voice);
    }
    catch (const UsageError& error)
    {
        std::fprintf (stderr, "lumisola-voice: %s (see lumisola-voice --help)\n", error.what());
        return exitBadArguments;
    }
    catch (const std::invalid_argument& error)
    {
        std::fprintf (stderr, "lumisola-voice: %s\n", error.what());
        return exitBadArguments;
    }

    const auto numChannels = options.stereo ? 2u : 1u;
    // Stereo copies the same samples onto both channels.
    const std::vector<std::vector<float>> channels (numChannels, samples);

    // The file is written at the voice's sample rate, which makeBacking also copied into the
    // backing settings, so the two match.
    if (! testvoice::writeWav (options.outPath, channels, options.voice.sampleRate))
    {
        std::fprintf (stderr, "lumisola-voice: could not write %s\n", options.outPath.c_str());
        return exitWriteFailed;
    }

    auto peak = 0.0f;
    for (auto sample : samples)
        peak = std::max (peak, std::abs (sample));

    // An all-silent output has peak 0, and log10 (0) prints a negative infinite dBFS.
    std::printf ("%s: %.3f s, %.0f Hz, %s, peak %.4f (%.1f dBFS)\n",
        options.outPath.c_str(),
        (double) samples.size() / options.voice.sampleRate,
        options.voice.sampleRate,
        options.stereo ? "stereo" : "mono",
        (double) peak,
        20.0 * std::log10 ((double) peak));

    return exitOk;
}
} // namespace

int main (int argc, char** argv)
{
    // argv[0], the program's name, is left out of the arguments.
    return run (std::vector<std::string> (argv + 1, argv + argc));
}
