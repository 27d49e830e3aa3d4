// The preset selector over real preset lists in a temporary folder: display names, hit tests of
// both layouts, selection and loading by clicks, key stepping, tags written from the menu and read
// back by a fresh list, the show-junk flag, drag data and the preset-type filter of its messages.
// Faults show as a load of the wrong file, tags on another file or drag data of the wrong size.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_GuiMessages.h"
#include "gui/PresetLibrary.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "platform/ModulePath.h"
#include "platform/NativePath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace presetselectortest {

using namespace guirig;

namespace {

const char *const kPresets = "ProgramFiles/t-ka/Presets/Kestrel2/";
constexpr uint32_t kRange = 1, kContext = 2, kToggle = 8;

// Adds one module preset parameter to the default rows, which the message filter test binds its
// selector to. The other tests use the patch presets, whose type is null.
std::vector<FakeViewInterface::Row> rows() {
    std::vector<FakeViewInterface::Row> all = FakeViewInterface::defaultRows();
    all.push_back({"Osc1", "MPres", "Osc1", paramType(k_complex, k_layoutText), 0, 64, 0, 0});
    return all;
}

// viewMan is built from the address of vi and has to stay declared after it. The selector under
// test is not part of this struct: the fixture owns it and must destroy it first.
struct Editor {
    FakeViewInterface vi{rows()};
    HeadlessViewMan viewMan{&vi};
    Editor() { vi.setViewMan(&viewMan); }
};

class PresetSelector : public ::testing::Test {
  protected:
    // The show-junk flag is static and outlives selectors and editors, so it is cleared both
    // before and after each test. A flag left on would change the item counts and row positions of
    // whichever test runs next.
    void SetUp() override {
        AM_View_PresetSelector::setShowJunk(false);
        tmp.makeFolder("lib");
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    // The selector holds a pointer to the editor's view manager, so it is destroyed before the
    // editor.
    void TearDown() override {
        selector.reset();
        editor.reset();
        AM_View_PresetSelector::setShowJunk(false);
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    // The patch presets named, each file holding its own name; a selector of the size over them.
    AM_View_PresetSelector &open(const std::vector<std::string> &inFiles, AM_Rect inBounds = {0, 0, 200, 48}) {
        // Files of an earlier call stay in the folder, because tmp lives as long as the test.
        // Calling again with the same names writes them anew.
        tmp.makeFolder(kPresets);
        for (const std::string &file : inFiles)
            tmp.write(std::string(kPresets) + file, file);
        // Replaces any earlier editor, which would leave a selector that is still alive with a
        // dangling view manager. A test that opens more than once has to reset selector first.
        editor = std::make_unique<Editor>();
        editor->vi.addModulePresetList("Presets", 0);
        selector = std::make_unique<AM_View_PresetSelector>(&editor->viewMan, inBounds);
        return *selector;
    }
    // One paint into a context that is thrown away. What remains is the selector's own state, such
    // as the visible rows that the tests read afterwards.
    void draw() {
        SoftwareContext context(400, 400);
        context.beginDraw();
        selector->draw(&context);
    }
    // Collects the items in list order. The flag acts only on the steps between items; the first
    // one is taken as the list gives it. The pointers belong to the list and are worthless after a
    // refresh or a new editor.
    std::vector<PresetListItem *> items(bool inWithJunk = true) {
        std::vector<PresetListItem *> all;
        for (PresetListItem *item = editor->vi.getFirstPresetItem(nullptr); item; item = item->getNext(inWithJunk))
            all.push_back(item);
        return all;
    }
    // Compares names without their extension, so "A" finds A.kpr. Junk items are searched too.
    PresetListItem *named(const char *inName) {
        for (PresetListItem *item : items())
            if (std::strcmp(item->myName, inName) == 0)
                return item;
        return nullptr;
    }
    // Centre of the row-layout row.
    static float rowY(int inRow) { return 16.0f * static_cast<float>(inRow) + 8.0f; }
    // The text of each load in order. Since every preset file holds its own file name, a text such
    // as "B.kpr" tells which file was really read.
    std::vector<std::string> loaded() const {
        std::vector<std::string> texts;
        for (const auto &load : editor->vi.loads)
            texts.push_back(load.data);
        return texts;
    }

    TempFolder tmp;
    // Needs tmp, declared above it. Members are destroyed from the bottom up, so the selector goes
    // before the editor and the temporary folder last.
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::unique_ptr<Editor> editor;
    std::unique_ptr<AM_View_PresetSelector> selector;
};

} // namespace

// Four files share the name "Pad", so only the suffix tells them apart: the plugin's own kpr shows
// none, and the three foreign formats each show theirs.
TEST_F(PresetSelector, OtherFormatsShowTheirSuffixAndUnknownExtensionsTheirExtension) {
    open({"Pad.kpr", "Pad.fxp", "Pad.aupreset", "Pad.vstpreset"});
    std::vector<std::string> shown;
    char name[AM_View_PresetSelector::kTextSize];
    for (PresetListItem *item : items()) {
        AM_View_PresetSelector::displayName(*item, name);
        shown.push_back(name);
    }
    // Sorted because the order in which the list returns items of the same name is not what is
    // being tested. In the sorted list "Pad" comes first, being the prefix of the others.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Pad", "Pad (AU)", "Pad (VST)", "Pad (VST3)"}));
    // No file of this name is written; the display name comes from the path alone. An extension
    // without a suffix of its own stays visible.
    PresetListItem tuning(new AM_FileObject(AM_String(tmp.file("Pad.tun").c_str()), AM_FileObject::kFile), nullptr);
    AM_View_PresetSelector::displayName(tuning, name);
    EXPECT_STREQ(name, "Pad.tun");
}

// A height of 48 at 16 a row gives three visible rows for five items. The item's index is the row
// plus the scroll offset, so with an offset of 2 the third row (row 2) holds item 2 + 2 = 4, the
// last one.
TEST_F(PresetSelector, RowHitTestsCountFromTheScrollOffsetAndStopAtTheCount) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr", "D.kpr", "E.kpr"});
    draw();
    const std::vector<PresetListItem *> all = items();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(s.getVisibleRows(), 3);
    EXPECT_EQ(s.itemAtPoint(10, rowY(0)), all[0]);
    EXPECT_EQ(s.itemAtPoint(10, rowY(2)), all[2]);
    EXPECT_EQ(s.itemAtPoint(190, rowY(0)), nullptr) << "the scroll bar's strip";
    s.setScrollOffset(2);
    EXPECT_EQ(s.itemAtPoint(10, rowY(2)), all[4]);
    EXPECT_EQ(s.itemAtPoint(10, rowY(3)), nullptr) << "index = count";
    EXPECT_EQ(s.itemAtPoint(-1, rowY(0)), nullptr);
}

// Two columns share a width of 200, so x = 110 lies in the second. All five items fit into 2
// columns of 3 rows and no row is lost to a scroll bar. The index is column * 3 + row: row 1 of
// the second column is 1 * 3 + 1 = 4, and row 2 is 5, which equals the count and gives null.
TEST_F(PresetSelector, ColumnHitTestsGiveNoneAtTheCount) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr", "D.kpr", "E.kpr"});
    s.setColumns(2);
    EXPECT_TRUE(s.isColumnMode());
    draw();
    const std::vector<PresetListItem *> all = items();
    EXPECT_EQ(s.itemAtPoint(10, rowY(1)), all[1]);
    EXPECT_EQ(s.itemAtPoint(110, rowY(0)), all[3]);
    EXPECT_EQ(s.itemAtPoint(110, rowY(1)), all[4]);
    EXPECT_EQ(s.itemAtPoint(110, rowY(2)), nullptr) << "index 5 of 5 items";
    // One column again keeps the column layout.
    s.setColumns(1);
    EXPECT_TRUE(s.isColumnMode());
}

