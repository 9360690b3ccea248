/*
 * Holds the four embedded typefaces in function-local static slots, builds fonts from them with a
 * height floor and ordered fallbacks, and picks Japanese or English texts by the display language.
 * Every font helper first calls loadTypefacesOnFirstUse, so the slots fill on the first request
 * even before the editor calls loadTypefaces. loadTypefaces also creates the TypefaceReleaser
 * singleton, whose destructor empties the slots when the framework shuts down. The language is
 * read once, from the system or, on Linux and BSD, from the messages locale, and cached in a
 * static.
 */
#include "editor/CorvaneTheme.h"

#include "BinaryData.h"

#include <cstdlib>

namespace
{
using TypefaceSlot = juce::Typeface::Ptr;

// Each slot is a function-local static shared by every caller; null means the face has not been
// loaded or its bytes gave no typeface.
TypefaceSlot& regularSlot()
{
    static TypefaceSlot slot;
    return slot;
}

TypefaceSlot& boldSlot()
{
    static TypefaceSlot slot;
    return slot;
}

TypefaceSlot& monoSlot()
{
    static TypefaceSlot slot;
    return slot;
}

TypefaceSlot& monoBoldSlot()
{
    static TypefaceSlot slot;
    return slot;
}

// The helpers load the faces themselves the first time any is asked for: a
// component that sets its font before the editor has loaded them still gets
// the embedded face.
void loadTypefacesOnFirstUse()
{
    if (! CorvaneTheme::typefacesLoaded())
        CorvaneTheme::loadTypefaces();
}

// Used only when the embedded monospaced bytes give no typeface; the framework then looks this
// family up by name.
constexpr const char* monoFamilyName = "JetBrains Mono";

TypefaceSlot makeTypeface (const char* data, int size)
{
    // Missing or empty data gives a null pointer, which the font helpers treat as a missing face.
    if (data == nullptr || size <= 0)
        return {};
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

float clampedHeight (float height)
{
    // Heights below minimumHeight are raised to it: 8 gives 10, while 14 stays 14.
    return juce::jmax (height, CorvaneTheme::minimumHeight);
}

juce::Font fontFrom (const TypefaceSlot& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
#else
    return juce::Font (typeface).withHeight (height);
#endif
}

juce::Font fontNamed (const juce::String& family, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (family, height, juce::Font::plain));
#else
    return juce::Font (family, height, juce::Font::plain);
#endif
}

juce::String localeOfMessages()
{
    // Takes the first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty, then strips the
    // codeset and modifier: "ja_JP.UTF-8" gives "ja_JP", "de_DE@euro" gives "de_DE".
    for (auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (auto* value = std::getenv (variable); value != nullptr && *value != 0)
            return juce::String::fromUTF8 (value).upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    // No variable set gives an empty string, which readDisplayLanguage turns into "en".
    return {};
}
} // namespace

JUCE_IMPLEMENT_SINGLETON (CorvaneTheme::detail::TypefaceReleaser)

CorvaneTheme::detail::TypefaceReleaser::~TypefaceReleaser()
{
    // Dropping the references at shutdown releases the typefaces before the library's statics go;
    // a font asked for afterwards would find the slots empty and load them again.
    regularSlot() = nullptr;
    boldSlot() = nullptr;
    monoSlot() = nullptr;
    monoBoldSlot() = nullptr;
    // Resets the singleton pointer, so a later getInstance makes a new releaser.
    clearSingletonInstance();
}

void CorvaneTheme::loadTypefaces()
{
    // Returns the existing releaser if there is one, so repeated loads create only one.
    detail::TypefaceReleaser::getInstance();
    // Each slot is assigned anew, so a second call replaces earlier faces; a face whose bytes fail
    // stays null while the others still load.
    regularSlot() = makeTypeface (BinaryData::NotoSansJPSubset_ttf, BinaryData::NotoSansJPSubset_ttfSize);
    boldSlot() = makeTypeface (BinaryData::NotoSansJPBoldSubset_ttf, BinaryData::NotoSansJPBoldSubset_ttfSize);
    monoSlot() = makeTypeface (BinaryData::JetBrainsMonoRegular_ttf, BinaryData::JetBrainsMonoRegular_ttfSize);
    monoBoldSlot() = makeTypeface (BinaryData::JetBrainsMonoBold_ttf, BinaryData::JetBrainsMonoBold_ttfSize);
}

juce::Font CorvaneTheme::font (float height)
{
    loadTypefacesOnFirstUse();
    const auto h = clampedHeight (height);
    if (auto typeface = regularSlot())
        return fontFrom (typeface, h);
    return defaultFont (h);
}

juce::Font CorvaneTheme::boldFont (float height)
{
    loadTypefacesOnFirstUse();
    const auto h = clampedHeight (height);
    if (auto typeface = boldSlot())
        return fontFrom (typeface, h);
    if (auto typeface = regularSlot())
        return fontFrom (typeface, h);
    // The bold flag is used only on the framework's default font, after both embedded sans faces
    // are missing.
    return defaultFont (h, juce::Font::bold);
}

juce::Font CorvaneTheme::monoFont (float height)
{
    loadTypefacesOnFirstUse();
    const auto h = clampedHeight (height);
    if (auto typeface = monoSlot())
        return fontFrom (typeface, h);
    return fontNamed (monoFamilyName, h);
}

juce::Font CorvaneTheme::monoBoldFont (float height)
{
    loadTypefacesOnFirstUse();
    // Only this branch clamps here; monoFont clamps the height itself on the fallback path.
    if (auto typeface = monoBoldSlot())
        return fontFrom (typeface, clampedHeight (height));
    return monoFont (height);
}

bool CorvaneTheme::typefacesLoaded()
{
    // Any one loaded face counts, so a load where some faces failed is not retried on every font
    // request.
    return regularSlot() != nullptr || boldSlot() != nullptr || monoSlot() != nullptr || monoBoldSlot() != nullptr;
}

bool CorvaneTheme::isEmbeddedTypeface (const juce::Typeface* typeface)
{
    if (typeface == nullptr)
        return false;
    // Compares pointers, so only the typeface objects held in the slots now match.
    for (const auto* slot : { &regularSlot(), &boldSlot(), &monoSlot(), &monoBoldSlot() })
        if (slot->get() == typeface)
            return true;
    return false;
}

juce::Font CorvaneTheme::defaultFont (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}

float CorvaneTheme::textWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

juce::String CorvaneTheme::localized (const char* japaneseUtf8, const char* englishUtf8)
{
    const auto* chosen = displayLanguageIsJapanese() ? japaneseUtf8 : englishUtf8;
    // A null text in the chosen language gives an empty string even when the other language has
    // one.
    return chosen != nullptr ? juce::String::fromUTF8 (chosen) : juce::String();
}

bool CorvaneTheme::displayLanguageIsJapanese()
{
    // The function-local static is initialised once, thread-safely, so later changes to the system
    // language or environment are not seen.
    static const bool japanese = isJapaneseLanguageName (readDisplayLanguage());
    return japanese;
}

bool CorvaneTheme::isJapaneseLanguageName (const juce::String& languageName)
{
    const auto name = languageName.trim().toLowerCase();
    // " Ja-JP " gives true after trimming and lower-casing; "japanese" and "jav" give false.
    return name == "ja" || name.startsWith ("ja-") || name.startsWith ("ja_");
}

juce::String CorvaneTheme::readDisplayLanguage()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework gives the locale's full language name here ("Japanese"),
    // not a code; the messages locale is what the desktop shows.
    if (auto locale = localeOfMessages(); locale.isNotEmpty())
        return locale;
    // No messages locale set means English.
    return "en";
#else
    if (auto language = juce::SystemStats::getDisplayLanguage(); language.isNotEmpty())
        return language;
    // An empty system answer also means English.
    return "en";
#endif
}
