#pragma once

#include "presets/PresetSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace corvane
{
/** The one-row preset control at the top of the plug-in window: steps through
    the presets, picks one from a menu, saves the settings as a user preset,
    deletes the current user preset, and exports or imports preset files. An
    LCD-like display shows the current preset with its slot (F01, U03) and a
    star while the settings differ from it.

    Threads: message thread only, like everything it calls.

    Ownership: the bar owns its children, the look of its menu and the file
    dialog in use. It knows nothing of parameters and talks only to the
    PresetSource given to its constructor, which must outlive it. While the bar
    exists it owns the source's onPresetChanged (and empties it when
    destroyed). Menu choices, dialog answers and name-field keys can arrive
    after the window has closed; they reach the bar through a weak reference
    and then do nothing.

    Row, right-aligned and ending at the bar's right edge:
        [<] [display] [>] [SAVE] [DEL]
    The display is at least 120 px wide; a bar 37 px high or more draws the row
    28 px high, vertically centred. While the name of a new preset is typed, a
    text field covers the display.

    Delete question: the label starts where < does and ends 6 px before YES;
    YES takes SAVE's place and NO takes DEL's place. The question thus keeps
    the row's grid and its 6 px gaps and, like the normal row, ends exactly at
    the bar's right edge.

    DEL is offered only while a user preset is current. With no preset current
    the display still shows a name, but there is nothing to delete.

    The preset menu lists the first 999 user presets (the menu has item IDs for
    no more); later ones stay reachable with < and >.

    Children carry the component IDs in ChildIds, so the window can find them.
*/
class PresetBar final : public juce::Component, public juce::Timer
{
public:
    struct ChildIds
    {
        static constexpr const char* prev = "prev";
        static constexpr const char* display = "display";
        static constexpr const char* next = "next";
        static constexpr const char* save = "save";
        static constexpr const char* del = "del";
        static constexpr const char* yes = "yes";
        static constexpr const char* no = "no";
        static constexpr const char* nameField = "nameField";
        static constexpr const char* question = "question";
    };

    static constexpr int pollIntervalMs = 125;
    static constexpr int maxUserMenuItems = 999;

    explicit PresetBar (PresetSource& presetSource);
    ~PresetBar() override;

    /** Follows the current preset: DEL's state and the display. */
    void refresh();

    /** "F03", "U12", or "---" when no preset is current. */
    juce::String getSlotLabel() const;
    /** The current preset's name, "(no preset)" when it has none. */
    juce::String getDisplayName() const;

    /** Opens the preset menu under the display; the choice arrives later. */
    void showPresetMenu();
    /** The preset menu as it would open now: factory presets (IDs from 1),
        user presets (IDs from 1001), then export (2001) and import (2002). */
    juce::PopupMenu buildPresetMenu();
    /** Acts on a menu choice, if the bar still exists; 0 or less is a
        dismissed menu. */
    static void handleMenuResult (const juce::Component::SafePointer<PresetBar>& bar, int result);

    /** The file the export dialog proposes: the current preset's name, made
        legal as a file name ("preset" when nothing is left), with the
        source's file extension, in the user's documents folder. */
    juce::File proposedExportFile() const;
    /** The export dialog's answer: an empty path (cancelled) does nothing. */
    void exportToFile (const juce::File& file);
    /** The import dialog's answer: anything but an existing file does nothing. */
    void importFromFile (const juce::File& file);

    /** Asks whether to delete the current user preset; does nothing unless a
        user preset is current. */
    void showDeleteQuestion();
    void hideDeleteQuestion();

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Looks whether the settings still match the preset and redraws the
        display only when that answer changed. */
    void timerCallback() override;

    /** The font the display draws a preset name in when width pixels are
        free for it: bold 12.5, narrowed and then made smaller as far as it
        stays readable when the name is too long; past that the name ends in
        an ellipsis. */
    static juce::Font nameFontFor (const juce::String& name, float width);
    /** The width free for the name on a display displayWidth wide; a
        modified preset gives up room for its star. */
    static float nameWidthFor (float displayWidth, bool modified);

    /** The look the preset menu is drawn with. */
    juce::LookAndFeel& getMenuLook() noexcept { return menuLook; }

private:
    class LcdDisplay final : public juce::Component
    {
    public:
        explicit LcdDisplay (PresetBar& owner);

        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;

    private:
        void paintBody (juce::Graphics& g, float w, float h) const;
        void paintSlot (juce::Graphics& g, float slotWidth, float h) const;
        void paintName (juce::Graphics& g, float slotWidth, float w, float h) const;

        PresetBar* bar;
        bool hover = false;
    };

    class StampButton final : public juce::Button
    {
    public:
        enum Kind
        {
            saveKind = 0,
            deleteKind = 1,
            yesKind = 2,
            noKind = 3
        };

        StampButton (juce::String buttonText, Kind buttonKind);

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        struct Colours
        {
            juce::uint32 accent;
            juce::uint32 text;
        };

        Colours coloursFor (bool enabled) const;

        juce::String text;
        Kind kind;
    };

    class ChevronButton final : public juce::Button
    {
    public:
        explicit ChevronButton (juce::String buttonText);

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::String text;
    };

    class MenuLook final : public juce::LookAndFeel_V4
    {
    public:
        MenuLook();

        void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
        void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name) override;
        juce::Font getPopupMenuFont() override;
    };

    void setUpButtons();
    void setUpNameEditor();
    void setUpQuestionLabel();

    void step (int direction);
    bool currentIsUserPreset() const;
    juce::String slotText (const juce::String& letter, int number) const;
    void addFactoryItems (juce::PopupMenu& menu, int current) const;
    void addUserItems (juce::PopupMenu& menu, int current) const;
    void chooseMenuResult (int result);

    void startNameEntry();
    void commitNameEntry();
    void endNameEntry();

    void setNormalRowVisible (bool visible);
    void setQuestionRowVisible (bool visible);

    static juce::File documentsFolder();
    void showExportDialog();
    void showImportDialog();

    PresetSource& source;
    LcdDisplay display;
    ChevronButton prev;
    ChevronButton next;
    StampButton save;
    StampButton del;
    StampButton yes;
    StampButton no;
    juce::TextEditor nameEditor;
    juce::Label questionLabel;
    MenuLook menuLook;
    std::unique_ptr<juce::FileChooser> chooser;
    bool lastModified = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace corvane
