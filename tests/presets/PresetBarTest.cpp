/*
 * Tests the preset bar in two ways: against FakeSource, a PresetSource whose answers the test sets
 * directly and whose calls it records, and against a real LumisolaProcessor's preset source in a
 * temporary folder. Helpers find the bar's children by their ids and drive buttons and the name
 * field with clicks, key presses and focus loss. visibleChildren and describe turn the row and the
 * popup menu into strings, and RepaintRecorder replaces a child's image cache to catch the
 * repaints the timer poll asks for. Both fixtures keep the bar in a unique_ptr so tests can
 * destroy it and check that it lets go of the source's callback.
 */
#include "presets/PresetBar.h"

#include "editor/CorvaneTheme.h"
#include "plugin/LumisolaProcessor.h"
#include "support/ProcessorParameters.h"
#include "support/TypefaceRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using corvane::PresetBar;
using Ids = PresetBar::ChildIds;
using testsupport::setParameter;
using testsupport::valueOf;

/** A fresh folder under the system's temporary folder, removed with its content. */
struct TemporaryFolder
{
    // A Uuid in the name keeps repeated or parallel runs from sharing a folder.
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumisola-bar-test-" + juce::Uuid().toString());

    TemporaryFolder() { root.createDirectory(); }
    // Removes everything under root, including preset folders a processor created there.
    ~TemporaryFolder() { root.deleteRecursively(); }
};

/** Clicks, keys and focus changes reach components as posted messages. */
void deliverMessages()
{
    // Runs the message loop for 50 ms so that posted callbacks are handled before the test checks
    // their results.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

template <typename ComponentType = juce::Component>
ComponentType& child (PresetBar& bar, const char* id)
{
    // dynamic_cast also rejects a child of the wrong type; the throw makes a missing or mistyped
    // child fail the test with its id instead of dereferencing null.
    if (auto* found = dynamic_cast<ComponentType*> (bar.findChildWithID (id)))
        return *found;
    throw std::runtime_error (std::string ("the bar has no child ") + id);
}

juce::Button& button (PresetBar& bar, const char* id)
{
    return child<juce::Button> (bar, id);
}

juce::TextEditor& nameField (PresetBar& bar)
{
    return child<juce::TextEditor> (bar, Ids::nameField);
}

void click (juce::Button& target)
{
    // triggerClick only posts the click, so the loop has to run before the button's action is
    // seen.
    target.triggerClick();
    deliverMessages();
}

void type (juce::TextEditor& field, const juce::String& text)
{
    // Advances by whole characters, so each character of a non-ASCII name arrives as one key
    // press; keyPressed is called directly, so the text is in the field at once.
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        field.keyPressed (juce::KeyPress (static_cast<int> (character), {}, character));
    }
}

void press (juce::TextEditor& field, int keyCode)
{
    field.keyPressed (juce::KeyPress (keyCode));
    // Runs the loop afterwards so any work the key posts is done before the test checks.
    deliverMessages();
}

/** Which children are showing, in row order, e.g. "prev display next save del". */
std::string visibleChildren (PresetBar& bar)
{
    std::string shown;
    // Every id must exist, because child throws on a missing one; shown ids are joined by single
    // spaces to match the row strings below.
    for (const auto* id : { Ids::prev, Ids::display, Ids::nameField, Ids::next, Ids::save, Ids::del, Ids::question, Ids::yes, Ids::no })
        if (child (bar, id).isVisible())
            shown += (shown.empty() ? "" : " ") + std::string (id);
    return shown;
}

// The three states of the row: normal, naming with the name field in place of the display, and the
// delete question replacing the whole row.
const std::string normalRow = "prev display next save del";
const std::string namingRow = "prev nameField next save del";
const std::string questionRow = "question yes no";

/** The menu as rows: "[HEADER]", "---" for a separator, "ID text" with " *" when ticked. */
std::vector<std::string> describe (const juce::PopupMenu& menu)
{
    std::vector<std::string> rows;
    // With no second argument the iterator stays on the menu's top level.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();
        if (item.isSeparator)
            rows.push_back ("---");
        else if (item.isSectionHeader)
            rows.push_back ("[" + item.text.toStdString() + "]");
        else
            rows.push_back (std::to_string (item.itemID) + " " + item.text.toStdString() + (item.isTicked ? " *" : "") + (item.isEnabled ? "" : " (disabled)"));
    }
    return rows;
}

/** Stands in for a component's image cache to see every repaint asked of it. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& component)
        : owner (component)
    {
    }

    // Paints through the component's own routine, so snapshots still show real pixels while the
    // recorder is installed.
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    // The assignment yields true, which is also the value returned.
    bool invalidateAll() override { return invalidated = true; }
    bool invalidate (const juce::Rectangle<int>&) override { return invalidated = true; }
    void releaseResources() override {}

    juce::Component& owner;
    bool invalidated = false;
};

RepaintRecorder& recordRepaints (juce::Component& component)
{
    // The component takes ownership of its cached image and deletes it, so this allocation is not
    // freed here.
    auto* recorder = new RepaintRecorder (component);
    component.setCachedComponentImage (recorder);
    // Cleared after installing, so only repaints asked for from now on count.
    recorder->invalidated = false;
    return *recorder;
}

/** Pixels of the accent blue in the display's name area, where only the
    modified star uses it (the name itself is near-white). */
