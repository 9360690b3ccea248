#include "presets/UntrustedXml.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
// The framework's state block: magic, length, text, zero byte.
constexpr juce::uint32 stateBlockMagic = 0x21324356;
constexpr int stateBlockHeaderBytes = 8;

constexpr std::string_view byteOrderMark { "\xEF\xBB\xBF" };
constexpr std::string_view declarationStart { "<?xml" };
constexpr std::string_view declarationEnd { "?>" };
constexpr std::string_view namedReferences[] { "amp", "lt", "gt", "quot", "apos" };
// Enough for every character there is; more digits only pad.
constexpr int maxDecimalReferenceDigits = 7;
constexpr int maxHexReferenceDigits = 6;
// "#x" and the digits: the longest reference body worth looking at.
constexpr std::size_t maxReferenceBodyLength = 2 + maxDecimalReferenceDigits;
constexpr juce::uint32 maxCodePoint = 0x10FFFF;
constexpr juce::uint32 firstSurrogate = 0xD800;
constexpr juce::uint32 lastSurrogate = 0xDFFF;

bool isSurrogate (juce::uint32 c)
{
    return c >= firstSurrogate && c <= lastSurrogate;
}

bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameCharacter (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// Control characters are let through as the framework writes and reads them
// (a path in a state may hold one); a zero would end the text early.
bool isAllowedCharacter (juce::uint32 c)
{
    return c != 0 && c <= maxCodePoint && ! isSurrogate (c);
}

/** Length of the well-formed UTF-8 sequence at the start of text, 0 when
    there is none (RFC 3629: shortest form, no surrogates, at most U+10FFFF). */
std::size_t utf8SequenceLength (std::string_view text)
{
    const auto first = (unsigned char) text[0];
    if (first < 0x80)
        return isAllowedCharacter (first) ? 1 : 0;

    std::size_t length = 0;
    juce::uint32 codePoint = 0;
    juce::uint32 smallest = 0;
    if ((first & 0xE0) == 0xC0)
    {
        length = 2;
        codePoint = first & 0x1Fu;
        smallest = 0x80;
    }
    else if ((first & 0xF0) == 0xE0)
    {
        length = 3;
        codePoint = first & 0x0Fu;
        smallest = 0x800;
    }
    else if ((first & 0xF8) == 0xF0)
    {
        length = 4;
        codePoint = first & 0x07u;
        smallest = 0x10000;
    }
    else
    {
        return 0;
    }

    if (text.size() < length)
        return 0;

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = (unsigned char) text[i];
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    return codePoint >= smallest && isAllowedCharacter (codePoint) ? length : 0;
}

bool isWellFormedUtf8 (std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto length = utf8SequenceLength (text.substr (i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

/** One forward pass over a document already known to be well-formed UTF-8. */
class DocumentScanner
{
public:
    DocumentScanner (std::string_view documentText, const UntrustedXml::Limits& documentLimits)
        : text (documentText)
        , limits (documentLimits)
    {
    }

    bool isAcceptable()
    {
        skipWhiteSpace();
        if (startsWith (declarationStart) && ! skipDeclaration())
            return false;

        skipWhiteSpace();
        if (! scanElements())
            return false;

        skipWhiteSpace();
        return atEnd();
    }

private:
    bool atEnd() const { return position >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[position]; }
    bool startsWith (std::string_view prefix) const { return text.substr (position, prefix.size()) == prefix; }

    void skipWhiteSpace()
    {
        while (! atEnd() && isWhiteSpace (text[position]))
            ++position;
    }

    bool skipDeclaration()
    {
        position += declarationStart.size();
        if (! isWhiteSpace (peek()))
            return false;

        const auto end = text.find (declarationEnd, position);
        if (end == std::string_view::npos || text.substr (position, end - position).find_first_of ("<>") != std::string_view::npos)
            return false;

        position = end + declarationEnd.size();
        return true;
    }

    std::string_view readName()
    {
        const auto start = position;
        if (! isNameStart (peek()))
            return {};
        while (isNameCharacter (peek()))
            ++position;
        return text.substr (start, position - start);
    }

    /** The root element and everything inside it, without recursion: the
        names of the open elements are the only state kept. */
    bool scanElements()
    {
        std::vector<std::string_view> open;
        do
        {
            if (peek() != '<')
                return false;
            ++position;

            if (peek() == '/')
            {
                ++position;
                if (open.empty() || readName() != open.back())
                    return false;
                skipWhiteSpace();
                if (peek() != '>')
                    return false;
                ++position;
                open.pop_back();
            }
            else
            {
                const auto name = readName();
                bool selfClosing = false;
                if (name.empty() || ! scanAttributes (selfClosing))
                    return false;
                if (! selfClosing)
                {
                    if ((int) open.size() >= limits.maxDepth)
                        return false;
                    open.push_back (name);
                }
            }

            if (! open.empty())
                skipWhiteSpace();
        } while (! open.empty());

        return true;
    }

    bool scanAttributes (bool& selfClosing)
    {
        for (int count = 0;; ++count)
        {
            const auto hadSpace = isWhiteSpace (peek());
            skipWhiteSpace();

            if (peek() == '>' || startsWith ("/>"))
            {
                selfClosing = peek() == '/';
                position += selfClosing ? 2 : 1;
                return true;
            }

            if (! hadSpace || count >= limits.maxAttributes || readName().empty())
                return false;

            skipWhiteSpace();
            if (peek() != '=')
                return false;
            ++position;
            skipWhiteSpace();
            if (! scanAttributeValue())
                return false;
        }
    }

    bool scanAttributeValue()
    {
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++position;

        while (! atEnd() && text[position] != quote)
        {
            const auto c = text[position];
            if (c == '<')
                return false;
            if (c != '&')
                ++position;
            else if (! scanReference())
                return false;
        }

        if (atEnd())
            return false;
        ++position;
        return true;
    }

    /** A reference at the present '&'; on success the position is after its ';'. */
    bool scanReference()
    {
        ++position;
        const auto end = text.substr (position, maxReferenceBodyLength + 1).find (';');
        if (end == std::string_view::npos)
            return false;

        const auto body = text.substr (position, end);
        position += end + 1;

        for (const auto named : namedReferences)
            if (body == named)
                return true;

        return isCharacterReference (body);
    }

    static bool isCharacterReference (std::string_view body)
    {
        if (body.size() < 2 || body[0] != '#')
            return false;

        const auto hex = body[1] == 'x';
        const auto digits = body.substr (hex ? 2 : 1);
        const auto base = hex ? 16u : 10u;
        if (digits.empty() || (int) digits.size() > (hex ? maxHexReferenceDigits : maxDecimalReferenceDigits))
            return false;

        juce::uint32 codePoint = 0;
        for (const auto c : digits)
        {
            const auto value = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c);
            if (value < 0 || (juce::uint32) value >= base)
                return false;
            codePoint = codePoint * base + (juce::uint32) value;
        }
        return isAllowedCharacter (codePoint);
    }

    std::string_view text;
    const UntrustedXml::Limits& limits;
    std::size_t position = 0;
};

std::string_view withoutByteOrderMark (std::string_view text)
{
    return text.substr (0, byteOrderMark.size()) == byteOrderMark ? text.substr (byteOrderMark.size()) : text;
}
} // namespace

bool UntrustedXml::isAcceptable (const void* data, std::size_t size, const Limits& limits)
{
    if (data == nullptr || size == 0 || size > limits.maxBytes)
        return false;

    const auto text = withoutByteOrderMark ({ static_cast<const char*> (data), size });
    return isWellFormedUtf8 (text) && DocumentScanner (text, limits).isAcceptable();
}

std::unique_ptr<juce::XmlElement> UntrustedXml::parse (const void* data, std::size_t size, const Limits& limits)
{
    if (! isAcceptable (data, size, limits))
        return {};

    const auto text = withoutByteOrderMark ({ static_cast<const char*> (data), size });
    return juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

std::unique_ptr<juce::XmlElement> UntrustedXml::parseStateBlock (const void* data, int sizeInBytes, const Limits& limits)
{
    if (data == nullptr || sizeInBytes <= stateBlockHeaderBytes || juce::ByteOrder::littleEndianInt (data) != stateBlockMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + stateBlockHeaderBytes;
    const auto available = (std::size_t) juce::jmin (length, sizeInBytes - stateBlockHeaderBytes);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    return parse (text, zero != nullptr ? (std::size_t) (zero - text) : available, limits);
}

std::optional<double> UntrustedXml::parseNumber (const juce::String& text)
{
    // Strict on purpose: getDoubleValue reads "12abc" as 12.
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return {};

    auto position = trimmed.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (position);
    if (! position.isEmpty() || ! std::isfinite (value))
        return {};
    return value;
}
