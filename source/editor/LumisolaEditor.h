#pragma once

#include "editor/CorvaneKnob.h"
#include "editor/CorvaneLookAndFeel.h"
#include "editor/EditorArtwork.h"
#include "editor/EditorLayout.h"
#include "editor/GradientMeter.h"
#include "editor/InfoBar.h"
#include "editor/LedButton.h"
#include "editor/PitchNeedle.h"
#include "plugin/LumisolaProcessor.h"
#include "presets/PresetBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The LUMISOLA window: 720 × 440 px, VOICE, TUNE and OUT panels under a
    header with logo, preset bar and SING switch, and a help bar that explains
    whatever the mouse is over.

    Message thread only. Controls reach the audio thread through the
    framework's parameter attachments; a 33 ms timer reads the processor's
    readouts (output level, de-esser reduction, needle cents, AUTO state) and
    repaints only what moved. The static artwork is drawn once into an image
    at twice the window's resolution.
*/
class LumisolaEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    /** The window's look: the maker's dark look with a larger key font. */
    class LmLook final : public CorvaneLookAndFeel
    {
    public:
        juce::Font getComboBoxFont (juce::ComboBox&) override;
    };

    using PitchNeedle = ::PitchNeedle;
    using LedButton = ::LedButton;

    static constexpr int editorWidth = 720;
    static constexpr int editorHeight = 440;
    static constexpr int timerIntervalMs = 33;
    static constexpr float meterRepaintDb = 0.05f;
    static constexpr float deEssLightDb = 3.0f;
    static constexpr float needleFollow = 0.2f;
    static constexpr float needleSnapDegrees = 0.05f;
    static constexpr float needleDegreesPerCent = 0.9f;
    static constexpr float needleRangeCents = 50.0f;
    /** Where the de-esser light is drawn; the timer repaints only this. */
    static inline const juce::Rectangle<int> deEssLightArea = EditorLayout::deEssLight;

    explicit LumisolaEditor (LumisolaProcessor&);
    ~LumisolaEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The help-bar zone under an editor-relative point; empty for none. */
    static juce::String hoverZoneAt (juce::Point<int> position);
    /** A zone's help text in the display language; empty for an unknown zone. */
    static juce::String helpTextFor (const juce::String& zone);
    /** AUTO's status for a readout, in the display language: what it is
        listening to and how far it is, what it found, or that it was
        cancelled (cancelled: the singer's last click stopped it). */
    static juce::String autoStatusText (const LumisolaProcessor::KeyDetectionReadout&, bool cancelled);
    /** The face a status is drawn in: monospace, or the window's face for Japanese. */
    static juce::Font autoStatusFont (const juce::String& text);

    /** The level the meter shows for an output-level readout: one dB below
        the meter's range when the readout is not a number. */
    static float meterLevelFor (float readoutDb);
    /** Whether the meter moves (and repaints) from a shown level to a new one. */
    static bool meterMoves (float shownDb, float newDb);
    /** Whether the de-esser light is on for a gain-reduction readout. */
    static bool deEssLightOn (float reductionDb);

    /** The needle's next angle, degrees, from the present one and a cents
        readout (NaN while there is no pitch): 20 % of the way each tick,
        snapping once within 0.05°. */
    static float nextNeedleAngle (float angle, double cents);

    /** A text the window draws itself, in the font it uses. */
    using DrawnText = EditorArtwork::DrawnText;
    /** Every fixed text of the window in the display language, with its font:
        captions, labels, status words and key names. */
    static std::vector<DrawnText> drawnTexts();

    /** Reads the readouts once, as each timer tick does. */
    void refreshReadouts();

    bool isDeEssLit() const noexcept { return deEssLit; }
    float getNeedleAngle() const noexcept { return needleAngle; }
    bool isNeedleValid() const noexcept { return needleValid; }

private:
    void timerCallback() override;
    void paintBackground (juce::Graphics&);
    void rebuildBackground();
    void drawDeEssIndicator (juce::Graphics&, bool lit);
    void setUpKnob (CorvaneKnob&, const char* id, float valueTextHeight);
    void setUpKeySelector();
    void setUpAutoControls();
    void setUpMeter();
    void updateMeter();
    void updateDeEssLight();
    void updateNeedle();
    void updateAutoStatus();
    void showZoneAt (juce::Point<int> editorPosition);

    /** Loads the embedded typefaces when the editor is built, before any
        member below sets a font or measures text. */
    struct TypefacesLoaded
    {
        TypefacesLoaded();
    };

    LumisolaProcessor& processor;
    TypefacesLoaded typefacesLoaded;
    LmLook look;
    std::unique_ptr<juce::Drawable> badge;
    juce::Image background;
    CorvaneKnob shineKnob { 4 }, spaceKnob { 4 }, echoKnob { 4 };
    CorvaneKnob pitchKnob { 6 };
    PitchNeedle needle;
    juce::ComboBox keySelector;
    LedButton autoButton;
    juce::Label autoStatus;
    LedButton singButton, robotButton;
    GradientMeter outMeter;
    InfoBar infoBar;
    corvane::PresetBar presetBar;

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> keyAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    bool deEssLit = false;
    float needleAngle = 0.0f;
    bool needleValid = false;
    /** Whether the last click on AUTO stopped it. */
    bool autoCancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumisolaEditor)
};