int accentPixelsInNameArea (juce::Component& display)
{
    constexpr int nameAreaLeft = 56;
    // Renders the component at its current size, including the modified star if it is drawn.
    const auto image = display.createComponentSnapshot (display.getLocalBounds());
    const auto accent = juce::Colour (0xff378add);
    int count = 0;
    for (int y = 3; y < image.getHeight() - 3; ++y)
        for (int x = nameAreaLeft; x < image.getWidth() - 8; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // A pixel counts when each channel lies within 23 of the accent's, so antialiased
            // edges of the star still count.
            if (std::abs (pixel.getRed() - accent.getRed()) < 24 && std::abs (pixel.getGreen() - accent.getGreen()) < 24 && std::abs (pixel.getBlue() - accent.getBlue()) < 24)
                ++count;
        }
    return count;
}

/** A preset source whose answers the test sets and whose calls it records. */
class FakeSource final : public corvane::PresetSource
{
public:
    explicit FakeSource (juce::AudioProcessorValueTreeState& state)
        : PresetSource (state)
    {
    }

    // User indices follow the factory ones: with three factory and two user names there are five
    // presets.
    int getNumPresets() const override { return factoryNames.size() + userNames.size(); }
    int getNumFactoryPresets() const override { return factoryNames.size(); }
    int getCurrentIndex() const override { return current; }
    // With users { "Mine", "Yours" }, index 4 gives userNames[1], "Yours".
    juce::String getPresetName (int index) const override { return index < factoryNames.size() ? factoryNames[index] : userNames[index - factoryNames.size()]; }
    // Kept apart from current, so display tests set the name without loading anything.
    juce::String getCurrentPresetName() const override { return currentName; }
    bool isFactoryIndex (int index) const override { return index >= 0 && index < factoryNames.size(); }
    // Only records the index: current does not change and nothing is announced, so menu tests see
    // exactly the index the bar asked for.
    void loadPreset (int index) override { loaded.push_back (index); }
    bool isModified() const override { return modified; }
    bool canManageUserPresets() const override { return manage; }
    bool canExchangeFiles() const override { return exchange; }
    juce::String getFileWildcard() const override { return "*.lumisola"; }

    // Always succeeds and records the name as the bar passed it, so trimming by the bar can be
    // checked.
    bool saveUserPreset (const juce::String& name) override
    {
        saved.push_back (name);
        return true;
    }

    bool deleteCurrentPreset() override
    {
        ++deletions;
        return true;
    }

    bool exportPreset (const juce::File& file) override
    {
        exported.push_back (file);
        return true;
    }

    // Like the product, a preset taken over becomes the current one, but the
    // bar is not told.
    bool importPreset (const juce::File& file) override
    {
        imported.push_back (file);
        // The newest user preset is the last index, so after a successful import a user preset is
        // current.
        if (importSucceeds)
            current = getNumPresets() - 1;
        return importSucceeds;
    }

    juce::StringArray factoryNames { "DEFAULT", "NATURAL", "BALLAD" };
    juce::StringArray userNames;
    int current = 0;
    juce::String currentName = "DEFAULT";
    bool modified = false;
    bool manage = true;
    bool exchange = true;
    bool importSucceeds = true;

    // Records of the bar's calls, checked and cleared by the tests.
    std::vector<int> loaded;
    std::vector<juce::String> saved;
    int deletions = 0;
    std::vector<juce::File> exported;
    std::vector<juce::File> imported;
};

struct PresetBarWithFake : ::testing::Test
{
    // Declared first so the folder exists before the processor is built and is removed only after
    // the processor is destroyed.
    TemporaryFolder temporary;
    LumisolaProcessor processor { temporary.root.getChildFile ("Presets") };
    // The base PresetSource is built on the processor's parameter state.
    FakeSource source { processor.getParameterState() };
    std::unique_ptr<PresetBar> bar;

    // The embedded typefaces are loaded before any bar is drawn.
    void SetUp() override { CorvaneTheme::loadTypefaces(); }

    PresetBar& makeBar()
    {
        bar.reset(); // one bar per source: a closing bar empties the source's callback
        bar = std::make_unique<PresetBar> (source);
        // 292 x 24 is also the first size checked in the layout test.
        bar->setBounds (0, 0, 292, 24);
        return *bar;
    }

    /** The source's current preset changes the way the product announces it. */
    void makeCurrent (int index)
    {
        source.current = index;
        // Needs a bar made first, since the bar is what sets onPresetChanged.
        source.onPresetChanged();
    }
};

