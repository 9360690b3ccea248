#include "editor/LumisolaEditor.h"
#include "editor/CorvaneTheme.h"
#include "editor/HelpTexts.h"
#include "plugin/ParameterIds.h"
#include "snapshot/EditorSnapshot.h"
#include "snapshot/LiveSong.h"
#include "support/Glyphs.h"
#include "support/ProcessorParameters.h"
#include "support/TypefaceRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A processor with its own user-preset folder and an open editor. */
class EditorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<LumisolaProcessor> (presetFolder.getFile());
        editor.reset (dynamic_cast<LumisolaEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        presetFolder.getFile().deleteRecursively();
    }

    template <typename Type>
    Type& child (const char* id)
    {
        auto* component = dynamic_cast<Type*> (editor->findChildWithID (id));
        EXPECT_NE (component, nullptr) << id;
        return *component;
    }

    juce::TemporaryFile presetFolder;
    std::unique_ptr<LumisolaProcessor> processor;
    HostedEditor<LumisolaEditor> editor;
};

TEST_F (EditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    const std::pair<const char*, juce::Rectangle<int>> layout[] = {
        { "shine", { 22, 150, 88, 88 } },
        { "space", { 122, 150, 88, 88 } },
        { "echo", { 222, 150, 88, 88 } },
        { "pitch", { 368, 236, 96, 96 } },
        { "needle", { 360, 128, 236, 88 } },
        { "key", { 476, 236, 124, 44 } },
        { "autoButton", { 476, 312, 124, 28 } },
        { "autoStatus", { 476, 346, 124, 16 } },
        { "singButton", { 608, 9, 104, 26 } },
        { "robotButton", { 360, 382, 112, 28 } },
        { "outMeter", { 654, 128, 36, 254 } },
        { "infoBar", { 8, 48, 704, 32 } },
        { "presetBar", { 264, 10, 292, 24 } },
    };
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 440);
    for (const auto& [id, bounds] : layout)
    {
        auto* component = editor->findChildWithID (id);
        ASSERT_NE (component, nullptr) << id;
        EXPECT_EQ (component->getBounds(), bounds) << id;
        EXPECT_TRUE (component->isVisible()) << id;
    }
    EXPECT_FALSE (editor->isResizable());
}

TEST (EditorHover, ZonesFollowTheTable)
{
    const std::pair<juce::Point<int>, const char*> points[] = {
        { { 60, 310 }, "shine" },
        { { 110, 200 }, "" },
        { { 700, 400 }, "out" },
        { { 22, 150 }, "shine" },
        { { 109, 237 }, "shine" },
        { { 150, 270 }, "space" },
        { { 250, 200 }, "echo" },
        { { 400, 20 }, "preset" },
        { { 410, 280 }, "pitch" },
        { { 410, 360 }, "pitch" },
        { { 478, 170 }, "needle" },
        { { 500, 250 }, "key" },
        { { 500, 330 }, "key" },
        { { 500, 355 }, "key" },
        { { 400, 395 }, "robot" },
        { { 650, 20 }, "sing" },
        { { 5, 5 }, "" },
        { { 719, 439 }, "" },
    };
    for (const auto& [point, zone] : points)
        EXPECT_EQ (LumisolaEditor::hoverZoneAt (point), juce::String (zone)) << point.toString();
}

TEST (EditorHover, TuneZonesStayInsideTheTunePanel)
{
    const juce::Rectangle<int> tunePanel { 336, 92, 284, 336 };
    for (int x = 0; x < 720; x += 2)
        for (int y = 0; y < 440; y += 2)
        {
            const auto zone = LumisolaEditor::hoverZoneAt ({ x, y });
            if (zone == "pitch" || zone == "needle" || zone == "key" || zone == "robot")
            {
                ASSERT_TRUE (tunePanel.contains (x, y)) << zone << " at " << x << ", " << y;
            }
            if (zone == "sing")
            {
                ASSERT_TRUE (juce::Rectangle<int> (608, 9, 104, 26).contains (x, y));
            }
        }
}

