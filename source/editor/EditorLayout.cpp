#include "editor/EditorLayout.h"

#include <vector>

namespace EditorLayout
{
namespace
{
struct HoverZone
{
    const char* zone;
    std::vector<Rect> rectangles;
};

// First match wins. The TUNE panel's zones cover each control with its
// captions: the PITCH knob with both labels, the needle's well, the key
// selector down to the AUTO status, the ROBOT key; SING is in the header.
const std::vector<HoverZone>& hoverZones()
{
    static const std::vector<HoverZone> zones {
        { "shine", { shineBounds, shineLabel, shineSubLabel, deEssLight } },
        { "space", { spaceBounds, spaceLabel, spaceSubLabel } },
        { "echo", { echoBounds, echoLabel, echoSubLabel } },
        { "out", { meterBounds, outSubLabel } },
        { "preset", { presetBarBounds } },
        { "pitch", { { 368, 236, 96, 134 } } },
        { "needle", { needleWell } },
        { "key", { { 476, 236, 124, 126 } } },
        { "robot", { robotBounds } },
        { "sing", { singBounds } },
    };
    return zones;
}
} // namespace

juce::String hoverZoneAt (juce::Point<int> position)
{
    for (const auto& zone : hoverZones())
        for (const auto& rectangle : zone.rectangles)
            if (rectangle.contains (position))
                return zone.zone;
    return {};
}
} // namespace EditorLayout