struct PresetBarWithProcessor : ::testing::Test
{
    TemporaryFolder temporary;
    LumisolaProcessor processor { temporary.root.getChildFile ("Presets") };
    LmPresetSource& presets = processor.getPresetSource();
    std::unique_ptr<PresetBar> bar;

    void SetUp() override
    {
        CorvaneTheme::loadTypefaces();
        // The bar is built on the real source, so it starts on whatever the fresh processor has
        // current.
        bar = std::make_unique<PresetBar> (presets);
        bar->setBounds (0, 0, 292, 24);
    }

    // Goes the way a user does: SAVE shows the name field, the name is typed, and Return confirms.
    void saveThroughNameField (const juce::String& name)
    {
        click (button (*bar, Ids::save));
        type (nameField (*bar), name);
        press (nameField (*bar), juce::KeyPress::returnKey);
    }
};
} // namespace

//==============================================================================
TEST_F (PresetBarWithFake, SlotLabelNamesTheCurrentPreset)
{
    // The label depends only on the index, so indices beyond the two user names can be checked.
    source.userNames = { "a", "b" };
    makeBar();
    // -1 shows "---"; index 2 is factory F03; index 14 is user 14 - 3 = 11, shown 1-based as U12;
    // index 102 gives U100, so the user number is not capped at two digits.
    const std::pair<int, const char*> cases[] = {
        { -1, "---" }, { 0, "F01" }, { 2, "F03" }, { 3, "U01" }, { 14, "U12" }, { 102, "U100" }
    };
    for (const auto& [index, label] : cases)
    {
        makeCurrent (index);
        EXPECT_EQ (bar->getSlotLabel(), label) << "index " << index;
    }
}

TEST_F (PresetBarWithFake, DisplayNameStandsInForAMissingName)
{
    makeBar();
    // Only an empty name is replaced; a single blank is shown as it is, untrimmed.
    const std::pair<const char*, const char*> cases[] = { { "BALLAD", "BALLAD" }, { "", "(no preset)" }, { " ", " " } };
    for (const auto& [name, shown] : cases)
    {
        source.currentName = name;
        EXPECT_EQ (bar->getDisplayName(), shown) << '"' << name << '"';
    }
}

TEST_F (PresetBarWithFake, MenuListsSectionsAndTicksTheCurrentPreset)
{
    struct Case
    {
        juce::StringArray users;
        bool exchange;
        int current;
        std::vector<std::string> rows;
    };
    // Factory items use the index plus 1 as id and users 1001 upwards; export and import are 2001
    // and 2002. USER appears only with user presets and the file items only when files can be
    // exchanged; current -1 ticks nothing.
    const Case cases[] = {
        { {}, false, 1, { "[FACTORY]", "1 F01  DEFAULT", "2 F02  NATURAL *", "3 F03  BALLAD" } },
        { {}, true, -1, { "[FACTORY]", "1 F01  DEFAULT", "2 F02  NATURAL", "3 F03  BALLAD", "---", "2001 Export current...", "2002 Import..." } },
        { { "Mine", "Yours" }, true, 4, { "[FACTORY]", "1 F01  DEFAULT", "2 F02  NATURAL", "3 F03  BALLAD", "---", "[USER]", "1001 U01  Mine", "1002 U02  Yours *", "---", "2001 Export current...", "2002 Import..." } },
        { { "Mine" }, false, 0, { "[FACTORY]", "1 F01  DEFAULT *", "2 F02  NATURAL", "3 F03  BALLAD", "---", "[USER]", "1001 U01  Mine" } },
    };
    makeBar();
    for (const auto& c : cases)
    {
        source.userNames = c.users;
        source.exchange = c.exchange;
        source.current = c.current;
        EXPECT_EQ (describe (bar->buildPresetMenu()), c.rows) << c.users.size() << " user presets, current " << c.current;
    }
}

TEST_F (PresetBarWithFake, MenuListsTheFirst999UserPresets)
{
    // 1005 user presets, more than the user ids 1001 to 1999 can hold.
    for (int i = 1; i <= 1005; ++i)
        source.userNames.add ("Song " + juce::String (i));
    // Factory count plus user index 1003, so the current preset lies past the listed ones.
    source.current = 3 + 1003;
    const auto rows = describe (makeBar().buildPresetMenu());

    // Matches rows with a four-digit id starting with 1 followed by "U"; factory rows such as "1
    // F01" have their blank at position 1 and do not match.
    const auto isUserItem = [] (const std::string& row) { return row.rfind ("1", 0) == 0 && row.size() > 5 && row[4] == ' ' && row[5] == 'U'; };
    EXPECT_EQ (std::count_if (rows.begin(), rows.end(), isUserItem), 999);
    EXPECT_NE (std::find (rows.begin(), rows.end(), "1999 U999  Song 999"), rows.end());
    EXPECT_EQ (rows.back(), "2002 Import...");
}

