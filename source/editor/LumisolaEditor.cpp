#include "editor/LumisolaEditor.h"

#include "BinaryData.h"
#include "core/ParameterIds.h"
#include "core/ParameterLayout.h"
#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"
#include "editor/HelpTexts.h"

#include <cmath>

namespace
{
using Rect = juce::Rectangle<int>;

// Layout, editor pixels.
const Rect shineBounds { 22, 150, 88, 88 };
const Rect spaceBounds { 122, 150, 88, 88 };
const Rect echoBounds { 222, 150, 88, 88 };
const Rect pitchBounds { 368, 236, 96, 96 };
const Rect needleBounds { 360, 128, 236, 88 };
const Rect keyBounds { 476, 236, 124, 44 };
const Rect autoButtonBounds { 476, 312, 124, 28 };
const Rect autoStatusBounds { 476, 346, 124, 16 };
const Rect singBounds { 608, 9, 104, 26 };
const Rect robotBounds { 360, 382, 112, 28 };
const Rect meterBounds { 654, 128, 36, 254 };
const Rect infoBarBounds { 8, 48, 704, 32 };
const Rect presetBarBounds { 264, 10, 292, 24 };

// Captions and labels under the knobs.
const Rect shineLabel { 22, 244, 88, 18 }, shineSubLabel { 22, 262, 88, 16 };
const Rect spaceLabel { 122, 244, 88, 18 }, spaceSubLabel { 122, 262, 88, 16 };
const Rect echoLabel { 222, 244, 88, 18 }, echoSubLabel { 222, 262, 88, 16 };
const Rect pitchLabel { 368, 336, 96, 18 }, pitchSubLabel { 368, 354, 96, 16 };
const Rect keyLabel { 476, 286, 124, 18 };
const Rect outSubLabel { 632, 392, 80, 16 };

const Rect voicePanel { 8, 92, 316, 336 };
const Rect tunePanel { 336, 92, 284, 336 };
const Rect outPanel { 632, 92, 80, 336 };
const Rect needleWell { 357, 125, 242, 94 };
const Rect meterWell { 651, 125, 42, 260 };
const Rect modelPlate { 32, 384, 268, 28 };

struct HoverZone
{
    const char* zone;
    std::vector<Rect> rectangles;
};

// First match wins. The TUNE panel's zones cover each control with its
// captions: the PITCH knob with both labels, the needle's well, the key
// selector down to the AUTO status, the ROBOT key; SING is in the header.
const std::vector<HoverZone>& hoverZones()
{
    static const std::vector<HoverZone> zones {
        { "shine", { shineBounds, shineLabel, shineSubLabel, { 32, 300, 150, 20 } } },
        { "space", { spaceBounds, spaceLabel, spaceSubLabel } },
        { "echo", { echoBounds, echoLabel, echoSubLabel } },
        { "out", { meterBounds, outSubLabel } },
        { "preset", { presetBarBounds } },
        { "pitch", { { 368, 236, 96, 134 } } },
        { "needle", { needleWell } },
        { "key", { { 476, 236, 124, 126 } } },
        { "robot", { robotBounds } },
        { "sing", { singBounds } },
    };
    return zones;
}

// Colours of the artwork.
constexpr juce::uint32 backgroundTop = 0xff232a33;
constexpr juce::uint32 backgroundBottom = 0xff151a20;
constexpr juce::uint32 panelTop = 0xff0f1419;
constexpr juce::uint32 panelBottom = 0xff171d24;
constexpr juce::uint32 panelOutline = 0xff05070a;
constexpr juce::uint32 wellFill = 0xff06090c;
constexpr juce::uint32 wellOutline = 0xff2d353f;
constexpr juce::uint32 productNameColour = 0xffe8e8e8;
constexpr juce::uint32 versionColour = 0xff9d9ba3;
constexpr juce::uint32 tuneLime = 0xffc5f636;
constexpr juce::uint32 subtitleGrey = 0xff8a8890;
constexpr juce::uint32 dimLabel = 0xff4a5260;
constexpr juce::uint32 subLabelColour = 0xffc8c4cf;
constexpr juce::uint32 plateFill = 0xff0b0f13;
constexpr juce::uint32 plateOutline = 0xff2a323c;
constexpr juce::uint32 plateText = 0xff5d6570;
constexpr juce::uint32 deEssOff = 0xff2a2f3a;
constexpr juce::uint8 shadowAlpha = 153;
constexpr juce::uint8 glowAlpha = 64;

constexpr int keyItemCount = 13;
constexpr float meterMinimumDb = -60.0f;

juce::String versionText()
{
    return juce::String ("v") + LUMISOLA_VERSION;
}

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
juce::String plateLabel()
{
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
    g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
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
    g.fillRect (juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + 1.0f, area.getWidth() - 8.0f, 1.0f));
}

