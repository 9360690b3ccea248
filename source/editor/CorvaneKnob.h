#pragma once

#include "editor/CorvaneColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The maker's rotary knob: a dark body, a thin 270° track, a coloured value
    arc with a pointer dot and the value as text in the middle. Dragging, the
    mouse wheel and parameter attachments are the framework slider's; a
    double-click opens a small box for typing a value.

    Angles are radians clockwise from 12 o'clock; sizes are pixels. Message
    thread only.
*/
class CorvaneKnob : public juce::Slider
{
public:
    /** Where the value arc starts. */
    enum ArcOrigin
    {
        zeroWhenBipolar = 0, ///< from the value 0 when the range reaches below 0, else from the start
        fromStart = 1,
        fromZero = 2
    };

    /** The drawn geometry for a knob of a given size. */
    struct Metrics
    {
        float radius = 0.0f;      ///< body radius r
        float track = 0.0f;       ///< track and value arc thickness t
        float arcRadius = 0.0f;   ///< radius R of the track and value arc
        float dotDiameter = 0.0f; ///< pointer dot diameter D
        juce::Point<float> centre;
        juce::Rectangle<int> textBox; ///< the value text is fitted into this

        static Metrics forSize (int width, int height);

        /** Knobs smaller than this draw nothing. */
        bool isDrawn() const noexcept;
        /** The value text's height for a knob whose largest text height is given. */
        float valueTextHeight (float largestHeight) const noexcept;
    };

    /** The accent colour of a palette kind: 0 lime (also for kinds outside
        1..6), 1 orange, 2 cyan, 3 slate, 4 violet, 5 teal, 6 muted blue-grey. */
    static juce::Colour paletteColour (int kind) noexcept;

    /** Bounds, in the knob's parent, of the value entry box for a knob with
        these bounds: at least 54 px wide, 20 px high, centred on the knob. */
    static juce::Rectangle<int> entryBoxBounds (juce::Rectangle<int> knobBounds) noexcept;

    /** A value as the entry box shows it: an integer when within 0.05 of one,
        else with one decimal. */
    static juce::String plainValueText (double value);

    explicit CorvaneKnob (int accentKind);
    ~CorvaneKnob() override;

    /** Makes the value text; without one the knob writes plainValueText. */
    void setValueFormatter (std::function<juce::String (double)> formatter);
    /** Largest value text height in pixels, never below 10. */
    void setValueTextHeight (float height);
    /** A colour that replaces the palette accent while its alpha is above 0. */
    void setCustomAccent (juce::Colour colour);
    void setArcOrigin (ArcOrigin origin);
    /** Shows a tick at a value, in a colour (the accent when transparent). */
    void setMarker (bool shown, double value, juce::Colour colour = {});

    /** The custom accent when set, else the palette colour of the kind. */
    juce::Colour getAccent() const noexcept;
    /** The text drawn in the middle for the current value. */
    juce::String getValueText() const;
    /** True while the value entry box is open. */
    bool isEditing() const noexcept { return editing; }

    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    const int accentKind;

private:
    /** Closes the open entry box on a mouse-down anywhere outside it. */
    class GlobalClickListener final : public juce::MouseListener
    {
    public:
        void watch (CorvaneKnob& knobToClose, juce::TextEditor& openBox) noexcept;
        void forget() noexcept;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        CorvaneKnob* knob = nullptr;
        juce::Component::SafePointer<juce::TextEditor> box;
    };

    float angleOf (double value);
    float arcOriginAngle();
    void drawBody (juce::Graphics&, const Metrics&) const;
    void drawTrack (juce::Graphics&, const Metrics&) const;
    void drawValueArc (juce::Graphics&, const Metrics&, float from, float to) const;
    void drawPointer (juce::Graphics&, const Metrics&, float angle) const;
    void drawMarker (juce::Graphics&, const Metrics&, float angle) const;
    void drawValueText (juce::Graphics&, const Metrics&) const;
    juce::TextEditor* makeEntryBox();
    void closeEntry (bool commit);

    juce::Colour customAccent { corvane::colours::transparent };
    ArcOrigin arcOrigin = zeroWhenBipolar;
    float valueTextHeight = 13.0f;
    std::function<juce::String (double)> valueFormatter;
    bool markerShown = false;
    double markerValue = 0.0;
    juce::Colour markerColour { corvane::colours::transparent };
    bool editing = false;
    juce::Component::SafePointer<juce::TextEditor> entryBox;
    GlobalClickListener clickListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneKnob)
};
