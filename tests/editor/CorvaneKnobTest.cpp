/*
 * Tests CorvaneKnob by rendering it at four times size and sampling pixels at chosen angles on its
 * arc, by checking the pure geometry and text helpers it exposes, and by driving value entry
 * through mouse events sent to a real desktop window. The drawing tests compare each sampled pixel
 * with an expected colour, within a small per-channel tolerance. The entry tests double-click the
 * knob, type into the text box it adds to its parent window, and then check the knob's value, its
 * editing state and that the box is deleted. One test attaches the knob to a processor parameter
 * to show that a committed value reaches it.
 */
#include "editor/CorvaneKnob.h"
#include "editor/ComponentProbes.h"
#include "editor/CorvaneTheme.h"
#include "snapshot/DesktopWindow.h"
#include "support/ProcessorParameters.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The accent that CorvaneKnob kind 4 reports, per the palette test, so lit arc pixels of a kind-4
// knob should match it.
constexpr juce::uint32 violet = 0xffa78bfa;
// At four times size the 2.5 px track is about 10 image pixels wide, so a pixel sampled on the arc
// radius lands well inside it.
constexpr float renderScale = 4.0f;

// The drawn arc runs clockwise from 12 o'clock; degrees are easier to read in tables.
juce::Point<float> onArc (const CorvaneKnob::Metrics& m, float degrees)
{
    return m.centre.getPointOnCircumference (m.arcRadius, juce::degreesToRadians (degrees));
}

// Expected colour of the track where it is not lit: the second colour at alpha 230 laid over the
// first.
juce::Colour trackOverBody()
{
    return juce::Colour (0xff1e1e28).overlaidWith (juce::Colour (0xff28283a).withAlpha ((juce::uint8) 230));
}

class CorvaneKnobTest : public testing::Test
{
protected:
    // Loads the typefaces before each fixture test, so rendering and text measurement use them.
    void SetUp() override { CorvaneTheme::loadTypefaces(); }
};

struct MetricsCase
{
    int size;
    float radius, track, arcRadius, dot;
    juce::Rectangle<int> textBox;
    float largestText, textHeight;
};

TEST_F (CorvaneKnobTest, GeometryFollowsTheSize)
{
    // At sizes 88 and 96 the text height equals the largest text size given, while at 88 a size of
    // 30 shrinks to 25.42 and at 30 px a size of 13 shrinks to 10, so valueTextHeight caps the
    // text to fit.
    const MetricsCase cases[] = {
        { 88, 41.0f, 2.5f, 36.25f, 5.0f, { 8, 25, 71, 38 }, 16.0f, 16.0f },
        { 88, 41.0f, 2.5f, 36.25f, 5.0f, { 8, 25, 71, 38 }, 30.0f, 25.42f },
        { 96, 45.0f, 2.5f, 40.25f, 5.0f, { 9, 27, 78, 42 }, 18.0f, 18.0f },
        { 30, 12.0f, 1.5f, 7.75f, 3.3f, { 4, 9, 21, 11 }, 13.0f, 10.0f },
    };
    for (const auto& c : cases)
    {
        const auto m = CorvaneKnob::Metrics::forSize (c.size, c.size);
        EXPECT_FLOAT_EQ (m.radius, c.radius) << c.size;
        EXPECT_FLOAT_EQ (m.track, c.track) << c.size;
        EXPECT_FLOAT_EQ (m.arcRadius, c.arcRadius) << c.size;
        EXPECT_NEAR (m.dotDiameter, c.dot, 1e-5f) << c.size;
        EXPECT_EQ (m.textBox, c.textBox) << c.size;
        EXPECT_NEAR (m.valueTextHeight (c.largestText), c.textHeight, 1e-4f) << c.size;
        EXPECT_TRUE (m.isDrawn());
    }
    // A 12 px knob is below the drawing threshold, while the 30 px case above is still drawn.
    EXPECT_FALSE (CorvaneKnob::Metrics::forSize (12, 12).isDrawn());
}

