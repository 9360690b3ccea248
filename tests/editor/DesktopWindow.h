#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace probes
{
/** Puts a component on the display as a top-level window, as a host shows a
    plug-in's window, so that it and its children are showing and take mouse
    input and keyboard focus. */
void showOnDesktop (juce::Component& window);
} // namespace probes
