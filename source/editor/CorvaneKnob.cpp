/*
 * Draws the rotary knob and runs its typed-value entry box. paint() builds the geometry from the
 * component's size with Metrics::forSize, then layers the body, the full track, the accent arc
 * between the origin angle and the value angle, the pointer dot, an optional marker tick and the
 * value text. A double-click puts a text box on the parent over the knob. Return, focus loss or a
 * mouse-down outside the box, caught by a desktop-wide listener, commit the typed value; Escape or
 * the knob's destruction drop it. Every path ends in closeEntry, which the editing flag makes run
 * only once per open box.
 */
#include "editor/CorvaneKnob.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneLookAndFeel.h"
#include "editor/CorvaneTheme.h"

#include <cmath>
#include <memory>

namespace
{
// 1.25π to 2.75π is a 270° sweep, starting lower left and ending lower right, with the gap at the
// bottom.
constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
constexpr float endAngle = 2.75f * juce::MathConstants<float>::pi;
constexpr float smallestRadius = 5.0f;
constexpr float smallestTextHeight = 10.0f;
// For example 2.97 shows as "3", but 2.9 shows as "2.9".
constexpr double integerSnap = 0.05;

constexpr juce::uint32 bodyColour = 0xff1e1e28;
constexpr juce::uint32 rimColour = 0xff28283a;
constexpr float rimAlpha = 0.95f;
constexpr float trackAlpha = 0.9f;
constexpr float markerAlpha = 0.55f;
constexpr juce::uint32 valueTextColour = 0xccffffff;
constexpr float valueTextSqueeze = 0.6f;

constexpr int entryBoxMinimumWidth = 54;
constexpr int entryBoxHeight = 20;
constexpr float entryFontHeight = 12.0f;
constexpr juce::uint32 entryBackground = 0xff1e1e28;
constexpr juce::uint32 entryText = 0xe6ffffff;
constexpr juce::uint32 entryOutline = 0xff3a3a50;

// The factor is clamped to 0..1 and scaled to a byte, so 0.95 gives an alpha of 242.
juce::Colour withAlphaFactor (juce::Colour colour, float factor)
{
    return colour.withAlpha (CorvaneLookAndFeel::alphaByte (factor));
}

juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference (radius, angle);
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    // The final true starts a new sub-path, so the arc is never joined to anything before it.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The box is removed at once but deleted from a posted message, because
// closing runs inside the box's own key and focus callbacks.
void discardLater (juce::TextEditor* box)
{
    if (auto* parent = box->getParentComponent())
        parent->removeChildComponent (box);
    // The shared_ptr captured by the posted lambda becomes the box's only owner, so the box is
    // deleted once that call runs, after the callback that closed it has returned.
    juce::MessageManager::callAsync ([owned = std::shared_ptr<juce::TextEditor> (box)]() mutable { owned.reset(); });
}
} // namespace

// The smaller side sets the radius, so a knob that is not square still draws a circle. Worked for
// 60 × 60: radius 27, centre (30, 30), track 2.97 clamped to 2.5, arc radius 27 − 3.5 − 1.25 =
// 22.25, dot 5.5 clamped to 5, and a text box 47 × 25 at (6, 17).
CorvaneKnob::Metrics CorvaneKnob::Metrics::forSize (int width, int height)
{
    Metrics m;
    m.radius = (float) juce::jmin (width, height) * 0.5f - 3.0f;
    m.centre = { (float) width * 0.5f, (float) height * 0.5f };
    m.track = juce::jlimit (1.5f, 2.5f, m.radius * 0.11f);
    m.arcRadius = juce::jmax (m.radius - 3.5f - m.track * 0.5f, 4.0f);
    m.dotDiameter = juce::jlimit (3.0f, 5.0f, m.track * 2.2f);
    const auto textWidth = (int) (m.radius * 1.75f);
    const auto textHeight = (int) (m.radius * 0.95f);
    m.textBox = { (int) (m.centre.x - (float) textWidth * 0.5f), (int) (m.centre.y - (float) textHeight * 0.5f), textWidth, textHeight };
    return m;
}

