/*
 * Paints a help strip: a lime dot at the left, then the text for the zone under the mouse, or the
 * idle hint. The texts come from the two functions in HelpSource; updateShownText picks one
 * whenever the zone changes, and paint draws it shrunk or wrapped to fit textBox.
 */
#include "editor/InfoBar.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"

namespace
{
constexpr juce::uint32 dotColour = corvane::colours::lime;
constexpr juce::uint32 textColour = 0xff8a8888;
constexpr float defaultFontHeight = 11.5f;
constexpr float dotLeft = 11.0f;
constexpr float dotDiameter = 6.0f;
constexpr int maximumLines = 4;
} // namespace

juce::Rectangle<int> InfoBar::textBox (int width, int height) noexcept
{
    // Example: a bar 300 × 30 gives a box at (32, 4), 254 px wide and 22 px high; a bar under 47
    // px wide gives a box of width 0.
    return { 32, 4, juce::jmax (juce::jmax (width - 28, 0) - 18, 0), juce::jmax (height - 8, 0) };
}

InfoBar::InfoBar (HelpSource helpSource)
    : source (std::move (helpSource))
    , font (CorvaneTheme::font (defaultFontHeight))
{
    setOpaque (false);
    // Takes no clicks for itself or its children, so mouse events go to the components beneath.
    setInterceptsMouseClicks (false, false);
    // The zone starts empty, so this fills shownText with the idle hint straight away.
    updateShownText();
}

void InfoBar::setZone (const juce::String& newZone)
{
    // An unchanged zone returns early, so a mouse moving within one zone causes no repaint.
    if (newZone == zone)
        return;
    zone = newZone;
    updateShownText();
    repaint();
}

void InfoBar::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void InfoBar::updateShownText()
{
    // An empty zone never reaches zoneText; an empty zone text falls back to the idle text.
    auto text = zone.isNotEmpty() ? source.zoneText (zone) : juce::String();
    shownText = text.isNotEmpty() ? text : source.idleText();
}

void InfoBar::paint (juce::Graphics& g)
{
    // Tries again at paint time when both sources gave nothing before, for example an idle text
    // that was empty at construction.
    if (shownText.isEmpty())
        updateShownText();

    const auto h = (float) getHeight();
    g.setColour (juce::Colour (dotColour));
    g.fillEllipse (dotLeft, h / 2.0f - dotDiameter / 2.0f, dotDiameter, dotDiameter);

    g.setColour (juce::Colour (textColour));
    g.setFont (font);
    // Up to four lines; drawFittedText wraps or shrinks the text to keep it inside the box.
    g.drawFittedText (shownText, textBox (getWidth(), getHeight()), juce::Justification::centredLeft, maximumLines);
}
