#pragma once

#include "editor/CorvaneColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The maker's dark look for the framework's stock widgets: combo boxes,
    popup menus, toggle buttons and linear sliders. Components that draw
    themselves (knobs, needle, LED keys, meter, help bar) only take fonts and
    texts from CorvaneTheme. Message thread only. */
class CorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The product's colour words (their home is corvane::colours). */
    struct Colours
    {
        static constexpr juce::uint32 accent = corvane::colours::accent;
        static constexpr juce::uint32 brightText = corvane::colours::brightText;
        static constexpr juce::uint32 muted = corvane::colours::muted;
        static constexpr juce::uint32 background = corvane::colours::background;
        static constexpr juce::uint32 panel = corvane::colours::panel;
        static constexpr juce::uint32 hairline = corvane::colours::hairline;
        static constexpr juce::uint32 ledOff = corvane::colours::ledOff;
    };

    CorvaneLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    /** The toggle button's text font: font (button height × 0.44, held to 10..12). */
    virtual juce::Font getToggleButtonFont (juce::Button&);

    /** The LED dot's diameter for a toggle button whose drawn box is this high. */
    static float toggleLedDiameter (float boxHeight);

    /** Alpha factor 0..1 as the byte the colours carry (rounded). */
    static juce::uint8 alphaByte (float factor);

private:
    void drawToggleLed (juce::Graphics&, juce::Rectangle<float> box, juce::Point<float> centre, float diameter, juce::Colour tick, bool lit, bool hot);
};
