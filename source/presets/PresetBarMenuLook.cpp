#include "presets/PresetBar.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"
#include "presets/PresetBarStyle.h"

namespace corvane
{
PresetBar::MenuLook::MenuLook()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (presetBarStyle::menuBackground));
    setColour (juce::PopupMenu::textColourId, juce::Colour (colours::brightText));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (colours::accent));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours::withAlpha (colours::accent, 56));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (colours::brightText));
}

void PresetBar::MenuLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (colours::withAlpha (colours::accent, 166));
    g.drawRect (0, 0, width, height, 1);
}

void PresetBar::MenuLook::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    g.setColour (colours::withAlpha (colours::accent, 31));
    g.fillRect (area);

    g.setColour (juce::Colour (colours::accent));
    g.setFont (CorvaneTheme::font (11.0f));
    g.drawText (name, juce::Rectangle<int> (area.getX() + 8, area.getY(), juce::jmax (area.getWidth() - 16, 0), juce::jmax (area.getHeight(), 0)), juce::Justification::centredLeft, true);
}

// Menu items are preset names a user may have typed in Japanese: the embedded
// face has every character the name field accepts, a system face may not.
juce::Font PresetBar::MenuLook::getPopupMenuFont()
{
    return CorvaneTheme::font (13.0f);
}
} // namespace corvane