TEST_F (CorvaneKnobTest, TinyKnobDrawsNothing)
{
    CorvaneKnob knob (4);
    knob.setRange (0.0, 100.0);
    knob.setValue (62.0);
    knob.setSize (12, 12);
    // At scale 4 the 12 px knob gives a 48 by 48 image, and every pixel must be fully transparent.
    const auto image = probes::render (knob, renderScale);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST_F (CorvaneKnobTest, ValueArcStopsAtTheValue)
{
    CorvaneKnob knob (4);
    knob.setRange (0.0, 100.0);
    knob.setValue (62.0);
    knob.setSize (88, 88);
    const auto m = CorvaneKnob::Metrics::forSize (88, 88);
    // The sweep ends at 225° + 270° = 495°, which is 135°, so 130° is still on the track but past
    // the value.
    const auto image = probes::render (knob, renderScale);

    // Value 62 ends at 225° + 0.62 × 270° = 32.4°; the pointer dot covers about ±4° there.
    for (const auto degrees : { 240.0f, 300.0f, 0.0f, 25.0f })
    {
        const auto pixel = probes::pixelAt (image, onArc (m, degrees), renderScale);
        // The tolerance of 2 per channel allows for antialiasing and rounding in the blend.
        EXPECT_LE (probes::channelDistance (pixel, juce::Colour (violet)), 2) << degrees << "°: " << probes::hex (pixel);
    }
    for (const auto degrees : { 45.0f, 90.0f, 130.0f })
    {
        const auto pixel = probes::pixelAt (image, onArc (m, degrees), renderScale);
        EXPECT_LE (probes::channelDistance (pixel, trackOverBody()), 2) << degrees << "°: " << probes::hex (pixel);
    }
    EXPECT_EQ (knob.getValueText(), "62");
}

struct ArcOriginCase
{
    const char* name;
    double minimum, maximum, value;
    CorvaneKnob::ArcOrigin origin;
    std::vector<float> lit, unlit;
};

TEST_F (CorvaneKnobTest, ArcStartsWhereTheOriginSays)
{
    // In the bipolar cases zero lies at mid-range, 225° + 135° = 0°. For example, 25 in -50..50
    // sits at 67.5°, so 10° and 55° are lit from zero. For -50 in -100..100 the value sits at
    // 292.5°, so only 305° and 345° are lit. A range starting at 0 has no bipolar zero, so
    // zeroWhenBipolar lights the arc from the start.
    const ArcOriginCase cases[] = {
        { "bipolar range from zero", -50.0, 50.0, 25.0, CorvaneKnob::zeroWhenBipolar, { 10.0f, 55.0f }, { 250.0f, 330.0f, 100.0f } },
        { "bipolar range from the start", -50.0, 50.0, 25.0, CorvaneKnob::fromStart, { 250.0f, 330.0f, 55.0f }, { 100.0f } },
        { "negative value back to zero", -100.0, 100.0, -50.0, CorvaneKnob::fromZero, { 305.0f, 345.0f }, { 250.0f, 30.0f } },
        { "unipolar range from the start", 0.0, 100.0, 62.0, CorvaneKnob::zeroWhenBipolar, { 240.0f, 0.0f }, { 90.0f } },
    };
    const auto m = CorvaneKnob::Metrics::forSize (88, 88);
    for (const auto& c : cases)
    {
        CorvaneKnob knob (4);
        knob.setRange (c.minimum, c.maximum);
        knob.setValue (c.value);
        knob.setArcOrigin (c.origin);
        knob.setSize (88, 88);
        const auto image = probes::render (knob, renderScale);
        for (const auto degrees : c.lit)
            EXPECT_LE (probes::channelDistance (probes::pixelAt (image, onArc (m, degrees), renderScale), juce::Colour (violet)), 2) << c.name << " at " << degrees << "°";
        for (const auto degrees : c.unlit)
            EXPECT_LE (probes::channelDistance (probes::pixelAt (image, onArc (m, degrees), renderScale), trackOverBody()), 2) << c.name << " at " << degrees << "°";
    }
}

TEST_F (CorvaneKnobTest, CustomAccentAndMarkerAreDrawn)
{
    CorvaneKnob knob (4);
    knob.setRange (0.0, 100.0);
    knob.setValue (20.0);
    knob.setCustomAccent (juce::Colour (0xff2dd4bf));
    knob.setMarker (true, 75.0, juce::Colours::white);
    knob.setSize (88, 88);
    const auto m = CorvaneKnob::Metrics::forSize (88, 88);
    const auto image = probes::render (knob, renderScale);

    EXPECT_EQ (knob.getAccent(), juce::Colour (0xff2dd4bf));
    // Value 20 ends at 225° + 54° = 279°, so 250° lies on the lit part drawn in the custom accent.
    EXPECT_LE (probes::channelDistance (probes::pixelAt (image, onArc (m, 250.0f), renderScale), juce::Colour (0xff2dd4bf)), 2);

    // The marker at 75 sits at 225° + 0.75 × 270° = 67.5°, white at alpha 140 across the track.
    const auto markerPixel = probes::pixelAt (image, onArc (m, 67.5f), renderScale);
    // Tolerance 3 rather than 2, since two blends stack here.
    EXPECT_LE (probes::channelDistance (markerPixel, trackOverBody().overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 140))), 3) << probes::hex (markerPixel);
    // At 80°, 12.5° past the marker and beyond the value at 279°, only plain track should show, so
    // the marker stays narrow.
    const auto besideMarker = probes::pixelAt (image, onArc (m, 80.0f), renderScale);
    EXPECT_LE (probes::channelDistance (besideMarker, trackOverBody()), 2) << probes::hex (besideMarker);
}

