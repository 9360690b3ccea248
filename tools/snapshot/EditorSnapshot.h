#pragma once

#include "plugin/LumisolaProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Renders the LUMISOLA window as a host would show it, without a host: the
    processor's editor is put on the desktop (a virtual display serves on
    machines without one), given time to settle, and drawn into an image of
    its own size. Message thread only; the JUCE GUI must be initialised.
*/
/** Deletes a processor's editor as hosts do: the processor is told first,
    so that it hands out a new editor next time instead of the deleted one. */
struct HostedEditorDeleter
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        if (editor == nullptr)
            return;
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

template <typename EditorType = juce::AudioProcessorEditor>
using HostedEditor = std::unique_ptr<EditorType, HostedEditorDeleter>;

struct EditorSnapshot
{
    /** Time the editor gets to run its timers and deferred work before it is
        drawn. */
    static constexpr int settleMs = 120;

    /** The editor of a processor, drawn. With withPresetMenu, the preset
        menu is opened from the preset bar first, once the window has the
        focus, and drawn over the window where it appears (without it when
        the window system never showed it). */
    static juce::Image render (LumisolaProcessor& processor, bool withPresetMenu);

    /** Work done with the editor on the desktop, before it is drawn: for
        example audio played through the processor while the editor reads
        its readouts. */
    using BeforeDrawing = std::function<void (juce::AudioProcessorEditor&)>;
    /** As render, with beforeDrawing run once the editor has settled. */
    static juce::Image render (LumisolaProcessor& processor, bool withPresetMenu, const BeforeDrawing& beforeDrawing);

    /** Writes an image as PNG through a temporary file, so a failed write
        leaves no partial file. */
    static bool writePng (const juce::Image& image, const juce::File& file);
};