void drawPanelHeader (juce::Graphics& g, Rect panel, const juce::String& title, juce::Colour titleColour, const juce::String& subtitle)
{
    const auto titleFont = panelTitleFont();
    const auto x = (float) panel.getX() + 16.0f;
    const auto baseline = (float) panel.getY() + 24.0f;
    drawShadowedText (g, title, titleFont, titleColour, x, baseline);
    const auto subtitleX = x + (float) juce::roundToInt (CorvaneTheme::textWidth (titleFont, title)) + 8.0f;
    drawShadowedText (g, subtitle, CorvaneTheme::font (14.0f), juce::Colour (subtitleGrey).withAlpha (titleColour.getAlpha()), subtitleX, baseline);
}

void drawCentred (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::uint32 colour, Rect box)
{
    g.setFont (font);
    g.setColour (juce::Colour (colour));
    g.drawText (text, box, juce::Justification::centred, false);
}

void drawScanLines (juce::Graphics& g, int width, int height)
{
    for (int y = 0; y < height; y += 2)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (3 + (37 * y) % 7)));
        g.fillRect (0, y, width, 1);
    }
}
} // namespace

juce::Font LumisolaEditor::LmLook::getComboBoxFont (juce::ComboBox&)
{
    return CorvaneTheme::monoFont (16.0f);
}

LumisolaEditor::TypefacesLoaded::TypefacesLoaded()
{
    CorvaneTheme::loadTypefaces();
}

LumisolaEditor::LumisolaEditor (LumisolaProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processor (owner)
    , autoButton ("autoButton", "AUTO", autoSubCaption())
    , singButton ("singButton", "SING", singSubCaption())
    , robotButton ("robotButton", "ROBOT", robotSubCaption())
    , infoBar (InfoBar::HelpSource { [] (const juce::String& zone) { return helpTextFor (zone); }, [] { return HelpTexts::idle(); } })
    , presetBar (owner.getPresetSource())
{
    setLookAndFeel (&look);
    makeBadge();

    setUpKnob (shineKnob, ParameterIds::shine, 16.0f);
    setUpKnob (spaceKnob, ParameterIds::space, 16.0f);
    setUpKnob (echoKnob, ParameterIds::echo, 16.0f);
    setUpKnob (pitchKnob, ParameterIds::pitch, 18.0f);

    needle.setComponentID ("needle");
    addAndMakeVisible (needle);

    setUpKeySelector();
    setUpAutoControls();

    for (auto* button : { &singButton, &robotButton })
    {
        button->setComponentID (button->getName());
        button->setClickingTogglesState (true);
        addAndMakeVisible (*button);
    }
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.getParameterState(), ParameterIds::sing, singButton));
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.getParameterState(), ParameterIds::robot, robotButton));

    setUpMeter();

    infoBar.setFont (CorvaneTheme::font (13.5f));
    infoBar.setComponentID ("infoBar");
    addAndMakeVisible (infoBar);
    presetBar.setName ("presetBar");
    presetBar.setComponentID ("presetBar");
    addAndMakeVisible (presetBar);

    addMouseListener (this, true);
    setResizable (false, false);
    setSize (editorWidth, editorHeight);

    timerCallback();
    startTimer (timerIntervalMs);
}