bool CorvaneKnob::Metrics::isDrawn() const noexcept
{
    // A 16 px knob has a radius of 8 − 3 = 5 and is drawn; a 15 px knob has 4.5 and draws nothing.
    return radius >= smallestRadius;
}

float CorvaneKnob::Metrics::valueTextHeight (float largestHeight) const noexcept
{
    // The text keeps to 62% of the radius but never drops below 10, even past largestHeight. A
    // radius of 27 gives 16.74, capped at a largest height of 13; a radius of 14 gives 8.68,
    // raised to 10.
    const auto fitting = radius * 0.62f;
    return fitting < smallestTextHeight ? smallestTextHeight : juce::jmin (largestHeight, fitting);
}

juce::Colour CorvaneKnob::paletteColour (int kind) noexcept
{
    static constexpr juce::uint32 palette[] = {
        corvane::colours::lime,
        0xfff5a623, // orange
        0xff36d6e7, // cyan
        0xff94a3b8, // slate
        corvane::colours::violet,
        0xff2dd4bf, // teal
        corvane::colours::muted,
    };
    // Kinds 0, negative kinds and kinds above 6 all fall back to palette[0].
    return juce::Colour (kind >= 1 && kind <= 6 ? palette[kind] : palette[0]);
}

juce::Rectangle<int> CorvaneKnob::entryBoxBounds (juce::Rectangle<int> knobBounds) noexcept
{
    const auto width = juce::jmax (knobBounds.getWidth(), entryBoxMinimumWidth);
    // The knob's bounds are in its parent's coordinates, and so is the result. A 40 × 40 knob at
    // (100, 50) gets a 54 × 20 box at (93, 60).
    return { knobBounds.getX() + knobBounds.getWidth() / 2 - width / 2,
        knobBounds.getY() + knobBounds.getHeight() / 2 - entryBoxHeight / 2,
        width,
        entryBoxHeight };
}

juce::String CorvaneKnob::plainValueText (double value)
{
    // Values near an integer are written without a decimal point: 3.04 gives "3", 3.06 gives
    // "3.1".
    const auto nearest = std::round (value);
    if (std::abs (value - nearest) < integerSnap)
        return juce::String ((juce::int64) nearest);
    return juce::String (value, 1);
}

CorvaneKnob::CorvaneKnob (int kind)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox)
    , accentKind (kind)
{
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The true stops dragging at either end of the sweep instead of wrapping round.
    setRotaryParameters (startAngle, endAngle, true);
}

// A box still open when the knob goes must not stay behind on the parent
// with nobody to close or delete it.
CorvaneKnob::~CorvaneKnob()
{
    closeEntry (false);
}

void CorvaneKnob::setValueFormatter (std::function<juce::String (double)> formatter)
{
    valueFormatter = std::move (formatter);
    repaint();
}

void CorvaneKnob::setValueTextHeight (float height)
{
    valueTextHeight = juce::jmax (height, smallestTextHeight);
    repaint();
}

void CorvaneKnob::setCustomAccent (juce::Colour colour)
{
    customAccent = colour;
    repaint();
}

void CorvaneKnob::setArcOrigin (ArcOrigin origin)
{
    arcOrigin = origin;
    repaint();
}

void CorvaneKnob::setMarker (bool shown, double value, juce::Colour colour)
{
    markerShown = shown;
    markerValue = value;
    markerColour = colour;
    repaint();
}

juce::Colour CorvaneKnob::getAccent() const noexcept
{
    // customAccent starts transparent, so the palette colour is used until a visible custom colour
    // is set.
    return customAccent.getAlpha() > 0 ? customAccent : paletteColour (accentKind);
}

