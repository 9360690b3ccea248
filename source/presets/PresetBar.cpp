#include "presets/PresetBar.h"

#include "editor/CorvaneColours.h"
#include "editor/CorvaneTheme.h"

namespace corvane
{
namespace
{
// The bar's own colours; the maker's colour words come from corvane::colours.
namespace barColours
{
constexpr juce::uint32 lcdBackground = 0xff080809;
constexpr juce::uint32 menuBackground = 0xff09090a;
constexpr juce::uint32 separator = 0xff2a2a34;
constexpr juce::uint32 warningRed = 0xffe04848;
constexpr juce::uint32 deleteAmber = 0xffe8c03d;
constexpr juce::uint32 stampTop = 0xff1e1e26;
constexpr juce::uint32 stampBottom = 0xff111114;
constexpr juce::uint32 black = 0xff000000;
} // namespace barColours

// The row's grid: < display > SAVE DEL, 6 px apart.
constexpr int chevronWidth = 22;
constexpr int stampWidth = 50;
constexpr int gap = 6;
constexpr int minDisplayWidth = 120;
constexpr int fixedRowWidth = 2 * chevronWidth + 2 * stampWidth + 4 * gap;
constexpr int tallRowHeight = 28;
constexpr int tallBarMinHeight = 37;

constexpr float slotAreaMaxWidth = 40.0f;
constexpr float starWidth = 16.0f;
// What a modified name gives up for the star: the gap before it and the
// star's own 6 px; the rest of the star's box may reach into the display's
// right margin.
constexpr float starGap = 4.0f;
constexpr float starReserve = starGap + 6.0f;

// Menu item IDs: factory presets from 1, user presets from 1001, commands from 2001.
constexpr int firstFactoryItemId = 1;
constexpr int lastFactoryItemId = 1000;
constexpr int firstUserItemId = 1001;
constexpr int lastUserItemId = 1999;
constexpr int exportItemId = 2001;
constexpr int importItemId = 2002;
constexpr int menuItemHeight = 22;

constexpr float fieldFontHeight = 12.5f;
// A name too long for the display is drawn narrower, down to
// minimumNameScale of its width, and if that is not enough also smaller,
// down to minimumNameHeight, before it gives way to an ellipsis.
constexpr float minimumNameScale = 0.85f;
constexpr float minimumNameHeight = 11.0f;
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
    setInterceptsMouseClicks (false, true);

    display.setComponentID (ChildIds::display);
    addAndMakeVisible (display);
    setUpButtons();
    setUpNameEditor();
    setUpQuestionLabel();

    source.onPresetChanged = [this] { refresh(); };
    refresh();
    startTimer (pollIntervalMs);
}

PresetBar::~PresetBar()
{
    stopTimer();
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
    yes.onClick = [this] {
        source.deleteCurrentPreset();
        hideDeleteQuestion();
    };
    no.onClick = [this] { hideDeleteQuestion(); };

    for (auto* button : { &prev, &next })
        addAndMakeVisible (button);
    addAndMakeVisible (save);
    save.setEnabled (source.canManageUserPresets());
    addAndMakeVisible (del);
    del.setEnabled (false);
    addChildComponent (yes);
    addChildComponent (no);
}

void PresetBar::setUpNameEditor()
{
    nameEditor.setComponentID (ChildIds::nameField);
    nameEditor.setFont (CorvaneTheme::boldFont (fieldFontHeight));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (barColours::lcdBackground));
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
    nameEditor.onFocusLost = cancel;
}

void PresetBar::setUpQuestionLabel()
{
    questionLabel.setComponentID (ChildIds::question);
    questionLabel.setFont (CorvaneTheme::boldFont (fieldFontHeight));
    questionLabel.setColour (juce::Label::textColourId, juce::Colour (barColours::warningRed));
    questionLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (questionLabel);
}

