#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace testsupport
{
/** The kinds of damage a fuzzer does to a document the product wrote. */
enum class MutationFamily
{
    randomBytes,   ///< random bytes, framed as the format's container or not
    truncation,    ///< the container cut off anywhere
    bitFlips,      ///< a few bits flipped anywhere in the container
    xmlConstructs, ///< markup the format never writes spliced in: document types, entities, processing instructions, comments, broken UTF-8
    extremes,      ///< deep nesting, huge or numerous attributes and elements, values that are no legal number
    names,         ///< odd texts in the attribute that holds a name or a path
};

inline constexpr MutationFamily allMutationFamilies[] { MutationFamily::randomBytes,
    MutationFamily::truncation,
    MutationFamily::bitFlips,
    MutationFamily::xmlConstructs,
    MutationFamily::extremes,
    MutationFamily::names };

const char* nameOf (MutationFamily family);

/** Makes damaged variants of one valid document, deterministically: the same
    seed, family and index always give the same bytes, so any failing input
    can be made again from the three numbers.

    The document is XML text; frame wraps a text in the format's container
    (a state block's header and zero byte, or nothing for a file). The
    mutator does not depend on JUCE. */
class DocumentMutator
{
public:
    using Frame = std::function<std::string (const std::string& text)>;

    /** nameAttribute: the attribute whose value the names family replaces
        (it is added to the root element when the document lacks it). */
    DocumentMutator (std::string validText, Frame frame, std::string nameAttribute, std::uint64_t seed);

    std::string make (MutationFamily family, std::uint64_t index) const;

    /** A text a user might type as a name: letters of several scripts, path
        and file-system characters, control characters, edges of spaces,
        dots and tildes, sometimes very long. */
    static std::string randomName (std::mt19937_64& random);

private:
    std::string randomBytes (std::mt19937_64& random) const;
    std::string truncated (std::mt19937_64& random) const;
    std::string bitFlipped (std::mt19937_64& random) const;
    std::string withConstructs (std::mt19937_64& random) const;
    std::string extreme (std::mt19937_64& random) const;
    std::string withName (std::mt19937_64& random) const;

    std::string valid;
    Frame frame;
    std::string nameAttribute;
    std::uint64_t seed;
};
} // namespace testsupport