TEST_F (PresetBarWithFake, MenuChoiceLoadsTheChosenPreset)
{
    source.userNames = { "Mine", "Yours" };
    makeBar();
    // Results below 1001 load result - 1 whatever the factory count, so 1000 loads 999; 1001 loads
    // the first user preset, 3, and 1999 loads 1001. 0, -1, 2000 and 2003 load nothing.
    const std::pair<int, std::vector<int>> cases[] = {
        { 0, {} }, { -1, {} }, { 1, { 0 } }, { 3, { 2 } }, { 1000, { 999 } }, { 1001, { 3 } }, { 1002, { 4 } }, { 1999, { 1001 } }, { 2000, {} }, { 2003, {} }
    };
    for (const auto& [result, loads] : cases)
    {
        source.loaded.clear();
        // Static and given the bar as a pointer, so a result can arrive when the bar may no longer
        // exist.
        PresetBar::handleMenuResult (bar.get(), result);
        EXPECT_EQ (source.loaded, loads) << "menu result " << result;
    }
}

TEST_F (PresetBarWithFake, MenuChoiceAfterTheBarIsGoneDoesNothing)
{
    // The SafePointer becomes null when the bar is deleted, which handleMenuResult has to detect.
    const juce::Component::SafePointer<PresetBar> watched (&makeBar());
    bar.reset();
    PresetBar::handleMenuResult (watched, 3);
    EXPECT_TRUE (source.loaded.empty());
    EXPECT_FALSE (source.onPresetChanged) << "the bar lets go of the source's callback";
}

TEST_F (PresetBarWithFake, SaveIsOfferedOnlyWhenTheSourceKeepsUserPresets)
{
    for (const auto manage : { true, false })
    {
        source.manage = manage;
        // makeBar replaces the bar each time, so each check sees a bar built after the source's
        // answer changed.
        EXPECT_EQ (button (makeBar(), Ids::save).isEnabled(), manage);
    }
}

TEST_F (PresetBarWithFake, DeleteIsOfferedOnlyForAUserPreset)
{
    source.userNames = { "Mine", "Yours" };
    struct Case
    {
        bool manage;
        int current;
        bool offered;
    };
    // With three factory presets only indices 3 and 4 are user presets, and then only while manage
    // is true: index 3 with manage false is not offered.
    const Case cases[] = { { true, -1, false }, { true, 0, false }, { true, 2, false }, { true, 3, true }, { true, 4, true }, { false, 3, false } };
    for (const auto& c : cases)
    {
        source.manage = c.manage;
        makeBar();
        // Set after makeBar so the new bar hears of the change through its callback.
        makeCurrent (c.current);
        auto& del = button (*bar, Ids::del);
        EXPECT_EQ (del.isEnabled(), c.offered) << "current " << c.current << (c.manage ? "" : ", no user presets");

        // Clicking a disabled button does nothing, so the row stays normal unless DEL is offered.
        click (del);
        EXPECT_EQ (visibleChildren (*bar), c.offered ? questionRow : normalRow) << "current " << c.current;

        if (c.current < 3)
        {
            // Called directly to check the bar's own guard, not just the button's enabled state.
            bar->showDeleteQuestion();
            EXPECT_EQ (visibleChildren (*bar), normalRow) << "no question without a user preset, current " << c.current;
        }
    }
    // No question is ever answered, so nothing may have been deleted.
    EXPECT_EQ (source.deletions, 0);
}

TEST_F (PresetBarWithFake, YesDeletesTheCurrentUserPresetOnce)
{
    source.userNames = { "Mine", "Yours" };
    source.current = 4;
    source.currentName = "Yours";
    makeBar();

    click (button (*bar, Ids::del));
    EXPECT_EQ (visibleChildren (*bar), questionRow);
    // The question quotes the current name, with two blanks on each side.
    EXPECT_EQ (child<juce::Label> (*bar, Ids::question).getText(), "DELETE  \"Yours\"  ?");

    click (button (*bar, Ids::yes));
    EXPECT_EQ (source.deletions, 1);
    EXPECT_EQ (visibleChildren (*bar), normalRow);
}

TEST_F (PresetBarWithFake, NoRestoresTheRowWithoutDeleting)
{
    source.userNames = { "Mine" };
    source.current = 3;
    makeBar();

    click (button (*bar, Ids::del));
    click (button (*bar, Ids::no));
    EXPECT_EQ (source.deletions, 0);
    EXPECT_EQ (visibleChildren (*bar), normalRow);
}

