/*
 * Paints the editor's fixed artwork: a gradient background with faint scan lines, the badge, the
 * maker and product names with the version, three panels and three wells, the VOICE and TUNE
 * headers, the panel captions and the model plate. The de-esser light and its caption are painted
 * by a separate function that takes the lit state. Positions come from EditorLayout's rectangles
 * or from literal coordinates here, and fonts and localized texts come from CorvaneTheme.
 * paintBackground and drawnTexts build their captions from the same captions list, and drawnTexts
 * repeats the other drawn strings with the fonts used to draw them.
 */
#include "editor/EditorArtwork.h"

#include "BinaryData.h"
#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"
#include "editor/EditorLayout.h"

namespace EditorArtwork
{
namespace
{
using namespace EditorLayout;

constexpr juce::uint32 backgroundTop = 0xff232a33;
constexpr juce::uint32 backgroundBottom = 0xff151a20;
constexpr juce::uint32 panelTop = 0xff0f1419;
constexpr juce::uint32 panelBottom = 0xff171d24;
constexpr juce::uint32 panelOutline = corvane::colours::outline;
constexpr juce::uint32 productNameColour = 0xffe8e8e8;
constexpr juce::uint32 versionColour = 0xff9d9ba3;
constexpr juce::uint32 tuneLime = corvane::colours::tuneLime;
constexpr juce::uint32 subLabelColour = 0xffc8c4cf;
constexpr juce::uint32 plateFill = 0xff0b0f13;
constexpr juce::uint32 plateOutline = 0xff2a323c;
constexpr juce::uint32 plateText = 0xff5d6570;
constexpr juce::uint32 deEssOff = 0xff2a2f3a;
// Alpha bytes out of 255: 153 is 60 percent, and 64 is about a quarter.
constexpr juce::uint8 shadowAlpha = 153;
constexpr juce::uint8 glowAlpha = 64;

juce::String versionText()
{
    // The version macro is appended after a "v" prefix.
    return juce::String ("v") + LUMISOLA_VERSION;
}

// The font is taken by value, so the caller's font keeps its kerning; the factor is extra letter
// spacing as a proportion of the font height.
juce::Font withKerning (juce::Font font, float factor)
{
    font.setExtraKerningFactor (factor);
    return font;
}

juce::String voiceSubtitle()
{
    return CorvaneTheme::localized ("歌声を作る", "Shape your vocal");
}
juce::String tuneSubtitle()
{
    return CorvaneTheme::localized ("音程", "Pitch");
}
juce::String deEssCaption()
{
    return CorvaneTheme::localized ("サ行を抑え中", "Taming S sounds");
}
juce::String plateLabel()
{
    // The middle dots are not ASCII, so the literal is decoded as UTF-8.
    return juce::String::fromUTF8 ("VOCAL · CHANNEL · LM-1");
}
juce::Font plateFont()
{
    return withKerning (CorvaneTheme::monoFont (12.0f), 0.3f);
}
juce::Font panelTitleFont()
{
    return withKerning (CorvaneTheme::monoBoldFont (15.0f), 0.18f);
}

// One fixed label: its text, its font, an ARGB colour and the box it is centred in.
struct Caption
{
    juce::String text;
    juce::Font font;
    juce::uint32 colour;
    Rect box;
};

// The fixed labels of the panels, drawn centred in their boxes.
std::vector<Caption> captions()
{
    // Built afresh on each call, so the texts follow the display language and the fonts come from
    // the currently loaded faces.
    const auto labelFont = CorvaneTheme::monoBoldFont (13.0f);
    const auto subFont = CorvaneTheme::font (12.0f);
    return {
        { "OUT", CorvaneTheme::monoBoldFont (15.0f), productNameColour, { 632, 104, 80, 16 } },
        { "SHINE", labelFont, corvane::colours::violet, shineLabel },
        { "SPACE", labelFont, corvane::colours::violet, spaceLabel },
        { "ECHO", labelFont, corvane::colours::violet, echoLabel },
        { "PITCH", labelFont, dimLabel, pitchLabel },
        { "KEY", labelFont, dimLabel, keyLabel },
        { CorvaneTheme::localized ("艶", "Cuts through"), subFont, subLabelColour, shineSubLabel },
        { CorvaneTheme::localized ("響き", "Hall"), subFont, subLabelColour, spaceSubLabel },
        { CorvaneTheme::localized ("エコー", "Echo"), subFont, subLabelColour, echoSubLabel },
        { CorvaneTheme::localized ("声の大きさ", "Voice level"), subFont, subLabelColour, outSubLabel },
        { CorvaneTheme::localized ("音程を整える", "Tunes notes"), subFont, dimLabel, pitchSubLabel },
    };
}

void drawShadowedText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour, float x, float baseline)
{
    g.setFont (font);
    // The shadow is the same text in 60 percent black one pixel lower, drawn first so the coloured
    // text lands on top of it.
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    g.drawSingleLineText (text, juce::roundToInt (x), juce::roundToInt (baseline + 1.0f));
    g.setColour (colour);
    g.drawSingleLineText (text, juce::roundToInt (x), juce::roundToInt (baseline));
}

void drawPanel (juce::Graphics& g, Rect panel)
{
    const auto area = panel.toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (panelTop), area.getY(), juce::Colour (panelBottom), area.getBottom()));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (juce::Colour (panelOutline));
    // Insetting by half a pixel makes the one-pixel stroke fill whole pixels inside the panel
    // instead of straddling its edge.
    g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
    // A faint white line one pixel below the panel, inset 6 px on each side to clear the corner
    // radius, gives a lit lower edge.
    g.fillRect (juce::Rectangle<float> (area.getX() + 6.0f, area.getBottom() + 1.0f, area.getWidth() - 12.0f, 1.0f));
}

