#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The maker's shared type and language helpers for every component of the
    plug-in window. Message thread only, except where a function says otherwise.

    Four typefaces are embedded in the plug-in (regular and bold sans-serif
    with Japanese and Latin glyphs, and a monospaced face in regular and
    bold). The font helpers load them on first use, so no text is ever drawn
    or measured in a system face that happens to be installed; only if the
    embedded bytes could not be read would a helper fall back as it says.
    Font heights are in pixel-height units, never below minimumHeight, so
    small texts stay readable.
*/
struct CorvaneTheme
{
    static constexpr float minimumHeight = 10.0f;

    /** Makes the four typefaces from the embedded font files, replacing any
        loaded before (a second editor reloads them). */
    static void loadTypefaces();

    /** The regular face at max (height, 10); the framework's default
        sans-serif if it cannot be made. */
    static juce::Font font (float height);
    /** The bold face; falls back to the regular face, then to the default
        sans-serif in bold. */
    static juce::Font boldFont (float height);
    /** The monospaced face; falls back to a font asked for by its family name. */
    static juce::Font monoFont (float height);
    /** The monospaced face in bold, for labels and captions; falls back to
        monoFont. Never a bold flag on the regular face: the framework would
        look that up among the system's fonts. */
    static juce::Font monoBoldFont (float height);

    /** True once the embedded faces have been loaded, by loadTypefaces or
        by the first font asked for. */
    static bool typefacesLoaded();
    /** True when typeface is one of the embedded faces as loaded now. */
    static bool isEmbeddedTypeface (const juce::Typeface* typeface);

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
