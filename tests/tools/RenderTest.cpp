#include "VoiceChain.h"
#include "render/OfflineRender.h"
#include "render/PitchReport.h"
#include "testvoice/BackingTrack.h"
#include "testvoice/VoiceSynth.h"
#include "testvoice/WavFile.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#ifndef LUMISOLA_RENDER_PATH
#error "LUMISOLA_RENDER_PATH must name the built lumisola-render"
#endif

namespace
{
/** The latency the plug-in reports at rate: its voice chain's, which the
    signal path's tests pin to 30 ms. */
int latencyAt (double rate)
{
    lumisola::dsp::VoiceChain chain;
    chain.prepare (rate, 1);
    return chain.getLatencySamples();
}

using Channels = std::vector<std::vector<float>>;

struct RenderFixture : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeVoice (const char* name, int numChannels, double rate)
    {
        testvoice::VoiceSettings settings;
        settings.sampleRate = rate;
        const auto voice = testvoice::synthesise (testvoice::melody ({ { 6000, 0.4 }, { 6400, 0.4 }, { 6700, 0.5 } }, 0.1), settings);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (testvoice::writeWav (file.getFullPathName().toStdString(), Channels ((size_t) numChannels, voice), rate));
        return file;
    }

    static Channels readBack (const juce::File& file, double& rate)
    {
        Channels channels;
        EXPECT_TRUE (testvoice::readWav (file.getFullPathName().toStdString(), channels, rate));
        return channels;
    }

    RenderOptions optionsFor (const juce::StringArray& args)
    {
        const auto parsed = parseRenderOptions (args, folder);
        EXPECT_TRUE (parsed.options.has_value()) << parsed.error;
        return parsed.options.value_or (RenderOptions());
    }

    int runCommand (const juce::StringArray& args, juce::String& output)
    {
        juce::StringArray command { LUMISOLA_RENDER_PATH };
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return (int) process.getExitCode();
    }
};
} // namespace

TEST (RenderOptions, ReadsEverySetting)
{
    const auto parsed = parseRenderOptions ({ "in.wav", "out.wav", "--preset", "STEADY VOICE", "--shine", "70", "--space", "0", "--echo", "100", "--pitch", "55", "--key", "D / Bm", "--robot", "on", "--sing", "OFF", "--block", "33" }, juce::File ("/tmp"));
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
    const auto& o = *parsed.options;
    EXPECT_EQ (o.input.getFullPathName(), "/tmp/in.wav");
    EXPECT_EQ (o.presetName, "STEADY VOICE");
    EXPECT_EQ (o.blockSize, 33);

    const std::vector<std::pair<juce::String, float>> expected { { "shine", 70 }, { "space", 0 }, { "echo", 100 }, { "pitch", 55 }, { "key", 3 }, { "robot", 1 }, { "sing", 0 } };
    ASSERT_EQ (o.settings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (o.settings[i].paramID, expected[i].first);
        EXPECT_EQ (o.settings[i].value, expected[i].second);
    }

    for (const auto& [text, key] : { std::pair { "0", 0.0f }, std::pair { "ALL", 0.0f }, std::pair { "12", 12.0f }, std::pair { "f#", 7.0f }, std::pair { "B / G#m", 12.0f } })
    {
        const auto withKey = parseRenderOptions ({ "a.wav", "b.wav", "--key", text }, juce::File ("/tmp"));
        ASSERT_TRUE (withKey.options.has_value()) << text;
        EXPECT_EQ (withKey.options->settings[0].value, key) << text;
    }
}

TEST (RenderOptions, ABatchRendersEveryInputIntoTheFolder)
{
    const auto parsed = parseRenderOptions ({ "--out-dir", "renders", "a.wav", "--pitch", "80", "takes/b.wav" }, juce::File ("/tmp"));
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
    const auto renders = expandRenders (*parsed.options);
    ASSERT_EQ (renders.size(), 2u);
    EXPECT_EQ (renders[0].input.getFullPathName(), "/tmp/a.wav");
    EXPECT_EQ (renders[0].output.getFullPathName(), "/tmp/renders/a.wav");
    EXPECT_EQ (renders[1].input.getFullPathName(), "/tmp/takes/b.wav");
    EXPECT_EQ (renders[1].output.getFullPathName(), "/tmp/renders/b.wav");
    for (const auto& render : renders)
        EXPECT_EQ (render.settings.size(), 1u) << "every file gets the same settings";
}

