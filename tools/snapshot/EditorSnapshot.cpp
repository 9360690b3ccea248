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

void openPresetMenu (juce::Component& editor)
{
    if (auto* bar = dynamic_cast<corvane::PresetBar*> (editor.findChildWithID ("presetBar")))
        bar->showPresetMenu();
}

void drawOtherDesktopWindows (juce::Graphics& g, juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);
        if (window == nullptr || window == &editor || ! window->isVisible())
            continue;
        const auto offset = window->getScreenPosition() - editor.getScreenPosition();
        g.drawImageAt (window->createComponentSnapshot (window->getLocalBounds()), offset.x, offset.y);
    }
}
} // namespace

juce::Image EditorSnapshot::render (LumisolaProcessor& processor, bool withPresetMenu)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return {};

    editor->setTopLeftPosition (40, 40);
    snapshot::showOnDesktop (*editor);
    // The window takes the focus as a host's would; menus close at once in a
    // program whose windows have none.
    editor->toFront (true);
    runMessageLoopFor (settleMs);

    if (withPresetMenu)
    {
        openPresetMenu (*editor);
        runMessageLoopFor (settleMs);
    }

    auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    if (withPresetMenu)
    {
        juce::Graphics g (image);
        drawOtherDesktopWindows (g, *editor);
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopFor (settleMs);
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
