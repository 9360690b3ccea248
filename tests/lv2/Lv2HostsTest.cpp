// LUMISOLA.lv2 in the simple LV2 hosts a Linux singer meets (lv2file,
// ffmpeg's lv2 filter, lilv's lv2bench) and through the LV2 validator. Each
// host runs as its own process on the built bundle, found on LV2_PATH as
// an installed one would be.

#include "testvoice/VoiceSynth.h"
#include "testvoice/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr double rate = 48000.0;
constexpr size_t latency = 1440;
const std::string stereoUri = "https://corvane.example/plugins/lumisola";
const std::string monoUri = stereoUri + "#mono";

// Each call creates the folder if it is not there yet, so any helper can write into it without
// depending on which one runs first.
fs::path workFolder()
{
    const auto folder = fs::path (LUMISOLA_LV2_HOSTS_WORK);
    fs::create_directories (folder);
    return folder;
}

// Single quotes keep spaces in paths and the '#' of the mono URI from being split or read as a
// comment by the shell.
std::string quoted (const std::string& text)
{
    return "'" + text + "'";
}

/** Runs command with the bundle's folder as the only LV2 path; its output
    goes to log. Returns the exit status. */
int runHost (const std::string& command, const fs::path& log)
{
    // LV2_PATH gets the folder two parent_path steps above the bundle path, so a host has to find
    // the bundle by scanning that folder, as it would an installed one.
    const auto bundleFolder = fs::path (LUMISOLA_LV2_BUNDLE).parent_path().parent_path();
    // The LV2_PATH assignment applies to this one command only, and both its standard output and
    // its errors end up in log.
    const auto line = "LV2_PATH=" + quoted (bundleFolder.string()) + " " + command + " > " + quoted (log.string()) + " 2>&1";
    // Only zero is treated as success; the nonzero values are not decoded, only compared with 0.
    return std::system (line.c_str());
}

std::string readText (const fs::path& path)
{
    // A file that cannot be opened gives empty text rather than an error.
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/** A line of sung words, a little off its notes, on one or two channels. */
fs::path writeTake (int numChannels)
{
    // The channel count in the file name keeps the mono and stereo takes apart; the same file is
    // rewritten for every case that uses it.
    const auto path = workFolder() / ("take-" + std::to_string (numChannels) + ".wav");
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    auto voice = testvoice::synthesise (testvoice::melody ({ { 5730.0, 0.6 }, { 5960.0, 0.5 }, { 6120.0, 0.7 } }, 0.15), settings);
    // Every channel is a copy of the same voice, so the stereo cases feed identical samples to
    // both inputs.
    std::vector<std::vector<float>> channels ((size_t) numChannels, voice);
    // Throwing inside the test loop ends the test with a failure, not with a half-written take.
    if (! testvoice::writeWav (path.string(), channels, rate))
        throw std::runtime_error ("cannot write " + path.string());
    return path;
}

std::vector<std::vector<float>> readChannels (const fs::path& path)
{
    std::vector<std::vector<float>> channels;
    double sampleRate = 0.0;
    // The failure is not fatal: the empty result makes the size assertions in the caller fail
    // instead.
    if (! testvoice::readWav (path.string(), channels, sampleRate))
        ADD_FAILURE() << "cannot read " << path;
    return channels;
}

// One setting given three ways, so that lumisola-render, lv2file and ffmpeg all get the same knob
// values.
struct Settings
{
    const char* description;
    const char* preset;      ///< lumisola-render's and lv2file's preset, or nullptr
    const char* renderKnobs; ///< lumisola-render's options
    // ffmpeg gets this string verbatim as its c= option; lv2fileCommand splits it only when there
    // is no preset.
    const char* controls;    ///< the same as port values: "symbol=value" joined by '|'
};

const Settings correctionAlone { "PITCH 100, effects 0", nullptr, "--pitch 100 --shine 0 --space 0 --echo 0", "pitch=100|shine=0|space=0|echo=0" };
// ffmpeg gets no preset, so for it KARAOKE is just these three controls; every other control keeps
// its default.
const Settings karaoke { "the KARAOKE preset", "KARAOKE", "", "shine=40|space=35|echo=50" };

fs::path renderReference (const fs::path& take, const Settings& settings, const std::string& name)
{
    const auto output = workFolder() / (name + "-render.wav");
    // The knob string is appended unquoted on purpose, so the shell splits it into separate
    // options.
    std::string command = std::string (LUMISOLA_RENDER_PATH) + " " + quoted (take.string()) + " " + quoted (output.string()) + " " + settings.renderKnobs;
    if (settings.preset != nullptr)
        command += " --preset " + quoted (settings.preset);
    // EXPECT rather than ASSERT, so the path is still returned; a failed render then shows up
    // again when its output cannot be read.
    EXPECT_EQ (runHost (command, workFolder() / (name + "-render.log")), 0) << command;
    return output;
}

std::string lv2fileCommand (const fs::path& take, const fs::path& output, const Settings& settings, const std::string& uri)
{
    std::string command = "lv2file -i " + quoted (take.string()) + " -o " + quoted (output.string());
    if (settings.preset != nullptr)
        command += " -P " + quoted (settings.preset);
    std::string controls = settings.controls;
    // Runs only without a preset. Each "symbol=value" becomes " -p symbol:value"; for example
    // "pitch=100|shine=0" gives " -p pitch:100 -p shine:0".
    for (size_t start = 0; settings.preset == nullptr && start < controls.size();)
    {
        // When no '|' is left, find returns npos, which min turns into the string's end, so the
        // last control is taken whole.
        const auto end = std::min (controls.find ('|', start), controls.size());
        auto control = controls.substr (start, end - start);
        control[control.find ('=')] = ':';
        command += " -p " + control;
        start = end + 1;
    }
    return command + " " + quoted (uri);
}

std::string ffmpegCommand (const fs::path& take, const fs::path& output, const Settings& settings, const std::string& uri)
{
    // The filter's options are separated by ':', so the URI's own colon is escaped.
    auto escapedUri = uri;
    // Only the first colon, the scheme's, is escaped. The C++ literal holds two backslashes and a
    // colon, and the single quotes pass both backslashes to ffmpeg unchanged.
    escapedUri.replace (escapedUri.find (':'), 1, "\\\\:");
    // pcm_f32le writes the output as 32-bit float, so the samples keep the precision the 1e-6
    // comparison needs.
    return "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quoted (take.string()) + " -af " + quoted ("lv2=p=" + escapedUri + ":c=" + settings.controls)
        + " -c:a pcm_f32le " + quoted (output.string());
}

double rms (const std::vector<float>& x)
{
    auto sum = 0.0;
    for (const auto v : x)
        sum += (double) v * v;
    // An empty vector gives 0 because the divisor is never below 1.
    return std::sqrt (sum / (double) std::max<size_t> (x.size(), 1));
}
} // namespace