TEST (RenderOptions, RejectsBadArgumentsWithAReason)
{
    struct Case
    {
        juce::StringArray args;
        const char* mentioned;
    };
    const Case cases[] {
        { {}, "input and an output" },
        { { "only.wav" }, "input and an output" },
        { { "a.wav", "b.wav", "c.wav" }, "input and an output" },
        { { "a.wav", "b.wav", "--shine" }, "missing value" },
        { { "a.wav", "b.wav", "--shine", "101" }, "--shine" },
        { { "a.wav", "b.wav", "--echo", "-1" }, "--echo" },
        { { "a.wav", "b.wav", "--pitch", "4.5" }, "--pitch" },
        { { "a.wav", "b.wav", "--key", "13" }, "--key" },
        { { "a.wav", "b.wav", "--key", "H" }, "--key" },
        { { "a.wav", "b.wav", "--robot", "maybe" }, "on or off" },
        { { "a.wav", "b.wav", "--block", "0" }, "--block" },
        { { "a.wav", "b.wav", "--block", "99999999" }, "--block" },
        { { "a.wav", "b.wav", "--volume", "3" }, "unknown option" },
        { { "same.wav", "same.wav" }, "must differ" },
        { { "a.wav", "b.wav", "--pitch-report", "r.jpg" }, ".png or .csv" },
        { { "a.wav", "b.wav", "--pitch-report", "b.wav" }, ".png or .csv" },
        { { "a.wav", "b.png", "--pitch-report", "b.png" }, "must differ" },
        { { "--out-dir", "renders" }, "at least one input" },
        { { "--out-dir", "renders", "a.wav", "--pitch-report", "r.csv" }, "single input" },
        { { "--out-dir", "renders", "a.wav", "takes/a.wav" }, "two inputs are called a.wav" },
        { { "--out-dir", ".", "a.wav" }, "would replace it" },
        { { "a.wav", "b.wav", "--music", "song.wav" }, "add --auto" },
        { { "--out-dir", "renders", "a.wav", "--auto", "--music", "song.wav" }, "single input" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseRenderOptions (c.args, juce::File ("/tmp"));
        EXPECT_FALSE (parsed.options.has_value()) << c.args.joinIntoString (" ");
        EXPECT_TRUE (parsed.error.contains (c.mentioned)) << parsed.error;
    }
}

TEST_F (RenderFixture, TalkingGivesBackTheInputLinedUp)
{
    const auto input = writeVoice ("voice.wav", 1, 48000.0);
    const auto output = folder.getChildFile ("talk.wav");
    const auto result = renderFile (optionsFor ({ "voice.wav", "talk.wav", "--sing", "off", "--block", "100" }));
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.latencySamples, latencyAt (48000.0));

    double inRate = 0.0, outRate = 0.0;
    const auto in = readBack (input, inRate);
    const auto out = readBack (output, outRate);
    EXPECT_EQ (outRate, inRate);
    EXPECT_EQ (out, in) << "with SING off the result is the plain voice, latency compensated";
    EXPECT_TRUE (result.describe().contains ("latency " + juce::String (latencyAt (48000.0))));
}

TEST_F (RenderFixture, StereoAt44kThroughAPreset)
{
    writeVoice ("stereo.wav", 2, 44100.0);
    const auto result = renderFile (optionsFor ({ "stereo.wav", "out.wav", "--preset", "karaoke", "--pitch", "70" }));
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.latencySamples, latencyAt (44100.0));
    EXPECT_EQ (result.numChannels, 2);
    EXPECT_GT (result.outputRmsDb, -40.0);
    EXPECT_LE (result.outputPeakDb, 0.0);

    double rate = 0.0;
    const auto out = readBack (folder.getChildFile ("out.wav"), rate);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ ((juce::int64) out[0].size(), result.numSamples);
    for (const auto& channel : out)
        for (const auto x : channel)
            ASSERT_TRUE (std::isfinite (x));
}

