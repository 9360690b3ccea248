#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testsupport
{
/** True when a typeface draws a character with a glyph of its own, not with
    its stand-in for missing characters. The framework's glyph lookup falls
    back to system fonts for characters a typeface lacks, so this asks the
    typeface itself. */
inline bool hasOwnGlyph (juce::Typeface& typeface, juce::juce_wchar character)
{
#if JUCE_MAJOR_VERSION >= 8
    const auto glyph = typeface.getNominalGlyphForCodepoint (character);
    return glyph.has_value() && *glyph != 0;
#else
    // Glyph numbers are characters here, and a character the face lacks
    // gets the face's stand-in glyph: an empty outline or the same box as
    // any other missing character.
    constexpr juce::juce_wchar surelyMissing = 0x10fffd;
    juce::Path outline, standIn;
    typeface.getOutlineForGlyph ((int) character, outline);
    typeface.getOutlineForGlyph ((int) surelyMissing, standIn);
    return ! outline.isEmpty() && outline != standIn;
#endif
}
} // namespace testsupport
