#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The one-line help strip under the header: the help text of the zone the
    mouse is over, or an idle hint. It takes no mouse clicks, so hovering it
    still reaches the window. Message thread only.
*/
class InfoBar : public juce::Component
{
public:
    /** Where the texts come from; both functions must be set. */
    struct HelpSource
    {
        /** The help text of a zone id; empty when it has none. */
        std::function<juce::String (const juce::String& zone)> zoneText;
        /** The hint shown over no zone. */
        std::function<juce::String()> idleText;
    };

    /** The text box for a bar of a given size, in pixels. */
    static juce::Rectangle<int> textBox (int width, int height) noexcept;

    explicit InfoBar (HelpSource);

    /** Shows the help of a zone (empty: none). Repaints only when the zone
        changes. */
    void setZone (const juce::String& zone);
    const juce::String& getZone() const noexcept { return zone; }

    /** The zone's text, or the idle text when the zone is empty or has none. */
    const juce::String& getShownText() const noexcept { return shownText; }

    void setFont (const juce::Font&);

    void paint (juce::Graphics&) override;

private:
    void updateShownText();

    HelpSource source;
    juce::String zone;
    juce::String shownText;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoBar)
};
