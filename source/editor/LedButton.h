#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The product's switch key: a dark rounded key with an LED dot, a bold
    caption and a smaller sub-caption (SING, ROBOT, AUTO). Toggle state,
    clicks and listeners are the framework button's. Message thread only.
*/
class LedButton : public juce::Button
{
public:
    /** The key's gradient and text colours for one state. */
    struct KeyColours
    {
        juce::Colour top, bottom, text;
    };

    /** Olive when lit, slate otherwise; an enabled key darkens while pressed
        and brightens while hovered, a disabled one never changes. */
    static KeyColours keyColours (bool lit, bool enabled, bool down, bool highlighted) noexcept;

    /** name is the framework button's name (the editor passes the component
        ID); caption and sub-caption are the texts drawn on the key. */
    LedButton (const juce::String& name, const juce::String& caption, const juce::String& subCaption);

    /** Enabled (the framework counts a disabled parent) and either forced lit or toggled on. */
    bool isLit() const;

    /** Lights the LED whatever the toggle state, for a key that shows an
        activity rather than a setting. The owner repaints after changing it. */
    bool forcedLit = false;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void drawKey (juce::Graphics&, juce::Rectangle<float> key, const KeyColours&) const;
    void drawLed (juce::Graphics&, float centreY, bool lit) const;
    void drawCaptions (juce::Graphics&, juce::Rectangle<float> key, juce::Colour ink) const;

    const juce::String caption, subCaption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedButton)
};