TEST_F(PresetSelector, ClicksSelectAndLoadByModifiers) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr", "D.kpr"}, {0, 0, 200, 96});
    draw();
    const std::vector<PresetListItem *> all = items();
    // The return value says whether the pressed preset is selected afterwards and could be
    // dragged. A plain press on an unselected item selects and loads it at once.
    EXPECT_TRUE(s.mouseDown(10, rowY(1), 0)) << "a press on a selected preset may become a drag";
    EXPECT_EQ(loaded(), (std::vector<std::string>{all[1]->myName + std::string(".kpr")}));
    EXPECT_TRUE(all[1]->mySelected);
    EXPECT_TRUE(editor->viewMan.drags.empty()) << "a press alone starts no drag";

    s.mouseDown(10, rowY(3), kToggle);
    EXPECT_TRUE(all[3]->mySelected);
    EXPECT_EQ(loaded().size(), 1u) << "a toggle loads nothing";
    // Items 1 and 3 are both selected now. A plain press on one of them neither loads nor drops
    // the other, so that the whole selection can still be dragged.
    s.mouseDown(10, rowY(1), 0);
    EXPECT_EQ(loaded().size(), 1u) << "one of several selected";
    EXPECT_TRUE(all[3]->mySelected);
    // Takes item 3 out again, which leaves item 1 as the only selected one and makes the next
    // plain press load it once more.
    s.mouseDown(10, rowY(3), kToggle);
    s.mouseDown(10, rowY(1), 0);
    EXPECT_EQ(loaded().size(), 2u) << "the only selected reloads";

    // A range from the selected item to the clicked one, either way round.
    s.mouseDown(10, rowY(3), kRange);
    EXPECT_FALSE(all[0]->mySelected);
    EXPECT_TRUE(all[1]->mySelected && all[2]->mySelected && all[3]->mySelected);
    s.receive(nullptr, AM_Message_PresetListChanged, 0, nullptr); // marks only the current preset
    // The message above left only the loaded item 1 selected, so this range runs upwards from 1 to
    // 0 and item 2 has to lose its mark.
    s.mouseDown(10, rowY(0), kRange);
    EXPECT_TRUE(all[0]->mySelected && all[1]->mySelected);
    EXPECT_FALSE(all[2]->mySelected);
}

