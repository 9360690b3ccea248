#pragma once

#include <string>

/** The LV2 bundle's description in Turtle, written from the port table, the
    key names and the factory presets, so that what hosts read is what the
    plug-in does. binaryName is the plug-in's file inside the bundle;
    minorVersion and microVersion the product's version. */
namespace lv2turtle
{
std::string manifest (const std::string& binaryName);
std::string plugins (int minorVersion, int microVersion);
std::string presets();
} // namespace lv2turtle