TEST_F (EditorFixture, HoverShowsTheZonesHelpAndLeavingClearsIt)
{
    auto& infoBar = child<InfoBar> ("infoBar");
    auto& echo = child<CorvaneKnob> ("echo");
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    auto eventOn = [&] (juce::Component& component, juce::Point<float> position) {
        return juce::MouseEvent (source, position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 0, false);
    };

    EXPECT_EQ (infoBar.getShownText(), HelpTexts::idle());
    editor->mouseMove (eventOn (echo, { 40.0f, 40.0f }));
    EXPECT_EQ (infoBar.getZone(), "echo");
    EXPECT_EQ (infoBar.getShownText(), juce::String ("Karaoke echo. Higher is louder and repeats longer."));

    editor->mouseExit (eventOn (echo, { 40.0f, 40.0f }));
    EXPECT_EQ (infoBar.getZone(), "echo") << "a child's exit inside the window changes nothing";
    editor->mouseMove (eventOn (*editor, { 160.0f, 120.0f }));
    EXPECT_EQ (infoBar.getShownText(), HelpTexts::idle()) << "panel background";

    auto& sing = child<LedButton> ("singButton");
    editor->mouseExit (eventOn (sing, { 110.0f, 5.0f }));
    EXPECT_EQ (infoBar.getZone(), "") << "left through a child at the window's right edge";
}

TEST (EditorTimer, NeedleFollowsTwentyPercentPerTickAndSnaps)
{
    float angle = 0.0f;
    angle = LumisolaEditor::nextNeedleAngle (angle, 80.0);
    EXPECT_FLOAT_EQ (angle, 9.0f) << "+80 cents aims at 45 degrees";
    int ticks = 1;
    while (angle != 45.0f && ticks < 100)
    {
        const auto before = angle;
        angle = LumisolaEditor::nextNeedleAngle (angle, 80.0);
        if (angle != 45.0f)
        {
            EXPECT_NEAR (angle - before, (45.0f - before) * 0.2f, 1e-4f);
        }
        ++ticks;
    }
    EXPECT_EQ (angle, 45.0f);
    EXPECT_LT (ticks, 40);

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FLOAT_EQ (LumisolaEditor::nextNeedleAngle (27.0f, nan), 21.6f) << "no pitch swings back to the centre";
    EXPECT_FLOAT_EQ (LumisolaEditor::nextNeedleAngle (-44.0f, -500.0), -44.2f);
    EXPECT_EQ (LumisolaEditor::nextNeedleAngle (0.04f, nan), 0.0f);
}

TEST (EditorTimer, MeterAndLightThresholds)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (LumisolaEditor::meterMoves (-14.97f, -14.99f)) << "0.02 dB stays";
    EXPECT_TRUE (LumisolaEditor::meterMoves (-14.97f, -15.03f));
    EXPECT_TRUE (LumisolaEditor::meterMoves (-120.0f, -61.0f));
    EXPECT_EQ (LumisolaEditor::meterLevelFor (nan), -61.0f);
    EXPECT_EQ (LumisolaEditor::meterLevelFor (-std::numeric_limits<float>::infinity()), -61.0f);
    EXPECT_EQ (LumisolaEditor::meterLevelFor (-20.5f), -20.5f);

    const std::pair<float, bool> lights[] = { { 2.99f, false }, { 3.0f, true }, { 10.0f, true }, { 0.0f, false }, { nan, false } };
    for (const auto& [reduction, lit] : lights)
        EXPECT_EQ (LumisolaEditor::deEssLightOn (reduction), lit) << reduction << " dB";
}

TEST_F (EditorFixture, AFreshWindowShowsNothingYet)
{
    EXPECT_FLOAT_EQ (child<GradientMeter> ("outMeter").getLevel(), -120.0f);
    EXPECT_FALSE (editor->isNeedleValid());
    EXPECT_EQ (editor->getNeedleAngle(), 0.0f);
    EXPECT_FALSE (editor->isDeEssLit());
    EXPECT_EQ (child<InfoBar> ("infoBar").getShownText(), HelpTexts::idle());
    EXPECT_EQ (child<juce::Label> ("autoStatus").getText(), "AUTO, THEN SING");
}

