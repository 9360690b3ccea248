#pragma once

#include "editor/CorvaneColours.h"

#include <juce_graphics/juce_graphics.h>

namespace corvane::presetBarStyle
{
// The bar's own colours, shared by its parts; the maker's colour words come
// from corvane::colours.
constexpr juce::uint32 lcdBackground = 0xff080809;
constexpr juce::uint32 menuBackground = 0xff09090a;
constexpr juce::uint32 separator = 0xff2a2a34;
constexpr juce::uint32 warningRed = 0xffe04848;
constexpr juce::uint32 deleteAmber = corvane::colours::amber;
constexpr juce::uint32 stampTop = 0xff1e1e26;
constexpr juce::uint32 stampBottom = 0xff111114;
constexpr juce::uint32 black = 0xff000000;

/** The preset name's size on the display, in the name field and the delete
    question. */
constexpr float fieldFontHeight = 12.5f;
} // namespace corvane::presetBarStyle
