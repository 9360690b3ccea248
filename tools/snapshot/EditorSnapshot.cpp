#include "snapshot/EditorSnapshot.h"

#include "snapshot/DesktopWindow.h"

#include "presets/PresetBar.h"

#include <memory>

namespace
{
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// How long the window system may take to answer, and how often the menu is
// opened again if it was closed before it could be drawn.
constexpr int answerTimeoutMs = 5000;
constexpr int pollMs = 10;
constexpr int menuAttempts = 3;

/** Runs the message loop until the condition holds or the time is up; true when it holds. */
template <typename Condition>
bool runMessageLoopUntil (Condition&& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        runMessageLoopFor (pollMs);
    }
    return true;
}

bool hasFocus (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr && peer->isFocused();
}

void openPresetMenu (juce::Component& editor)
{
    if (auto* bar = dynamic_cast<corvane::PresetBar*> (editor.findChildWithID ("presetBar")))
        bar->showPresetMenu();
}

template <typename Fn>
void forEachOtherDesktopWindow (juce::Component& editor, Fn&& fn)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window != &editor && window->isVisible())
            fn (*window);
}

bool isMenuShowing (juce::Component& editor)
{
    auto showing = false;
    forEachOtherDesktopWindow (editor, [&showing] (juce::Component&) { showing = true; });
    return showing;
}

/** Opens the menu and waits until it is on the desktop. A menu closes when
    the program loses the focus, so it is opened again if it went. */
bool showPresetMenu (juce::Component& editor)
{
    // Without a display a menu has nowhere to open (the framework would
    // place it on a screen that is not there).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;

    for (int attempt = 0; attempt < menuAttempts; ++attempt)
    {
        runMessageLoopUntil ([&editor] { return hasFocus (editor); }, answerTimeoutMs);
        openPresetMenu (editor);
        if (runMessageLoopUntil ([&editor] { return isMenuShowing (editor); }, answerTimeoutMs))
            return true;
        editor.toFront (true);
    }
    return false;
}

void drawOtherDesktopWindows (juce::Graphics& g, juce::Component& editor)
{
    forEachOtherDesktopWindow (editor, [&] (juce::Component& window) {
        const auto offset = window.getScreenPosition() - editor.getScreenPosition();
        g.drawImageAt (window.createComponentSnapshot (window.getLocalBounds()), offset.x, offset.y);
    });
}
} // namespace

juce::Image EditorSnapshot::render (LumisolaProcessor& processor, bool withPresetMenu)
{
    return render (processor, withPresetMenu, {});
}

juce::Image EditorSnapshot::render (LumisolaProcessor& processor, bool withPresetMenu, const BeforeDrawing& beforeDrawing)
{
    HostedEditor<> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return {};

    editor->setTopLeftPosition (40, 40);
    snapshot::showOnDesktop (*editor);
    // The window takes the focus as a host's would; menus close at once in a
    // program whose windows have none.
    editor->toFront (true);
    runMessageLoopFor (settleMs);
    if (beforeDrawing)
        beforeDrawing (*editor);

    const auto menuShown = withPresetMenu && showPresetMenu (*editor);

    auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    if (menuShown)
    {
        juce::Graphics g (image);
        drawOtherDesktopWindows (g, *editor);
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopUntil ([&editor] { return ! isMenuShowing (*editor); }, answerTimeoutMs);
    }

    editor.reset();
    return image;
}

bool EditorSnapshot::writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;

    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
