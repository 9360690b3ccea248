/*
 * Builds the plug-in window: it loads the typefaces, sets up the knobs, the key selector, AUTO,
 * SING and ROBOT, the output meter, the help bar and the preset bar, and attaches each control to
 * the processor's parameter state. A timer polls the processor for output level, de-esser
 * reduction, pitch offset and key-detection state, and repaints only what has moved. Static
 * artwork is rendered into a cached image on each resize; the de-esser light is drawn over it on
 * every paint. The editor listens to mouse moves over all its children and shows the help for the
 * zone under the pointer.
 */
#include "editor/LumisolaEditor.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"
#include "editor/EditorArtwork.h"
#include "editor/EditorLayout.h"
#include "editor/HelpTexts.h"
#include "plugin/ControlTexts.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

#include <cmath>

namespace
{
using namespace EditorLayout;
using EditorArtwork::dimLabel;
using EditorArtwork::subtitleGrey;
using EditorArtwork::wellFill;
using EditorArtwork::wellOutline;

constexpr juce::uint32 meterBackground = 0xff13181f;
// The key selector lists this many names from getKeyNames; item IDs start at 1 because a ComboBox
// reserves ID 0 for no selection.
constexpr int keyItemCount = 13;
// Shared by the meter style and meterLevelFor, so a NaN readout lands 1 dB under the range and
// draws no bar.
constexpr float meterMinimumDb = -60.0f;
} // namespace

juce::Font LumisolaEditor::LmLook::getComboBoxFont (juce::ComboBox&)
{
    return CorvaneTheme::monoFont (16.0f);
}

// A member declared before the look and every control, so the typefaces are loaded before any of
// them sets a font or measures text.
LumisolaEditor::TypefacesLoaded::TypefacesLoaded()
{
    CorvaneTheme::loadTypefaces();
}

LumisolaEditor::LumisolaEditor (LumisolaProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processor (owner)
    , autoButton ("autoButton", "AUTO", EditorArtwork::autoSubCaption())
    , singButton ("singButton", "SING", EditorArtwork::singSubCaption())
    , robotButton ("robotButton", "ROBOT", EditorArtwork::robotSubCaption())
    , infoBar (InfoBar::HelpSource { [] (const juce::String& zone) { return helpTextFor (zone); }, [] { return HelpTexts::idle(); } })
    , presetBar (owner.getPresetSource())
{
    // Cleared again in the destructor before the member look is destroyed.
    setLookAndFeel (&look);
    badge = EditorArtwork::makeBadge();

    setUpKnob (shineKnob, ParameterIds::shine, 16.0f);
    setUpKnob (spaceKnob, ParameterIds::space, 16.0f);
    setUpKnob (echoKnob, ParameterIds::echo, 16.0f);
    setUpKnob (pitchKnob, ParameterIds::pitch, 18.0f);

    needle.setComponentID ("needle");
    addAndMakeVisible (needle);

    setUpKeySelector();
    setUpAutoControls();

    // Each key's component ID is its button name, such as singButton; a click flips the toggle,
    // and the attachments below carry it to the parameter.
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

    // Also receives mouse events from every child, so hovering a knob or key still updates the
    // help bar.
    addMouseListener (this, true);
    setResizable (false, false);
    // Going from zero to the fixed size triggers resized, which lays out the controls and builds
    // the cached background.
    setSize (editorWidth, editorHeight);

    // One poll before the first tick, so the readouts are current when the window first shows.
    timerCallback();
    startTimer (timerIntervalMs);
}

LumisolaEditor::~LumisolaEditor()
{
    // The timer stops first, so no poll runs while parts of the window are being torn down.
    stopTimer();
    removeMouseListener (this);
    setLookAndFeel (nullptr);
    buttonAttachments.clear();
    keyAttachment.reset();
    // The attachments are released here, before the controls they hold.
    sliderAttachments.clear();
}

void LumisolaEditor::setUpKnob (CorvaneKnob& knob, const char* id, float valueTextHeight)
{
    knob.setName (id);
    knob.setComponentID (id);
    knob.setValueTextHeight (valueTextHeight);
    // Shows knob values as whole numbers; for example, 39.6 displays as 40.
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
    // A click while AUTO listens stops it; KEY keeps what it had.
    autoButton.onClick = [this] {
        // Recorded before acting, because autoStatusText uses it to tell a cancelled run from an
        // untouched idle state.
        autoCancelled = processor.getKeyDetection().state == LumisolaProcessor::KeyDetector::State::listening;
        if (autoCancelled)
            processor.cancelKeyDetection();
        else
            processor.startKeyDetection();
    };
    addAndMakeVisible (autoButton);

    autoStatus.setComponentID ("autoStatus");
    autoStatus.setFont (CorvaneTheme::monoFont (12.0f));
    autoStatus.setColour (juce::Label::textColourId, juce::Colour (subtitleGrey));
    autoStatus.setJustificationType (juce::Justification::centred);
    // Ignores clicks so that hovering the status text still reaches the editor's mouse listener.
    autoStatus.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (autoStatus);
}

void LumisolaEditor::setUpMeter()
{
    GradientMeter::Style style;
    style.minimumDb = meterMinimumDb;
    // The range is −60 to 0 dB, and the warn threshold matches the band's top at −15 dB, so the
    // bar's top changes colour once the level rises above the band.
    style.maximumDb = 0.0f;
    style.warnDb = -15.0f;
    style.hotDb = -9.0f;
    style.clipDb = -3.0f;
    style.level = juce::Colour (corvane::colours::violet);
    style.background = juce::Colour (meterBackground);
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
    // The cached artwork depends on the window size, so it is rebuilt on every resize.
    rebuildBackground();
}

void LumisolaEditor::rebuildBackground()
{
    // A zero-sized window has nothing to render and makes no image.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // Twice the window's size in pixels, drawn under a ×2 transform; paint scales it back by 0.5
    // with high-quality resampling.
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
        // Skips the transformed draw when nothing in the region needs painting.
        if (! g.isClipEmpty())
            g.drawImageTransformed (background, juce::AffineTransform::scale (0.5f));
    }
    else
    {
        // Used before the first resize has built the cached image.
        paintBackground (g);
    }
    // Drawn on every paint rather than cached, so updateDeEssLight can repaint just its area.
    drawDeEssIndicator (g, deEssLit);
}

