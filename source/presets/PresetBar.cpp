/*
 * Builds and runs the preset row. The constructor creates the buttons, the name field and the
 * question label, wires each click to the PresetSource, and takes over the source's change
 * callback so DEL and the display follow the current preset, while a timer polls the modified
 * flag. The normal row and the delete question share one grid from resized and are swapped by
 * toggling visibility. Menu item IDs map back to preset indices through fixed ranges. Menu
 * choices, dialog answers and name-field keys come back through SafePointer, so they do nothing
 * once the bar is gone.
 */
#include "presets/PresetBar.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"
#include "presets/PresetBarStyle.h"

namespace corvane
{
namespace
{
using presetBarStyle::fieldFontHeight;

// The row's grid: < display > SAVE DEL, 6 px apart.
constexpr int chevronWidth = 22;
constexpr int stampWidth = 50;
constexpr int gap = 6;
constexpr int minDisplayWidth = 120;
// Everything in the row except the display: 2 * 22 + 2 * 50 + 4 * 6 = 168 px, so the display gets
// the rest.
constexpr int fixedRowWidth = 2 * chevronWidth + 2 * stampWidth + 4 * gap;
constexpr int tallRowHeight = 28;
// Bars at least this tall draw a 28 px row centred vertically; shorter bars give the row their
// full height.
constexpr int tallBarMinHeight = 37;

// Menu item IDs: factory presets from 1, user presets from 1001, commands from 2001.
constexpr int firstFactoryItemId = 1;
// Factory index i becomes item 1 + i, and chooseMenuResult subtracts it back, so the ranges must
// not overlap.
constexpr int lastFactoryItemId = 1000;
constexpr int firstUserItemId = 1001;
// 1001 to 1999 is 999 IDs, the same count as maxUserMenuItems, so a listed user preset never
// reaches the command IDs.
constexpr int lastUserItemId = 1999;
constexpr int exportItemId = 2001;
constexpr int importItemId = 2002;
constexpr int menuItemHeight = 22;
} // namespace

//==============================================================================
PresetBar::PresetBar (PresetSource& presetSource)
    : source (presetSource)
    , display (*this)
    , prev ("<")
    , next (">")
    , save ("SAVE", StampButton::saveKind)
    , del ("DEL", StampButton::deleteKind)
    , yes ("YES", StampButton::yesKind)
    , no ("NO", StampButton::noKind)
{
    setOpaque (false);
    // The bar ignores clicks on itself, so clicks in its transparent gaps reach the window behind,
    // while its children still get theirs.
    setInterceptsMouseClicks (false, true);

    display.setComponentID (ChildIds::display);
    addAndMakeVisible (display);
    setUpButtons();
    setUpNameEditor();
    setUpQuestionLabel();

    // The source holds a single callback, so this replaces any earlier one; the destructor clears
    // it. The refresh that follows sets DEL right from the start.
    source.onPresetChanged = [this] { refresh(); };
    refresh();
    // The modified state is polled rather than pushed; timerCallback repaints only when the answer
    // flips.
    startTimer (pollIntervalMs);
}

PresetBar::~PresetBar()
{
    stopTimer();
    // Cleared after the timer stops so the source cannot call refresh on a destroyed bar;
    // resetting chooser then destroys any open dialog.
    source.onPresetChanged = nullptr;
    chooser.reset();
}

void PresetBar::setUpButtons()
{
    prev.setComponentID (ChildIds::prev);
    next.setComponentID (ChildIds::next);
    save.setComponentID (ChildIds::save);
    del.setComponentID (ChildIds::del);
    yes.setComponentID (ChildIds::yes);
    no.setComponentID (ChildIds::no);

    prev.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };
    save.onClick = [this] { startNameEntry(); };
    del.onClick = [this] { showDeleteQuestion(); };
    // The question closes after the delete call whatever its outcome.
    yes.onClick = [this] {
        source.deleteCurrentPreset();
        hideDeleteQuestion();
    };
    no.onClick = [this] { hideDeleteQuestion(); };