//==============================================================================
void PresetBar::refresh()
{
    del.setEnabled (source.canManageUserPresets() && currentIsUserPreset());
    display.repaint();
}

void PresetBar::timerCallback()
{
    const auto modified = source.isModified();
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
    return source.getCurrentIndex() >= source.getNumFactoryPresets();
}

juce::String PresetBar::slotText (const juce::String& letter, int number) const
{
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
    const auto d = juce::jmax ((w - fixedRowWidth) / 2, minDisplayWidth);

    const auto prevX = w - (d + fixedRowWidth);
    const auto displayX = prevX + chevronWidth + gap;
    const auto nextX = displayX + d + gap;
    const auto saveX = nextX + chevronWidth + gap;
    const auto delX = saveX + stampWidth + gap;

    prev.setBounds (prevX, y, chevronWidth, rowHeight);
    display.setBounds (displayX, y, d, rowHeight);
    nameEditor.setBounds (displayX, y + 1, d, rowHeight - 2);
    next.setBounds (nextX, y, chevronWidth, rowHeight);
    save.setBounds (saveX, y, stampWidth, rowHeight);
    del.setBounds (delX, y, stampWidth, rowHeight);

    questionLabel.setBounds (prevX, y, saveX - gap - prevX, rowHeight);
    yes.setBounds (saveX, y, stampWidth, rowHeight);
    no.setBounds (delX, y, stampWidth, rowHeight);
}

//==============================================================================
juce::PopupMenu PresetBar::buildPresetMenu()
{
    juce::PopupMenu menu;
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
    buildPresetMenu().showMenuAsync (options, [safe] (int result) { handleMenuResult (safe, result); });
}

void PresetBar::handleMenuResult (juce::Component::SafePointer<PresetBar> bar, int result)
{
    if (bar != nullptr)
        bar->chooseMenuResult (result);
}

void PresetBar::chooseMenuResult (int result)
{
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
    nameEditor.setText ({}, false);
    nameEditor.setVisible (true);
    nameEditor.grabKeyboardFocus();
}

// Return, Escape and the loss of focus reach the field as messages, so one of
// them can arrive after another has already closed it; only the first counts.
void PresetBar::commitNameEntry()
{
    if (! nameEditor.isVisible())
        return;

    const auto name = nameEditor.getText().trim();
    endNameEntry();
    if (name.isNotEmpty())
        source.saveUserPreset (name);
}

void PresetBar::endNameEntry()
{
    if (! nameEditor.isVisible())
        return;

    nameEditor.setVisible (false);
    display.setVisible (true);
}

//==============================================================================
void PresetBar::showDeleteQuestion()
{
    if (! currentIsUserPreset())
        return;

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
    if (name.isEmpty())
        name = "preset";

    // "*.lumisola" gives ".lumisola"; the first pattern counts when there are several.
    const auto extension = source.getFileWildcard().upToFirstOccurrenceOf (";", false, false).trim().fromLastOccurrenceOf ("*", false, false);
    // Joined to the folder as text: getChildFile would read a name such as
    // "~ Tilde" as a path from a home folder.
    const auto folder = documentsFolder().getFullPathName();
    return folder.isEmpty() ? juce::File() : juce::File (folder + juce::File::getSeparatorString() + name + extension);
}

void PresetBar::exportToFile (const juce::File& file)
{
    if (file.getFullPathName().isNotEmpty())
        source.exportPreset (file);
}

void PresetBar::importFromFile (const juce::File& file)
{
    if (file.existsAsFile() && source.importPreset (file))
        refresh();
}

void PresetBar::showExportDialog()
{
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
    chooser = std::make_unique<juce::FileChooser> ("Import preset", documentsFolder(), source.getFileWildcard());
    const SafePointer<PresetBar> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe] (const juce::FileChooser& dialog) {
            if (safe != nullptr)
                safe->importFromFile (dialog.getResult());
        });
}

//==============================================================================
PresetBar::LcdDisplay::LcdDisplay (PresetBar& owner)
    : bar (&owner)
{
}

