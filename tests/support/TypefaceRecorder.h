#pragma once

#include "support/Glyphs.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace testsupport
{
/** A software renderer that notes, for every glyph it draws, the typeface it
    is drawn with: the face that ends up on the screen, after any lookup or
    fallback the framework made, not the font a component asked for. */
class TypefaceRecorder final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct DrawnGlyph
    {
        juce::Typeface::Ptr typeface;
        int glyph = 0;
    };

    explicit TypefaceRecorder (const juce::Image& image)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
    {
    }

#if JUCE_MAJOR_VERSION >= 8
    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions, const juce::AffineTransform& transform) override
    {
        for (const auto glyph : glyphs)
            note (glyph);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, transform);
    }
#else
    void drawGlyph (int glyph, const juce::AffineTransform& transform) override
    {
        note (glyph);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, transform);
    }
#endif

    const std::vector<DrawnGlyph>& getDrawnGlyphs() const noexcept
    {
        return drawn;
    }

private:
    void note (int glyph)
    {
        drawn.push_back ({ getFont().getTypefacePtr(), glyph });
    }

    std::vector<DrawnGlyph> drawn;
};

/** True when a drawn glyph is the face's stand-in for a missing character
    (the box). Glyph numbers are the face's own from JUCE 8 on, where 0 is the
    stand-in, and characters before that. */
inline bool isMissingGlyph (const TypefaceRecorder::DrawnGlyph& drawn)
{
#if JUCE_MAJOR_VERSION >= 8
    return drawn.glyph == 0;
#else
    return drawn.glyph != ' ' && drawn.typeface != nullptr && ! hasOwnGlyph (*drawn.typeface, (juce::juce_wchar) drawn.glyph);
#endif
}

/** Draws with a TypefaceRecorder into an image of the given size and returns
    every glyph drawn. */
template <typename Draw>
std::vector<TypefaceRecorder::DrawnGlyph> recordGlyphs (int width, int height, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);
    TypefaceRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        draw (g);
    }
    return recorder.getDrawnGlyphs();
}
} // namespace testsupport