TEST_F (PresetBarWithFake, NameEntrySavesOnlyATrimmedNameConfirmedWithReturn)
{
    enum class Ending
    {
        returnKey,
        escapeKey,
        focusLoss
    };
    struct Case
    {
        const char* typed;
        Ending ending;
        std::vector<juce::String> saved;
    };
    // A trimmed name confirmed with Return is saved; blank or empty names save nothing, and Escape
    // or focus loss drop the naming. Every case ends on the normal row.
    const Case cases[] = {
        { "  My Song  ", Ending::returnKey, { "My Song" } },
        { "   ", Ending::returnKey, {} },
        { "", Ending::returnKey, {} },
        { "My Song", Ending::escapeKey, {} },
        { "My Song", Ending::focusLoss, {} },
    };
    makeBar();
    auto& field = nameField (*bar);
    for (const auto& c : cases)
    {
        source.saved.clear();
        click (button (*bar, Ids::save));
        EXPECT_EQ (visibleChildren (*bar), namingRow);
        // The same field serves every case, so each naming must begin by emptying it.
        EXPECT_TRUE (field.isEmpty()) << "each naming starts empty";

        type (field, c.typed);
        if (c.ending == Ending::returnKey)
            press (field, juce::KeyPress::returnKey);
        else if (c.ending == Ending::escapeKey)
            press (field, juce::KeyPress::escapeKey);
        else
        {
            // Called directly to stand for a click elsewhere without moving real keyboard focus.
            field.focusLost (juce::Component::focusChangedByMouseClick);
            deliverMessages();
        }

        EXPECT_EQ (source.saved, c.saved) << '"' << c.typed << '"';
        EXPECT_EQ (visibleChildren (*bar), normalRow) << '"' << c.typed << '"';
    }
}

TEST_F (PresetBarWithFake, FocusLossAfterReturnSavesOnce)
{
    makeBar();
    auto& field = nameField (*bar);
    click (button (*bar, Ids::save));
    type (field, "My Song");
    // Both events arrive before the loop runs, so the focus loss must not save the name a second
    // time.
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    field.focusLost (juce::Component::focusChangedByMouseClick);
    deliverMessages();

    EXPECT_EQ (source.saved, std::vector<juce::String> { "My Song" });
    EXPECT_EQ (visibleChildren (*bar), normalRow);
}

TEST_F (PresetBarWithFake, DeleteClickedWhileNamingAsksWithoutSaving)
{
    source.userNames = { "Mine" };
    source.current = 3;
    makeBar();
    auto& field = nameField (*bar);
    click (button (*bar, Ids::save));
    type (field, "Other");

    // A click on DEL takes the focus from the field; the field hears of it
    // only after DEL has asked its question.
    button (*bar, Ids::del).triggerClick();
    field.focusLost (juce::Component::focusChangedByMouseClick);
    // Naming is dropped on focus loss rather than saved, even though the field held "Other" when
    // DEL was clicked.
    deliverMessages();

    EXPECT_EQ (visibleChildren (*bar), questionRow);
    EXPECT_TRUE (source.saved.empty());
}

TEST_F (PresetBarWithFake, ExportProposesTheLegalPresetNameInTheDocumentsFolder)
{
    makeBar();
    // Characters not allowed in file names are removed ("A/B:C" gives "ABC"); nothing left falls
    // back to "preset"; the extension is appended to whatever remains, so ".." gives
    // "...lumisola".
    const std::pair<const char*, const char*> cases[] = {
        { "BALLAD", "BALLAD.lumisola" }, { "A/B:C", "ABC.lumisola" }, { "", "preset.lumisola" }, { "?*|", "preset.lumisola" }, { "~ Tilde", "~ Tilde.lumisola" }, { "~", "~.lumisola" }, { "..", "...lumisola" }
    };
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    for (const auto& [name, fileName] : cases)
    {
        source.currentName = name;
        const auto proposed = bar->proposedExportFile();
        EXPECT_EQ (proposed.getFileName(), fileName) << '"' << name << '"';
        EXPECT_EQ (proposed.getParentDirectory(), documents);
    }
}

// Only a file that can be used reaches the source: export needs a non-empty file, which may not
// exist yet; import needs an existing file, not a folder.
TEST_F (PresetBarWithFake, DialogAnswersReachTheSourceOnlyWhenTheyNameAFile)
{
    const auto existing = temporary.root.getChildFile ("in.lumisola");
    existing.replaceWithText ("x");
    const auto missing = temporary.root.getChildFile ("missing.lumisola");
    makeBar();

    bar->exportToFile (juce::File());
    bar->importFromFile (juce::File());
    bar->importFromFile (temporary.root);
    bar->importFromFile (missing);
    EXPECT_TRUE (source.exported.empty());
    EXPECT_TRUE (source.imported.empty());

    bar->exportToFile (missing);
    bar->importFromFile (existing);
    EXPECT_EQ (source.exported, std::vector<juce::File> { missing });
    EXPECT_EQ (source.imported, std::vector<juce::File> { existing });
}

TEST_F (PresetBarWithFake, OnlyASuccessfulImportRefreshesTheBar)
{
    const auto file = temporary.root.getChildFile ("in.lumisola");
    file.replaceWithText ("x");
    // The fake makes the new user preset current without announcing it, so DEL can only become
    // enabled if the bar refreshes itself after a successful import.
    for (const auto succeeds : { false, true })
    {
        source.userNames = { "Mine" };
        source.importSucceeds = succeeds;
        makeBar();
        bar->importFromFile (file);
        EXPECT_EQ (button (*bar, Ids::del).isEnabled(), succeeds) << "the imported user preset is current";
    }
}