TEST (EditorAuto, StatusWordsForEveryDetectorState)
{
    using State = LumisolaProcessor::KeyDetector::State;
    struct Case
    {
        LumisolaProcessor::KeyDetectionReadout readout;
        bool cancelled;
        const char* shown;
    };
    const Case cases[] {
        { { State::idle, 0, false, 0 }, false, "AUTO, THEN SING" },
        { { State::idle, 0, false, 0 }, true, "CANCELLED" },
        { { State::listening, 0, false, 45 }, false, "SINGING 45%" },
        { { State::listening, 0, true, 7 }, false, "MUSIC 7%" },
        { { State::done, 3, true, 0 }, false, "DONE" },
        { { State::givenUp, 0, false, 0 }, false, "NO VOICE" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LumisolaEditor::autoStatusText (c.readout, c.cancelled), c.shown);

    // The longest status fits its label, 124 px of 12 px monospace.
    for (const auto& c : cases)
    {
        const auto text = LumisolaEditor::autoStatusText (c.readout, c.cancelled);
        EXPECT_LE (CorvaneTheme::textWidth (LumisolaEditor::autoStatusFont (text), text), 124.0f) << text;
    }
}

/** Runs the processor over a few blocks of a signal, as the host would. */
void process (LumisolaProcessor& processor, int blocks, std::function<float (int)> signal)
{
    constexpr int blockSize = 480;
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, signal (b * blockSize + i));
        processor.processBlock (buffer, midi);
    }
}

TEST_F (EditorFixture, AutoClickedAgainWhileListeningCancels)
{
    processor->setPlayConfigDetails (1, 1, 48000.0, 480);
    processor->prepareToPlay (48000.0, 480);
    testsupport::setParameter (*processor, ParameterIds::key, 5.0f);
    const auto sungA = [] (int n) { return 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * n / 48000.0); };

    child<LedButton> ("autoButton").triggerClick();
    runMessageLoopFor (20);
    process (*processor, 50, sungA);
    editor->refreshReadouts();
    ASSERT_EQ (processor->getKeyDetection().state, LumisolaProcessor::KeyDetector::State::listening);

    child<LedButton> ("autoButton").triggerClick();
    runMessageLoopFor (20);
    process (*processor, 5, sungA);
    editor->refreshReadouts();
    EXPECT_EQ (processor->getKeyDetection().state, LumisolaProcessor::KeyDetector::State::idle);
    EXPECT_EQ (child<juce::Label> ("autoStatus").getText(), "CANCELLED");
    EXPECT_FALSE (child<LedButton> ("autoButton").forcedLit);
    EXPECT_EQ (testsupport::valueOf (*processor, ParameterIds::key), 5.0f) << "the old key stays";
}

