#pragma once

#include "editor/CorvaneColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The window's static artwork, drawn once into the editor's cached image:
    background, logo, panels and wells, panel headers, captions and the model
    plate; and the de-esser light, drawn over the image on every paint.
    Message thread only. */
namespace EditorArtwork
{
// Colours of the artwork the controls sit on, which the controls match.
constexpr juce::uint32 wellFill = 0xff06090c;
constexpr juce::uint32 wellOutline = 0xff2d353f;
constexpr juce::uint32 subtitleGrey = 0xff8a8890;
constexpr juce::uint32 dimLabel = corvane::colours::dimText;

/** A text the window draws itself, in the font it uses. */
struct DrawnText
{
    juce::String text;
    juce::Font font;
};

/** The LUMISOLA badge: the logo without its lettering, 40 x 40; nullptr if
    the embedded logo does not parse. */
std::unique_ptr<juce::Drawable> makeBadge();

/** Everything static, for a window width x height (editor pixels). */
void paintBackground (juce::Graphics& g, int width, int height, const juce::Drawable* badge);

/** The de-esser light and its caption, lit or not. */
void drawDeEssIndicator (juce::Graphics& g, bool lit);

/** Sub-captions of the AUTO, SING and ROBOT keys in the display language. */
juce::String autoSubCaption();
juce::String singSubCaption();
juce::String robotSubCaption();

/** Every text the artwork draws, in the display language, with its font. */
std::vector<DrawnText> drawnTexts();
} // namespace EditorArtwork
