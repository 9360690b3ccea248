#include "editor/InfoBar.h"
#include "editor/ComponentProbes.h"
#include "editor/CorvaneTheme.h"
#include "editor/HelpTexts.h"

#include "support/Glyphs.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* zones[] = { "shine", "space", "echo", "pitch", "robot", "needle", "key", "sing", "preset", "out" };

InfoBar::HelpSource helpTexts()
{
    return { [] (const juce::String& zone) { return HelpTexts::forZone (zone); }, [] { return HelpTexts::idle(); } };
}

TEST (InfoBarZone, SameZoneTwiceRepaintsOnce)
{
    InfoBar bar (helpTexts());
    bar.setSize (704, 32);
    bar.setVisible (true);
    auto& counter = probes::RepaintCounter::attachTo (bar);

    const std::pair<const char*, int> steps[] = { { "shine", 1 }, { "shine", 1 }, { "space", 2 }, { "", 3 }, { "", 3 } };
    for (const auto& [zone, repaints] : steps)
    {
        bar.setZone (zone);
        EXPECT_EQ (counter.requests, repaints) << '"' << zone << '"';
        EXPECT_EQ (bar.getZone(), zone);
    }
}

TEST (InfoBarZone, ZonesWithoutTextShowTheIdleText)
{
    const InfoBar::HelpSource source { [] (const juce::String& zone) { return zone == "shine" ? juce::String ("shine help") : juce::String(); },
        [] { return juce::String ("idle hint"); } };
    InfoBar bar (source);
    EXPECT_EQ (bar.getShownText(), "idle hint") << "a new bar";
    const std::pair<const char*, const char*> cases[] = {
        { "shine", "shine help" },
        { "unknown", "idle hint" },
        { "", "idle hint" },
        { "shine", "shine help" },
        { "silent", "idle hint" },
    };
    for (const auto& [zone, shown] : cases)
    {
        bar.setZone (zone);
        EXPECT_EQ (bar.getShownText(), shown) << '"' << zone << '"';
    }
}

TEST (InfoBarZone, LetsTheMouseThrough)
{
    InfoBar bar (helpTexts());
    bool self = true, children = true;
    bar.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_FALSE (bar.isOpaque());
}

TEST (InfoBarLayout, TextBoxLeavesRoomForTheDot)
{
    const std::pair<juce::Point<int>, juce::Rectangle<int>> cases[] = {
        { { 704, 32 }, { 32, 4, 658, 24 } },
        { { 40, 6 }, { 32, 4, 0, 0 } },
        { { 10, 20 }, { 32, 4, 0, 12 } },
    };
    for (const auto& [size, box] : cases)
        EXPECT_EQ (InfoBar::textBox (size.x, size.y), box) << size.toString();
}

TEST (InfoBarPaint, DotAndTextAreDrawn)
{
    CorvaneTheme::loadTypefaces();
    InfoBar bar (helpTexts());
    bar.setFont (CorvaneTheme::font (13.5f));
    bar.setSize (704, 32);
    bar.setZone ("echo");
    const auto image = probes::render (bar);

    EXPECT_EQ (probes::hex (image.getPixelAt (13, 15)), probes::hex (juce::Colour (0xffc5f536))) << "the dot at (11, 13, 6, 6)";

    const auto textWidth = (int) std::ceil (CorvaneTheme::textWidth (CorvaneTheme::font (13.5f), bar.getShownText()));
    int ink = 0, outside = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 24; x < 704; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() == 0)
                continue;
            // Glyph edges are drawn with partial alpha over nothing, in the text colour.
            if (x >= 32 && x < 32 + textWidth + 1 && y >= 4 && y < 28)
                ink += pixel.getAlpha() > 64 && probes::channelDistance (pixel.withAlpha ((juce::uint8) 255), juce::Colour (0xff8a8888)) < 12 ? 1 : 0;
            else
                ++outside;
        }
    EXPECT_GT (ink, 50) << "glyphs in the text colour";
    EXPECT_EQ (outside, 0) << "nothing drawn outside the dot and the line of text";
}

void expectEveryCharacterHasAGlyph()
{
    CorvaneTheme::loadTypefaces();
    auto typeface = CorvaneTheme::font (13.5f).getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    ASSERT_FALSE (testsupport::hasOwnGlyph (*typeface, 0x0e01)) << "Thai is not in the face; a system font must not answer for it";
    juce::StringArray texts { HelpTexts::idle() };
    for (const auto* zone : zones)
        texts.add (HelpTexts::forZone (zone));
    for (const auto& text : texts)
    {
        ASSERT_TRUE (text.isNotEmpty());
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            EXPECT_TRUE (juce::CharacterFunctions::isWhitespace (c) || testsupport::hasOwnGlyph (*typeface, c)) << "U+" << juce::String::toHexString ((int) c).toUpperCase() << " in " << text;
        }
    }
}

TEST (HelpTextGlyphs, EveryEnglishCharacterHasAGlyph)
{
    expectEveryCharacterHasAGlyph();
}

TEST (HelpTextGlyphsJapanese, EveryJapaneseCharacterHasAGlyph)
{
    expectEveryCharacterHasAGlyph();
}

TEST (HelpTextTable, EnglishTextsForEveryZone)
{
    for (const auto* zone : zones)
        EXPECT_TRUE (HelpTexts::forZone (zone).endsWithChar ('.')) << zone;
    EXPECT_EQ (HelpTexts::forZone ("echo"), "Karaoke echo. Higher is louder and repeats longer.");
    EXPECT_EQ (HelpTexts::idle(), "Hover over a knob to see what it improves.");
    EXPECT_EQ (HelpTexts::forZone ("volume"), "");
    EXPECT_EQ (HelpTexts::forZone (""), "");
}

TEST (HelpTextTableJapanese, JapaneseTextsForEveryZone)
{
    for (const auto* zone : zones)
    {
        const auto text = HelpTexts::forZone (zone);
        EXPECT_TRUE (text.isNotEmpty()) << zone;
        EXPECT_FALSE (text.endsWith (juce::String::fromUTF8 ("。")) || text.endsWithChar ('.')) << zone << " ends without a full stop";
    }
    EXPECT_EQ (HelpTexts::forZone ("key").substring (0, 6), juce::String::fromUTF8 ("AUTO を")) << "an ASCII blank around Latin words";
    EXPECT_EQ (HelpTexts::idle(), juce::String::fromUTF8 ("ノブにマウスを乗せると、何が良くなるかをここに出します"));
}

TEST (InfoBarJapanese, HoveringEchoExplainsItInJapanese)
{
    InfoBar bar (helpTexts());
    bar.setZone ("echo");
    EXPECT_EQ (bar.getShownText(), juce::String::fromUTF8 ("カラオケのエコーです。上げるほど大きく、長く繰り返します"));
    bar.setZone ("");
    EXPECT_EQ (bar.getShownText(), juce::String::fromUTF8 ("ノブにマウスを乗せると、何が良くなるかをここに出します"));
}
} // namespace
