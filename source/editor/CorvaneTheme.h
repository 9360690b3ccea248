#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The maker's shared type and language helpers for every component of the
    plug-in window. Message thread only, except where a function says otherwise.

    Three typefaces are embedded in the plug-in (regular and bold sans-serif
    with Japanese and Latin glyphs, and a monospaced face); the editor loads
    them when it opens. Font heights are in pixel-height units, never below
    minimumHeight, so small texts stay readable.
*/
struct CorvaneTheme
{
    static constexpr float minimumHeight = 10.0f;

    /** Makes the three typefaces from the embedded font files, replacing any
        loaded before (a second editor reloads them). */
    static void loadTypefaces();

    /** The regular face at max (height, 10); the framework's default
        sans-serif when it is not loaded. */
    static juce::Font font (float height);
    /** The bold face; falls back to the regular face with the bold flag, then
        to the default sans-serif in bold. */
    static juce::Font boldFont (float height);
    /** The monospaced face; falls back to a font asked for by its family name. */
    static juce::Font monoFont (float height);
    /** True once loadTypefaces has made the monospaced face. */
    static bool hasMonoTypeface();

    /** The framework's default sans-serif font at a height (no minimum), with
        the framework's style flags. Keeps the font API differences between
        framework versions in one place. */
    static juce::Font defaultFont (float height, int styleFlags = juce::Font::plain);

    /** Width of a single line of text in a font, in pixels. */
    static float textWidth (const juce::Font& font, const juce::String& text);

    /** The Japanese text when the display language is Japanese, else the
        English one. Both are UTF-8; a null text gives an empty string. The
        language is decided on the first call and never changes afterwards.
        Any thread. */
    static juce::String localized (const char* japaneseUtf8, const char* englishUtf8);

    /** True when the display language is Japanese (decided once, as above). */
    static bool displayLanguageIsJapanese();

    /** The rule behind that decision: trimmed and lower-cased, "ja" or
        starting with "ja-" or "ja_". */
    static bool isJapaneseLanguageName (const juce::String& languageName);

    /** The operating system's display language name, e.g. "ja-JP" or "en". On
        Linux the locale of the messages (LC_ALL, LC_MESSAGES, then LANG, such
        as "ja_JP.UTF-8") is the display language. */
    static juce::String readDisplayLanguage();

    struct detail
    {
        /** Empties the typeface slots when the framework shuts down, so no
            typeface outlives the library's statics. */
        class TypefaceReleaser final : public juce::DeletedAtShutdown
        {
        public:
            ~TypefaceReleaser() override;
            JUCE_DECLARE_SINGLETON (TypefaceReleaser, false)
        };
    };
};
