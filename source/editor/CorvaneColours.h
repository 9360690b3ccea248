#pragma once

#include <juce_graphics/juce_graphics.h>

/** The maker's colour words, named once for every component of the window
    and the preset bar. ARGB, alpha in the top byte; where a component uses a
    word at some alpha, it says so with withAlpha. Colours that belong to one
    component alone are named in that component. */
namespace corvane::colours
{
constexpr juce::uint32 accent = 0xff378add;
constexpr juce::uint32 brightText = 0xffeef4fb;
constexpr juce::uint32 muted = 0xff4a6070;
constexpr juce::uint32 background = 0xff0d1218;
constexpr juce::uint32 panel = 0xff14181e;
constexpr juce::uint32 hairline = 0xff2a2e33;
constexpr juce::uint32 ledOff = 0xff3c4a5c;
/** The dark groove of sliders and the meter. */
constexpr juce::uint32 track = 0xff18181c;
/** SHINE, SPACE and ECHO's colour, and the knob kind that wears it. */
constexpr juce::uint32 violet = 0xffa78bfa;
constexpr juce::uint32 transparent = 0x00000000;
/** The near-black edge round the panels and the key box. */
constexpr juce::uint32 outline = 0xff05070a;
/** Labels and texts that are there but not in use. */
constexpr juce::uint32 dimText = 0xff4a5260;
/** PITCH's colour, and the help bar's dot. */
constexpr juce::uint32 lime = 0xffc5f536;
/** The TUNE panel's lights and artwork: one step greener than PITCH's lime. */
constexpr juce::uint32 tuneLime = 0xffc5f636;
/** The meter's warning band and the preset bar's delete confirmation. */
constexpr juce::uint32 amber = 0xffe8c03d;

/** argb with its alpha byte replaced by alpha (0..255). */
inline juce::Colour withAlpha (juce::uint32 argb, int alpha)
{
    return juce::Colour (argb).withAlpha (static_cast<juce::uint8> (alpha));
}
} // namespace corvane::colours