void PresetBar::LcdDisplay::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PresetBar::LcdDisplay::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void PresetBar::LcdDisplay::mouseDown (const juce::MouseEvent&)
{
    bar->showPresetMenu();
}

void PresetBar::LcdDisplay::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto slotWidth = juce::jmin (w, slotAreaMaxWidth);
    paintBody (g, w, h);
    paintSlot (g, slotWidth, h);
    paintName (g, slotWidth, w, h);
}

void PresetBar::LcdDisplay::paintBody (juce::Graphics& g, float w, float h) const
{
    g.setColour (juce::Colour (barColours::lcdBackground));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    if (w - 2.0f > 2.0f)
    {
        g.setColour (colours::withAlpha (barColours::black, 140));
        g.fillRect (2.0f, 1.0f, w - 4.0f, 1.0f);
    }

    g.setColour (colours::withAlpha (colours::accent, hover ? 242 : 166));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

void PresetBar::LcdDisplay::paintSlot (juce::Graphics& g, float slotWidth, float h) const
{
    const auto innerWidth = juce::jmax (slotWidth - 8.0f, 0.0f);
    const juce::Rectangle<float> area (4.0f, 3.0f, innerWidth, juce::jmax (h - 6.0f, 0.0f));
    g.setColour (colours::withAlpha (colours::accent, 41));
    g.fillRoundedRectangle (area, 2.0f);

    g.setColour (juce::Colour (colours::accent));
    g.setFont (CorvaneTheme::font (10.5f));
    g.drawText (bar->getSlotLabel(), area.toNearestInt(), juce::Justification::centred, false);

    if (h > 8.0f)
    {
        g.setColour (juce::Colour (barColours::separator));
        g.fillRect (static_cast<float> (static_cast<int> (4.0f + innerWidth) + 3), 4.0f, 1.0f, h - 8.0f);
    }
}

juce::Font PresetBar::nameFontFor (const juce::String& name, float width)
{
    const auto font = CorvaneTheme::boldFont (fieldFontHeight);
    const auto naturalWidth = CorvaneTheme::textWidth (font, name);
    if (naturalWidth <= width || naturalWidth <= 0.0f)
        return font;

    const auto share = width / naturalWidth;
    const auto heightScale = juce::jlimit (minimumNameHeight / fieldFontHeight, 1.0f, share / minimumNameScale);
    const auto smaller = CorvaneTheme::boldFont (fieldFontHeight * heightScale);
    return smaller.withHorizontalScale (juce::jlimit (minimumNameScale, 1.0f, width / CorvaneTheme::textWidth (smaller, name)));
}

float PresetBar::nameWidthFor (float displayWidth, bool modified)
{
    const auto slotWidth = juce::jmin (displayWidth, slotAreaMaxWidth);
    const auto areaWidth = juce::jmax (juce::jmax (displayWidth - slotWidth - 16.0f, 0.0f) - 8.0f, 0.0f);
    return modified ? juce::jmax (areaWidth - starReserve, 0.0f) : areaWidth;
}

// The star follows the name at 4 px and stays inside the name area: a long
// name gives up room for it.
void PresetBar::LcdDisplay::paintName (juce::Graphics& g, float slotWidth, float w, float h) const
{
    const auto x = slotWidth + 16.0f;
    const auto modified = bar->source.isModified();
    const auto nameWidth = nameWidthFor (w, modified);
    const auto name = bar->getDisplayName();
    const auto nameFont = nameFontFor (name, nameWidth);

    g.setColour (juce::Colour (colours::brightText));
    g.setFont (nameFont);
    g.drawText (name, juce::Rectangle<float> (x, 0.0f, nameWidth, h).toNearestInt(), juce::Justification::centredLeft, true);

    if (! modified)
        return;

    const auto starX = x + juce::jmin (nameWidth, CorvaneTheme::textWidth (nameFont, name)) + starGap;
    g.setColour (juce::Colour (colours::accent));
    g.setFont (CorvaneTheme::boldFont (18.0f));
    g.drawText ("*", juce::Rectangle<float> (starX, 2.0f, starWidth, h), juce::Justification::centredLeft, false);
}

//==============================================================================
PresetBar::StampButton::StampButton (juce::String buttonText, Kind buttonKind)
    : juce::Button ({})
    , text (std::move (buttonText))
    , kind (buttonKind)
{
}

// YES and NO are only shown while they can be pressed, so they keep one look.
PresetBar::StampButton::Colours PresetBar::StampButton::coloursFor (bool enabled) const
{
    switch (kind)
    {
        case saveKind:
            return enabled ? Colours { colours::accent, colours::brightText } : Colours { colours::muted, colours::muted };
        case deleteKind:
            return enabled ? Colours { barColours::deleteAmber, barColours::deleteAmber } : Colours { colours::muted, colours::muted };
        case yesKind:
            return { barColours::warningRed, barColours::warningRed };
        case noKind:
            break;
    }
    return { colours::muted, colours::brightText };
}

void PresetBar::StampButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto enabled = isEnabled();
    const auto stamp = coloursFor (enabled);

    const auto top = juce::Colour (down ? barColours::stampBottom : barColours::stampTop);
    const auto bottom = juce::Colour (down ? barColours::stampTop : barColours::stampBottom);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.5f);

    g.setColour (colours::withAlpha (stamp.accent, highlighted ? 255 : 217));
    g.fillRect (1.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmin (h, down ? 2.0f : 3.0f));

    g.setColour (colours::withAlpha (colours::accent, enabled ? 166 : 76));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 2.5f, 1.0f);

    g.setColour (juce::Colour (stamp.text));
    g.setFont (CorvaneTheme::boldFont (13.0f));
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, false);
}

