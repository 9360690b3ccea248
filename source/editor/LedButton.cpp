/*
 * Paints a switch key for the framework button: a rounded key with a vertical gradient, an
 * outline, an LED with a glow when lit, and a bold caption followed by a lighter sub-caption.
 * keyColours picks the gradient and text colours from the lit, enabled, pressed and hovered
 * states, and paintButton draws the key, then the LED, then the captions in that order. isLit lets
 * forcedLit light the LED whatever the toggle state, but only while the button is enabled.
 */
#include "editor/LedButton.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"

namespace
{
constexpr juce::uint32 litTop = 0xff34402a;
constexpr juce::uint32 litBottom = 0xff1e2618;
constexpr juce::uint32 slateTop = 0xff2a313a;
constexpr juce::uint32 slateBottom = 0xff181d23;
constexpr juce::uint32 litText = 0xfff0f0f0;
constexpr juce::uint32 unlitText = 0xffacb4bf;
constexpr juce::uint32 disabledText = corvane::colours::dimText;
constexpr juce::uint32 keyOutline = corvane::colours::outline;
constexpr juce::uint32 ledLime = corvane::colours::tuneLime;
constexpr juce::uint32 ledOff = 0xff1b2026;
constexpr juce::uint8 glowAlpha = 64;

constexpr float pressedKeep = 0.8695652f;
constexpr float hoverKeep = 0.9259259f;
constexpr float cornerRadius = 4.0f;
constexpr float ledLeft = 7.5f;
constexpr float ledDiameter = 10.0f;
constexpr float glowLeft = 3.5f;
constexpr float glowDiameter = 18.0f;
constexpr float textLeft = 24.5f;
constexpr float textFontHeight = 12.0f;

// Applies one map to the red, green and blue channels and leaves alpha as it was.
template <typename ChannelMap>
juce::Colour mapChannels (juce::Colour colour, ChannelMap map)
{
    return juce::Colour (map (colour.getRed()), map (colour.getGreen()), map (colour.getBlue()), colour.getAlpha());
}

juce::Colour darkened (juce::Colour colour)
{
    // Scales each channel toward black; for example, 200 becomes 200 × 0.8695652 ≈ 173.9, which
    // the cast truncates to 173.
    return mapChannels (colour, [] (juce::uint8 c) { return (juce::uint8) ((float) c * pressedKeep); });
}

juce::Colour brightened (juce::Colour colour)
{
    // Moves each channel toward white, keeping that share of its distance from 255; for example,
    // 100 becomes 255 − 155 × 0.9259259 ≈ 111.5, which truncates to 111.
    return mapChannels (colour, [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * hoverKeep); });
}

// Gives a circle's square from its left edge and vertical centre, so the LED and its glow can
// share one centre line.
juce::Rectangle<float> circle (float left, float centreY, float diameter)
{
    return { left, centreY - diameter / 2.0f, diameter, diameter };
}
} // namespace

LedButton::KeyColours LedButton::keyColours (bool lit, bool enabled, bool down, bool highlighted) noexcept
{
    // The lit text colour ignores enabled, while an unlit key greys its text when disabled.
    KeyColours colours { juce::Colour (lit ? litTop : slateTop),
        juce::Colour (lit ? litBottom : slateBottom),
        juce::Colour (lit ? litText : (enabled ? unlitText : disabledText)) };
    // Pressed takes precedence over hovered, and a disabled key skips both changes.
    if (enabled && down)
    {
        colours.top = darkened (colours.top);
        colours.bottom = darkened (colours.bottom);
    }
    else if (enabled && highlighted)
    {
        colours.top = brightened (colours.top);
        colours.bottom = brightened (colours.bottom);
    }
    return colours;
}

LedButton::LedButton (const juce::String& name, const juce::String& captionText, const juce::String& subCaptionText)
    : juce::Button (name)
    , caption (captionText)
    , subCaption (subCaptionText)
{
}

bool LedButton::isLit() const
{
    return isEnabled() && (forcedLit || getToggleState());
}

void LedButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Inset half a pixel, one pixel smaller than the button, so the 1 px outline falls on whole
    // pixels.
    const auto key = juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0));
    const auto lit = isLit();
    const auto colours = keyColours (lit, isEnabled(), down, highlighted);
    drawKey (g, key, colours);
    // The key starts at y = 0.5, so its height / 2 + 0.5 is the key's vertical centre.
    drawLed (g, key.getHeight() / 2.0f + 0.5f, lit);
    drawCaptions (g, key, colours.text);
}

void LedButton::drawKey (juce::Graphics& g, juce::Rectangle<float> key, const KeyColours& colours) const
{
    g.setGradientFill (juce::ColourGradient::vertical (colours.top, key.getY(), colours.bottom, key.getBottom()));
    g.fillRoundedRectangle (key, cornerRadius);
    g.setColour (juce::Colour (keyOutline));
    g.drawRoundedRectangle (key, cornerRadius, 1.0f);
}

void LedButton::drawLed (juce::Graphics& g, float centreY, bool lit) const
{
    if (lit)
    {
        g.setColour (juce::Colour (ledLime).withAlpha (glowAlpha));
        // The glow goes down first so the LED covers its middle; the glow (left 3.5, 18 px) and
        // the LED (left 7.5, 10 px) both centre at x = 12.5.
        g.fillEllipse (circle (glowLeft, centreY, glowDiameter));
    }
    g.setColour (juce::Colour (lit ? ledLime : ledOff));
    g.fillEllipse (circle (ledLeft, centreY, ledDiameter));
}

void LedButton::drawCaptions (juce::Graphics& g, juce::Rectangle<float> key, juce::Colour ink) const
{
    const auto captionFont = CorvaneTheme::monoBoldFont (textFontHeight);
    // Measured with a trailing space in the same bold face, so the sub-caption starts one space
    // after the caption.
    const auto captionWidth = CorvaneTheme::textWidth (captionFont, caption + " ");
    g.setColour (ink);
    g.setFont (captionFont);
    g.drawText (caption, juce::Rectangle<float> (textLeft, 0.5f, captionWidth + 2.0f, key.getHeight()), juce::Justification::centredLeft, false);
    g.setFont (CorvaneTheme::font (textFontHeight));
    const auto subLeft = captionWidth + textLeft;
    // Sized so that the sub-caption box ends at the key's right edge: its left edge plus this
    // width comes to the key's width plus 0.5.
    g.drawText (subCaption, juce::Rectangle<float> (subLeft, 0.5f, key.getWidth() + 0.5f - textLeft - captionWidth, key.getHeight()), juce::Justification::centredLeft, false);
}
