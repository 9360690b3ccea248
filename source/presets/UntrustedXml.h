#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

/** Reads XML that comes from outside the product: a state block a host hands
    back, a preset file a user picks. Such text can be damaged or hostile, and
    the framework's parser trusts its input (a document type can expand
    without end, some constructs make it stop advancing, deep nesting runs it
    out of stack, a cut-off UTF-8 sequence makes it read past the text).

    So a document reaches the parser only after a single forward scan has
    found it to be the small kind of XML the product writes:
    - UTF-8 throughout (no overlong forms, surrogates, cut-off sequences or
      zero bytes); an optional byte-order mark at the start;
    - an optional `<?xml ...?>` declaration, then one root element, with only
      white space around it;
    - elements with ASCII names, at most `maxDepth` deep, each with at most
      `maxAttributes` quoted attributes, closed by the name they opened with;
    - between elements only white space: no text, comments, CDATA, document
      types or processing instructions;
    - in attribute values only the five named references and numeric
      references to characters XML allows.
    The scan is linear in the input and keeps one name per open element, so
    any input is accepted or refused promptly.

    Message thread; allocates, never for the audio thread. */
class UntrustedXml
{
public:
    struct Limits
    {
        std::size_t maxBytes;
        int maxDepth = 16;
        int maxAttributes = 64;
    };

    /** True when the bytes form a document of the kind described above. */
    static bool isAcceptable (const void* data, std::size_t size, const Limits& limits);

    /** The document's root element, or nullptr when the bytes are refused. */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t size, const Limits& limits);

    /** The root element of the XML inside a state block as the framework's
        own block reader takes it (more than 8 bytes, the magic number, a
        positive signed length, the text up to that length, the data's end or
        the first zero byte, whichever comes first); nullptr when the block or
        its XML is refused. */
    static std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes, const Limits& limits);

    /** A decimal number as the product writes one ("35", "12.5", "1e2",
        surrounding white space allowed); nothing for other text ("12abc",
        "nan", "inf", a number too large for a double). */
    static std::optional<double> parseNumber (const juce::String& text);
};
