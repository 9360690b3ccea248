/*
 * Paints the bar's two kinds of custom button. StampButton draws a gradient plate with a coloured
 * top strip, an accent outline and a centred bold label; its colours come from its Kind and
 * whether it is enabled. ChevronButton draws an underline and a stroked arrow whose direction
 * comes from its text. Both give juce::Button an empty name and keep their own text for painting.
 */
#include "presets/PresetBar.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"
#include "presets/PresetBarStyle.h"

namespace corvane
{
PresetBar::StampButton::StampButton (juce::String buttonText, Kind buttonKind)
    : juce::Button ({})
    , text (std::move (buttonText))
    , kind (buttonKind)
{
}

// YES and NO are only shown while they can be pressed, so they keep one look.
PresetBar::StampButton::Colours PresetBar::StampButton::coloursFor (bool enabled) const
{
    switch (kind)
    {
        case saveKind:
            // When disabled, SAVE and DEL draw both strip and label in the muted colour.
            return enabled ? Colours { colours::accent, colours::brightText } : Colours { colours::muted, colours::muted };
        case deleteKind:
            return enabled ? Colours { presetBarStyle::deleteAmber, presetBarStyle::deleteAmber } : Colours { colours::muted, colours::muted };
        case yesKind:
            return { presetBarStyle::warningRed, presetBarStyle::warningRed };
        case noKind:
            // NO takes the shared default below: a muted strip with bright text.
            break;
    }
    return { colours::muted, colours::brightText };
}

void PresetBar::StampButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto enabled = isEnabled();
    const auto stamp = coloursFor (enabled);

    // Swapping the gradient's ends while pressed makes the plate look pushed in.
    const auto top = juce::Colour (down ? presetBarStyle::stampBottom : presetBarStyle::stampTop);
    const auto bottom = juce::Colour (down ? presetBarStyle::stampTop : presetBarStyle::stampBottom);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.5f);

    g.setColour (colours::withAlpha (stamp.accent, highlighted ? 255 : 217));
    // The strip is 3 px high, 2 px while pressed, never taller than the button, and fully opaque
    // only while highlighted.
    g.fillRect (1.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmin (h, down ? 2.0f : 3.0f));

    // The outline fades from alpha 166 to 76 when disabled.
    g.setColour (colours::withAlpha (colours::accent, enabled ? 166 : 76));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 2.5f, 1.0f);

    g.setColour (juce::Colour (stamp.text));
    g.setFont (CorvaneTheme::boldFont (13.0f));
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, false);
}

//==============================================================================
PresetBar::ChevronButton::ChevronButton (juce::String buttonText)
    : juce::Button ({})
    , text (std::move (buttonText))
{
}

void PresetBar::ChevronButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    // The underline is drawn only when the button is wider than 8 px, inset 4 px on each side.
    if (w - 4.0f > 4.0f)
    {
        g.setColour (colours::withAlpha (presetBarStyle::separator, highlighted ? 230 : 140));
        g.fillRect (4.0f, h - 1.0f, w - 8.0f, 1.0f);
    }

    const auto arrow = down ? colours::accent : (highlighted ? colours::brightText : colours::muted);
    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f;
    // For "<" the middle point lies 2.4 px left of centre and the ends 2.4 px right, so the arrow
    // points left; any other text flips it to point right.
    const auto reach = text == "<" ? 2.4f : -2.4f;

    juce::Path path;
    path.startNewSubPath (cx + reach, cy - 4.0f);
    path.lineTo (cx - reach, cy);
    path.lineTo (cx + reach, cy + 4.0f);

    g.setColour (juce::Colour (arrow));
    g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace corvane
