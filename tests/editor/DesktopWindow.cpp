#include "editor/DesktopWindow.h"

#include <X11/Xlib.h>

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

void probes::showOnDesktop (juce::Component& window)
{
    [[maybe_unused]] static const auto previousHandler = XSetErrorHandler (ignoreXError);
    window.addToDesktop (0);
    window.setVisible (true);
}
