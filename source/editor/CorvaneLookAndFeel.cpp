/*
 * Gives the window's framework widgets the maker's look. The constructor registers the colour
 * words under the framework's colour ids, so widgets that look up their colours with findColour
 * get them. The draw overrides paint toggle buttons as rounded boxes with an LED and a label,
 * popup menus with a rounded highlight and a tick dot, and combo boxes with a chevron that flips
 * while open. Linear sliders keep the V4 drawing once they have a size. alphaByte turns a 0..1
 * factor into a byte here and in the knob, and the LED diameter is exposed as toggleLedDiameter.
 */
#include "editor/CorvaneLookAndFeel.h"

#include "editor/CorvaneTheme.h"

#include <cmath>

namespace
{
constexpr float cornerRadius = 4.0f;
constexpr float popupCornerRadius = 3.0f;
constexpr float menuFontHeight = 12.0f;
constexpr int separatorWidth = 50;
constexpr int separatorHeight = 9;
constexpr int minimumItemHeight = 24;
// A combo box asks for items as tall as itself; the KEY list's thirteen rows
// must still fit inside the 440 px window, so items grow no further than this.
constexpr int maximumItemHeight = 30;
// Added to the measured text width to give an item's ideal width.
constexpr int itemTextPadding = 38;
// The menu's outline, a highlighted item's fill and an inactive item's text:
// the colour words at alpha 76, 41 and 153.
constexpr int popupOutlineAlpha = 76;
constexpr int highlightAlpha = 41;
constexpr int inactiveTextAlpha = 153;
// Hover outlines of toggles and combo boxes use the highlight colour at this alpha.
constexpr juce::uint32 hoverOutlineAlpha = 140;
// Used as the keep factor of lightened: a channel of 74 keeps 74% of its distance to white, 255 −
// 181 × 0.7407 = 120.9, which the cast truncates to 120.
constexpr float hotTextLightening = 0.7407407f;

juce::Colour highlightFill()
{
    return corvane::colours::withAlpha (CorvaneLookAndFeel::Colours::accent, highlightAlpha);
}

juce::Rectangle<float> outlineBox (int width, int height)
{
    // A half-pixel inset puts 1 px strokes on pixel centres: a 100 × 24 button gives (0.5, 0.5,
    // 99, 23). Sizes below 1 give an empty box.
    return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
}

juce::Path chevron (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path path;
    path.startNewSubPath (a);
    path.lineTo (b);
    path.lineTo (c);
    return path;
}

void strokeRounded (juce::Graphics& g, const juce::Path& path, float thickness)
{
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Colour lightened (juce::Colour colour, float keep)
{
    // Each colour channel moves towards 255 by 1 − keep of its distance; alpha is left as it is.
    auto channel = [keep] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * keep); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}
} // namespace

CorvaneLookAndFeel::CorvaneLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, juce::Colour (Colours::accent));
    setColour (juce::Slider::trackColourId, juce::Colour (corvane::colours::track));
    setColour (juce::Slider::backgroundColourId, juce::Colour (corvane::colours::track));
    setColour (juce::ToggleButton::tickColourId, juce::Colour (Colours::accent));
    setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (Colours::muted));
    setColour (juce::TextButton::buttonColourId, juce::Colour (corvane::colours::transparent));
    setColour (juce::TextButton::textColourOffId, juce::Colour (Colours::muted));
    setColour (juce::TextButton::textColourOnId, juce::Colour (Colours::accent));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (Colours::panel));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (Colours::hairline));
    setColour (juce::ComboBox::textColourId, juce::Colour (Colours::brightText));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (Colours::accent));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (Colours::accent));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (Colours::background));
    setColour (juce::PopupMenu::textColourId, juce::Colour (Colours::brightText));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (Colours::muted));
    // The highlighted menu item's fill is the accent at alpha 41, shared with drawPopupMenuItem
    // through highlightFill.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlightFill());
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (Colours::accent));
}

juce::uint8 CorvaneLookAndFeel::alphaByte (float factor)
{
    // The factor is clamped, then rounded: 0.12 gives 31 and 0.2 gives 51; −1 gives 0 and 2 gives
    // 255.
    return (juce::uint8) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, factor));
}

float CorvaneLookAndFeel::toggleLedDiameter (float boxHeight)
{
    // A 24 px toggle has a box height of 23, which gives 6.44; very short or very tall toggles
    // stop at 5 or 8.
    return juce::jlimit (5.0f, 8.0f, boxHeight * 0.28f);
}