TEST_F (PresetBarWithFake, DisplayIsRedrawnOnlyWhenTheModifiedAnswerChanges)
{
    makeBar();
    auto& repaints = recordRepaints (child (*bar, Ids::display));
    // Pairs of modified answer and expected redraw: the bar starts on false, so only the changes
    // false to true and true to false repaint.
    const std::pair<bool, bool> polls[] = { { false, false }, { true, true }, { true, false }, { false, true }, { false, false } };
    for (const auto& [modified, redrawn] : polls)
    {
        source.modified = modified;
        // Cleared before each poll so each answer is judged on its own.
        repaints.invalidated = false;
        bar->timerCallback();
        EXPECT_EQ (repaints.invalidated, redrawn) << "modified " << modified;
    }
}

//==============================================================================
TEST_F (PresetBarWithProcessor, RowAndQuestionLayout)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        R prev, display, name, next, save, del, question, yes, no;
    };
    // At heights up to 36 the children fill the height, at 40 they are 28 high and centred. The
    // row keeps DEL at the right edge; the display grows with width (166 at 500) but stays 120 at
    // 280, where the row starts at -8. The name field sits 1 pixel inside the display; YES and NO
    // take the SAVE and DEL places.
    const Case cases[] = {
        { 292, 24, { 4, 0, 22, 24 }, { 32, 0, 120, 24 }, { 32, 1, 120, 22 }, { 158, 0, 22, 24 }, { 186, 0, 50, 24 }, { 242, 0, 50, 24 }, { 4, 0, 176, 24 }, { 186, 0, 50, 24 }, { 242, 0, 50, 24 } },
        { 292, 36, { 4, 0, 22, 36 }, { 32, 0, 120, 36 }, { 32, 1, 120, 34 }, { 158, 0, 22, 36 }, { 186, 0, 50, 36 }, { 242, 0, 50, 36 }, { 4, 0, 176, 36 }, { 186, 0, 50, 36 }, { 242, 0, 50, 36 } },
        { 292, 40, { 4, 6, 22, 28 }, { 32, 6, 120, 28 }, { 32, 7, 120, 26 }, { 158, 6, 22, 28 }, { 186, 6, 50, 28 }, { 242, 6, 50, 28 }, { 4, 6, 176, 28 }, { 186, 6, 50, 28 }, { 242, 6, 50, 28 } },
        { 500, 24, { 166, 0, 22, 24 }, { 194, 0, 166, 24 }, { 194, 1, 166, 22 }, { 366, 0, 22, 24 }, { 394, 0, 50, 24 }, { 450, 0, 50, 24 }, { 166, 0, 222, 24 }, { 394, 0, 50, 24 }, { 450, 0, 50, 24 } },
        { 280, 24, { -8, 0, 22, 24 }, { 20, 0, 120, 24 }, { 20, 1, 120, 22 }, { 146, 0, 22, 24 }, { 174, 0, 50, 24 }, { 230, 0, 50, 24 }, { -8, 0, 176, 24 }, { 174, 0, 50, 24 }, { 230, 0, 50, 24 } },
    };
    for (const auto& c : cases)
    {
        // Resizing lays the children out again, so each case checks a fresh layout.
        bar->setSize (c.w, c.h);
        const std::pair<const char*, R> expected[] = {
            { Ids::prev, c.prev }, { Ids::display, c.display }, { Ids::nameField, c.name }, { Ids::next, c.next }, { Ids::save, c.save }, { Ids::del, c.del }, { Ids::question, c.question }, { Ids::yes, c.yes }, { Ids::no, c.no }
        };
        for (const auto& [id, bounds] : expected)
            EXPECT_EQ (child (*bar, id).getBounds(), bounds) << id << " in " << c.w << " x " << c.h;
    }
}

TEST_F (PresetBarWithProcessor, QuestionRowFitsInsideTheBar)
{
    // From 288, where the row's left inset is 0, upwards.
    for (const auto width : { 288, 292, 409, 410, 720 })
    {
        bar->setSize (width, 24);
        const auto label = child (*bar, Ids::question).getBounds();
        const auto yes = child (*bar, Ids::yes).getBounds();
        const auto no = child (*bar, Ids::no).getBounds();
        EXPECT_TRUE (bar->getLocalBounds().contains (label.getUnion (yes).getUnion (no))) << width;
        EXPECT_EQ (yes.getX() - label.getRight(), 6) << width;
        EXPECT_EQ (no.getX() - yes.getRight(), 6) << width;
        EXPECT_EQ (no.getRight(), width);
    }
}

TEST_F (PresetBarWithProcessor, StartsOnTheFirstFactoryPreset)
{
    // A fresh processor starts on DEFAULT; the poll timer and the source's callback are set up
    // when the bar is built.
    EXPECT_EQ (bar->getSlotLabel(), "F01");
    EXPECT_EQ (bar->getDisplayName(), "DEFAULT");
    EXPECT_EQ (visibleChildren (*bar), normalRow);
    EXPECT_TRUE (button (*bar, Ids::save).isEnabled());
    EXPECT_FALSE (button (*bar, Ids::del).isEnabled());
    EXPECT_EQ (bar->getTimerInterval(), PresetBar::pollIntervalMs);
    EXPECT_TRUE (presets.onPresetChanged);
}