TEST_F (RenderFixture, FailuresLeaveNoOutputFile)
{
    folder.getChildFile ("garbage.wav").replaceWithText ("RIFF but not really a wave file");
    ASSERT_TRUE (testvoice::writeWav (folder.getChildFile ("three.wav").getFullPathName().toStdString(), Channels (3, std::vector<float> (100, 0.0f)), 48000.0));
    writeVoice ("voice.wav", 1, 48000.0);

    struct Case
    {
        juce::StringArray args;
        const char* mentioned;
    };
    const Case cases[] {
        { { "missing.wav", "out.wav" }, "no such file" },
        { { "garbage.wav", "out.wav" }, "not a readable audio file" },
        { { "three.wav", "out.wav" }, "3 channels" },
        { { "voice.wav", "out.wav", "--preset", "LOUDER" }, "\"BALLAD\"" },
        { { "voice.wav", "no/such/folder/out.wav" }, "cannot write" },
    };
    for (const auto& c : cases)
    {
        const auto result = renderFile (optionsFor (c.args));
        EXPECT_FALSE (result.ok) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.error.contains (c.mentioned)) << result.error;
        EXPECT_FALSE (folder.getChildFile (c.args[1]).exists()) << c.args.joinIntoString (" ");
    }
}

TEST_F (RenderFixture, CommandLineExitCodes)
{
    writeVoice ("voice.wav", 1, 48000.0);
    const auto inFolder = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    juce::String output;
    EXPECT_EQ (runCommand ({ inFolder ("voice.wav"), inFolder ("out.wav"), "--preset", "BALLAD" }, output), 0);
    EXPECT_TRUE (output.contains ("latency " + juce::String (latencyAt (48000.0)))) << output;
    EXPECT_TRUE (folder.getChildFile ("out.wav").existsAsFile());

    EXPECT_EQ (runCommand ({ inFolder ("voice.wav"), inFolder ("bad.wav"), "--shine", "loud" }, output), 2);
    EXPECT_TRUE (output.contains ("usage:")) << output;
    EXPECT_EQ (runCommand ({ inFolder ("missing.wav"), inFolder ("bad.wav") }, output), 1);
    EXPECT_FALSE (folder.getChildFile ("bad.wav").exists());

    EXPECT_EQ (runCommand ({ "--help" }, output), 0);
    EXPECT_TRUE (output.startsWith ("usage:")) << output;
}

TEST_F (RenderFixture, ABatchGoesOnPastABadFile)
{
    writeVoice ("first.wav", 1, 48000.0);
    writeVoice ("second.wav", 2, 44100.0);
    ASSERT_TRUE (folder.getChildFile ("broken.wav").replaceWithText ("not audio"));
    const auto inFolder = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const auto renders = folder.getChildFile ("renders");

    juce::String output;
    EXPECT_EQ (runCommand ({ "--out-dir", renders.getFullPathName(), inFolder ("first.wav"), inFolder ("broken.wav"), inFolder ("second.wav"), "--pitch", "100" }, output), 1);
    EXPECT_TRUE (renders.getChildFile ("first.wav").existsAsFile());
    EXPECT_TRUE (renders.getChildFile ("second.wav").existsAsFile()) << "the file after the bad one is rendered too";
    EXPECT_FALSE (renders.getChildFile ("broken.wav").exists());
    EXPECT_TRUE (output.contains ("broken.wav: cannot read")) << output;
    EXPECT_TRUE (output.contains ("2 of 3 files rendered")) << output;
    EXPECT_FALSE (output.contains ("%")) << "no progress line when the output is not a terminal: " << output;
}