    for (auto* button : { &prev, &next })
        addAndMakeVisible (button);
    addAndMakeVisible (save);
    // SAVE's state is set once here; refresh only updates DEL.
    save.setEnabled (source.canManageUserPresets());
    addAndMakeVisible (del);
    // Starts disabled; the refresh at the end of the constructor enables it when a user preset is
    // current.
    del.setEnabled (false);
    // Added hidden; only showDeleteQuestion makes them visible.
    addChildComponent (yes);
    addChildComponent (no);
}

void PresetBar::setUpNameEditor()
{
    nameEditor.setComponentID (ChildIds::nameField);
    nameEditor.setFont (CorvaneTheme::boldFont (fieldFontHeight));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (presetBarStyle::lcdBackground));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (colours::brightText));
    nameEditor.setColour (juce::TextEditor::outlineColourId, colours::withAlpha (colours::accent, 166));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (colours::accent));
    nameEditor.setColour (juce::TextEditor::highlightColourId, colours::withAlpha (colours::accent, 76));
    nameEditor.setIndents (8, 4);
    addChildComponent (nameEditor);

    const SafePointer<PresetBar> safe (this);
    nameEditor.onReturnKey = [safe] {
        if (safe != nullptr)
            safe->commitNameEntry();
    };
    const auto cancel = [safe] {
        if (safe != nullptr)
            safe->endNameEntry();
    };
    nameEditor.onEscapeKey = cancel;
    // Losing focus cancels like Escape, so clicking elsewhere discards the typed name without
    // saving.
    nameEditor.onFocusLost = cancel;
}

void PresetBar::setUpQuestionLabel()
{
    questionLabel.setComponentID (ChildIds::question);
    questionLabel.setFont (CorvaneTheme::boldFont (fieldFontHeight));
    questionLabel.setColour (juce::Label::textColourId, juce::Colour (presetBarStyle::warningRed));
    questionLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (questionLabel);
}

//==============================================================================
void PresetBar::refresh()
{
    // Both conditions are needed: a user preset is current and the source allows managing user
    // presets.
    del.setEnabled (source.canManageUserPresets() && currentIsUserPreset());
    display.repaint();
}

void PresetBar::timerCallback()
{
    const auto modified = source.isModified();
    // The first poll compares against false, so an already modified preset causes one repaint.
    if (modified == lastModified)
        return;

    lastModified = modified;
    display.repaint();
}

void PresetBar::step (int direction)
{
    if (direction < 0)
        source.loadPrevious();
    else
        source.loadNext();
}

// With no preset current the source still names one (its settings' origin),
// but there is no user preset to delete, so only a user index counts.
bool PresetBar::currentIsUserPreset() const
{
    // Example: with 8 factory presets, index 8 is the first user preset and index 7 is the last
    // factory one. An index of -1 is never a user preset.
    return source.getCurrentIndex() >= source.getNumFactoryPresets();
}

juce::String PresetBar::slotText (const juce::String& letter, int number) const
{
    // Pads to at least two digits: 3 gives "03", so "F03"; 123 stays "123".
    return letter + juce::String (number).paddedLeft ('0', 2);
}

juce::String PresetBar::getSlotLabel() const
{
    const auto current = source.getCurrentIndex();
    const auto numFactory = source.getNumFactoryPresets();
    if (current < 0)
        return "---";
    if (current < numFactory)
        return slotText ("F", current + 1);
    // Example: 8 factory presets and index 10 give 10 - 8 + 1 = 3, shown as "U03".
    return slotText ("U", current - numFactory + 1);
}

juce::String PresetBar::getDisplayName() const
{
    const auto name = source.getCurrentPresetName();
    return name.isEmpty() ? juce::String ("(no preset)") : name;
}

//==============================================================================
void PresetBar::paint (juce::Graphics&)
{
    // Transparent: the window's header shows between the controls.
}

