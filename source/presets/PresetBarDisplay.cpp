#include "presets/PresetBar.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"
#include "presets/PresetBarStyle.h"

namespace corvane
{
namespace
{
using presetBarStyle::fieldFontHeight;

constexpr float slotAreaMaxWidth = 40.0f;
constexpr float starWidth = 16.0f;
// What a modified name gives up for the star: the gap before it and the
// star's own 6 px; the rest of the star's box may reach into the display's
// right margin.
constexpr float starGap = 4.0f;
constexpr float starReserve = starGap + 6.0f;

// A name too long for the display is drawn narrower, down to
// minimumNameScale of its width, and if that is not enough also smaller,
// down to minimumNameHeight, before it gives way to an ellipsis.
constexpr float minimumNameScale = 0.85f;
constexpr float minimumNameHeight = 11.0f;
} // namespace

PresetBar::LcdDisplay::LcdDisplay (PresetBar& owner)
    : bar (&owner)
{
}

void PresetBar::LcdDisplay::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PresetBar::LcdDisplay::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void PresetBar::LcdDisplay::mouseDown (const juce::MouseEvent&)
{
    bar->showPresetMenu();
}

void PresetBar::LcdDisplay::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto slotWidth = juce::jmin (w, slotAreaMaxWidth);
    paintBody (g, w, h);
    paintSlot (g, slotWidth, h);
    paintName (g, slotWidth, w, h);
}

void PresetBar::LcdDisplay::paintBody (juce::Graphics& g, float w, float h) const
{
    g.setColour (juce::Colour (presetBarStyle::lcdBackground));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    if (w - 2.0f > 2.0f)
    {
        g.setColour (colours::withAlpha (presetBarStyle::black, 140));
        g.fillRect (2.0f, 1.0f, w - 4.0f, 1.0f);
    }

    g.setColour (colours::withAlpha (colours::accent, hover ? 242 : 166));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

void PresetBar::LcdDisplay::paintSlot (juce::Graphics& g, float slotWidth, float h) const
{
    const auto innerWidth = juce::jmax (slotWidth - 8.0f, 0.0f);
    const juce::Rectangle<float> area (4.0f, 3.0f, innerWidth, juce::jmax (h - 6.0f, 0.0f));
    g.setColour (colours::withAlpha (colours::accent, 41));
    g.fillRoundedRectangle (area, 2.0f);

    g.setColour (juce::Colour (colours::accent));
    g.setFont (CorvaneTheme::font (10.5f));
    g.drawText (bar->getSlotLabel(), area.toNearestInt(), juce::Justification::centred, false);

    if (h > 8.0f)
    {
        g.setColour (juce::Colour (presetBarStyle::separator));
        g.fillRect (static_cast<float> (static_cast<int> (4.0f + innerWidth) + 3), 4.0f, 1.0f, h - 8.0f);
    }
}

juce::Font PresetBar::nameFontFor (const juce::String& name, float width)
{
    auto font = CorvaneTheme::boldFont (fieldFontHeight);
    const auto naturalWidth = CorvaneTheme::textWidth (font, name);
    if (naturalWidth <= width || naturalWidth <= 0.0f)
        return font;

    const auto share = width / naturalWidth;
    const auto heightScale = juce::jlimit (minimumNameHeight / fieldFontHeight, 1.0f, share / minimumNameScale);
    const auto smaller = CorvaneTheme::boldFont (fieldFontHeight * heightScale);
    return smaller.withHorizontalScale (juce::jlimit (minimumNameScale, 1.0f, width / CorvaneTheme::textWidth (smaller, name)));
}

float PresetBar::nameWidthFor (float displayWidth, bool modified)
{
    const auto slotWidth = juce::jmin (displayWidth, slotAreaMaxWidth);
    const auto areaWidth = juce::jmax (juce::jmax (displayWidth - slotWidth - 16.0f, 0.0f) - 8.0f, 0.0f);
    return modified ? juce::jmax (areaWidth - starReserve, 0.0f) : areaWidth;
}

// The star follows the name at 4 px and stays inside the name area: a long
// name gives up room for it.
void PresetBar::LcdDisplay::paintName (juce::Graphics& g, float slotWidth, float w, float h) const
{
    const auto x = slotWidth + 16.0f;
    const auto modified = bar->source.isModified();
    const auto nameWidth = nameWidthFor (w, modified);
    const auto name = bar->getDisplayName();
    const auto nameFont = nameFontFor (name, nameWidth);

    g.setColour (juce::Colour (colours::brightText));
    g.setFont (nameFont);
    g.drawText (name, juce::Rectangle<float> (x, 0.0f, nameWidth, h).toNearestInt(), juce::Justification::centredLeft, true);

    if (! modified)
        return;

    const auto starX = x + juce::jmin (nameWidth, CorvaneTheme::textWidth (nameFont, name)) + starGap;
    g.setColour (juce::Colour (colours::accent));
    g.setFont (CorvaneTheme::boldFont (18.0f));
    g.drawText ("*", juce::Rectangle<float> (starX, 2.0f, starWidth, h), juce::Justification::centredLeft, false);
}
} // namespace corvane
