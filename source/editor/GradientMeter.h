#pragma once

#include "editor/CorvaneColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The vertical output meter: a rounded bar over a dark track, coloured by
    level (warn yellow, hot orange, clip red), with a marked target band for a
    comfortable streaming level. Levels are dB; sizes are pixels. Message
    thread only; the owner repaints after setLevel when the level has moved
    enough to show.
*/
class GradientMeter : public juce::Component
{
public:
    struct Style
    {
        float minimumDb = -60.0f;
        float maximumDb = 6.0f;
        float warnDb = -12.0f;                                ///< the bar top turns yellow from here
        float hotDb = -6.0f;                                  ///< orange from here
        float clipDb = 0.0f;                                  ///< red from here
        juce::Colour base { corvane::colours::accent };       ///< bar bottom, and the top below warn without a level colour
        juce::Colour level { corvane::colours::transparent }; ///< bar top below warn, when not transparent
        juce::Colour background { 0xff10161e };
        juce::Colour track { corvane::colours::track };
        juce::Colour band { corvane::colours::violet };
        float cornerRadius = 2.0f;
        bool opaque = true;
    };

    GradientMeter();

    /** Takes a style, the opacity with it, and repaints. */
    void setStyle (const Style&);
    const Style& getStyle() const noexcept { return style; }

    /** Marks the band from lowDb to highDb and repaints. */
    void setTargetBand (float lowDb, float highDb);

    /** Stores the level without repainting. A new meter holds −120 dB, below
        any range, so it shows no bar. */
    void setLevel (float db) noexcept { level = db; }
    float getLevel() const noexcept { return level; }

    /** Where a level sits in the range, 0 (bottom) to 1 (top); 0 for an empty
        range or a level below it or not a number. */
    float proportion (float db) const noexcept;

    /** The colour of the bar's top at a level. */
    juce::Colour topColour (float db) const noexcept;

    void paint (juce::Graphics&) override;

private:
    void drawBand (juce::Graphics&, juce::Rectangle<float> track) const;
    void drawBar (juce::Graphics&, juce::Rectangle<float> track) const;

    Style style;
    float level = -120.0f;
    bool bandShown = false;
    float bandLowDb = 0.0f, bandHighDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GradientMeter)
};