void PresetBar::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto rowHeight = h >= tallBarMinHeight ? tallRowHeight : h;
    const auto y = h >= tallBarMinHeight ? (h - tallRowHeight) / 2 : 0;
    // The display takes half of what is left after the fixed parts, but never less than 120.
    // Example: w = 600, h = 40 gives rowHeight 28, y = 6, d = (600 - 168) / 2 = 216.
    const auto d = juce::jmax ((w - fixedRowWidth) / 2, minDisplayWidth);

    // Counting back from the right edge keeps the row flush right. Continuing the example: prevX
    // 216, displayX 244, nextX 466, saveX 494, delX 550, and DEL ends at 600.
    const auto prevX = w - (d + fixedRowWidth);
    const auto displayX = prevX + chevronWidth + gap;
    const auto nextX = displayX + d + gap;
    const auto saveX = nextX + chevronWidth + gap;
    const auto delX = saveX + stampWidth + gap;

    prev.setBounds (prevX, y, chevronWidth, rowHeight);
    display.setBounds (displayX, y, d, rowHeight);
    // One pixel shorter at the top and bottom than the display it covers.
    nameEditor.setBounds (displayX, y + 1, d, rowHeight - 2);
    next.setBounds (nextX, y, chevronWidth, rowHeight);
    save.setBounds (saveX, y, stampWidth, rowHeight);
    del.setBounds (delX, y, stampWidth, rowHeight);

    // Spans from < to 6 px before YES; in the example, 216 to 488, so 272 px.
    questionLabel.setBounds (prevX, y, saveX - gap - prevX, rowHeight);
    yes.setBounds (saveX, y, stampWidth, rowHeight);
    no.setBounds (delX, y, stampWidth, rowHeight);
}

//==============================================================================
juce::PopupMenu PresetBar::buildPresetMenu()
{
    juce::PopupMenu menu;
    // The menu is drawn with the bar's own MenuLook member.
    menu.setLookAndFeel (&menuLook);

    const auto current = source.getCurrentIndex();
    addFactoryItems (menu, current);
    addUserItems (menu, current);

    if (source.canExchangeFiles())
    {
        menu.addSeparator();
        menu.addItem (exportItemId, "Export current...");
        menu.addItem (importItemId, "Import...");
    }
    return menu;
}

void PresetBar::addFactoryItems (juce::PopupMenu& menu, int current) const
{
    menu.addSectionHeader ("FACTORY");
    for (int i = 0; i < source.getNumFactoryPresets(); ++i)
        menu.addItem (firstFactoryItemId + i, slotText ("F", i + 1) + "  " + source.getPresetName (i), true, i == current);
}

void PresetBar::addUserItems (juce::PopupMenu& menu, int current) const
{
    const auto numFactory = source.getNumFactoryPresets();
    // Example: 8 factory and 12 total presets list 4 user items, IDs 1001 to 1004. A count of zero
    // or less adds no USER section.
    const auto numListed = juce::jmin (source.getNumPresets() - numFactory, maxUserMenuItems);
    if (numListed <= 0)
        return;

    menu.addSeparator();
    menu.addSectionHeader ("USER");
    for (int k = 0; k < numListed; ++k)
        menu.addItem (firstUserItemId + k, slotText ("U", k + 1) + "  " + source.getPresetName (numFactory + k), true, numFactory + k == current);
}

void PresetBar::showPresetMenu()
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&display)
                             .withMinimumWidth (display.getWidth())
                             .withStandardItemHeight (menuItemHeight);
    const SafePointer<PresetBar> safe (this);
    // The menu opens asynchronously, and handleMenuResult is static so the callback captures only
    // the weak pointer.
    buildPresetMenu().showMenuAsync (options, [safe] (int result) { handleMenuResult (safe, result); });
}

void PresetBar::handleMenuResult (const juce::Component::SafePointer<PresetBar>& bar, int result)
{
    if (bar != nullptr)
        bar->chooseMenuResult (result);
}

void PresetBar::chooseMenuResult (int result)
{
    // A dismissed menu (0 or less) matches no branch and does nothing.
    if (result >= firstFactoryItemId && result <= lastFactoryItemId)
        source.loadPreset (result - firstFactoryItemId);
    else if (result >= firstUserItemId && result <= lastUserItemId)
        source.loadPreset (source.getNumFactoryPresets() + result - firstUserItemId);
    else if (result == exportItemId)
        showExportDialog();
    else if (result == importItemId)
        showImportDialog();
}