// A press on a selected preset drags the selection only once the pointer has moved more than the
// threshold with the button held; a click, or one that wobbles within the threshold, starts none.
TEST_F(PresetSelector, OnlyAMovePastTheThresholdTurnsAPressIntoADrag) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr"}, {0, 0, 200, 96});
    draw();
    const std::vector<PresetListItem *> all = items();
    // Taken from the class, so the cases below follow along if the threshold changes.
    const float t = AM_View_PresetSelector::kDragThreshold;
    struct Case {
        const char *name;
        std::vector<std::pair<float, float>> moves; // from the press point
        size_t drags;
    };
    // Each move is an offset from the press point, not from the move before. The wobble relies on
    // that: from (t, 0) to (-t, t) is a jump of 2t, yet each axis stays within t of the press. The
    // point (-t, t) is also about 1.4t away in a straight line, so the threshold holds for each
    // axis by itself. In the last case the first move starts the drag and the later ones must not
    // start a second.
    const Case cases[] = {
        {"a click", {}, 0},
        {"a wobble within the threshold", {{t, 0}, {-t, t}, {0, -t}}, 0},
        {"a move past it sideways", {{1, 1}, {t + 1, 0}}, 1},
        {"a move past it upwards", {{0, -(t + 1)}}, 1},
        {"moves on after the drag ended", {{0, t + 1}, {0, 3 * t}, {t * 4, 0}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->viewMan.drags.clear();
        const float x = 10, y = rowY(2);
        ASSERT_TRUE(s.mouseDown(x, y, 0));
        for (const auto &[dx, dy] : c.moves)
            s.mouseDrag(x + dx, y + dy, 0);
        // Ends the press, so that the next case begins without one. A move after it must not count
        // as a drag, however far it goes.
        s.mouseUp(x, y, 0);
        ASSERT_EQ(editor->viewMan.drags.size(), c.drags);
        if (c.drags > 0) {
            EXPECT_EQ(editor->viewMan.drags[0].control, &s);
            EXPECT_EQ(editor->viewMan.drags[0].kind, 1);
        }
        // After the release a move (no press) drags nothing.
        s.mouseDrag(x + 5 * t, y, 0);
        EXPECT_EQ(editor->viewMan.drags.size(), c.drags);
    }
    EXPECT_TRUE(all[2]->mySelected);
    // A press that deselects (toggle) keeps nothing to drag.
    editor->viewMan.drags.clear();
    // The item is still selected from the cases above, so toggle clears it. The press returns
    // false and leaves nothing for the move that follows to drag.
    EXPECT_FALSE(s.mouseDown(10, rowY(2), kToggle));
    EXPECT_FALSE(all[2]->mySelected);
    s.mouseDrag(10 + 5 * t, rowY(2), kToggle);
    EXPECT_TRUE(editor->viewMan.drags.empty());
}

// Codes 30 and 31 step to the previous and next preset, 28 and 29 step a column left and right.
// The return value tells whether the key was handled: sideways keys are refused with a single
// column, but with several they are taken even if there is no current preset to step from.
TEST_F(PresetSelector, UpAndDownStepTheListAndSidewaysStepsByAColumn) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr", "D.kpr", "E.kpr"}, {0, 0, 200, 32});
    draw();
    EXPECT_FALSE(s.keyDown(29, 0, 0)) << "one column";
    s.setColumns(2);
    draw();
    EXPECT_TRUE(s.keyDown(29, 0, 0)) << "no current preset: handled, nothing loaded";
    EXPECT_TRUE(loaded().empty());
    const std::vector<PresetListItem *> all = items();
    s.mouseDown(10, rowY(0), 0);
    ASSERT_EQ(loaded().size(), 1u);
    EXPECT_TRUE(s.keyDown(31, 0, 0));
    EXPECT_EQ(loaded().back(), all[1]->myName + std::string(".kpr"));
    EXPECT_TRUE(s.keyDown(30, 0, 0));
    EXPECT_EQ(loaded().back(), all[0]->myName + std::string(".kpr"));
    // Two visible rows less the scroll bar's: one row per column, so right steps by one.
    const int rowsPerColumn = s.getVisibleRows();
    EXPECT_TRUE(s.keyDown(29, 0, 0));
    // The height of 32 has room for two rows, but five items do not fit into 2 * 2 = 4 cells, so
    // the scroll bar takes one of them. With one row in each column, a step to the right goes from
    // item 0 to item 1.
    EXPECT_EQ(loaded().back(), all[static_cast<size_t>(rowsPerColumn)]->myName + std::string(".kpr"));
    EXPECT_TRUE(s.keyDown(28, 0, 0));
    EXPECT_EQ(loaded().back(), all[0]->myName + std::string(".kpr"));
    EXPECT_FALSE(s.keyDown('x', 0, 0));
}