TEST (CorvaneKnobText, ValueTextIsAnIntegerNearOneElseOneDecimal)
{
    // Values within 0.05 of an integer print as that integer, others with one decimal; -0.01 must
    // print as "0", not "-0".
    const std::pair<double, const char*> cases[] = {
        { 62.0, "62" },
        { 61.96, "62" },
        { 62.04, "62" },
        { 62.06, "62.1" },
        { 12.5, "12.5" },
        { -0.01, "0" },
        { -3.25, "-3.2" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (CorvaneKnob::plainValueText (value), text) << value;

    CorvaneKnob knob (0);
    knob.setRange (0.0, 100.0);
    knob.setValue (40.0);
    // A formatter replaces plainValueText in getValueText.
    knob.setValueFormatter ([] (double v) { return juce::String (juce::roundToInt (v)) + " %"; });
    EXPECT_EQ (knob.getValueText(), "40 %");
}

TEST (CorvaneKnobPalette, KindsOutsideThePaletteAreLime)
{
    // Kinds 0 to 6 index the palette; 7 and -1 fall outside it and give the same colour as kind 0.
    const std::pair<int, juce::uint32> cases[] = {
        { 0, 0xffc5f536 },
        { 1, 0xfff5a623 },
        { 4, 0xffa78bfa },
        { 6, 0xff4a6070 },
        { 7, 0xffc5f536 },
        { -1, 0xffc5f536 },
    };
    for (const auto& [kind, argb] : cases)
        EXPECT_EQ (CorvaneKnob (kind).getAccent().getARGB(), argb) << kind;
}

/** A knob on a real window, with a plain area beside it to click on. */
class KnobOnWindow
{
public:
    explicit KnobOnWindow (int knobSize, double value = 40.0)
    {
        window.setBounds (100, 100, 320, 200);
        knob.setRange (0.0, 100.0);
        knob.setValue (value);
        knob.setBounds (50, 60, knobSize, knobSize);
        elsewhere.setBounds (220, 20, 80, 80);
        window.addAndMakeVisible (knob);
        window.addAndMakeVisible (elsewhere);
        // Showing the window gives it a peer, which probes::click needs to deliver mouse events.
        snapshot::showOnDesktop (window);
    }

    // The destructor body runs before members are destroyed, so the window leaves the desktop
    // first; members then go in reverse order, taking elsewhere and the knob out before the
    // window.
    ~KnobOnWindow() { window.removeFromDesktop(); }

    /** The value entry boxes the knob has put on the window. */
    std::vector<juce::TextEditor*> entryBoxes()
    {
        std::vector<juce::TextEditor*> boxes;
        // The knob adds its entry box to its parent, so the search runs over the window's
        // children, not the knob's.
        for (auto* child : window.getChildren())
            if (auto* box = dynamic_cast<juce::TextEditor*> (child))
                boxes.push_back (box);
        return boxes;
    }

    juce::TextEditor& theBox()
    {
        const auto boxes = entryBoxes();
        // If no box exists, at(0) throws std::out_of_range after the failed expectation, which
        // ends the test.
        EXPECT_EQ (boxes.size(), 1u);
        return *boxes.at (0);
    }

    // doubleClick uses times up to 61 ms after the one it is given, so a gap of 200 keeps later
    // clicks separate.
    void doubleClickKnob() { probes::doubleClick (window, knob.getBounds().getCentre(), nextTime (200)); }
    void clickAt (juce::Point<int> position) { probes::click (window, position, nextTime (1000)); }

    juce::Component window;
    CorvaneKnob knob { 4 };
    juce::Component elsewhere;

private:
    // Event times far enough apart that separate clicks never count as one double-click.
    juce::int64 nextTime (juce::int64 gap)
    {
        time += gap;
        return time;
    }

    // Event times start from the current clock and only grow.
    juce::int64 time = juce::Time::currentTimeMillis();
};

void typeInto (juce::TextEditor& box, const juce::String& text, int keyCode)
{
    // Text is inserted at the caret and the key goes straight to keyPressed, with no real keyboard
    // event.
    box.insertTextAtCaret (text);
    box.keyPressed (juce::KeyPress (keyCode));
    probes::runMessageLoop();
}

struct EntryCase
{
    const char* typed;
    int key;
    double expected;
};

TEST_F (CorvaneKnobTest, TypedValuesAreClampedAndEscapeKeepsTheValue)
{
    // "150" clamps to 100 and "-5" to 0; "abc" commits 0; the number at the front of "12.5 dB" is
    // used; Escape leaves the starting value 40.
    const EntryCase cases[] = {
        { "150", juce::KeyPress::returnKey, 100.0 },
        { "abc", juce::KeyPress::returnKey, 0.0 },
        { "12.5 dB", juce::KeyPress::returnKey, 12.5 },
        { "-5", juce::KeyPress::returnKey, 0.0 },
        { "77", juce::KeyPress::escapeKey, 40.0 },
    };
    for (const auto& c : cases)
    {
        KnobOnWindow ui (88);
        ui.doubleClickKnob();
        ASSERT_TRUE (ui.knob.isEditing()) << c.typed;
        auto& box = ui.theBox();
        EXPECT_EQ (box.getText(), "40");
        EXPECT_EQ (box.getHighlightedText(), "40") << "the whole value is selected, so typing replaces it";

        // SafePointer turns null once the box is deleted, which shows the deletion after the
        // message loop runs.
        juce::Component::SafePointer<juce::TextEditor> boxLeft (&box);
        typeInto (box, c.typed, c.key);
        EXPECT_DOUBLE_EQ (ui.knob.getValue(), c.expected) << c.typed;
        EXPECT_FALSE (ui.knob.isEditing()) << c.typed;
        // The box leaves the window at once, but its deletion waits for a posted message.
        EXPECT_TRUE (ui.entryBoxes().empty()) << c.typed;
        probes::runMessageLoop();
        EXPECT_EQ (boxLeft.getComponent(), nullptr) << "the closed box is deleted from a posted message";
    }
}

TEST_F (CorvaneKnobTest, EntryBoxIsAtLeast54WideAndCentredOnTheKnob)
{
    // The box is 20 high and max(54, knob size) wide, centred on the knob at (50, 60). For 40 px
    // the centre is x = 70, so x = 70 − 27 = 43 and y = 60 + (40 − 20) / 2 = 70.
    const std::pair<int, juce::Rectangle<int>> cases[] = {
        { 40, { 43, 70, 54, 20 } },
        { 60, { 50, 80, 60, 20 } },
        { 88, { 50, 94, 88, 20 } },
    };
    for (const auto& [size, expected] : cases)
    {
        KnobOnWindow ui (size);
        ui.doubleClickKnob();
        EXPECT_EQ (ui.theBox().getBounds(), expected) << size << " px knob";
        EXPECT_EQ (CorvaneKnob::entryBoxBounds (ui.knob.getBounds()), expected);
    }
}

TEST_F (CorvaneKnobTest, DoubleClickOpensOnlyOneBoxAndOnlyWhenItCan)
{
    {
        KnobOnWindow ui (88);
        ui.doubleClickKnob();
        auto* first = &ui.theBox();
        const auto centre = ui.knob.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // Calls mouseDoubleClick directly with a click count of 2 while the box is open; the knob
        // must reuse the same box.
        const juce::MouseEvent again (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &ui.knob, &ui.knob, now, centre, now, 2, false);
        ui.knob.mouseDoubleClick (again);
        EXPECT_EQ (ui.entryBoxes(), std::vector<juce::TextEditor*> { first });
    }
    {
        KnobOnWindow ui (88);
        // With the knob disabled, a double-click must neither start editing nor add a box.
        ui.knob.setEnabled (false);
        ui.doubleClickKnob();
        EXPECT_FALSE (ui.knob.isEditing());
        EXPECT_TRUE (ui.entryBoxes().empty());
    }
}

TEST_F (CorvaneKnobTest, ClickOnTheBoxKeepsItOpenAndAClickElsewhereCommits)
{
    KnobOnWindow ui (88);
    ui.doubleClickKnob();
    auto& box = ui.theBox();
    // Text typed without Enter is not committed yet.
    box.insertTextAtCaret ("55");

    // Clicking inside the box keeps the edit open and leaves the value at 40.
    ui.clickAt (box.getBounds().getCentre());
    EXPECT_TRUE (ui.knob.isEditing());
    EXPECT_DOUBLE_EQ (ui.knob.getValue(), 40.0);

    // A click on another component commits the typed 55 and closes the box.
    ui.clickAt (ui.elsewhere.getBounds().getCentre());
    EXPECT_FALSE (ui.knob.isEditing());
    EXPECT_DOUBLE_EQ (ui.knob.getValue(), 55.0);
    EXPECT_TRUE (ui.entryBoxes().empty());
}

TEST_F (CorvaneKnobTest, CommittedValueReachesTheParameter)
{
    LumisolaProcessor processor;
    KnobOnWindow ui (88);
    // Declared after ui, the attachment is destroyed before the knob it watches.
    juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor.getParameterState(), "shine", ui.knob);

    ui.doubleClickKnob();
    typeInto (ui.theBox(), "73", juce::KeyPress::returnKey);
    // A second pass of the loop handles any update still queued after the commit.
    probes::runMessageLoop();

    EXPECT_DOUBLE_EQ (ui.knob.getValue(), 73.0);
    EXPECT_FLOAT_EQ (testsupport::valueOf (processor, "shine"), 73.0f);
}

TEST_F (CorvaneKnobTest, KnobDestroyedWhileEditingTakesItsBoxAway)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 200);
    snapshot::showOnDesktop (window);
    juce::Component::SafePointer<juce::Component> box;
    {
        CorvaneKnob knob (4);
        knob.setBounds (20, 20, 88, 88);
        window.addAndMakeVisible (knob);
        probes::doubleClick (window, knob.getBounds().getCentre(), juce::Time::currentTimeMillis());
        ASSERT_TRUE (knob.isEditing());
        // The entry box is the last child added to the window.
        box = window.getChildComponent (window.getNumChildComponents() - 1);
    }
    // Destroying the knob while it is editing removes its box from the window at once; the box
    // itself is deleted only once the message loop runs.
    EXPECT_EQ (window.getNumChildComponents(), 0);
    probes::runMessageLoop();
    EXPECT_EQ (box.getComponent(), nullptr);
    window.removeFromDesktop();
}
} // namespace