TEST_F (PresetBarWithProcessor, ChevronsStepThroughTheWholeList)
{
    // Previous from F01 wraps to F07 and next from F07 wraps back to F01.
    const std::pair<const char*, const char*> steps[] = {
        { Ids::next, "F02" }, { Ids::prev, "F01" }, { Ids::prev, "F07" }, { Ids::next, "F01" }
    };
    for (const auto& [id, label] : steps)
    {
        click (button (*bar, id));
        EXPECT_EQ (bar->getSlotLabel(), label) << "after " << id;
    }
    EXPECT_EQ (bar->getDisplayName(), "DEFAULT");
}

TEST_F (PresetBarWithProcessor, MenuOfTheProductPresets)
{
    const std::vector<std::string> factoryOnly {
        "[FACTORY]", "1 F01  DEFAULT", "2 F02  NATURAL", "3 F03  BALLAD *", "4 F04  UPTEMPO", "5 F05  KARAOKE", "6 F06  STEADY VOICE", "7 F07  PITCH ASSIST", "---", "2001 Export current...", "2002 Import..."
    };
    // Result 3 loads index 2, BALLAD, which the menu then ticks and the export proposal names.
    PresetBar::handleMenuResult (bar.get(), 3);
    EXPECT_EQ (describe (bar->buildPresetMenu()), factoryOnly);
    EXPECT_EQ (bar->proposedExportFile().getFileName(), "BALLAD.lumisola");
}

TEST_F (PresetBarWithProcessor, SavedPresetJoinsTheUserSectionAndCanBeDeleted)
{
    // Blanks around the name are trimmed; the new preset is index 7, the first user preset, and
    // becomes current.
    saveThroughNameField ("  My Song ");
    EXPECT_EQ (presets.getNumPresets(), 8);
    EXPECT_EQ (bar->getSlotLabel(), "U01");
    EXPECT_EQ (bar->getDisplayName(), "My Song");
    EXPECT_TRUE (button (*bar, Ids::del).isEnabled());

    const auto rows = describe (bar->buildPresetMenu());
    // Rows 8 to 10 come after the FACTORY header and its seven items.
    const std::vector<std::string> userSection (rows.begin() + 8, rows.begin() + 11);
    EXPECT_EQ (userSection, (std::vector<std::string> { "---", "[USER]", "1001 U01  My Song *" }));

    click (button (*bar, Ids::del));
    EXPECT_EQ (child<juce::Label> (*bar, Ids::question).getText(), "DELETE  \"My Song\"  ?");
    click (button (*bar, Ids::yes));
    EXPECT_EQ (presets.getNumPresets(), 7);
    // After the delete no preset is current, so the label shows "---".
    EXPECT_EQ (bar->getSlotLabel(), "---");
    EXPECT_EQ (visibleChildren (*bar), normalRow);
    EXPECT_FALSE (button (*bar, Ids::del).isEnabled()) << "nothing left to delete";
}

TEST_F (PresetBarWithProcessor, ModifiedStarFollowsTheSettings)
{
    auto& display = child (*bar, Ids::display);
    auto& repaints = recordRepaints (display);
    const auto shine = valueOf (processor, "shine");
    EXPECT_EQ (accentPixelsInNameArea (display), 0);

    setParameter (processor, "shine", shine + 1.0f);
    // The poll finds the changed value, repaints, and the star appears in the accent colour;
    // restoring the value removes it.
    bar->timerCallback();
    EXPECT_TRUE (repaints.invalidated);
    EXPECT_GT (accentPixelsInNameArea (display), 0);

    repaints.invalidated = false;
    setParameter (processor, "shine", shine);
    bar->timerCallback();
    EXPECT_TRUE (repaints.invalidated);
    EXPECT_EQ (accentPixelsInNameArea (display), 0);
}

// Here the timer is not called by hand: the message loop has to run it.
TEST_F (PresetBarWithProcessor, ModifiedPollRunsByItself)
{
    auto& repaints = recordRepaints (child (*bar, Ids::display));
    setParameter (processor, "echo", valueOf (processor, "echo") + 5.0f);

    // Two poll periods are plenty; a busy machine gets more before failing.
    for (int waited = 0; waited < 2000 && ! repaints.invalidated; waited += 250)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    EXPECT_TRUE (repaints.invalidated);
}

TEST_F (PresetBarWithProcessor, ExportedFileComesBackThroughImport)
{
    // A value no factory preset sets, so it can only come back through the exported file.
    setParameter (processor, "space", 42.0f);
    const auto file = temporary.root.getChildFile ("Shared.lumisola");
    bar->exportToFile (file);
    ASSERT_TRUE (file.existsAsFile());

    PresetBar::handleMenuResult (bar.get(), 1);
    EXPECT_NE (valueOf (processor, "space"), 42.0f);

    bar->importFromFile (file);
    // The import restores 42 and adds the file as the first user preset, which becomes current.
    EXPECT_EQ (valueOf (processor, "space"), 42.0f);
    EXPECT_EQ (bar->getSlotLabel(), "U01");
    EXPECT_TRUE (button (*bar, Ids::del).isEnabled());
}