LumisolaEditor::~LumisolaEditor()
{
    stopTimer();
    removeMouseListener (this);
    setLookAndFeel (nullptr);
    buttonAttachments.clear();
    keyAttachment.reset();
    sliderAttachments.clear();
}

void LumisolaEditor::makeBadge()
{
    const auto svgText = juce::String::fromUTF8 (BinaryData::lumisolalogo_svg, BinaryData::lumisolalogo_svgSize);
    auto svg = juce::XmlDocument::parse (svgText);
    if (svg == nullptr)
        return;

    for (auto* child = svg->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasTagName ("text"))
            svg->removeChildElement (child, true);
        child = next;
    }
    svg->setAttribute ("viewBox", "0 0 40 40");
    svg->setAttribute ("width", "40");
    svg->setAttribute ("height", "40");
    badge = juce::Drawable::createFromSVG (*svg);
}

void LumisolaEditor::setUpKnob (CorvaneKnob& knob, const char* id, float valueTextHeight)
{
    knob.setName (id);
    knob.setComponentID (id);
    knob.setValueTextHeight (valueTextHeight);
    knob.setValueFormatter ([] (double value) { return juce::String (juce::roundToInt (value)); });
    addAndMakeVisible (knob);
    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.getParameterState(), id, knob));
}

void LumisolaEditor::setUpKeySelector()
{
    keySelector.setComponentID (ParameterIds::key);
    const auto& names = getKeyNames();
    for (int value = 0; value < keyItemCount; ++value)
        keySelector.addItem (names[value], value + 1);
    keySelector.setColour (juce::ComboBox::backgroundColourId, juce::Colour (wellFill));
    keySelector.setColour (juce::ComboBox::outlineColourId, juce::Colour (wellOutline));
    for (auto id : { juce::ComboBox::textColourId, juce::ComboBox::arrowColourId, juce::ComboBox::focusedOutlineColourId })
        keySelector.setColour (id, juce::Colour (dimLabel));
    addAndMakeVisible (keySelector);
    keyAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.getParameterState(), ParameterIds::key, keySelector);
}

void LumisolaEditor::setUpAutoControls()
{
    autoButton.setComponentID (autoButton.getName());
    autoButton.onClick = [this] { processor.startKeyDetection(); };
    addAndMakeVisible (autoButton);

    autoStatus.setComponentID ("autoStatus");
    autoStatus.setFont (CorvaneTheme::monoFont (12.0f));
    autoStatus.setColour (juce::Label::textColourId, juce::Colour (subtitleGrey));
    autoStatus.setJustificationType (juce::Justification::centred);
    autoStatus.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (autoStatus);
}

void LumisolaEditor::setUpMeter()
{
    GradientMeter::Style style;
    style.minimumDb = meterMinimumDb;
    style.maximumDb = 0.0f;
    style.warnDb = -15.0f;
    style.hotDb = -9.0f;
    style.clipDb = -3.0f;
    style.level = juce::Colour (corvane::colours::violet);
    style.background = juce::Colour (0xff13181f);
    style.track = juce::Colour (wellFill);
    outMeter.setStyle (style);
    outMeter.setTargetBand (-21.0f, -15.0f);
    outMeter.setComponentID ("outMeter");
    addAndMakeVisible (outMeter);
}

void LumisolaEditor::resized()
{
    shineKnob.setBounds (shineBounds);
    spaceKnob.setBounds (spaceBounds);
    echoKnob.setBounds (echoBounds);
    pitchKnob.setBounds (pitchBounds);
    needle.setBounds (needleBounds);
    keySelector.setBounds (keyBounds);
    autoButton.setBounds (autoButtonBounds);
    autoStatus.setBounds (autoStatusBounds);
    singButton.setBounds (singBounds);
    robotButton.setBounds (robotBounds);
    outMeter.setBounds (meterBounds);
    infoBar.setBounds (infoBarBounds);
    presetBar.setBounds (presetBarBounds);
    rebuildBackground();
}