//==============================================================================
void PresetBar::startNameEntry()
{
    display.setVisible (false);
    // The field starts empty on each entry; false means the change sends no notification.
    nameEditor.setText ({}, false);
    nameEditor.setVisible (true);
    // Focus goes to the field so typing lands there at once; losing it later ends the entry.
    nameEditor.grabKeyboardFocus();
}

// Return, Escape and the loss of focus reach the field as messages, so one of
// them can arrive after another has already closed it; only the first counts.
void PresetBar::commitNameEntry()
{
    if (! nameEditor.isVisible())
        return;

    // The text is read before endNameEntry hides the field. An empty or whitespace-only name
    // closes the field and saves nothing.
    const auto name = nameEditor.getText().trim();
    endNameEntry();
    if (name.isNotEmpty())
        source.saveUserPreset (name);
}

void PresetBar::endNameEntry()
{
    // This guard lets Escape and focus loss both call here without harm after the field has
    // closed.
    if (! nameEditor.isVisible())
        return;

    nameEditor.setVisible (false);
    display.setVisible (true);
}

//==============================================================================
void PresetBar::showDeleteQuestion()
{
    // The public entry point checks again, since callers other than DEL can reach it.
    if (! currentIsUserPreset())
        return;

    // endNameEntry shows the display again, so the next call must hide the normal row after it,
    // not before.
    endNameEntry();
    questionLabel.setText ("DELETE  \"" + getDisplayName() + "\"  ?", juce::dontSendNotification);
    setNormalRowVisible (false);
    setQuestionRowVisible (true);
}

void PresetBar::hideDeleteQuestion()
{
    setQuestionRowVisible (false);
    setNormalRowVisible (true);
}

void PresetBar::setNormalRowVisible (bool visible)
{
    for (auto* child : std::initializer_list<juce::Component*> { &prev, &display, &next, &save, &del })
        child->setVisible (visible);
}

void PresetBar::setQuestionRowVisible (bool visible)
{
    for (auto* child : std::initializer_list<juce::Component*> { &questionLabel, &yes, &no })
        child->setVisible (visible);
}

//==============================================================================
juce::File PresetBar::documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File PresetBar::proposedExportFile() const
{
    auto name = juce::File::createLegalFileName (source.getCurrentPresetName());
    // createLegalFileName can strip every character; the fallback keeps the proposed name
    // non-empty.
    if (name.isEmpty())
        name = "preset";

    // "*.lumisola" gives ".lumisola"; the first pattern counts when there are several.
    const auto extension = source.getFileWildcard().upToFirstOccurrenceOf (";", false, false).trim().fromLastOccurrenceOf ("*", false, false);
    // Joined to the folder as text: getChildFile would read a name such as
    // "~ Tilde" as a path from a home folder.
    const auto folder = documentsFolder().getFullPathName();
    // With no documents path, an empty File is proposed instead of a path from the root.
    return folder.isEmpty() ? juce::File() : juce::File (folder + juce::File::getSeparatorString() + name + extension);
}

void PresetBar::exportToFile (const juce::File& file)
{
    // A cancelled save dialog gives an empty path, which is skipped here.
    if (file.getFullPathName().isNotEmpty())
        source.exportPreset (file);
}

void PresetBar::importFromFile (const juce::File& file)
{
    // refresh runs only when the import reports success, so DEL and the display pick up the
    // change.
    if (file.existsAsFile() && source.importPreset (file))
        refresh();
}

void PresetBar::showExportDialog()
{
    // The chooser is held in a member so it stays alive during the asynchronous dialog; a new one
    // destroys any previous one.
    chooser = std::make_unique<juce::FileChooser> ("Export preset", proposedExportFile(), source.getFileWildcard());
    const SafePointer<PresetBar> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting,
        [safe] (const juce::FileChooser& dialog) {
            if (safe != nullptr)
                safe->exportToFile (dialog.getResult());
        });
}

void PresetBar::showImportDialog()
{
    // Import starts browsing in the documents folder, with no file proposed.
    chooser = std::make_unique<juce::FileChooser> ("Import preset", documentsFolder(), source.getFileWildcard());
    const SafePointer<PresetBar> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe] (const juce::FileChooser& dialog) {
            if (safe != nullptr)
                safe->importFromFile (dialog.getResult());
        });
}
} // namespace corvane