void LumisolaEditor::paintBackground (juce::Graphics& g)
{
    EditorArtwork::paintBackground (g, getWidth(), getHeight(), badge.get());
}

void LumisolaEditor::drawDeEssIndicator (juce::Graphics& g, bool lit)
{
    EditorArtwork::drawDeEssIndicator (g, lit);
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
    // Example: NaN gives −61 dB, one below the −60 dB floor, so proportion returns 0 and the bar
    // disappears.
    return std::isfinite (readoutDb) ? readoutDb : meterMinimumDb - 1.0f;
}

bool LumisolaEditor::meterMoves (float shownDb, float newDb)
{
    // Example: going from −20.00 to −20.03 dB is not a move; −20.10 dB is. The first real reading
    // always moves off the starting −120 dB.
    return std::abs (newDb - shownDb) >= meterRepaintDb;
}

bool LumisolaEditor::deEssLightOn (float reductionDb)
{
    // Lit at 3 dB of gain reduction and above.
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
    // Repaints only the light's rectangle, clipped to the window.
    repaint (deEssLightArea.getIntersection (getLocalBounds()));
}

float LumisolaEditor::nextNeedleAngle (float angle, double cents)
{
    // Cents are clamped to ±50 and scaled by 0.9, so the target stays within ±45°; NaN aims at 0,
    // which eases the needle back to centre. Example: from 0° with 20 cents the target is 18°,
    // giving 3.6° and then 6.48°.
    const auto target = std::isfinite (cents) ? (float) juce::jlimit (-(double) needleRangeCents, (double) needleRangeCents, cents) * needleDegreesPerCent : 0.0f;
    angle += (target - angle) * needleFollow;
    return std::abs (target - angle) < needleSnapDegrees ? target : angle;
}

void LumisolaEditor::updateNeedle()
{
    const auto cents = processor.getPitchOffsetCents();
    // Passed to the needle along with the angle, so it can show that there is no pitch while the
    // angle settles back to 0.
    needleValid = std::isfinite (cents);
    needleAngle = nextNeedleAngle (needleAngle, cents);
    needle.setReading (needleAngle, needleValid);
}

// Upper-case letters, digits, space, comma and percent keep the monospace face; any other
// character, including lower case and Japanese, switches to the window's face.
juce::Font LumisolaEditor::autoStatusFont (const juce::String& text)
{
    // The monospace face has no Japanese: Japanese words take the window's face.
    return text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,%") ? CorvaneTheme::monoFont (12.0f) : CorvaneTheme::font (12.0f);
}