TEST_F (EditorFixture, ReadoutsReachTheMeterNeedleLightAndStatus)
{
    processor->setPlayConfigDetails (1, 1, 48000.0, 480);
    processor->prepareToPlay (48000.0, 480);
    testsupport::setParameter (*processor, ParameterIds::shine, 100.0f);

    child<LedButton> ("autoButton").triggerClick();
    runMessageLoopFor (20);
    // A steady sung A, then a hissing S: the meter rises, the needle reads a
    // pitch, AUTO listens, and the de-esser lights up on the S.
    process (*processor, 100, [] (int n) { return 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * n / 48000.0); });
    editor->refreshReadouts();
    EXPECT_GT (child<GradientMeter> ("outMeter").getLevel(), -30.0f);
    EXPECT_TRUE (editor->isNeedleValid());
    EXPECT_TRUE (child<juce::Label> ("autoStatus").getText().startsWith ("SINGING ")) << child<juce::Label> ("autoStatus").getText();
    EXPECT_TRUE (child<LedButton> ("autoButton").forcedLit);

    process (*processor, 20, [] (int n) { return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * n / 48000.0); });
    editor->refreshReadouts();
    EXPECT_GE (processor->getDeEssReductionDb(), 3.0f);
    EXPECT_TRUE (editor->isDeEssLit());
}
TEST_F (EditorFixture, KnobsAndKeysReachTheParametersAndFollowTheHost)
{
    auto& shine = child<CorvaneKnob> ("shine");
    shine.setValue (73.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (testsupport::valueOf (*processor, ParameterIds::shine), 73.0f);

    auto& robot = child<LedButton> ("robotButton");
    const auto robotBefore = testsupport::valueOf (*processor, ParameterIds::robot);
    robot.triggerClick();
    runMessageLoopFor (20);
    EXPECT_NE (testsupport::valueOf (*processor, ParameterIds::robot), robotBefore);

    testsupport::setParameter (*processor, ParameterIds::pitch, 88.0f);
    testsupport::setParameter (*processor, ParameterIds::key, 3.0f);
    testsupport::setParameter (*processor, ParameterIds::sing, 0.0f);
    runMessageLoopFor (50);
    EXPECT_DOUBLE_EQ (child<CorvaneKnob> ("pitch").getValue(), 88.0);
    EXPECT_EQ (child<juce::ComboBox> ("key").getText(), "D / Bm");
    EXPECT_FALSE (child<LedButton> ("singButton").getToggleState());

    // What the window changed is what the audio thread reads.
    processor->setPlayConfigDetails (1, 1, 48000.0, 64);
    processor->prepareToPlay (48000.0, 64);
    process (*processor, 1, [] (int) { return 0.0f; });
    EXPECT_FLOAT_EQ (processor->getParameterState().getRawParameterValue (ParameterIds::shine)->load(), 73.0f);
}

TEST_F (EditorFixture, KeySelectorListsTheThirteenKeys)
{
    auto& key = child<juce::ComboBox> ("key");
    ASSERT_EQ (key.getNumItems(), 13);
    EXPECT_EQ (key.getItemText (0), "ALL");
    EXPECT_EQ (key.getItemId (0), 1);
    EXPECT_EQ (key.getItemText (12), "B / G#m");
    EXPECT_EQ (key.getItemId (12), 13);
}

/** Every fixed text of the window has a real glyph for each character in the
    font it is drawn with, so no missing-glyph box is ever drawn. */
void expectRealGlyphs (const std::vector<LumisolaEditor::DrawnText>& texts)
{
    for (const auto& drawn : texts)
    {
        auto typeface = drawn.font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr) << drawn.text;
        for (auto character : juce::Array<juce::juce_wchar> (drawn.text.toUTF32().getAddress(), drawn.text.length()))
            EXPECT_TRUE (character == ' ' || testsupport::hasOwnGlyph (*typeface, character)) << drawn.text << ": no glyph for U+" << std::hex << (int) character;
    }
}

TEST_F (EditorFixture, EnglishTextsHaveRealGlyphs)
{
    expectRealGlyphs (LumisolaEditor::drawnTexts());
}

TEST_F (EditorFixture, JapaneseTextsHaveRealGlyphs)
{
    ASSERT_TRUE (CorvaneTheme::displayLanguageIsJapanese());
    const auto texts = LumisolaEditor::drawnTexts();
    const auto hasJapanese = std::any_of (texts.begin(), texts.end(), [] (const auto& t) { return t.text == juce::String::fromUTF8 ("サ行を抑え中"); });
    EXPECT_TRUE (hasJapanese);
    expectRealGlyphs (texts);
}

/** Paints the whole window and returns what it drew in a face other than
    the embedded ones, or as a missing-glyph box: the face each glyph really
    ends up in, after any lookup the framework makes. */
std::vector<std::string> strayGlyphsOfTheWindow (LumisolaEditor& editor)
{
    const auto glyphs = testsupport::recordGlyphs (editor.getWidth(), editor.getHeight(), [&editor] (juce::Graphics& g) { editor.paintEntireComponent (g, false); });
    std::vector<std::string> stray;
    if (glyphs.size() < 50)
        stray.push_back ("only " + std::to_string (glyphs.size()) + " glyphs drawn");
    for (const auto& drawn : glyphs)
        if (! CorvaneTheme::isEmbeddedTypeface (drawn.typeface.get()) || testsupport::isMissingGlyph (drawn))
            stray.push_back ("glyph " + std::to_string (drawn.glyph) + " in " + (drawn.typeface != nullptr ? drawn.typeface->getName().toStdString() : "no face"));
    return stray;
}

TEST_F (EditorFixture, EveryTextIsDrawnInAnEmbeddedFace)
{
    EXPECT_EQ (strayGlyphsOfTheWindow (*editor), std::vector<std::string> {});
}