void LumisolaEditor::rebuildBackground()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    juce::Image image (juce::Image::ARGB, 2 * getWidth(), 2 * getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    paintBackground (g);
    background = image;
}

void LumisolaEditor::paint (juce::Graphics& g)
{
    if (background.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        if (! g.isClipEmpty())
            g.drawImageTransformed (background, juce::AffineTransform::scale (0.5f));
    }
    else
    {
        paintBackground (g);
    }
    drawDeEssIndicator (g, deEssLit);
}

void LumisolaEditor::paintBackground (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (backgroundTop), 0.0f, juce::Colour (backgroundBottom), (float) height));
    g.fillAll();
    drawScanLines (g, width, height);

    if (badge != nullptr)
        badge->drawWithin (g, { 8.0f, 2.0f, 40.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);

    g.setFont (CorvaneTheme::monoFont (12.0f));
    g.setColour (juce::Colour (corvane::colours::accent));
    g.drawText ("CORVANE", Rect (56, 4, 112, 14), juce::Justification::centredLeft, false);
    g.setFont (CorvaneTheme::boldFont (20.0f));
    g.setColour (juce::Colour (productNameColour));
    g.drawSingleLineText ("LUMISOLA", 56, 38);
    g.setFont (CorvaneTheme::monoFont (12.0f));
    g.setColour (juce::Colour (versionColour));
    g.drawText (versionText(), Rect (168, 4, 60, 14), juce::Justification::centredLeft, false);

    for (auto panel : { voicePanel, tunePanel, outPanel })
        drawPanel (g, panel);
    for (auto well : { infoBarBounds, needleWell, meterWell })
        drawWell (g, well);

    drawPanelHeader (g, voicePanel, "VOICE", juce::Colour (corvane::colours::violet), voiceSubtitle());
    drawPanelHeader (g, tunePanel, "TUNE", juce::Colour (tuneLime).withAlpha ((juce::uint8) 128), tuneSubtitle());

    for (const auto& caption : captions())
        drawCentred (g, caption.text, caption.font, caption.colour, caption.box);

    g.setColour (juce::Colour (plateFill));
    g.fillRoundedRectangle (modelPlate.toFloat(), 3.0f);
    g.setColour (juce::Colour (plateOutline));
    g.drawRoundedRectangle (modelPlate.toFloat().reduced (0.5f), 3.0f, 1.0f);
    drawCentred (g, plateLabel(), plateFont(), plateText, modelPlate);
}

void LumisolaEditor::drawDeEssIndicator (juce::Graphics& g, bool lit)
{
    if (lit)
    {
        g.setColour (juce::Colour (corvane::colours::violet).withAlpha (glowAlpha));
        g.fillEllipse (34.0f, 302.0f, 16.0f, 16.0f);
    }
    g.setColour (juce::Colour (lit ? corvane::colours::violet : deEssOff));
    g.fillEllipse (37.5f, 305.5f, 9.0f, 9.0f);

    g.setFont (CorvaneTheme::font (12.0f));
    g.setColour (juce::Colour (lit ? corvane::colours::violet : subtitleGrey));
    g.drawText (deEssCaption(), Rect (54, 300, 128, 20), juce::Justification::centredLeft, false);
}

void LumisolaEditor::timerCallback()
{
    refreshReadouts();
}

void LumisolaEditor::refreshReadouts()
{
    updateMeter();
    updateDeEssLight();
    updateNeedle();
    updateAutoStatus();
}

float LumisolaEditor::meterLevelFor (float readoutDb)
{
    return std::isfinite (readoutDb) ? readoutDb : meterMinimumDb - 1.0f;
}

bool LumisolaEditor::meterMoves (float shownDb, float newDb)
{
    return std::abs (newDb - shownDb) >= meterRepaintDb;
}

bool LumisolaEditor::deEssLightOn (float reductionDb)
{
    return reductionDb >= deEssLightDb;
}

