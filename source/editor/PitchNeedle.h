#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The flat/sharp meter face: a cream scale of ±45° (ten ticks of 9°, one
    tick per 10 cents) with a needle that shows how far the voice the
    listeners hear lies from the nearest note. Grey while there is no pitch.

    Angles are degrees clockwise from straight up; sizes are pixels. Message
    thread only.
*/
class PitchNeedle : public juce::Component
{
public:
    /** Where the scale sits for a face of a given size: its centre lies below
        the face, so only the top of the circle shows. */
    struct Geometry
    {
        juce::Point<float> centre;
        float scaleRadius = 0.0f;

        static Geometry forSize (int width, int height) noexcept;
        /** The point at an angle and a distance from the centre. */
        juce::Point<float> pointAt (float angleDegrees, float radius) const noexcept;
        /** The tip of the needle at an angle (4 px past the scale). */
        juce::Point<float> needleTip (float angleDegrees) const noexcept;
    };

    /** Readings closer than this to the shown angle, with the same validity,
        are not repainted. */
    static constexpr float repaintStepDegrees = 0.05f;

    PitchNeedle();

    /** Shows an angle; valid is false while there is no pitch. Repaints only
        when the angle moves by at least repaintStepDegrees or validity flips. */
    void setReading (float angleDegrees, bool valid);

    float getAngle() const noexcept { return angle; }
    bool isValid() const noexcept { return valid; }

    void paint (juce::Graphics&) override;

private:
    void drawFace (juce::Graphics&) const;
    void drawScale (juce::Graphics&, const Geometry&) const;
    void drawLabels (juce::Graphics&) const;
    void drawNeedle (juce::Graphics&, const Geometry&) const;

    float angle = 0.0f;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchNeedle)
};
