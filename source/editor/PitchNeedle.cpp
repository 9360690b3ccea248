/*
 * Draws the flat/sharp meter and keeps the needle's angle and validity between paints. setReading
 * stores a new reading and asks for a repaint only when the needle would visibly move or change
 * colour. paint rebuilds Geometry from the current size on every call and then draws the face, the
 * scale, the labels and the needle, in that order, so the needle lies on top. The scale, the ticks
 * and the needle all place their points through Geometry::pointAt, so they share one centre and
 * one angle convention.
 */
#include "editor/PitchNeedle.h"

#include "editor/CorvaneTheme.h"

#include <cmath>

namespace
{
constexpr juce::uint32 faceTop = 0xfff3e7c4;
constexpr juce::uint32 faceBottom = 0xffd8c79b;
constexpr juce::uint32 scaleInk = 0xff7a6f58;
constexpr juce::uint32 labelInk = 0xff574f40;
constexpr juce::uint32 needleInk = 0xff141414;
constexpr juce::uint32 idleNeedleInk = 0xff9a9a9a;

// With these two values the top of the arc always sits 18 px below the face's top edge, whatever
// the height: (h + 34) - (h + 16) = 18.
constexpr float centreBelowFace = 34.0f;
constexpr float scaleBeyondFace = 16.0f;
constexpr float scaleHalfSweepDegrees = 45.0f;
// Five steps of 9° reach exactly 45°, so the outermost ticks land on the ends of the arc.
constexpr float tickStepDegrees = 9.0f;
constexpr int ticksEachSide = 5;
constexpr float longTick = 9.0f;
constexpr float shortTick = 5.0f;
constexpr float centreTickThickness = 1.6f;
constexpr float tickThickness = 1.0f;
constexpr float scaleThickness = 1.0f;
constexpr float needleOvershoot = 4.0f;
constexpr float needleThickness = 1.6f;
constexpr float labelFontHeight = 12.0f;
} // namespace

// The centre lies 34 px below the bottom edge. For a face 200 × 80, the centre is (100, 114) and
// the radius is 96.
PitchNeedle::Geometry PitchNeedle::Geometry::forSize (int width, int height) noexcept
{
    return { { (float) width / 2.0f, (float) height + centreBelowFace }, (float) height + scaleBeyondFace };
}

// Angle 0 gives the point straight above the centre, and positive angles go clockwise because
// screen y grows downward. At 45° and radius 96, the point is about 67.9 px right of the centre
// and 67.9 px above it.
juce::Point<float> PitchNeedle::Geometry::pointAt (float angleDegrees, float radius) const noexcept
{
    const auto theta = juce::degreesToRadians (angleDegrees);
    return { centre.x + std::sin (theta) * radius, centre.y - std::cos (theta) * radius };
}

juce::Point<float> PitchNeedle::Geometry::needleTip (float angleDegrees) const noexcept
{
    return pointAt (angleDegrees, scaleRadius + needleOvershoot);
}

PitchNeedle::PitchNeedle() = default;

void PitchNeedle::setReading (float angleDegrees, bool isValidReading)
{
    // The comparison is against the last stored angle, not the last call. Moving from 10.00 to
    // 10.03 is skipped and 10.00 is kept, so a slow drift still repaints once it is 0.05° away.
    if (std::abs (angleDegrees - angle) < repaintStepDegrees && isValidReading == valid)
        return;
    angle = angleDegrees;
    valid = isValidReading;
    repaint();
}

void PitchNeedle::paint (juce::Graphics& g)
{
    const auto geometry = Geometry::forSize (getWidth(), getHeight());
    drawFace (g);
    drawScale (g, geometry);
    drawLabels (g);
    drawNeedle (g, geometry);
}

void PitchNeedle::drawFace (juce::Graphics& g) const
{
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (faceTop), 0.0f, juce::Colour (faceBottom), (float) getHeight()));
    g.fillRect (getLocalBounds());
}

void PitchNeedle::drawScale (juce::Graphics& g, const Geometry& geometry) const
{
    g.setColour (juce::Colour (scaleInk));
    juce::Path arc;
    const auto sweep = juce::degreesToRadians (scaleHalfSweepDegrees);
    // JUCE measures arc angles clockwise from 12 o'clock, the same convention as pointAt, so the
    // arc spans exactly the tick positions.
    arc.addCentredArc (geometry.centre.x, geometry.centre.y, geometry.scaleRadius, geometry.scaleRadius, 0.0f, -sweep, sweep, true);
    g.strokePath (arc, juce::PathStrokeType (scaleThickness));

    // Draws eleven marks, from -45° to +45°. The centre and both ends are long, and only the
    // centre one is thicker.
    for (int i = -ticksEachSide; i <= ticksEachSide; ++i)
    {
        const auto theta = tickStepDegrees * (float) i;
        const auto isLong = i == 0 || std::abs (i) == ticksEachSide;
        const auto length = isLong ? longTick : shortTick;
        const auto thickness = i == 0 ? centreTickThickness : tickThickness;
        g.drawLine ({ geometry.pointAt (theta, geometry.scaleRadius), geometry.pointAt (theta, geometry.scaleRadius - length) }, thickness);
    }
}

void PitchNeedle::drawLabels (juce::Graphics& g) const
{
    const auto h = getHeight();
    g.setFont (CorvaneTheme::font (labelFontHeight));
    g.setColour (juce::Colour (labelInk));
    // Each 60 × 16 box sits 14 px in from its side edge and 6 px above the bottom edge. The right
    // box starts at width - 74 so that it ends at width - 14.
    g.drawText (CorvaneTheme::localized ("低い", "Flat"), juce::Rectangle<int> (14, h - 22, 60, 16), juce::Justification::centredLeft, true);
    g.drawText (CorvaneTheme::localized ("高い", "Sharp"), juce::Rectangle<int> (getWidth() - 74, h - 22, 60, 16), juce::Justification::centredRight, true);
}

void PitchNeedle::drawNeedle (juce::Graphics& g, const Geometry& geometry) const
{
    // Without a valid pitch, the needle stays at its last angle but is drawn grey.
    g.setColour (juce::Colour (valid ? needleInk : idleNeedleInk));
    g.drawLine ({ geometry.centre, geometry.needleTip (angle) }, needleThickness);
}