TEST_F (EditorFixture, EveryJapaneseTextIsDrawnInAnEmbeddedFace)
{
    ASSERT_TRUE (CorvaneTheme::displayLanguageIsJapanese());
    EXPECT_EQ (strayGlyphsOfTheWindow (*editor), std::vector<std::string> {});
}

/** Colour distance, summed over the three channels. */
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

bool hasColourNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                return true;
    return false;
}

/** Pixels of a light label on the dark panels: some channel above 110. */
int countLightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            count += std::max ({ pixel.getRed(), pixel.getGreen(), pixel.getBlue() }) > 110 ? 1 : 0;
        }
    return count;
}

TEST_F (EditorFixture, JapaneseSnapshotDrawsTheJapaneseLabels)
{
    editor.reset();
    const auto image = EditorSnapshot::render (*processor, false);
    ASSERT_TRUE (image.isValid());
    // "艶" under SHINE is one glyph, centred, where "Cuts through" would reach
    // out to the left; "声の大きさ" under the meter is five. Thin strokes of
    // small kanji never reach the full label colour, so count light pixels.
    EXPECT_GT (countLightPixels (image, { 56, 262, 20, 16 }), 20) << "艶";
    EXPECT_EQ (countLightPixels (image, { 22, 262, 26, 16 }), 0) << "only the one glyph, not \"Cuts through\"";
    EXPECT_GT (countLightPixels (image, { 642, 392, 60, 16 }), 50) << "声の大きさ";
}

TEST_F (EditorFixture, LiveSnapshotShowsTheWindowAtWork)
{
    editor.reset();
    const auto tick = livesong::chooseTick();
    ASSERT_GE (tick, 0);
    const auto atRest = EditorSnapshot::render (*processor, false);
    auto needleAngle = 0.0f;
    const auto image = EditorSnapshot::render (*processor, false, [this, tick, &needleAngle] (juce::AudioProcessorEditor& shown) {
        auto& window = dynamic_cast<LumisolaEditor&> (shown);
        livesong::play (*processor, tick + 1, [&window] { window.refreshReadouts(); });
        needleAngle = window.getNeedleAngle();
    });

    EXPECT_GT (std::abs (needleAngle), 10.0f) << "the needle stands off centre";
    // The meter's well below the level marks: dark at rest, the level's bar mid-song.
    const juce::Rectangle<int> meterWell { 656, 240, 32, 140 };
    EXPECT_EQ (countLightPixels (atRest, meterWell), 0);
    EXPECT_GT (countLightPixels (image, meterWell), meterWell.getWidth() * meterWell.getHeight() / 2);
}

TEST_F (EditorFixture, SnapshotShowsPanelsWellsScanLinesAndTexts)
{
    editor.reset();
    const auto image = EditorSnapshot::render (*processor, false);
    ASSERT_EQ (image.getWidth(), 720);
    ASSERT_EQ (image.getHeight(), 440);

    // Background gradient with its scan lines: even rows are lighter than the odd row below.
    EXPECT_GT (image.getPixelAt (4, 86).getBrightness(), image.getPixelAt (4, 87).getBrightness());
    EXPECT_LT (distance (image.getPixelAt (4, 87), juce::Colour (0xff232a33).interpolatedWith (juce::Colour (0xff151a20), 87.0f / 440.0f)), 6);
    // Panels: dark gradient inside, black outline on the edge.
    EXPECT_LT (distance (image.getPixelAt (20, 100), juce::Colour (0xff0f1419)), 10);
    EXPECT_LT (distance (image.getPixelAt (8, 250), juce::Colour (0xff05070a)), 12);
    EXPECT_LT (distance (image.getPixelAt (640, 300), juce::Colour (0xff0f1419).interpolatedWith (juce::Colour (0xff171d24), 208.0f / 336.0f)), 8);
    // Wells: the meter's well floor and outline.
    EXPECT_LT (distance (image.getPixelAt (652, 200), juce::Colour (0xff06090c)), 8);
    EXPECT_LT (distance (image.getPixelAt (651, 200), juce::Colour (0xff2d353f)), 16);
    // The needle's cream face and the model plate.
    EXPECT_LT (distance (image.getPixelAt (365, 131), juce::Colour (0xfff3e7c4)), 12);
    EXPECT_LT (distance (image.getPixelAt (40, 390), juce::Colour (0xff0b0f13)), 6);
    // Texts are drawn in their colours: titles, labels, brand, the de-esser
    // caption (small texts reach their colour only at the cores of strokes).
    EXPECT_TRUE (hasColourNear (image, { 24, 100, 80, 24 }, juce::Colour (0xffa78bfa), 40)) << "VOICE";
    EXPECT_TRUE (hasColourNear (image, { 22, 244, 88, 18 }, juce::Colour (0xffa78bfa), 40)) << "SHINE";
    EXPECT_TRUE (hasColourNear (image, { 56, 4, 112, 14 }, juce::Colour (0xff378add), 40)) << "CORVANE";
    EXPECT_TRUE (hasColourNear (image, { 56, 20, 120, 20 }, juce::Colour (0xffe8e8e8), 40)) << "LUMISOLA";
    EXPECT_TRUE (hasColourNear (image, { 54, 300, 128, 20 }, juce::Colour (0xff8a8890), 60)) << "Taming S sounds";
    EXPECT_TRUE (hasColourNear (image, { 22, 262, 88, 16 }, juce::Colour (0xffc8c4cf), 60)) << "Cuts through";
    // The logo's badge: its dark square with the blue target line.
    EXPECT_TRUE (hasColourNear (image, { 14, 14, 28, 3 }, juce::Colour (0xff378add), 40)) << "badge";
}

