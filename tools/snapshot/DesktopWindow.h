#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace snapshot
{
/** Puts a component on the display as a top-level window, as a host shows a
    plug-in's window, so that it and its children are showing and take mouse
    input and keyboard focus. */
void showOnDesktop (juce::Component& window);

/** The pixels a window on the desktop shows on the X display, including
    child windows of other code inside it (a hosted plug-in's view is one),
    which a component snapshot cannot see. Invalid when the window has no
    peer or the display cannot be read. */
juce::Image grabWindow (juce::Component& window);
} // namespace snapshot