void drawWell (juce::Graphics& g, Rect well)
{
    const auto area = well.toFloat();
    g.setColour (juce::Colour (wellFill));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (wellOutline));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 128));
    // A half-black line one pixel below the well's top, inset 4 px to clear its corners, reads as
    // an inner shadow.
    g.fillRect (juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + 1.0f, area.getWidth() - 8.0f, 1.0f));
}

void drawPanelHeader (juce::Graphics& g, Rect panel, const juce::String& title, juce::Colour titleColour, const juce::String& subtitle)
{
    const auto titleFont = panelTitleFont();
    const auto x = (float) panel.getX() + 16.0f;
    const auto baseline = (float) panel.getY() + 24.0f;
    drawShadowedText (g, title, titleFont, titleColour, x, baseline);
    // The subtitle starts 8 px after the title's rounded width: for a panel at x 8 the title
    // starts at 24, and a title 40.4 px wide puts the subtitle at 24 + 40 + 8 = 72.
    const auto subtitleX = x + (float) juce::roundToInt (CorvaneTheme::textWidth (titleFont, title)) + 8.0f;
    // The subtitle takes the title colour's alpha, so the TUNE header, whose title is at alpha
    // 128, gets a subtitle dimmed to match.
    drawShadowedText (g, subtitle, CorvaneTheme::font (14.0f), juce::Colour (subtitleGrey).withAlpha (titleColour.getAlpha()), subtitleX, baseline);
}

void drawCentred (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::uint32 colour, Rect box)
{
    g.setFont (font);
    g.setColour (juce::Colour (colour));
    // With false, text too wide for the box gets no ellipsis.
    g.drawText (text, box, juce::Justification::centred, false);
}

void drawScanLines (juce::Graphics& g, int width, int height)
{
    for (int y = 0; y < height; y += 2)
    {
        // Every second row gets a white line whose alpha cycles from 3 to 9: y 0 gives 3, y 2
        // gives 3 + 74 % 7 = 7, and y 4 gives 3 + 148 % 7 = 4.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (3 + (37 * y) % 7)));
        g.fillRect (0, y, width, 1);
    }
}
} // namespace

juce::String autoSubCaption()
{
    return CorvaneTheme::localized ("聞き取る", "Listen");
}

juce::String singSubCaption()
{
    return CorvaneTheme::localized ("歌う", "Vocal");
}

juce::String robotSubCaption()
{
    return CorvaneTheme::localized ("ケロ", "Robot");
}

std::unique_ptr<juce::Drawable> makeBadge()
{
    const auto svgText = juce::String::fromUTF8 (BinaryData::lumisolalogo_svg, BinaryData::lumisolalogo_svgSize);
    auto svg = juce::XmlDocument::parse (svgText);
    // A logo that does not parse gives a null badge, which paintBackground skips.
    if (svg == nullptr)
        return {};

    for (auto* child = svg->getFirstChildElement(); child != nullptr;)
    {
        // The next sibling is read before the current element may be removed and deleted, so the
        // loop never follows a freed node.
        auto* next = child->getNextElement();
        // Only direct children named text are removed; text nested inside groups stays.
        if (child->hasTagName ("text"))
            svg->removeChildElement (child, true);
        child = next;
    }
    // The view box and size are set to 40 x 40 whatever the file declares, to match the box the
    // badge is drawn into.
    svg->setAttribute ("viewBox", "0 0 40 40");
    svg->setAttribute ("width", "40");
    svg->setAttribute ("height", "40");
    return juce::Drawable::createFromSVG (*svg);
}