TEST_F (EditorFixture, TwoWindowsInARowOpenAndCloseCleanly)
{
    editor.reset();
    for (int round = 0; round < 2; ++round)
    {
        const auto image = EditorSnapshot::render (*processor, false);
        EXPECT_TRUE (image.isValid());
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
    }
}

TEST_F (EditorFixture, SnapshotWithThePresetMenuShowsItOverTheWindow)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "a menu opens on a display; there is none";
    editor.reset();
    ASSERT_TRUE (processor->getPresetSource().saveUserPreset ("My Song"));
    const auto image = EditorSnapshot::render (*processor, true);
    // The menu hangs below the preset display, over the help bar and the TUNE
    // panel: its dark background (right of "F03  BALLAD") with the blue
    // "FACTORY" header. The header's thin 11 px letters never reach the full
    // accent colour, less so with JUCE 8's smoother glyphs.
    EXPECT_LT (distance (image.getPixelAt (405, 120), juce::Colour (0xff09090a)), 24);
    EXPECT_TRUE (hasColourNear (image, { 300, 38, 140, 20 }, juce::Colour (0xff378add), 80)) << "FACTORY header";
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
}
} // namespace

TEST (FirstEditorInAProcess, SetsTheEmbeddedFacesOnItsTextFields)
{
    // Runs in a process of its own, so no face has been loaded before the
    // editor is built: its members must not set their fonts before it loads them.
    ASSERT_FALSE (CorvaneTheme::typefacesLoaded()) << "must run before anything else loads the faces";
    const juce::TemporaryFile presetFolder;
    LumisolaProcessor processor (presetFolder.getFile());
    HostedEditor<LumisolaEditor> editor (dynamic_cast<LumisolaEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    auto* bar = editor->findChildWithID ("presetBar");
    ASSERT_NE (bar, nullptr);
    auto* nameField = dynamic_cast<juce::TextEditor*> (bar->findChildWithID (corvane::PresetBar::ChildIds::nameField));
    auto* question = dynamic_cast<juce::Label*> (bar->findChildWithID (corvane::PresetBar::ChildIds::question));
    ASSERT_NE (nameField, nullptr);
    ASSERT_NE (question, nullptr);

    const auto embeddedBold = CorvaneTheme::boldFont (13.0f).getTypefaceName();
    ASSERT_NE (embeddedBold, CorvaneTheme::defaultFont (13.0f, juce::Font::bold).getTypefaceName()) << "the check must tell the faces apart";
    EXPECT_EQ (nameField->getFont().getTypefaceName(), embeddedBold) << "a typed name, Japanese too, needs the embedded face";
    EXPECT_EQ (question->getFont().getTypefaceName(), embeddedBold);
    presetFolder.getFile().deleteRecursively();
}