//==============================================================================
PresetBar::ChevronButton::ChevronButton (juce::String buttonText)
    : juce::Button ({})
    , text (std::move (buttonText))
{
}

void PresetBar::ChevronButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (w - 4.0f > 4.0f)
    {
        g.setColour (colours::withAlpha (barColours::separator, highlighted ? 230 : 140));
        g.fillRect (4.0f, h - 1.0f, w - 8.0f, 1.0f);
    }

    const auto arrow = down ? colours::accent : (highlighted ? colours::brightText : colours::muted);
    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f;
    const auto reach = text == "<" ? 2.4f : -2.4f;

    juce::Path path;
    path.startNewSubPath (cx + reach, cy - 4.0f);
    path.lineTo (cx - reach, cy);
    path.lineTo (cx + reach, cy + 4.0f);

    g.setColour (juce::Colour (arrow));
    g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
PresetBar::MenuLook::MenuLook()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (barColours::menuBackground));
    setColour (juce::PopupMenu::textColourId, juce::Colour (colours::brightText));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (colours::accent));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours::withAlpha (colours::accent, 56));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (colours::brightText));
}

void PresetBar::MenuLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (colours::withAlpha (colours::accent, 166));
    g.drawRect (0, 0, width, height, 1);
}

void PresetBar::MenuLook::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    g.setColour (colours::withAlpha (colours::accent, 31));
    g.fillRect (area);

    g.setColour (juce::Colour (colours::accent));
    g.setFont (CorvaneTheme::font (11.0f));
    g.drawText (name, juce::Rectangle<int> (area.getX() + 8, area.getY(), juce::jmax (area.getWidth() - 16, 0), juce::jmax (area.getHeight(), 0)), juce::Justification::centredLeft, true);
}

// Menu items are preset names a user may have typed in Japanese: the embedded
// face has every character the name field accepts, a system face may not.
juce::Font PresetBar::MenuLook::getPopupMenuFont()
{
    return CorvaneTheme::font (13.0f);
}
} // namespace corvane
