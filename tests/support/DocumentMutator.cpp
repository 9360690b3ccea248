#include "support/DocumentMutator.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace testsupport
{
namespace
{
// Pieces of markup the product never writes, the reproducers of past hangs among them.
const std::vector<std::string> constructs {
    "<!DOCTYPE L [<!ENTITY e \"aa;&\">]>",
    "<!DOCTYPE x>",
    "<!ENTITY e \"x\">",
    "<?a?>",
    "<?a?>x",
    "<?xml version=\"1.0\"?>",
    "<!-- c -->",
    "<!--",
    "<![CDATA[x]]>",
    "x",
    " ",
    "&e;",
    "&amp;",
    "&AMP;",
    "&#0;",
    "&#xD800;",
    "&#1114112;",
    "&#x10FFFF;",
    "&#65;",
    "&",
    "&#",
    "&#x;",
    "</a>",
    "<a>",
    "<a/>",
    "<",
    ">",
    "/>",
    "\"",
    "'",
    "=",
    " a=\"b\"",
    " a=b",
    "\xF1",
    "\xC0\x80",
    "\xED\xA0\x80",
    "\xF4\x90\x80\x80",
    std::string (1, '\0'),
    "\xEF\xBB\xBF",
    "\x01",
    "\r\n",
    "<PARAM id=\"sing\" value=\"nan\"/>",
    "<VALUE id=\"robot\" value=\"nan\"/>",
};

const std::vector<std::string> badValues { "nan", "NaN", "-nan", "inf", "-inf", "1e400", "-1e400", "-5", "250", "1e38", "-1e38", "abc", "", " ", "5e", "--5", "1.5", "0x10", "12abc", "1,5", "\xEF\xBC\x95", "&#53;", "4.9e-324", "99.5" };

const std::vector<std::string> namePieces { "~", ".", "..", "/", "\\", ":", "*", "?", "\"", "<", ">", "|", " ", "\t", "\n", "\x01", "\x7f", "con", "NUL", "LPT1", "a", "Song", "\xE3\x82\xBD\xE3\x83\xB3\xE3\x82\xB0", "\xE6\xAD\x8C", "\xC3\xA9", "\xF0\x9F\x8E\xA4", "\xEF\xBB\xBF", "\xC2\xA0", "&", "'", "%s", "$HOME", "#", "@", ";" };

std::size_t pick (std::mt19937_64& random, std::size_t count)
{
    return count == 0 ? 0 : (std::size_t) (random() % count);
}

bool chance (std::mt19937_64& random, int percent)
{
    return (int) pick (random, 100) < percent;
}

std::string repeated (const std::string& piece, std::size_t count)
{
    std::string out;
    out.reserve (piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

/** Where the root element's start tag ends: the position of its ">" (or of "/" in "/>"). */
std::size_t rootStartTagEnd (const std::string& text)
{
    auto start = text.find ('<');
    while (start != std::string::npos && start + 1 < text.size() && text[start + 1] == '?')
        start = text.find ('<', start + 1);
    if (start == std::string::npos)
        return text.size();

    auto end = text.find ('>', start);
    if (end == std::string::npos)
        return text.size();
    return end > 0 && text[end - 1] == '/' ? end - 1 : end;
}

/** The first child element of the root as written, e.g. <PARAM id="shine" value="40.0"/>. */
std::string firstChild (const std::string& text)
{
    const auto start = text.find ('<', rootStartTagEnd (text));
    const auto end = text.find ("/>", start);
    if (start == std::string::npos || end == std::string::npos)
        return "<a/>";
    return text.substr (start, end + 2 - start);
}

/** Positions just after each `value="` in the text. */
std::vector<std::size_t> valuePositions (const std::string& text, const std::string& attribute)
{
    std::vector<std::size_t> positions;
    const auto marker = " " + attribute + "=\"";
    for (auto at = text.find (marker); at != std::string::npos; at = text.find (marker, at + 1))
        positions.push_back (at + marker.size());
    return positions;
}

std::string replaceValueAt (const std::string& text, std::size_t valueStart, const std::string& replacement)
{
    const auto end = text.find ('"', valueStart);
    if (end == std::string::npos)
        return text;
    return text.substr (0, valueStart) + replacement + text.substr (end);
}

/** A name written into an attribute: escaped as XML wants it, with its
    letters raw or as numeric references, as different writers do. */
std::string asAttributeText (const std::string& name, std::mt19937_64& random)
{
    const auto numericNonAscii = chance (random, 50);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const auto c = (unsigned char) name[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c < 0x20)
            out += "&#" + std::to_string ((int) c) + ";";
        else if (c >= 0x80 && numericNonAscii && (c & 0xC0) == 0xC0)
        {
            const auto length = (c & 0xE0) == 0xC0 ? 2u : (c & 0xF0) == 0xE0 ? 3u
                                                                             : 4u;
            unsigned codePoint = c & (0x7Fu >> length);
            for (std::size_t k = 1; k < length && i + k < name.size(); ++k)
                codePoint = (codePoint << 6) | ((unsigned char) name[i + k] & 0x3Fu);
            out += "&#" + std::to_string (codePoint) + ";";
            i += length - 1;
        }
        else
            out += (char) c;
    }
    return out;
}
} // namespace

const char* nameOf (MutationFamily family)
{
    switch (family)
    {
        case MutationFamily::randomBytes:
            return "random bytes";
        case MutationFamily::truncation:
            return "truncation";
        case MutationFamily::bitFlips:
            return "bit flips";
        case MutationFamily::xmlConstructs:
            return "XML constructs";
        case MutationFamily::extremes:
            return "huge, deep, NaN";
        case MutationFamily::names:
            return "names";
    }
    return "?";
}

DocumentMutator::DocumentMutator (std::string validText, Frame frameText, std::string nameAttributeName, std::uint64_t fuzzSeed)
    : valid (std::move (validText))
    , frame (std::move (frameText))
    , nameAttribute (std::move (nameAttributeName))
    , seed (fuzzSeed)
{
}

std::string DocumentMutator::make (MutationFamily family, std::uint64_t index) const
{
    std::seed_seq sequence { (std::uint32_t) seed, (std::uint32_t) (seed >> 32), (std::uint32_t) family, (std::uint32_t) index, (std::uint32_t) (index >> 32) };
    std::mt19937_64 random (sequence);

    switch (family)
    {
        case MutationFamily::randomBytes:
            return randomBytes (random);
        case MutationFamily::truncation:
            return truncated (random);
        case MutationFamily::bitFlips:
            return bitFlipped (random);
        case MutationFamily::xmlConstructs:
            return frame (withConstructs (random));
        case MutationFamily::extremes:
            return frame (extreme (random));
        case MutationFamily::names:
            return frame (withName (random));
    }
    return {};
}

std::string DocumentMutator::randomName (std::mt19937_64& random)
{
    const auto count = chance (random, 5) ? 300 + pick (random, 300) : pick (random, 9);
    std::string name;
    for (std::size_t i = 0; i < count; ++i)
        name += namePieces[pick (random, namePieces.size())];
    return name;
}

std::string DocumentMutator::randomBytes (std::mt19937_64& random) const
{
    static const std::size_t maxLengths[] { 16, 256, 4096 };
    std::string bytes (pick (random, maxLengths[pick (random, std::size (maxLengths))] + 1), '\0');
    for (auto& byte : bytes)
        byte = (char) pick (random, 256);
    return chance (random, 50) ? frame (bytes) : bytes;
}

std::string DocumentMutator::truncated (std::mt19937_64& random) const
{
    if (chance (random, 30))
        return frame (valid.substr (0, pick (random, valid.size())));

    const auto block = frame (valid);
    return block.substr (0, pick (random, block.size()));
}

std::string DocumentMutator::bitFlipped (std::mt19937_64& random) const
{
    auto block = frame (valid);
    if (block.empty())
        return block;

    const auto flips = 1 + pick (random, 16);
    for (std::size_t i = 0; i < flips; ++i)
    {
        auto& byte = block[pick (random, block.size())];
        byte = chance (random, 30) ? (char) pick (random, 256) : (char) (byte ^ (1 << pick (random, 8)));
    }
    return block;
}

std::string DocumentMutator::withConstructs (std::mt19937_64& random) const
{
    auto text = valid;
    const auto count = 1 + pick (random, 3);
    for (std::size_t i = 0; i < count; ++i)
    {
        std::vector<std::size_t> boundaries;
        for (std::size_t at = 0; at < text.size(); ++at)
            if (text[at] == '<' || text[at] == '>')
                boundaries.push_back (text[at] == '<' ? at : at + 1);

        const auto at = chance (random, 50) && ! boundaries.empty() ? boundaries[pick (random, boundaries.size())] : pick (random, text.size() + 1);
        text.insert (at, constructs[pick (random, constructs.size())]);
    }
    return text;
}

std::string DocumentMutator::extreme (std::mt19937_64& random) const
{
    const auto rootEnd = rootStartTagEnd (valid);
    const auto afterRoot = std::min (valid.size(), valid.find ('>', rootEnd) + 1);

    switch (pick (random, 5))
    {
        case 0:
        {
            static const std::size_t depths[] { 10, 17, 100, 1000, 30000, 60000 };
            const auto depth = depths[pick (random, std::size (depths))];
            const auto closing = chance (random, 80) ? repeated ("</a>", depth) : std::string();
            return valid.substr (0, afterRoot) + repeated ("<a>", depth) + closing + valid.substr (afterRoot);
        }
        case 1:
        {
            static const std::size_t lengths[] { 100000, 1000000, 2000000 };
            const auto letter = chance (random, 50) ? std::string ("x") : std::string ("\xE6\xAD\x8C");
            const auto attribute = " big=\"" + repeated (letter, lengths[pick (random, std::size (lengths))] / letter.size()) + "\"";
            return valid.substr (0, rootEnd) + attribute + valid.substr (rootEnd);
        }
        case 2:
        {
            static const std::size_t counts[] { 50, 65, 1000, 20000 };
            std::string attributes;
            for (std::size_t i = 0, count = counts[pick (random, std::size (counts))]; i < count; ++i)
                attributes += " a" + std::to_string (i) + "=\"\"";
            return valid.substr (0, rootEnd) + attributes + valid.substr (rootEnd);
        }
        case 3:
        {
            static const std::size_t counts[] { 100, 10000, 40000 };
            return valid.substr (0, afterRoot) + repeated (firstChild (valid), counts[pick (random, std::size (counts))]) + valid.substr (afterRoot);
        }
        default:
        {
            auto text = valid;
            auto positions = valuePositions (text, chance (random, 80) ? "value" : "version");
            std::reverse (positions.begin(), positions.end());
            const auto forced = pick (random, std::max<std::size_t> (1, positions.size()));
            for (std::size_t i = 0; i < positions.size(); ++i)
                if (i == forced || chance (random, 30))
                    text = replaceValueAt (text, positions[i], badValues[pick (random, badValues.size())]);
            return text;
        }
    }
}

std::string DocumentMutator::withName (std::mt19937_64& random) const
{
    const auto name = asAttributeText (randomName (random), random);
    const auto positions = valuePositions (valid, nameAttribute);
    if (! positions.empty())
        return replaceValueAt (valid, positions.front(), name);

    const auto rootEnd = rootStartTagEnd (valid);
    return valid.substr (0, rootEnd) + " " + nameAttribute + "=\"" + name + "\"" + valid.substr (rootEnd);
}
} // namespace testsupport