TEST_F(PresetSelector, TagsChosenFromTheMenuAreReadBackByAFreshList) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr"}, {0, 0, 200, 96});
    draw();
    // Kept as a string, because the items are destroyed with the first editor while the name is
    // needed to find the preset in the second.
    const std::string favourite = items()[1]->myName;
    editor->viewMan.choices = {"make favourite"};
    s.mouseDown(10, rowY(1), kContext);
    ASSERT_EQ(editor->viewMan.menus.size(), 1u);
    EXPECT_EQ(editor->viewMan.menus[0][0], "make favourite");
    EXPECT_EQ(editor->viewMan.menus[0].back(), "open in Explorer");
    const std::string junk = items()[2]->myName;
    editor->viewMan.choices = {"mark as junk"};
    s.mouseDown(10, rowY(2), kContext);

    // A second editor reads the tag files anew.
    selector.reset();
    // This editor shares nothing with the first but the folder on disk, so any tag it finds must
    // have been written to a file.
    editor = std::make_unique<Editor>();
    editor->vi.addModulePresetList("Presets", 0);
    ASSERT_NE(named(favourite.c_str()), nullptr);
    EXPECT_TRUE(named(favourite.c_str())->isFavourite());
    EXPECT_FALSE(named(favourite.c_str())->isJunk());
    EXPECT_TRUE(named(junk.c_str())->isJunk());
    // The first preset was never given a tag, so this catches a tag that was written to the wrong
    // name or to the whole list.
    EXPECT_FALSE(named(items()[0]->myName)->isFavourite());
}