TEST (Lv2InHosts, RendersWhatLumisolaRenderMakesOfTheSameTake)
{
    struct Case
    {
        const char* host;
        int numChannels;
        const Settings& settings;
    };
    const Case cases[] {
        { "lv2file", 1, correctionAlone },
        { "lv2file", 2, correctionAlone },
        { "lv2file", 1, karaoke },
        { "lv2file", 2, karaoke },
        { "ffmpeg", 1, correctionAlone },
        { "ffmpeg", 2, correctionAlone },
        { "ffmpeg", 1, karaoke },
        { "ffmpeg", 2, karaoke },
    };

    for (const auto& c : cases)
    {
        // The name is unique per case (host, channel count, preset or knobs), so no case
        // overwrites another's output, log or reference.
        const auto name = std::string (c.host) + "-" + std::to_string (c.numChannels) + "-" + (c.settings.preset != nullptr ? "preset" : "knobs");
        SCOPED_TRACE (name + ": " + c.settings.description);
        const auto take = writeTake (c.numChannels);
        const auto& uri = c.numChannels == 1 ? monoUri : stereoUri;
        const auto output = workFolder() / (name + ".wav");
        const auto command = std::string (c.host) == "lv2file" ? lv2fileCommand (take, output, c.settings, uri) : ffmpegCommand (take, output, c.settings, uri);
        const auto log = workFolder() / (name + ".log");
        // The host's log is attached, and the loop stops at the first host that fails to run.
        ASSERT_EQ (runHost (command, log), 0) << command << "\n"
                                              << readText (log);

        // The host does not compensate the latency: its output is the
        // reference, D samples late.
        const auto heard = readChannels (output);
        const auto reference = readChannels (renderReference (take, c.settings, name));
        ASSERT_EQ (heard.size(), (size_t) c.numChannels);
        ASSERT_EQ (reference.size(), heard.size());
        for (size_t ch = 0; ch < heard.size(); ++ch)
        {
            // The output has to hold at least the latency plus one second of samples, so the
            // comparison covers real voice and not just the delay.
            ASSERT_GT (heard[ch].size(), latency + (size_t) rate);
            EXPECT_GT (rms (heard[ch]), 0.01) << "the voice comes through";
            auto largest = 0.0f;
            // heard[i] is compared with reference[i - latency], so i = 1440 meets reference[0].
            // The first 1440 heard samples are not checked, and the loop stops at whichever of the
            // two runs out first.
            for (size_t i = latency; i < std::min (heard[ch].size(), reference[ch].size() + latency); ++i)
                largest = std::max (largest, std::abs (heard[ch][i] - reference[ch][i - latency]));
            EXPECT_LE (largest, 1.0e-6f) << "channel " << ch;
        }
    }
}

TEST (Lv2InHosts, TheBundleIsValidAndEveryPlugInRunsInLv2bench)
{
    const auto bundle = fs::path (LUMISOLA_LV2_BUNDLE);
    const auto validation = workFolder() / "lv2_validate.log";
    // The validator checks the bundle's three Turtle files together.
    const auto files = quoted ((bundle / "manifest.ttl").string()) + " " + quoted ((bundle / "lumisola.ttl").string()) + " " + quoted ((bundle / "presets.ttl").string());
    EXPECT_EQ (runHost ("lv2_validate " + files, validation), 0);
    const auto report = readText (validation);
    // The exit status alone is not enough: the report also has to state that no errors were found.
    EXPECT_NE (report.find ("Found 0 errors"), std::string::npos) << report;

    // lv2bench skips any plug-in that needs what it cannot give; the music
    // inputs of the third may stay unconnected.
    for (const auto& uri : { stereoUri, monoUri, monoUri + "-music" })
    {
        const auto log = workFolder() / "lv2bench.log";
        // The log is overwritten for each URI, so the text checked below belongs to this plug-in
        // only.
        EXPECT_EQ (runHost ("lv2bench -n 4800 " + quoted (uri), log), 0);
        const auto timing = readText (log);
        EXPECT_NE (timing.find (uri), std::string::npos) << timing;
        // If the report names the URI and contains no "Skipping", the plug-in really ran rather
        // than being passed over.
        EXPECT_EQ (timing.find ("Skipping"), std::string::npos) << timing;
    }
}
