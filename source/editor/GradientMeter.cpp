/*
 * Draws a vertical level meter: a rounded track with a faint outline, an optional target band, and
 * a bar whose height is the stored level's place in the style's dB range. setStyle and
 * setTargetBand repaint themselves, while the owner repaints after setLevel. paint draws the band
 * before the bar, and both turn dB into pixels through proportion, so they share one scale.
 */
#include "editor/GradientMeter.h"

#include "editor/CorvaneColours.h"

#include <cmath>

namespace
{
constexpr juce::uint32 warnColour = corvane::colours::amber;
constexpr juce::uint32 hotColour = 0xffe88a3d;
constexpr juce::uint32 clipColour = 0xffe84b3d;
constexpr juce::uint8 outlineAlpha = 20;
constexpr juce::uint8 bandFillAlpha = 46;
} // namespace

GradientMeter::GradientMeter()
{
    setOpaque (style.opaque);
}

void GradientMeter::setStyle (const Style& newStyle)
{
    style = newStyle;
    // Kept in step with the style because paint fills the background only when the style is
    // opaque; a non-opaque style leaves the parent to paint behind.
    setOpaque (style.opaque);
    repaint();
}

void GradientMeter::setTargetBand (float lowDb, float highDb)
{
    bandLowDb = lowDb;
    bandHighDb = highDb;
    bandShown = true;
    repaint();
}

float GradientMeter::proportion (float db) const noexcept
{
    const auto span = style.maximumDb - style.minimumDb;
    // The negated test also catches a NaN span. With the range −60 to 0 dB, −18 dB gives 42 / 60 =
    // 0.7, −120 dB is negative and gives 0, +3 dB gives 1.05 and is cut to 1, and a NaN level
    // fails isfinite and gives 0.
    if (! (span > 0.0f))
        return 0.0f;
    const auto p = (db - style.minimumDb) / span;
    if (! std::isfinite (p) || p < 0.0f)
        return 0.0f;
    return juce::jmin (p, 1.0f);
}

juce::Colour GradientMeter::topColour (float db) const noexcept
{
    // Checked from the highest threshold down, so the first one reached wins: with thresholds −15,
    // −9 and −3 dB, a level of −10 dB gets the warn colour.
    if (db >= style.clipDb)
        return juce::Colour (clipColour);
    if (db >= style.hotDb)
        return juce::Colour (hotColour);
    if (db >= style.warnDb)
        return juce::Colour (warnColour);
    return style.level.getAlpha() > 0 ? style.level : style.base;
}

void GradientMeter::paint (juce::Graphics& g)
{
    if (style.opaque)
        g.fillAll (style.background);

    // One pixel less than the size, with the track set 0.5 px in, so the 1 px outline falls on
    // whole pixels; a component 1 px wide or tall gets only its background.
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    if (w <= 0.0f || h <= 0.0f)
        return;

    const juce::Rectangle<float> track { 0.5f, 0.5f, w, h };
    g.setColour (style.track);
    g.fillRoundedRectangle (track, style.cornerRadius);
    g.setColour (style.base.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (track, style.cornerRadius, 1.0f);

    if (bandShown)
        drawBand (g, track);
    drawBar (g, track);
}

void GradientMeter::drawBand (juce::Graphics& g, juce::Rectangle<float> track) const
{
    const auto h = track.getHeight();
    // Both edges are rounded to whole pixels. With h = 99, the range −60 to 0 and the band −21 to
    // −15: the top is round(99.5 − 0.75 × 99) = 25 and the bottom is round(99.5 − 0.65 × 99) = 35,
    // a band 10 px tall.
    const auto top = (float) std::round (h + 0.5f - proportion (bandHighDb) * h);
    const auto bottom = (float) std::round (h + 0.5f - proportion (bandLowDb) * h);
    g.setColour (style.band.withAlpha (bandFillAlpha));
    g.fillRect (juce::Rectangle<float> (0.5f, top, track.getWidth(), bottom - top));
    g.setColour (style.band);
    g.fillRect (juce::Rectangle<float> (0.5f, top, track.getWidth(), 1.0f));
    g.fillRect (juce::Rectangle<float> (0.5f, bottom - 1.0f, track.getWidth(), 1.0f));
}

// Drawn after the band, so the band shows only above the bar.
void GradientMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> track) const
{
    const auto h = track.getHeight();
    const auto b = proportion (level) * h;
    // A level at or below the range's floor, or NaN, maps to 0, so no bar is drawn.
    if (b <= 0.0f)
        return;
    const auto bottom = h + 0.5f;
    // The gradient runs only over the bar's own height, from the base colour at the bottom to the
    // colour chosen for the present level at its top.
    g.setGradientFill (juce::ColourGradient::vertical (style.base, bottom, topColour (level), bottom - b));
    g.fillRoundedRectangle (juce::Rectangle<float> (0.5f, bottom - b, track.getWidth(), b), style.cornerRadius);
}