TEST_F (RenderFixture, AutoFindsTheKeyFromTheMusicAndSaysWhen)
{
    writeVoice ("voice.wav", 1, 48000.0);
    testvoice::BackingSettings backing;
    backing.tonic = 2;
    backing.seconds = 9.0;
    const auto song = testvoice::synthesiseBacking (backing);
    ASSERT_TRUE (testvoice::writeWav (folder.getChildFile ("song.wav").getFullPathName().toStdString(), { song, song }, 48000.0));
    ASSERT_TRUE (testvoice::writeWav (folder.getChildFile ("song44.wav").getFullPathName().toStdString(), { song }, 44100.0));
    // Silence as the voice: the music decides.
    ASSERT_TRUE (testvoice::writeWav (folder.getChildFile ("hum.wav").getFullPathName().toStdString(), { std::vector<float> (song.size(), 0.0f) }, 48000.0));
    const auto inFolder = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    juce::String output;
    EXPECT_EQ (runCommand ({ inFolder ("hum.wav"), inFolder ("out.wav"), "--auto", "--music", inFolder ("song.wav") }, output), 0);
    EXPECT_TRUE (output.contains ("hum.wav: AUTO: \"D / Bm\" from the music at ")) << output;
    const auto seconds = output.fromFirstOccurrenceOf ("from the music at ", false, false).getDoubleValue();
    EXPECT_GT (seconds, 1.0);
    EXPECT_LE (seconds, 8.0);

    EXPECT_EQ (runCommand ({ inFolder ("voice.wav"), inFolder ("out.wav"), "--auto" }, output), 0);
    EXPECT_TRUE (output.contains ("voice.wav: AUTO: no key yet when the input ended")) << "a 1.4 s tune is too short: " << output;

    EXPECT_EQ (runCommand ({ inFolder ("hum.wav"), inFolder ("out.wav"), "--auto", "--music", inFolder ("song44.wav") }, output), 1);
    EXPECT_TRUE (output.contains ("must match")) << output;
}

TEST_F (RenderFixture, ShowsProgressOnATerminal)
{
    // script(1) runs the renderer with a terminal for its output.
    writeVoice ("voice.wav", 1, 48000.0);
    const auto command = juce::String (LUMISOLA_RENDER_PATH).quoted ('\'') + " " + folder.getChildFile ("voice.wav").getFullPathName().quoted ('\'') + " "
        + folder.getChildFile ("out.wav").getFullPathName().quoted ('\'');
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { "script", "-qec", command, "/dev/null" }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    EXPECT_EQ (process.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("voice.wav: 50%")) << output;
    EXPECT_TRUE (output.contains ("voice.wav: 100%")) << output;
    EXPECT_TRUE (output.contains ("out.wav: ")) << "the result follows the progress: " << output;
}

TEST (PitchReport, NamesNotesAsSingersDo)
{
    const std::pair<double, const char*> cases[] { { 6000.0, "C4" }, { 6900.0, "A4" }, { 6100.0, "C#4" }, { 5949.0, "B3" }, { 6049.0, "C4" }, { 2400.0, "C1" }, { 8400.0, "C6" } };
    for (const auto& [cents, name] : cases)
        EXPECT_EQ (noteName (cents), name) << cents;
}

TEST_F (RenderFixture, PitchReportShowsTheSungAndTheCorrectedPitchAndTheNotes)
{
    // A held A4 sung 30 cents sharp, corrected at PITCH 100.
    testvoice::VoiceSettings settings;
    const auto voice = testvoice::synthesise (testvoice::melody ({ { 6930, 0.8 } }, 0.0), settings);
    const auto in = folder.getChildFile ("sharp.wav");
    ASSERT_TRUE (testvoice::writeWav (in.getFullPathName().toStdString(), Channels { voice }, settings.sampleRate));

    const auto csv = folder.getChildFile ("report.csv");
    ASSERT_TRUE (renderFile (optionsFor ({ "sharp.wav", "out.wav", "--pitch", "100", "--echo", "0", "--space", "0", "--pitch-report", "report.csv" })).ok);
    juce::StringArray lines;
    lines.addLines (csv.loadFileAsString().trim());
    ASSERT_GT (lines.size(), 100);
    EXPECT_EQ (lines[0], "time_s,input_cents,output_cents,target_cents,target_note");

    auto rowsInTheNote = 0;
    for (const auto& line : lines)
    {
        const auto cells = juce::StringArray::fromTokens (line, ",", "");
        const auto seconds = cells[0].getDoubleValue();
        if (seconds < 0.3 || seconds > 0.7)
            continue;
        ++rowsInTheNote;
        EXPECT_NEAR (cells[1].getDoubleValue(), 6930.0, 3.0) << line;
        EXPECT_NEAR (cells[2].getDoubleValue(), 6900.0, 3.0) << line;
        EXPECT_EQ (cells[3].getDoubleValue(), 6900.0) << line;
        EXPECT_EQ (cells[4], "A4") << line;
    }
    EXPECT_GE (rowsInTheNote, 79);

    const auto png = folder.getChildFile ("report.png");
    ASSERT_TRUE (renderFile (optionsFor ({ "sharp.wav", "out.wav", "--pitch", "100", "--pitch-report", "report.png" })).ok);
    const auto picture = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 720);
}
