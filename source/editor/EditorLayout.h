#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where everything sits in the 720 x 440 px window, in editor pixels: the
    controls, their captions, the panels and wells of the artwork, and the
    zones the help bar explains. */
namespace EditorLayout
{
using Rect = juce::Rectangle<int>;

inline const Rect shineBounds { 22, 150, 88, 88 };
inline const Rect spaceBounds { 122, 150, 88, 88 };
inline const Rect echoBounds { 222, 150, 88, 88 };
inline const Rect pitchBounds { 368, 236, 96, 96 };
inline const Rect needleBounds { 360, 128, 236, 88 };
inline const Rect keyBounds { 476, 236, 124, 44 };
inline const Rect autoButtonBounds { 476, 312, 124, 28 };
inline const Rect autoStatusBounds { 476, 346, 124, 16 };
inline const Rect singBounds { 608, 9, 104, 26 };
inline const Rect robotBounds { 360, 382, 112, 28 };
inline const Rect meterBounds { 654, 128, 36, 254 };
inline const Rect infoBarBounds { 8, 48, 704, 32 };
inline const Rect presetBarBounds { 264, 10, 292, 24 };
// The de-esser light with its caption.
inline const Rect deEssLight { 32, 300, 150, 20 };

// Captions and labels under the knobs.
inline const Rect shineLabel { 22, 244, 88, 18 }, shineSubLabel { 22, 262, 88, 16 };
inline const Rect spaceLabel { 122, 244, 88, 18 }, spaceSubLabel { 122, 262, 88, 16 };
inline const Rect echoLabel { 222, 244, 88, 18 }, echoSubLabel { 222, 262, 88, 16 };
inline const Rect pitchLabel { 368, 336, 96, 18 }, pitchSubLabel { 368, 354, 96, 16 };
inline const Rect keyLabel { 476, 286, 124, 18 };
inline const Rect outSubLabel { 632, 392, 80, 16 };

inline const Rect voicePanel { 8, 92, 316, 336 };
inline const Rect tunePanel { 336, 92, 284, 336 };
inline const Rect outPanel { 632, 92, 80, 336 };
inline const Rect needleWell { 357, 125, 242, 94 };
inline const Rect meterWell { 651, 125, 42, 260 };
inline const Rect modelPlate { 32, 384, 268, 28 };

/** The help-bar zone under an editor-relative point; empty for none. */
juce::String hoverZoneAt (juce::Point<int> position);
} // namespace EditorLayout