TEST_F (PresetBarWithProcessor, ClosedBarLeavesTheSourceAlone)
{
    const juce::Component::SafePointer<PresetBar> watched (bar.get());
    bar.reset();
    EXPECT_FALSE (presets.onPresetChanged);

    // With the bar gone the null SafePointer makes this load nothing, so DEFAULT stays current.
    PresetBar::handleMenuResult (watched, 2);
    EXPECT_EQ (presets.getCurrentIndex(), 0);
}

namespace
{
/** Glyphs drawn in a face that is not embedded, or drawn as the missing-glyph box. */
std::vector<std::string> strayGlyphs (const std::vector<testsupport::TypefaceRecorder::DrawnGlyph>& glyphs)
{
    // An empty result means every glyph came from an embedded face and none was drawn as the
    // missing-glyph box.
    std::vector<std::string> stray;
    for (const auto& drawn : glyphs)
        if (! CorvaneTheme::isEmbeddedTypeface (drawn.typeface.get()) || testsupport::isMissingGlyph (drawn))
            stray.push_back ("glyph " + std::to_string (drawn.glyph) + " in " + (drawn.typeface != nullptr ? drawn.typeface->getName().toStdString() : "no face"));
    return stray;
}
} // namespace

TEST_F (PresetBarWithProcessor, AJapaneseNameIsDrawnInTheEmbeddedFacesEverywhere)
{
    const auto name = juce::String::fromUTF8 ("夜の歌");
    ASSERT_TRUE (presets.saveUserPreset (name));
    bar->setSize (292, 24);

    auto& display = child (*bar, Ids::display);
    const auto onDisplay = testsupport::recordGlyphs (display.getWidth(), display.getHeight(), [&] (juce::Graphics& g) { display.paintEntireComponent (g, false); });
    // Three glyphs for the slot label "U01" and three for the name.
    EXPECT_EQ (onDisplay.size(), 3u + 3u) << "slot label and name";
    EXPECT_EQ (strayGlyphs (onDisplay), std::vector<std::string> {});

    auto& look = bar->getMenuLook();
    // The menu's look is drawn directly, with no popup opened.
    const auto inMenu = testsupport::recordGlyphs (240, 48, [&] (juce::Graphics& g) {
        look.drawPopupMenuSectionHeader (g, { 0, 0, 240, 22 }, "USER");
        g.setOrigin (0, 22);
        look.drawPopupMenuItem (g, { 0, 0, 240, 26 }, false, true, false, true, false, "U01  " + name, {}, nullptr, nullptr);
    });
    // JUCE 8 also hands the blanks to the renderer.
    EXPECT_GE (inMenu.size(), 4u + 6u);
    EXPECT_EQ (strayGlyphs (inMenu), std::vector<std::string> {});

    auto& field = nameField (*bar);
    click (button (*bar, Ids::save));
    type (field, name);
    const auto inField = testsupport::recordGlyphs (field.getWidth(), field.getHeight(), [&] (juce::Graphics& g) { field.paintEntireComponent (g, false); });
    // The field shows only the three typed characters.
    EXPECT_EQ (inField.size(), 3u);
    EXPECT_EQ (strayGlyphs (inField), std::vector<std::string> {});
}

TEST_F (PresetBarWithProcessor, FactoryNamesFitTheDisplayWithTheirStar)
{
    // The display's width in the 292-wide layout.
    constexpr float displayWidth = 120.0f;
    for (int index = 0; index < presets.getNumFactoryPresets(); ++index)
    {
        const auto name = presets.getPresetName (index);
        for (const auto modified : { false, true })
        {
            // A modified name gets less width, leaving room for the star; the chosen font must fit
            // that width without dropping below height 11 or horizontal scale 0.85.
            const auto width = PresetBar::nameWidthFor (displayWidth, modified);
            const auto font = PresetBar::nameFontFor (name, width);
            EXPECT_LE (CorvaneTheme::textWidth (font, name), width + 0.01f) << name << (modified ? " *" : "");
            EXPECT_GE (font.getHeight(), 11.0f) << name;
            EXPECT_GE (font.getHorizontalScale(), 0.85f) << name;
        }
    }

    // The longest of them, modified, still shows its star.
    PresetBar::handleMenuResult (bar.get(), 6);
    ASSERT_EQ (bar->getDisplayName(), "STEADY VOICE");
    bar->setSize (292, 24);
    setParameter (processor, "echo", valueOf (processor, "echo") + 5.0f);
    bar->timerCallback();
    // Even with the least room, the star's accent pixels still appear in the name area.
    EXPECT_GT (accentPixelsInNameArea (child (*bar, Ids::display)), 0);
}