juce::String CorvaneKnob::getValueText() const
{
    const auto value = getValue();
    return valueFormatter ? valueFormatter (value) : plainValueText (value);
}

float CorvaneKnob::angleOf (double value)
{
    // The value is clamped to the range before the slider maps it, and that mapping includes any
    // skew. On a linear 0..10 range, 5 gives 0.5 and the angle 2π, straight up.
    const auto proportion = (float) valueToProportionOfLength (juce::jlimit (getMinimum(), getMaximum(), value));
    return startAngle + proportion * (endAngle - startAngle);
}

float CorvaneKnob::arcOriginAngle()
{
    // With zeroWhenBipolar, a range of −12..12 starts the arc at the top, where 0 sits. With
    // fromZero on a range such as 20..100, angleOf clamps 0 to 20, so the arc starts at the
    // beginning anyway.
    const auto startsAtZero = arcOrigin == fromZero || (arcOrigin == zeroWhenBipolar && getMinimum() < 0.0);
    return startsAtZero ? angleOf (0.0) : startAngle;
}

void CorvaneKnob::paint (juce::Graphics& g)
{
    const auto m = Metrics::forSize (getWidth(), getHeight());
    if (! m.isDrawn())
        return;

    const auto angle = angleOf (getValue());
    const auto origin = arcOriginAngle();
    drawBody (g, m);
    drawTrack (g, m);
    // The arc runs from the smaller angle to the larger one, so a value below the origin draws its
    // arc from the value up to the origin.
    drawValueArc (g, m, juce::jmin (angle, origin), juce::jmax (angle, origin));
    drawPointer (g, m, angle);
    if (markerShown)
        drawMarker (g, m, angleOf (markerValue));
    drawValueText (g, m);
}

void CorvaneKnob::drawBody (juce::Graphics& g, const Metrics& m) const
{
    const auto body = juce::Rectangle<float> (m.radius * 2.0f, m.radius * 2.0f).withCentre (m.centre);
    g.setColour (juce::Colour (bodyColour));
    g.fillEllipse (body);
    g.setColour (withAlphaFactor (juce::Colour (rimColour), rimAlpha));
    g.drawEllipse (body, 1.0f);
}

void CorvaneKnob::drawTrack (juce::Graphics& g, const Metrics& m) const
{
    g.setColour (withAlphaFactor (juce::Colour (rimColour), trackAlpha));
    strokeArc (g, m.centre, m.arcRadius, startAngle, endAngle, m.track);
}

void CorvaneKnob::drawValueArc (juce::Graphics& g, const Metrics& m, float from, float to) const
{
    g.setColour (getAccent());
    strokeArc (g, m.centre, m.arcRadius, from, to, m.track);
}

void CorvaneKnob::drawPointer (juce::Graphics& g, const Metrics& m, float angle) const
{
    const auto dot = juce::Rectangle<float> (m.dotDiameter, m.dotDiameter).withCentre (pointOnCircle (m.centre, m.arcRadius, angle));
    g.setColour (getAccent());
    g.fillEllipse (dot);
}

void CorvaneKnob::drawMarker (juce::Graphics& g, const Metrics& m, float angle) const
{
    const auto colour = markerColour.getAlpha() > 0 ? markerColour : getAccent();
    const auto reach = 1.1f * m.track;
    g.setColour (withAlphaFactor (colour, markerAlpha));
    g.drawLine ({ pointOnCircle (m.centre, m.arcRadius - reach, angle), pointOnCircle (m.centre, m.arcRadius + reach, angle) },
        juce::jmax (0.6f * m.track, 1.0f));
}

void CorvaneKnob::drawValueText (juce::Graphics& g, const Metrics& m) const
{
    g.setFont (CorvaneTheme::monoFont (m.valueTextHeight (valueTextHeight)));
    g.setColour (juce::Colour (valueTextColour));
    g.drawFittedText (getValueText(), m.textBox, juce::Justification::centred, 1, valueTextSqueeze);
}

void CorvaneKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* parent = getParentComponent();
    // Only one box is opened at a time. A knob without a parent, or one that is not showing, has
    // nowhere to put it.
    if (editing || ! isEnabled() || parent == nullptr || ! parent->isShowing())
        return;

    editing = true;
    auto* box = makeEntryBox();
    entryBox = box;
    // The box goes on the parent, not on the knob, so it can be wider than a small knob (at least
    // 54 px).
    box->setBounds (entryBoxBounds (getBounds()));
    parent->addAndMakeVisible (box);
    box->grabKeyboardFocus();

    clickListener.watch (*this, *box);
    juce::Desktop::getInstance().addGlobalMouseListener (&clickListener);

    // The callbacks hold a SafePointer, so a box event that comes after the knob is gone does
    // nothing.
    juce::Component::SafePointer<CorvaneKnob> knob (this);
    box->onReturnKey = [knob] {
        if (knob != nullptr)
            knob->closeEntry (true);
    };
    box->onEscapeKey = [knob] {
        if (knob != nullptr)
            knob->closeEntry (false);
    };
    box->onFocusLost = [knob] {
        if (knob != nullptr)
            knob->closeEntry (true);
    };
}

juce::TextEditor* CorvaneKnob::makeEntryBox()
{
    // The raw box is owned by nobody until closeEntry gives it to discardLater; the parent only
    // shows it.
    auto* box = new juce::TextEditor();
    box->setFont (CorvaneTheme::monoFont (entryFontHeight));
    box->setJustification (juce::Justification::centred);
    box->setColour (juce::TextEditor::backgroundColourId, juce::Colour (entryBackground));
    box->setColour (juce::TextEditor::textColourId, juce::Colour (entryText));
    box->setColour (juce::TextEditor::outlineColourId, juce::Colour (entryOutline));
    box->setColour (juce::TextEditor::focusedOutlineColourId, getAccent());
    box->setColour (juce::TextEditor::highlightColourId, juce::Colour (entryOutline));
    // The box starts with the plain number, not the formatter's text, and selectAll makes the
    // first keystroke replace it.
    box->setText (plainValueText (getValue()), false);
    box->selectAll();
    return box;
}

void CorvaneKnob::closeEntry (bool commit)
{
    if (! editing)
        return;

    // Clearing the flag first makes any nested call return at once, for example one from a focus
    // loss raised while the box is being removed.
    editing = false;
    juce::Desktop::getInstance().removeGlobalMouseListener (&clickListener);
    clickListener.forget();
    auto* box = entryBox.getComponent();
    // If the box has already been deleted, only the listener is detached.
    entryBox = nullptr;
    if (box == nullptr)
        return;

    // The callbacks are cleared before the box is removed, so its own focus loss cannot call back
    // into the knob.
    box->onReturnKey = nullptr;
    box->onEscapeKey = nullptr;
    box->onFocusLost = nullptr;
    if (commit)
        setValue (juce::jlimit (getMinimum(), getMaximum(), box->getText().getDoubleValue()), juce::sendNotificationAsync);
    discardLater (box);
}

void CorvaneKnob::GlobalClickListener::watch (CorvaneKnob& knobToClose, juce::TextEditor& openBox) noexcept
{
    knob = &knobToClose;
    box = &openBox;
}

void CorvaneKnob::GlobalClickListener::forget() noexcept
{
    knob = nullptr;
    box = nullptr;
}

void CorvaneKnob::GlobalClickListener::mouseDown (const juce::MouseEvent& e)
{
    if (knob == nullptr || box == nullptr)
        return;
    const auto* clicked = e.eventComponent;
    // Clicks on the box or on anything inside it leave it open; any other mouse-down, the knob
    // included, commits.
    if (clicked == box.getComponent() || box->isParentOf (clicked))
        return;
    knob->closeEntry (true);
}