juce::Font CorvaneLookAndFeel::getToggleButtonFont (juce::Button& button)
{
    // 44% of the height, kept to 10..12: a 24 px button gets 10.56.
    return CorvaneTheme::font (juce::jlimit (10.0f, 12.0f, (float) button.getHeight() * 0.44f));
}

void CorvaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    if (button.getWidth() <= 0 || button.getHeight() <= 0)
        return;

    // A toggle inside a disabled parent also takes the disabled tick colour, though its own flag
    // may still be set.
    const bool enabled = button.isEnabled() && (button.getParentComponent() == nullptr || button.getParentComponent()->isEnabled());
    const bool on = button.getToggleState();
    const bool hot = highlighted || down;
    const auto tick = button.findColour (enabled ? juce::ToggleButton::tickColourId : juce::ToggleButton::tickDisabledColourId);
    const auto text = button.isColourSpecified (juce::ToggleButton::textColourId) ? button.findColour (juce::ToggleButton::textColourId)
                                                                                  : juce::Colour (Colours::muted);
    const auto box = outlineBox (button.getWidth(), button.getHeight());

    if (on || down)
    {
        // An on toggle gets a faint fill (alpha 31); while pressed the fill is stronger (alpha
        // 51).
        g.setColour (tick.withAlpha (alphaByte (on && ! down ? 0.12f : 0.2f)));
        g.fillRoundedRectangle (box, cornerRadius);
    }

    if (on)
        g.setColour (tick);
    else if (hot)
        g.setColour (tick.withAlpha ((juce::uint8) hoverOutlineAlpha));
    else
        g.setColour (juce::Colour (Colours::ledOff));
    g.drawRoundedRectangle (box, cornerRadius, on ? 1.4f : 1.0f);

    const auto diameter = toggleLedDiameter (box.getHeight());
    // Worked for 100 × 24: a 6.44 px LED centred at (9.72, 12), text from x 19.94 with width 99.5
    // − 5 − 19.94 = 74.56.
    const juce::Point<float> ledCentre { diameter / 2.0f + 6.5f, 0.5f + box.getHeight() / 2.0f };
    drawToggleLed (g, box, ledCentre, diameter, tick, on && enabled, hot);

    if (button.getButtonText().isEmpty())
        return;
    const auto x = diameter + 13.5f;
    const auto w = box.getWidth() + 0.5f - 5.0f - x;
    // A button too narrow for its label draws the box and LED only.
    if (w <= 1.0f)
        return;
    // The label takes the tick colour when on, a lighter text colour while hovered or pressed, and
    // otherwise the button's own text colour or muted.
    g.setColour (on ? tick : (hot ? lightened (text, hotTextLightening) : text));
    g.setFont (getToggleButtonFont (button));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (x, 0.5f, w, box.getHeight()), juce::Justification::centredLeft, false);
}

void CorvaneLookAndFeel::drawToggleLed (juce::Graphics& g, juce::Rectangle<float> box, juce::Point<float> centre, float diameter, juce::Colour tick, bool lit, bool hot)
{
    const auto led = juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    if (! lit)
    {
        // An unlit LED is a ring: hovered it takes the tick colour at alpha 115, otherwise the off
        // colour.
        g.setColour (hot ? tick.withAlpha (alphaByte (0.45f)) : juce::Colour (Colours::ledOff));
        g.drawEllipse (led, 1.2f);
        return;
    }

    const auto glowRadius = 2.2f * diameter;
    {
        // The glow is clipped to the button's rounded box so it cannot spill past the outline; the
        // saved state drops that clip again before the LED is filled.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (box, cornerRadius);
        g.reduceClipRegion (clip);
        // A radial gradient from the tick at alpha 97 in the centre to fully clear at 2.2
        // diameters out.
        g.setGradientFill (juce::ColourGradient (tick.withAlpha (alphaByte (0.38f)), centre, tick.withAlpha ((juce::uint8) 0), centre.translated (glowRadius, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (2.0f * glowRadius, 2.0f * glowRadius).withCentre (centre));
    }
    g.setColour (tick);
    g.fillEllipse (led);
}

void CorvaneLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (Colours::background));
    g.setColour (corvane::colours::withAlpha (Colours::accent, popupOutlineAlpha));
    g.drawRect (0, 0, width, height, 1);
}

void CorvaneLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (juce::Colour (Colours::hairline));
        // A 1 px hairline across the middle of the row, 8 px in from each side.
        g.fillRect (juce::Rectangle<float> ((float) area.getX() + 8.0f, (float) area.getY() + (float) juce::jmax (area.getHeight(), 0) * 0.5f, (float) juce::jmax (area.getWidth() - 16, 0), 1.0f));
        return;
    }

    // Items are inset 3 px at the sides and 1 px at top and bottom, so highlights of adjacent rows
    // do not touch.
    const auto r = juce::Rectangle<int> (area.getX() + 3, area.getY() + 1, juce::jmax (area.getWidth() - 6, 0), juce::jmax (area.getHeight() - 2, 0)).toFloat();
    // Inactive items keep this dim text whatever their highlight; active ones get the accent when
    // highlighted and bright text otherwise.
    auto textColour = corvane::colours::withAlpha (Colours::muted, inactiveTextAlpha);
    if (isActive && isHighlighted)
    {
        g.setColour (highlightFill());
        g.fillRoundedRectangle (r, popupCornerRadius);
        textColour = juce::Colour (Colours::accent);
    }
    else if (isActive)
    {
        textColour = juce::Colour (Colours::brightText);
    }

    auto textBox = juce::Rectangle<float> (r.getX() + 12.0f, r.getY(), juce::jmax (r.getWidth() - 24.0f, 0.0f), r.getHeight());
    g.setColour (textColour);
    if (isTicked)
    {
        g.fillEllipse (r.getX() + 7.0f, r.getCentreY() - 2.5f, 5.0f, 5.0f);
        // A ticked item gets a 5 px dot in the left margin, and its text moves 3 px further right.
        textBox = textBox.withTrimmedLeft (3.0f);
    }

    g.setFont (CorvaneTheme::monoFont (menuFontHeight));
    g.drawText (text, textBox, juce::Justification::centredLeft, true);

    if (hasSubMenu)
        strokeRounded (g, chevron ({ r.getRight() - 14.0f, r.getCentreY() - 3.0f }, { r.getRight() - 9.2f, r.getCentreY() }, { r.getRight() - 14.0f, r.getCentreY() + 3.0f }), 1.3f);
}

juce::Font CorvaneLookAndFeel::getPopupMenuFont()
{
    return CorvaneTheme::monoFont (menuFontHeight);
}

void CorvaneLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = separatorWidth;
        idealHeight = separatorHeight;
        return;
    }
    idealWidth = juce::roundToInt (CorvaneTheme::textWidth (CorvaneTheme::monoFont (menuFontHeight), text)) + itemTextPadding;
    // A standard height of 22 is raised to 24 and one of 40 is cut to 30.
    idealHeight = juce::jlimit (minimumItemHeight, maximumItemHeight, standardMenuItemHeight);
}

void CorvaneLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    if (width <= 0 || height <= 0)
        return;

    const auto w = (float) juce::jmax (width - 1, 0);
    const auto h = (float) juce::jmax (height - 1, 0);
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, w, h);
    const bool open = box.isPopupActive() || isButtonDown;
    const bool hover = box.isMouseOver (true);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, cornerRadius);

    const auto focused = box.findColour (juce::ComboBox::focusedOutlineColourId);
    // Open boxes get the full focused colour in a 1.4 px outline; hovering uses it at alpha 140;
    // otherwise the plain outline colour is used.
    g.setColour (open ? focused : (hover ? focused.withAlpha ((juce::uint8) hoverOutlineAlpha) : box.findColour (juce::ComboBox::outlineColourId)));
    g.drawRoundedRectangle (r, cornerRadius, open ? 1.4f : 1.0f);

    const auto cx = w + 0.5f - 13.0f;
    const auto cy = h * 0.5f + 0.5f;
    // Closed, the tip sits 2.34 px below the centre and the ends 1.98 px above, so the chevron
    // points down; open, both signs flip and it points up.
    const auto tip = open ? -2.34f : 2.34f;
    const auto ends = open ? 1.98f : -1.98f;
    g.setColour (open || hover ? box.findColour (juce::ComboBox::arrowColourId) : juce::Colour (Colours::muted));
    strokeRounded (g, chevron ({ cx - 3.6f, cy + ends }, { cx, cy + tip }, { cx + 3.6f, cy + ends }), 1.6f);
}

juce::Font CorvaneLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return CorvaneTheme::monoFont (menuFontHeight);
}

void CorvaneLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 9 px in and ends 15 px short of the box's right edge.
    label.setBounds (9, 1, box.getWidth() - 24, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, box.findColour (juce::ComboBox::textColourId));
    label.setJustificationType (juce::Justification::centredLeft);
}

void CorvaneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // A box with no area draws nothing; otherwise the V4 look draws it.
    if (width <= 0 || height <= 0)
        return;
    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}
