#include "editor/CorvaneTheme.h"
#include "editor/CorvaneLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class CorvaneThemeTest : public testing::Test
{
protected:
    void SetUp() override { CorvaneTheme::loadTypefaces(); }
};

struct FontHeightCase
{
    const char* helper;
    juce::Font (*make) (float);
    float asked;
    float expected;
};

TEST_F (CorvaneThemeTest, FontHeightsNeverFallBelowTen)
{
    const FontHeightCase cases[] = {
        { "font", &CorvaneTheme::font, 4.0f, 10.0f },
        { "boldFont", &CorvaneTheme::boldFont, 0.0f, 10.0f },
        { "monoFont", &CorvaneTheme::monoFont, 9.9f, 10.0f },
        { "monoFont", &CorvaneTheme::monoFont, 12.0f, 12.0f },
        { "font", &CorvaneTheme::font, 13.5f, 13.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.make (c.asked).getHeight(), c.expected) << c.helper << " (" << c.asked << ")";
}

TEST_F (CorvaneThemeTest, EmbeddedTypefacesAreTheOnesUsed)
{
    EXPECT_TRUE (CorvaneTheme::typefacesLoaded());
    EXPECT_EQ (CorvaneTheme::monoFont (12.0f).getTypefacePtr()->getName(), "JetBrains Mono");
    EXPECT_TRUE (CorvaneTheme::font (12.0f).getTypefacePtr()->getName().contains ("Noto Sans"));
    EXPECT_TRUE (CorvaneTheme::boldFont (12.0f).getTypefacePtr()->getName().contains ("Noto Sans"));
}

TEST (CorvaneThemeLanguage, OnlyJapaneseNamesChooseJapanese)
{
    const std::pair<const char*, bool> cases[] = {
        { "ja", true },
        { "JA-jp ", true },
        { " ja_JP", true },
        { "ja-JP", true },
        { "jav", false },
        { "en-JP", false },
        { "en", false },
        { "", false },
        { "C", false },
    };
    for (const auto& [name, japanese] : cases)
        EXPECT_EQ (CorvaneTheme::isJapaneseLanguageName (name), japanese) << '"' << name << '"';
}

TEST (CorvaneThemeLanguage, EnglishUnderAnEnglishLocale)
{
    EXPECT_FALSE (CorvaneTheme::displayLanguageIsJapanese());
    EXPECT_EQ (CorvaneTheme::localized ("歌う", "Vocal"), "Vocal");
    EXPECT_EQ (CorvaneTheme::localized ("歌う", nullptr), "");
}

TEST (CorvaneThemeJapanese, JapaneseUnderAJapaneseLocale)
{
    EXPECT_TRUE (CorvaneTheme::displayLanguageIsJapanese());
    EXPECT_EQ (CorvaneTheme::localized ("歌う", "Vocal"), juce::String::fromUTF8 ("歌う"));
}

TEST_F (CorvaneThemeTest, ToggleButtonFontAndLedFollowTheButtonHeight)
{
    CorvaneLookAndFeel look;
    const std::pair<int, float> fonts[] = { { 20, 10.0f }, { 26, 11.44f }, { 40, 12.0f } };
    for (const auto& [height, expected] : fonts)
    {
        juce::ToggleButton button;
        button.setSize (80, height);
        EXPECT_NEAR (look.getToggleButtonFont (button).getHeight(), expected, 1e-4f) << height << " px button";
    }
    EXPECT_FLOAT_EQ (CorvaneLookAndFeel::toggleLedDiameter (13.0f), 5.0f);
    EXPECT_FLOAT_EQ (CorvaneLookAndFeel::toggleLedDiameter (39.0f), 8.0f);
    EXPECT_NEAR (CorvaneLookAndFeel::toggleLedDiameter (25.0f), 7.0f, 1e-6f);
}

TEST_F (CorvaneThemeTest, PopupItemsAreTwentyFourToThirtyHigh)
{
    // The KEY box is 44 px tall and lists 13 keys: at 30 px a row they fit
    // the 440 px window and stay easy to hit.
    CorvaneLookAndFeel look;
    const std::pair<int, int> heights[] = { { 0, 24 }, { 20, 24 }, { 24, 24 }, { 30, 30 }, { 44, 30 } };
    for (const auto& [standard, expected] : heights)
    {
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSize ("F03  BALLAD", false, standard, w, h);
        EXPECT_EQ (h, expected) << "standard height " << standard;
        EXPECT_EQ (w, juce::roundToInt (CorvaneTheme::textWidth (CorvaneTheme::monoFont (12.0f), "F03  BALLAD")) + 38);
    }
    int w = 0, h = 0;
    look.getIdealPopupMenuItemSize ("ignored", true, 30, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 9);
}

TEST_F (CorvaneThemeTest, LookSetsTheProductColours)
{
    CorvaneLookAndFeel look;
    const std::pair<int, juce::uint32> colours[] = {
        { juce::Slider::thumbColourId, 0xff378add },
        { juce::TextButton::buttonColourId, 0x00000000 },
        { juce::ComboBox::backgroundColourId, 0xff14181e },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x29378add },
        { juce::PopupMenu::headerTextColourId, 0xff4a6070 },
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (look.findColour (id).getARGB(), argb) << std::hex << id;
    EXPECT_EQ (CorvaneLookAndFeel::alphaByte (0.38f), 97);
    EXPECT_EQ (CorvaneLookAndFeel::alphaByte (0.95f), 242);
}
} // namespace