namespace {
// A tag command from the selector's own menu, on C with A and B selected; the files tagged after.
struct TagCase {
    // The hundreds choose the target: 1 is the item under the menu, 2 the selection. The last
    // digit chooses the action: 0 clears and 1 sets the favourite tag, 2 clears and 3 sets the
    // junk tag.
    int command;
    const char *tag;
    bool startTagged; // every file carries the tag before
    // The first letters of the tagged presets in list order. For 100 every file starts tagged and
    // only C is cleared, which leaves "AB"; for 201 none is tagged and the selection A and B gets
    // the tag, which is also "AB".
    const char *taggedAfter;
};
} // namespace

TEST_F(PresetSelector, EachTagCommandSetsOrClearsItsTagOnTheItemOrTheSelection) {
    const TagCase cases[] = {
        {101, "Favourites", false, "C"}, {100, "Favourites", true, "AB"},  {103, "Junk", false, "C"},
        {102, "Junk", true, "AB"},       {201, "Favourites", false, "AB"}, {200, "Favourites", true, "C"},
        {203, "Junk", false, "AB"},      {202, "Junk", true, "C"},
    };
    for (const TagCase &c : cases) {
        selector.reset(); // before the editor it points into
        AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr"}, {0, 0, 200, 96});
        ModulePresetList *list = editor->vi.getModulePresetList(nullptr);
        const std::vector<PresetListItem *> all = items();
        ASSERT_EQ(all.size(), 3u);
        // Sets the starting state explicitly on every item, also when that means clearing, because
        // the tags of earlier cases are still in the same folder.
        for (PresetListItem *item : all)
            list->tagPreset(item, c.tag, c.startTagged);
        all[0]->mySelected = all[1]->mySelected = true;
        // The entry points to C, which is not selected, so an action on the item and one on the
        // selection can never give the same result.
        AM_PopupMenuItem entry{"", 0, AM_Menu::ownCode(c.command), all[2], 0};
        s.handleMenuCommand(nullptr, 0, 0, &entry);
        std::string tagged;
        for (PresetListItem *item : items())
            if (std::string(c.tag) == "Junk" ? item->isJunk() : item->isFavourite())
                tagged += item->myName[0];
        EXPECT_EQ(tagged, c.taggedAfter) << c.command;
    }
}

TEST_F(PresetSelector, AJunkFirstItemIsSkippedUntilJunkIsShown) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C.kpr"}, {0, 0, 200, 96});
    const std::vector<PresetListItem *> all = items();
    // Tagged behind the selector's back and before its first paint. The count drops from 3 to 2
    // and the first row belongs to item 1.
    editor->vi.getModulePresetList(nullptr)->tagPreset(all[0], "Junk", true);
    draw();
    EXPECT_EQ(s.getItemCount(), 2);
    EXPECT_EQ(s.itemAtPoint(10, rowY(0)), all[1]);
    editor->viewMan.choices = {"show Junk"};
    // y = 90 falls in row 90 / 16 = 5, below the last item, so the menu is the one for the empty
    // area and offers nothing for a single preset.
    s.mouseDown(10, 90, kContext);
    EXPECT_EQ(editor->viewMan.menus.back(), (std::vector<std::string>{"select all", "deselect", "-", "show Junk"}));
    EXPECT_TRUE(AM_View_PresetSelector::showsJunk());
    uint8_t shown = 0;
    // Other views can ask for the flag by message; the answer is written into the byte the sender
    // passes along.
    s.receive(nullptr, AM_Message_QueryShowJunk, 0, &shown);
    EXPECT_EQ(shown, 1);
    draw();
    EXPECT_EQ(s.itemAtPoint(10, rowY(0)), all[0]);
    AM_View_PresetSelector other(&editor->viewMan, {0, 0, 100, 100});
    other.mouseDown(10, 90, kContext);
    EXPECT_EQ(editor->viewMan.menus.back().back(), "hide Junk") << "one flag for every selector";
}

