#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

/** Helpers for looking at components as the screen would: rendered pixels,
    repaint requests and mouse input delivered through a real window. */
namespace probes
{
/** The component drawn into an image, scale image pixels per component pixel. */
inline juce::Image render (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

/** The pixel under a point given in component pixels of an image rendered at a scale. */
inline juce::Colour pixelAt (const juce::Image& image, juce::Point<float> point, float scale = 1.0f)
{
    return image.getPixelAt ((int) std::floor (point.x * scale), (int) std::floor (point.y * scale));
}

/** The largest difference of one channel (alpha, red, green or blue). */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    const auto d = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y); };
    return juce::jmax (juce::jmax (d (a.getAlpha(), b.getAlpha()), d (a.getRed(), b.getRed())),
        juce::jmax (d (a.getGreen(), b.getGreen()), d (a.getBlue(), b.getBlue())));
}

inline juce::String hex (juce::Colour colour)
{
    return "0x" + colour.toString();
}

/** Counts the repaint requests that reach a visible component: the framework
    hands every one of them to the component's cached image. Owned by the
    component once attached. */
class RepaintCounter final : public juce::CachedComponentImage
{
public:
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter);
        counter->requests = 0; // attaching repaints once
        return *counter;
    }

    int requests = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return count(); }
    bool invalidate (const juce::Rectangle<int>&) override { return count(); }
    void releaseResources() override {}

private:
    bool count()
    {
        ++requests;
        return true;
    }
};

/** Lets the message loop deliver what is waiting: key and focus messages of
    text boxes, asynchronous slider notifications, posted deletes. */
inline void runMessageLoop (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A left click at a point of a window, delivered through its peer as the
    operating system would, at a given event time in milliseconds. */
inline void click (juce::Component& window, juce::Point<int> position, juce::int64 time)
{
    auto* peer = window.getPeer();
    const auto at = position.toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 1);
}

/** Two clicks well within the double-click time. */
inline void doubleClick (juce::Component& window, juce::Point<int> position, juce::int64 time)
{
    click (window, position, time);
    click (window, position, time + 60);
}
} // namespace probes