void LumisolaEditor::updateMeter()
{
    const auto level = meterLevelFor (processor.getOutputLevelDb());
    if (meterMoves (outMeter.getLevel(), level))
    {
        outMeter.setLevel (level);
        outMeter.repaint();
    }
}

void LumisolaEditor::updateDeEssLight()
{
    const bool lit = deEssLightOn (processor.getDeEssReductionDb());
    if (lit == deEssLit)
        return;
    deEssLit = lit;
    repaint (deEssLightArea.getIntersection (getLocalBounds()));
}

float LumisolaEditor::nextNeedleAngle (float angle, double cents)
{
    const auto target = std::isfinite (cents) ? (float) juce::jlimit (-(double) needleRangeCents, (double) needleRangeCents, cents) * needleDegreesPerCent : 0.0f;
    angle += (target - angle) * needleFollow;
    return std::abs (target - angle) < needleSnapDegrees ? target : angle;
}

void LumisolaEditor::updateNeedle()
{
    const auto cents = processor.getPitchOffsetCents();
    needleValid = std::isfinite (cents);
    needleAngle = nextNeedleAngle (needleAngle, cents);
    needle.setReading (needleAngle, needleValid);
}

juce::String LumisolaEditor::autoStatusText (KeyDetector::State state)
{
    switch (state)
    {
        case KeyDetector::State::listening:
            return "LISTENING";
        case KeyDetector::State::done:
            return "DONE";
        case KeyDetector::State::givenUp:
            return "NO VOICE";
        case KeyDetector::State::idle:
            break;
    }
    return "AUTO, THEN SING";
}

void LumisolaEditor::updateAutoStatus()
{
    const auto state = processor.getKeyDetection().state;
    autoStatus.setText (autoStatusText (state), juce::dontSendNotification);
    const bool listening = state == KeyDetector::State::listening;
    if (autoButton.forcedLit != listening)
    {
        autoButton.forcedLit = listening;
        autoButton.repaint();
    }
}

std::vector<LumisolaEditor::DrawnText> LumisolaEditor::drawnTexts()
{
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
    for (const auto& caption : captions())
        texts.push_back ({ caption.text, caption.font });
    for (const auto* caption : { "AUTO", "SING", "ROBOT" })
        texts.push_back ({ caption, CorvaneTheme::monoBoldFont (12.0f) });
    for (const auto& subCaption : { autoSubCaption(), singSubCaption(), robotSubCaption() })
        texts.push_back ({ subCaption, CorvaneTheme::font (12.0f) });
    for (auto state : { KeyDetector::State::idle, KeyDetector::State::listening, KeyDetector::State::done, KeyDetector::State::givenUp })
        texts.push_back ({ autoStatusText (state), CorvaneTheme::monoFont (12.0f) });
    for (const auto& name : getKeyNames())
        texts.push_back ({ name, CorvaneTheme::monoFont (16.0f) });
    return texts;
}

juce::String LumisolaEditor::hoverZoneAt (juce::Point<int> position)
{
    for (const auto& zone : hoverZones())
        for (const auto& rectangle : zone.rectangles)
            if (rectangle.contains (position))
                return zone.zone;
    return {};
}

juce::String LumisolaEditor::helpTextFor (const juce::String& zone)
{
    return HelpTexts::forZone (zone);
}

void LumisolaEditor::showZoneAt (juce::Point<int> editorPosition)
{
    const auto zone = hoverZoneAt (editorPosition);
    if (zone != infoBar.getZone())
        infoBar.setZone (zone);
}

void LumisolaEditor::mouseMove (const juce::MouseEvent& event)
{
    showZoneAt (event.getEventRelativeTo (this).getPosition());
}

void LumisolaEditor::mouseEnter (const juce::MouseEvent& event)
{
    showZoneAt (event.getEventRelativeTo (this).getPosition());
}

void LumisolaEditor::mouseExit (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).getPosition();
    if (! getLocalBounds().contains (position))
        infoBar.setZone ({});
}
