#include "snapshot/DesktopWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// A test program is no framework application, so the framework leaves X
// errors to Xlib's default handler, which ends the process. A display with no
// window manager rejects some hints the framework puts on a new window; the
// framework's own applications ignore such errors, and so do the tests.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void snapshot::showOnDesktop (juce::Component& window)
{
    [[maybe_unused]] static const auto previousHandler = XSetErrorHandler (ignoreXError);
    window.addToDesktop (0);
    window.setVisible (true);
}

juce::Image snapshot::grabWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto width = window.getWidth();
    const auto height = window.getHeight();
    juce::Image image;
    if (auto* grabbed = XGetImage (display, handle, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = XGetPixel (grabbed, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (grabbed);
    }
    XCloseDisplay (display);
    return image;
}
