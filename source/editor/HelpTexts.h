#pragma once

#include <juce_core/juce_core.h>

/** The help bar's texts, in the display language (Japanese or English, as
    CorvaneTheme::localized decides). Any thread. */
namespace HelpTexts
{
/** What the control of a hover zone ("shine", "space", "echo", "pitch",
    "robot", "needle", "key", "sing", "preset", "out") does for the singer;
    empty for any other zone id. */
juce::String forZone (const juce::String& zone);

/** The hint shown while the mouse is over no zone. */
juce::String idle();
} // namespace HelpTexts