void paintBackground (juce::Graphics& g, int width, int height, const juce::Drawable* badge)
{
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (backgroundTop), 0.0f, juce::Colour (backgroundBottom), (float) height));
    g.fillAll();
    // Scan lines go on before the panels, whose opaque gradient fills then hide them inside the
    // panels.
    drawScanLines (g, width, height);

    if (badge != nullptr)
        badge->drawWithin (g, { 8.0f, 2.0f, 40.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);

    g.setFont (CorvaneTheme::monoFont (12.0f));
    g.setColour (juce::Colour (corvane::colours::accent));
    g.drawText ("CORVANE", Rect (56, 4, 112, 14), juce::Justification::centredLeft, false);
    g.setFont (CorvaneTheme::boldFont (20.0f));
    g.setColour (juce::Colour (productNameColour));
    // drawSingleLineText takes a baseline, so 38 is where the letters sit, not their top.
    g.drawSingleLineText ("LUMISOLA", 56, 38);
    g.setFont (CorvaneTheme::monoFont (12.0f));
    g.setColour (juce::Colour (versionColour));
    g.drawText (versionText(), Rect (168, 4, 60, 14), juce::Justification::centredLeft, false);

    for (auto panel : { voicePanel, tunePanel, outPanel })
        drawPanel (g, panel);
    // Wells are drawn after the panels because the needle and meter wells lie inside panels and
    // must cover their fill.
    for (auto well : { infoBarBounds, needleWell, meterWell })
        drawWell (g, well);

    drawPanelHeader (g, voicePanel, "VOICE", juce::Colour (corvane::colours::violet), voiceSubtitle());
    drawPanelHeader (g, tunePanel, "TUNE", juce::Colour (tuneLime).withAlpha ((juce::uint8) 128), tuneSubtitle());

    for (const auto& caption : captions())
        drawCentred (g, caption.text, caption.font, caption.colour, caption.box);

    // The plate is drawn last in this function, over the VOICE panel.
    g.setColour (juce::Colour (plateFill));
    g.fillRoundedRectangle (modelPlate.toFloat(), 3.0f);
    g.setColour (juce::Colour (plateOutline));
    g.drawRoundedRectangle (modelPlate.toFloat().reduced (0.5f), 3.0f, 1.0f);
    drawCentred (g, plateLabel(), plateFont(), plateText, modelPlate);
}

void drawDeEssIndicator (juce::Graphics& g, bool lit)
{
    if (lit)
    {
        g.setColour (juce::Colour (corvane::colours::violet).withAlpha (glowAlpha));
        // The 16 px glow at 34, 302 and the 9 px dot at 37.5, 305.5 share the centre 42, 310 (34 +
        // 8 and 37.5 + 4.5 across, 302 + 8 and 305.5 + 4.5 down).
        g.fillEllipse (34.0f, 302.0f, 16.0f, 16.0f);
    }
    g.setColour (juce::Colour (lit ? corvane::colours::violet : deEssOff));
    g.fillEllipse (37.5f, 305.5f, 9.0f, 9.0f);

    g.setFont (CorvaneTheme::font (12.0f));
    g.setColour (juce::Colour (lit ? corvane::colours::violet : subtitleGrey));
    // The caption box ends at 54 + 128 = 182, the same right edge as deEssLight (32 + 150), the
    // hover zone that covers light and caption together.
    g.drawText (deEssCaption(), Rect (54, 300, 128, 20), juce::Justification::centredLeft, false);
}

std::vector<DrawnText> drawnTexts()
{
    // These strings and fonts are the ones paintBackground and drawDeEssIndicator draw, each with
    // the font it is drawn in.
    std::vector<DrawnText> texts {
        { "CORVANE", CorvaneTheme::monoFont (12.0f) },
        { "LUMISOLA", CorvaneTheme::boldFont (20.0f) },
        { versionText(), CorvaneTheme::monoFont (12.0f) },
        { "VOICE", panelTitleFont() },
        { "TUNE", panelTitleFont() },
        { voiceSubtitle(), CorvaneTheme::font (14.0f) },
        { tuneSubtitle(), CorvaneTheme::font (14.0f) },
        { plateLabel(), plateFont() },
        { deEssCaption(), CorvaneTheme::font (12.0f) },
    };
    // The captions come from the same list paintBackground draws, so they match it text for text.
    for (const auto& caption : captions())
        texts.push_back ({ caption.text, caption.font });
    return texts;
}
} // namespace EditorArtwork
