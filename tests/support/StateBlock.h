#pragma once

#include <cstdint>
#include <string>

/** A saved state as hosts hand it back: the framework's block of magic
    number, little-endian text length, the XML text and a zero byte. Written
    here from the format, not by the product, so the tests can give it any
    text and any length. */
namespace testsupport
{
inline constexpr std::uint32_t stateBlockMagic = 0x21324356;

inline std::string stateBlock (const std::string& text, std::uint32_t declaredLength)
{
    std::string block;
    for (const auto word : { stateBlockMagic, declaredLength })
        for (int i = 0; i < 4; ++i)
            block += (char) (word >> (8 * i));
    return block + text + std::string (1, '\0');
}

inline std::string stateBlock (const std::string& text)
{
    return stateBlock (text, (std::uint32_t) text.size());
}
} // namespace testsupport
