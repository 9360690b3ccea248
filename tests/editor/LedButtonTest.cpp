#include "editor/LedButton.h"
#include "editor/ComponentProbes.h"
#include "editor/CorvaneTheme.h"

#include <gtest/gtest.h>

namespace
{
struct KeyCase
{
    const char* name;
    bool lit, enabled, down, highlighted;
    juce::uint32 top, bottom, text;
};

TEST (LedButtonColours, KeyColoursByState)
{
    const KeyCase cases[] = {
        { "lit", true, true, false, false, 0xff34402a, 0xff1e2618, 0xfff0f0f0 },
        // 255 − (255 − c) × 0.9259259, truncated: (0x34, 0x40, 0x2a) → (67, 78, 57).
        { "lit and hovered", true, true, false, true, 0xff434e39, 0xff2e3629, 0xfff0f0f0 },
        // c × 0.8695652, truncated: (0x34, 0x40, 0x2a) → (45, 55, 36).
        { "lit and pressed", true, true, true, true, 0xff2d3724, 0xff1a2114, 0xfff0f0f0 },
        { "unlit", false, true, false, false, 0xff2a313a, 0xff181d23, 0xffacb4bf },
        { "unlit and hovered", false, true, false, true, 0xff394048, 0xff292d33, 0xffacb4bf },
        { "unlit and pressed", false, true, true, false, 0xff242a32, 0xff14191e, 0xffacb4bf },
        { "disabled, hovered and pressed", false, false, true, true, 0xff2a313a, 0xff181d23, 0xff4a5260 },
    };
    for (const auto& c : cases)
    {
        const auto colours = LedButton::keyColours (c.lit, c.enabled, c.down, c.highlighted);
        EXPECT_EQ (probes::hex (colours.top), probes::hex (juce::Colour (c.top))) << c.name;
        EXPECT_EQ (probes::hex (colours.bottom), probes::hex (juce::Colour (c.bottom))) << c.name;
        EXPECT_EQ (probes::hex (colours.text), probes::hex (juce::Colour (c.text))) << c.name;
    }
}

struct LitCase
{
    const char* name;
    bool toggled, forced, enabled, parentEnabled;
    bool lit;
};

TEST (LedButtonState, LitWhenEnabledAndOnOrForced)
{
    const LitCase cases[] = {
        { "off", false, false, true, true, false },
        { "toggled on", true, false, true, true, true },
        { "forced lit", false, true, true, true, true },
        { "toggled on but disabled", true, false, false, true, false },
        { "forced lit in a disabled parent", false, true, true, false, false },
    };
    for (const auto& c : cases)
    {
        juce::Component parent;
        LedButton key ("singButton", "SING", "Vocal");
        parent.addAndMakeVisible (key);
        key.setToggleState (c.toggled, juce::dontSendNotification);
        key.forcedLit = c.forced;
        key.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);
        EXPECT_EQ (key.isLit(), c.lit) << c.name;
        EXPECT_EQ (key.getName(), "singButton");
    }
}

struct LedPixelCase
{
    const char* name;
    bool toggled, enabled;
    juce::uint32 led;
    bool glow;
};

TEST (LedButtonPaint, LedIsLimeWhenLitWithAGlow)
{
    CorvaneTheme::loadTypefaces();
    const LedPixelCase cases[] = {
        { "on", true, true, 0xffc5f636, true },
        { "off", false, true, 0xff1b2026, false },
        { "on but disabled", true, false, 0xff1b2026, false },
    };
    for (const auto& c : cases)
    {
        LedButton key ("singButton", "SING", "Vocal");
        key.setSize (104, 26);
        key.setToggleState (c.toggled, juce::dontSendNotification);
        key.setEnabled (c.enabled);
        const auto image = probes::render (key);

        // 104 × 26: H = 25, the LED centred at (12.5, 13), 10 px across; the glow 18 px across.
        const auto led = image.getPixelAt (12, 13);
        EXPECT_EQ (probes::hex (led), probes::hex (juce::Colour (c.led))) << c.name;

        const auto ringPixel = image.getPixelAt (5, 13);
        const auto keyAt13 = LedButton::keyColours (c.glow, c.enabled, false, false);
        const auto bare = keyAt13.top.interpolatedWith (keyAt13.bottom, 13.0f / 25.0f);
        const auto expectedRing = c.glow ? bare.overlaidWith (juce::Colour (0xffc5f636).withAlpha ((juce::uint8) 64)) : bare;
        EXPECT_LE (probes::channelDistance (ringPixel, expectedRing), 3) << c.name << ": " << probes::hex (ringPixel);
    }
}

TEST (LedButtonPaint, CaptionsAreDrawnInTheTextColour)
{
    CorvaneTheme::loadTypefaces();
    LedButton key ("singButton", "SING", "Vocal");
    key.setSize (104, 26);
    key.setToggleState (true, juce::dontSendNotification);
    const auto image = probes::render (key);

    // Both texts are drawn in the lit text colour: on the dark key only that
    // colour can give pixels brighter in every channel than the unlit text
    // colour, however the framework anti-aliases the edges of small glyphs.
    const auto captionEnd = 24.5f + CorvaneTheme::textWidth (CorvaneTheme::monoFont (12.0f).boldened(), "SING ");
    const auto unlitText = juce::Colour (0xffacb4bf);
    const auto brighterThanUnlit = juce::jmax (unlitText.getRed(), unlitText.getGreen(), unlitText.getBlue());
    int captionInk = 0, subCaptionInk = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 24; x < image.getWidth(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); juce::jmin (pixel.getRed(), pixel.getGreen(), pixel.getBlue()) > brighterThanUnlit)
                ++((float) x < captionEnd ? captionInk : subCaptionInk);
    EXPECT_GT (captionInk, 10);
    EXPECT_GT (subCaptionInk, 0);
}
} // namespace