TEST_F(PresetSelector, DragDataListsTheSelectedPathsAsUtf8AndLivesUntilTheNextCall) {
    AM_View_PresetSelector &s = open({"A.kpr", "B.kpr", "C\xc3\xa4.kpr"}, {0, 0, 200, 96});
    // Starts at -1, so the 0 expected below shows that the call wrote the size even though it
    // returned null for an empty selection.
    int32_t size = -1;
    EXPECT_EQ(s.getDragData(&size), nullptr);
    EXPECT_EQ(size, 0);
    std::vector<PresetListItem *> all = items();
    std::string expected;
    for (PresetListItem *item : all) {
        // Selects all but the first item, which leaves two paths and so a separator to check.
        item->mySelected = item != all[0] || all.size() == 1;
        if (!item->mySelected)
            continue;
        AM_String path = item->myFile->path();
        // UTF-8 needs at most 4 bytes for a character. The copy is told one byte less than the
        // buffer holds, and the vector starts out as zeros, so the text is terminated in any case.
        std::vector<char> bytes(static_cast<size_t>(4 * path.length() + 8));
        path.copyToBuffer(bytes.data(), static_cast<int>(bytes.size()) - 1);
        // As the system writes it: a full path of the file, '/' between the names.
        const std::string native = AM_Platform::toNativeSeparators(bytes.data());
        EXPECT_EQ(native.front(), '/');
        EXPECT_TRUE(std::filesystem::is_regular_file(native)) << native;
        expected += native + "\n";
    }
    // Each path was added with a line break after it; the last one becomes the terminator. The
    // reported size therefore includes the closing zero byte.
    expected.back() = '\0';
    const char *data = static_cast<const char *>(s.getDragData(&size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
    // Built with an explicit length, so that the terminator is compared as well and the text does
    // not end at the first zero byte.
    EXPECT_EQ(std::string(data, static_cast<size_t>(size)), expected);
    EXPECT_NE(expected.find("C\xc3\xa4.kpr"), std::string::npos) << "the bytes of the UTF-8 name";
    // The buffer stays until the next call, which may move it.
    const std::string first(data, static_cast<size_t>(size));
    for (PresetListItem *item : all)
        item->mySelected = true;
    const char *again = static_cast<const char *>(s.getDragData(&size));
    // Three paths need more room than two, so the buffer has to grow. The old data pointer must
    // not be read after this call, which is why the first text was copied.
    EXPECT_GT(size, static_cast<int32_t>(first.size()));
    EXPECT_EQ(again[size - 1], '\0');
}

// A name with backslashes leaves in the drag data as the system writes it: the file itself.
TEST_F(PresetSelector, DragDataKeepsANameWithBackslashesOneName) {
    // On a system with '/' as its separator a backslash is an ordinary character, so this is one
    // file name in the preset folder and not a way out of it.
    const std::string name = "..\\..\\outside.kpr";
    AM_View_PresetSelector &s = open({name});
    std::vector<PresetListItem *> all = items();
    ASSERT_EQ(all.size(), 1u);
    all[0]->mySelected = true;
    int32_t size = 0;
    const char *data = static_cast<const char *>(s.getDragData(&size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data), tmp.file(std::string(kPresets) + name));
}

// Two selectors show the same shared list, and each is painted only once at the start. Whatever
// changes the list afterwards must show in the hit tests of both without another paint.
TEST_F(PresetSelector, HitTestsFollowTheSharedListBetweenPaints) {
    open({"A.kpr", "B.kpr", "C.kpr"}, {0, 0, 200, 96});
    auto *root = new StubPane(&editor->viewMan, AM_Rect{0, 0, 400, 200});
    editor->viewMan.addControl(root, nullptr);
    auto *left = new AM_View_PresetSelector(&editor->viewMan, {0, 0, 200, 96});
    auto *right = new AM_View_PresetSelector(&editor->viewMan, {200, 0, 200, 96});
    root->addChildControl(left, -1, false);
    root->addChildControl(right, -1, false);
    SoftwareContext context(400, 200);
    context.beginDraw();
    left->draw(&context);
    right->draw(&context);
    const std::vector<PresetListItem *> all = items();
    // The right selector starts at x = 200, so 210 is the same place in it as 10 in the left one.
    ASSERT_EQ(right->itemAtPoint(210, rowY(0)), all[0]);

    // Junk marked in one selector: the other passes over it without a paint in between.
    editor->viewMan.choices = {"mark as junk"};
    left->mouseDown(10, rowY(0), kContext);
    ASSERT_TRUE(all[0]->isJunk());
    EXPECT_EQ(right->itemAtPoint(210, rowY(0)), all[1]);
    // Two items are left after the first became junk, so the third row is empty.
    EXPECT_EQ(right->itemAtPoint(210, rowY(2)), nullptr);

    // A refresh makes the items anew; its message reaches both selectors.
    tmp.write(std::string(kPresets) + "D.kpr", "D.kpr");
    // Every pointer in all is invalid from here on, which is why the items are collected again. Of
    // four files one is junk, so three rows remain.
    editor->vi.refreshPresetList(nullptr);
    std::vector<PresetListItem *> fresh;
    for (PresetListItem *item : items())
        if (!item->isJunk())
            fresh.push_back(item);
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(right->itemAtPoint(210, rowY(2)), fresh[2]);
    right->mouseDown(210, rowY(2), 0);
    EXPECT_TRUE(fresh[2]->mySelected);
    EXPECT_EQ(loaded().back(), fresh[2]->myName + std::string(".kpr"));
}

TEST_F(PresetSelector, PresetMessagesOfAnotherTypeLeaveTheListAlone) {
    tmp.makeFolder("ProgramFiles/t-ka/Kestrel2/Modules/Osc");
    tmp.write("ProgramFiles/t-ka/Kestrel2/Modules/Osc/Warm.kpr", "Warm");
    AM_View_PresetSelector &s = open({"A.kpr"}, {0, 0, 200, 96});
    // The bound parameter decides the preset type. Its presets come from the folder "Osc", which
    // carries no module number.
    s.setPortParameter(0, editor->vi.findParameter("Osc1", "MPres"));
    EXPECT_STREQ(s.getPresetType(), "Osc1");
    PresetListItem *warm = editor->vi.getFirstPresetItem("Osc1");
    ASSERT_NE(warm, nullptr);
    EXPECT_STREQ(warm->myName, "Warm");
    draw();
    editor->vi.setPresetName("Warm", "kpr", "Osc1");
    // The message would mark the current preset, which is Warm here. Clearing the mark first makes
    // it visible whether a message was acted on.
    warm->mySelected = false;
    s.receive(nullptr, AM_Message_PresetListChanged, 0, const_cast<char *>("Presets"));
    s.receive(nullptr, AM_Message_PresetSaved, 0, nullptr);
    EXPECT_FALSE(warm->mySelected);
    // Only the number differs from Osc1, so the message concerns the same presets and is taken.
    // The two before it, for "Presets" and for null, belonged to other types and changed nothing.
    s.receive(nullptr, AM_Message_PresetSaved, 0, const_cast<char *>("Osc3"));
    EXPECT_TRUE(warm->mySelected) << "the same family";
}

TEST_F(PresetSelector, ScriptLinesRoundTripAndColumnsSwitchTheLayoutOn) {
    AM_View_PresetSelector &s = open({"A.kpr"});
    EXPECT_EQ(std::string(s.getText()).rfind("PresetSelector ", 0), 0u);
    s.readProperty("labelTextSize", 0, "13.5");
    s.readProperty("labelTextVOffset", 0, "-1");
    s.readProperty("Columns", 1, "3");
    // The value arrives as text and the property alone turns the column layout on, without a call
    // of setColumns here.
    EXPECT_EQ(s.getColumns(), 3);
    EXPECT_TRUE(s.isColumnMode());
    EXPECT_TRUE(s.acceptsKeyControl());
}

} // namespace presetselectortest