juce::String LumisolaEditor::autoStatusText (const LumisolaProcessor::KeyDetectionReadout& readout, bool cancelled)
{
    switch (readout.state)
    {
        case LumisolaProcessor::KeyDetector::State::listening:
        {
            // Example: 42 percent gives " 42%", appended to the word for music or singing.
            const auto percent = " " + juce::String (readout.percent) + "%";
            return (readout.fromMusic ? CorvaneTheme::localized ("曲を聴取", "MUSIC") : CorvaneTheme::localized ("歌を聴取", "SINGING")) + percent;
        }
        case LumisolaProcessor::KeyDetector::State::done:
            return ControlTexts::autoDone;
        case LumisolaProcessor::KeyDetector::State::givenUp:
            return ControlTexts::autoNoVoice;
        case LumisolaProcessor::KeyDetector::State::idle:
            // The idle state falls through to the return below: the cancelled text after a
            // stopping click, otherwise the hint.
            break;
    }
    return cancelled ? CorvaneTheme::localized ("中止しました", "CANCELLED") : juce::String ("AUTO, THEN SING");
}

void LumisolaEditor::updateAutoStatus()
{
    const auto readout = processor.getKeyDetection();
    const auto state = readout.state;
    const auto text = autoStatusText (readout, autoCancelled);
    // The font and text change only when the text does, which avoids needless label repaints.
    if (text != autoStatus.getText())
    {
        autoStatus.setFont (autoStatusFont (text));
        autoStatus.setText (text, juce::dontSendNotification);
    }
    const bool listening = state == LumisolaProcessor::KeyDetector::State::listening;
    // AUTO's LED is forced on only while listening; the key repaints only when that changes.
    if (autoButton.forcedLit != listening)
    {
        autoButton.forcedLit = listening;
        autoButton.repaint();
    }
}

// Gathers every fixed text the window draws, each with the font it is drawn in: the artwork's
// texts, the captions and sub-captions of the keys, the AUTO status texts and the key names.
std::vector<LumisolaEditor::DrawnText> LumisolaEditor::drawnTexts()
{
    auto texts = EditorArtwork::drawnTexts();
    for (const auto* caption : { "AUTO", "SING", "ROBOT" })
        texts.push_back ({ caption, CorvaneTheme::monoBoldFont (12.0f) });
    for (const auto& subCaption : { EditorArtwork::autoSubCaption(), EditorArtwork::singSubCaption(), EditorArtwork::robotSubCaption() })
        texts.push_back ({ subCaption, CorvaneTheme::font (12.0f) });
    using State = LumisolaProcessor::KeyDetector::State;
    // Six readout and cancelled pairs: idle both plain and cancelled, listening to singing and to
    // music at 99 percent, done, and given up. Each goes through autoStatusText and autoStatusFont
    // to yield its text and face.
    for (const auto& [readout, cancelled] : { std::pair { LumisolaProcessor::KeyDetectionReadout { State::idle, 0, false, 0 }, false },
             { { State::idle, 0, false, 0 }, true },
             { { State::listening, 0, false, 99 }, false },
             { { State::listening, 0, true, 99 }, false },
             { { State::done, 1, false, 0 }, false },
             { { State::givenUp, 0, false, 0 }, false } })
    {
        const auto text = autoStatusText (readout, cancelled);
        texts.push_back ({ text, autoStatusFont (text) });
    }
    for (const auto& name : getKeyNames())
        texts.push_back ({ name, CorvaneTheme::monoFont (16.0f) });
    return texts;
}

juce::String LumisolaEditor::hoverZoneAt (juce::Point<int> position)
{
    return EditorLayout::hoverZoneAt (position);
}

juce::String LumisolaEditor::helpTextFor (const juce::String& zone)
{
    return HelpTexts::forZone (zone);
}

void LumisolaEditor::showZoneAt (juce::Point<int> editorPosition)
{
    const auto zone = hoverZoneAt (editorPosition);
    // Passes the zone on only when it differs, although setZone repeats this check itself.
    if (zone != infoBar.getZone())
        infoBar.setZone (zone);
}

void LumisolaEditor::mouseMove (const juce::MouseEvent& event)
{
    // Events arrive from child components too, so their positions are converted to editor
    // coordinates first.
    showZoneAt (event.getEventRelativeTo (this).getPosition());
}

void LumisolaEditor::mouseEnter (const juce::MouseEvent& event)
{
    showZoneAt (event.getEventRelativeTo (this).getPosition());
}

void LumisolaEditor::mouseExit (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).getPosition();
    // An exit also arrives when the pointer moves from a child onto the editor, so the zone is
    // cleared only when the pointer has left the window.
    if (! getLocalBounds().contains (position))
        infoBar.setZone ({});
}
