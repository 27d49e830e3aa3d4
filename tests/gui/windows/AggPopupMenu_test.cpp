// Pop-up menus drawn by the editor: the menus made from the manager's table, choosing by keys and
// by the pointer, closing without a choice, their pictures, and the same choices as the headless
// rig's menus.

#include "gui/windows/AggViewManRig.h"

#include "support/GoldenImage.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace aggrig;

namespace {

// Builds one sample menu in the manager's table and checks it at three stages: flattened into a
// vector of menus by buildMenuTree, run to a choice by runPopupMenu, and drawn into window
// framebuffers. Input is queued on the headless window system first and takes effect only when the
// menu runs or the test pumps the queue. Tests of runPopupMenu read the outcome from the commands
// recorded by the control, while those that drive AM_AGG_PopupMenu directly look at its open
// levels between pumps.
constexpr int32_t kMenuId = 0x45;

// The menu of the first test: "Cut", "Copy" (checked), a separator, "More" with "Alpha" (checked)
// and "Beta", and "Paste".
void buildSampleMenu(AM_ViewMan &ioViewMan, AM_ViewControl *inOwner) {
    // Entries are numbered from 1 in the order they are added, across all menus and counting
    // separators and submenu rows: Cut 1, Copy 2, separator 3, More 4, Alpha 5, Beta 6, Paste 7.
    // The tests expect these numbers as choices, so inserting an entry here shifts them.
    const float point[2] = {12, 34};
    ioViewMan.getMenus().begin(inOwner, point, kMenuId);
    ioViewMan.getMenus().addItem(0, 0x10005, "Cut", 0, 0, nullptr);
    ioViewMan.getMenus().addItem(0, 0x20005, "Copy", 0, 0x60000, nullptr);
    ioViewMan.getMenus().addItem(0, 0, "-", 0, 0x80000, nullptr);
    // The result is the number of the new menu, here 1 because the root is 0. It is not the number
    // of the entry "More", which is 4.
    const int more = ioViewMan.getMenus().addSubMenu(0, "More", 0);
    ioViewMan.getMenus().addItem(more, 0x30005, "Alpha", 0, 0x60000, nullptr);
    ioViewMan.getMenus().addItem(more, 0x40005, "Beta", 0, 0x20000, nullptr);
    ioViewMan.getMenus().addItem(0, 0x50005, "Paste", 0, 0, nullptr);
}

// Flattens a menu to one string per row, so that order, nesting and check marks are compared at
// once. A negative subMenu means a plain row; "More" with submenu 1 gives "More>", and the checked
// "Copy" gives "Copy*".
std::vector<std::string> rowTexts(const AM_AGG_Menu &inMenu) {
    std::vector<std::string> texts;
    for (const AM_AGG_MenuRow &row : inMenu.rows)
        texts.push_back(row.separator ? "-"
                                      : row.text + (row.subMenu >= 0 ? ">" : "") + (row.checked ? "*" : ""));
    return texts;
}

// ---- The menus from the table -------------------------------------------------------------------

TEST(AggPopupMenuTree, SubmenusInTableOrderAndStrayEntriesInTheRoot) {
    HeadlessEditor editor;
    AM_ViewMan &vm = *editor.viewMan;
    buildSampleMenu(vm, editor.control);
    vm.getMenus().addItem(7, 0, "Nowhere", 0, 0, nullptr); // menu 7 was never made: the root
    // Parent 1 is "More", so this makes a menu two levels below the root. It is the third menu
    // made, hence its rows are expected in menus[2].
    const int second = vm.getMenus().addSubMenu(1, "Deeper", 0);
    vm.getMenus().addItem(second, 0, "-", 0, 0x80000, nullptr); // a separator of "Deeper", not of the root
    vm.getMenus().addItem(second, 0, "Last", 0, 0, nullptr);
    const std::vector<AM_AGG_Menu> menus = buildMenuTree(vm);
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(rowTexts(menus[0]),
              (std::vector<std::string>{"Cut", "Copy*", "-", "More>", "Paste", "Nowhere"}));
    EXPECT_EQ(rowTexts(menus[1]), (std::vector<std::string>{"Alpha*", "Beta", "Deeper>"}));
    EXPECT_EQ(rowTexts(menus[2]), (std::vector<std::string>{"-", "Last"}));
    // The row index and the entry number differ: "Paste" is the fifth row of the root but entry 7,
    // since Alpha and Beta took 5 and 6.
    EXPECT_EQ(menus[0].rows[4].entry, 7);
    EXPECT_EQ(menus[0].rows[3].subMenu, 1);
}

TEST(AggPopupMenuTree, MoreThan255SubmenusAreCutWithOneLogLine) {
    HeadlessEditor editor;
    AM_ViewMan &vm = *editor.viewMan;
    const float point[2] = {0, 0};
    vm.getMenus().begin(editor.control, point, 0);
    for (int i = 0; i < 300; ++i)
        vm.getMenus().addSubMenu(0, "Sub", 0);
    // Capturing starts after the table is filled, so the count covers only what buildMenuTree
    // logs.
    LogCapture log;
    const std::vector<AM_AGG_Menu> menus = buildMenuTree(vm);
    // The root plus 255 submenus. The rows of the other 45 are dropped as well, so no row is left
    // pointing at a menu that was not built.
    EXPECT_EQ(menus.size(), 256u);
    EXPECT_EQ(menus[0].rows.size(), 255u);
    EXPECT_EQ(log.count("menu cut: more than 255 submenus"), 1);
}

// ---- Choosing -----------------------------------------------------------------------------------

struct KeyCase {
    const char *name;
    // Virtual key and text of each press. Return is sent as text "\r" with virtual key 0, the
    // arrows as a virtual key without text.
    std::vector<std::pair<int32_t, const char *>> keys;
    int item; // 0: no command
};

TEST(AggPopupMenuRun, QueuedKeysChooseAndEscapeOrNothingChoosesNothing) {
    using namespace AM_Platform;
    // Example for "escape in a submenu closes only it": Up lights Paste, Up lights More, Right
    // opens it with Alpha lit, Escape returns to More, Up skips the separator to Copy, and Return
    // chooses entry 2.
    const KeyCase cases[] = {
        {"down, return", {{kVkDown, nullptr}, {0, "\r"}}, 1},
        {"down twice skips nothing", {{kVkDown, nullptr}, {kVkDown, nullptr}, {0, "\r"}}, 2},
        {"up wraps to the last", {{kVkUp, nullptr}, {0, "\r"}}, 7},
        {"down past the separator",
         {{kVkDown, nullptr}, {kVkDown, nullptr}, {kVkDown, nullptr}, {0, "\r"}},
         0},
        {"into the submenu",
         {{kVkUp, nullptr}, {kVkUp, nullptr}, {kVkRight, nullptr}, {kVkDown, nullptr}, {0, "\r"}},
         6},
        {"return opens a submenu, left closes it",
         {{kVkUp, nullptr}, {kVkUp, nullptr}, {0, "\r"}, {kVkLeft, nullptr}, {kVkDown, nullptr}, {0, "\r"}},
         7},
        {"escape in a submenu closes only it",
         {{kVkUp, nullptr},
          {kVkUp, nullptr},
          {kVkRight, nullptr},
          {kVkEscape, "\x1B"},
          {kVkUp, nullptr},
          {0, "\r"}},
         2},
        {"escape", {{kVkDown, nullptr}, {kVkEscape, "\x1B"}, {0, "\r"}}, 0},
        {"no events", {}, 0},
    };
    for (const KeyCase &keyCase : cases) {
        // A fresh editor for each case keeps unread keys and recorded commands from reaching the
        // next one; the "escape" case queues a Return behind the key that closes the menu.
        HeadlessEditor editor;
        editor.pointAt(150, 100);
        buildSampleMenu(*editor.viewMan, editor.control);
        for (const auto &[virtualKey, text] : keyCase.keys)
            editor.key(virtualKey, text);
        // The result is false even when an item was chosen, so it can't tell the cases apart; the
        // recorded commands do.
        EXPECT_FALSE(editor.viewMan->runPopupMenu(0)) << keyCase.name;
        // "down past the separator" lands on the submenu row: return opens it, nothing chosen.
        if (keyCase.item == 0) {
            EXPECT_TRUE(editor.control->commands.empty()) << keyCase.name;
        } else {
            ASSERT_EQ(editor.control->commands.size(), 1u) << keyCase.name;
            EXPECT_EQ(editor.control->commands[0].menuId, kMenuId) << keyCase.name;
            EXPECT_EQ(editor.control->commands[0].item, keyCase.item) << keyCase.name;
            EXPECT_EQ(editor.control->commands[0].text, editor.viewMan->getMenus().getItem(keyCase.item).text)
                << keyCase.name;
        }
        EXPECT_EQ(editor.windows.grabbingPopup(), 0u) << keyCase.name;
    }
}

TEST(AggPopupMenuRun, ThePointerOpensTheSubmenuAndAReleaseChooses) {
    HeadlessEditor editor;
    buildSampleMenu(*editor.viewMan, editor.control);
    // The menu is made directly instead of through runPopupMenu, which would return only after
    // closing and leave nothing to inspect between the steps.
    AM_AGG_PopupMenu menu(editor.windows, editor.window, buildMenuTree(*editor.viewMan), 1.0f);
    ASSERT_TRUE(menu.open({400, 300}));
    ASSERT_EQ(menu.getOpenCount(), 1);
    const AM_Platform::WindowRect root = editor.windows.geometry(menu.getWindow(0));
    EXPECT_EQ(root.x, 400);
    EXPECT_EQ(root.y, 300);
    // The release of the press that opened the menu lands on its corner: nothing.
    editor.windows.queueButtonUp(editor.window, MouseButton::left, 400 - HeadlessEditor::kHostX,
                                 300 - HeadlessEditor::kHostY);
    // Separators count as rows, so "More" is row 3. The rectangle is relative to its menu's
    // window, which is why root.x and root.y are added for screen positions.
    const AM_Platform::WindowRect more = menu.getRowRect(0, 3);
    editor.moveScreen(root.x + 30, root.y + more.y + more.height / 2);
    // One pump handles the release first and then the move. Had the release chosen or closed
    // anything, the submenu could not be open below.
    editor.windows.pump();
    ASSERT_EQ(menu.getOpenCount(), 2);
    EXPECT_EQ(menu.getHighlight(0), 3);
    const AM_Platform::WindowRect sub = editor.windows.geometry(menu.getWindow(1));
    // The submenu overlaps the root's right edge by 3 pixels and starts 3 pixels above the row
    // that opened it.
    EXPECT_EQ(sub.x, root.x + root.width - 3);
    EXPECT_EQ(sub.y, root.y + more.y - 3);
    // Over another row of the root the submenu closes; back over "More" it opens again.
    const AM_Platform::WindowRect cut = menu.getRowRect(0, 0);
    editor.moveScreen(root.x + 30, root.y + cut.y + 5);
    editor.windows.pump();
    EXPECT_EQ(menu.getOpenCount(), 1);
    editor.moveScreen(root.x + 30, root.y + more.y + 5);
    editor.windows.pump();
    ASSERT_EQ(menu.getOpenCount(), 2);
    // The submenu was closed and opened again, so its window and position are asked for anew.
    const AM_Platform::WindowRect reopened = editor.windows.geometry(menu.getWindow(1));
    const AM_Platform::WindowRect beta = menu.getRowRect(1, 1);
    editor.clickScreen(reopened.x + 20, reopened.y + beta.y + beta.height / 2);
    editor.windows.pump();
    // The choice is the entry number of "Beta", not its row index 1.
    EXPECT_EQ(menu.getChoice(), 6);
    EXPECT_EQ(menu.getOpenCount(), 0);
    EXPECT_EQ(editor.windows.grabbingPopup(), 0u);
}

TEST(AggPopupMenuRun, APressOutsideEveryMenuClosesThemAll) {
    HeadlessEditor editor;
    editor.pointAt(150, 100);
    buildSampleMenu(*editor.viewMan, editor.control);
    // The press has to be queued before the run, because runPopupMenu handles the events itself
    // and returns once the menus are gone.
    editor.click(10, 10);
    EXPECT_FALSE(editor.viewMan->runPopupMenu(0));
    EXPECT_TRUE(editor.control->commands.empty());
    EXPECT_EQ(editor.windows.grabbingPopup(), 0u);
}

// ---- Pictures ------------------------------------------------------------------------------------

// The root menu and its open submenu as they lie on the screen, on a grey ground.
std::vector<uint8_t> screenOf(HeadlessWindowSystem &inWindows, const AM_AGG_PopupMenu &inMenu, int &outWidth,
                              int &outHeight) {
    const AM_Platform::WindowRect root = inWindows.geometry(inMenu.getWindow(0));
    // The root's top left corner is the origin of the image and only the right and bottom edges
    // grow. The root must be open, and submenus must not reach left of it or above it, or the copy
    // below would index outside the image.
    int right = root.x + root.width, bottom = root.y + root.height;
    for (int level = 1; level < inMenu.getOpenCount(); ++level) {
        const AM_Platform::WindowRect rect = inWindows.geometry(inMenu.getWindow(level));
        right = std::max(right, rect.x + rect.width);
        bottom = std::max(bottom, rect.y + rect.height);
    }
    outWidth = right - root.x;
    outHeight = bottom - root.y;
    std::vector<uint8_t> screen(static_cast<size_t>(outWidth) * outHeight * 4, 128);
    // Levels are copied from the root outwards, so the submenu covers the root where they overlap.
    // Pixels are replaced, not blended.
    for (int level = 0; level < inMenu.getOpenCount(); ++level) {
        const AM_Platform::WindowRect rect = inWindows.geometry(inMenu.getWindow(level));
        const std::vector<uint8_t> &pixels = *inWindows.framebuffer(inMenu.getWindow(level));
        for (int y = 0; y < rect.height; ++y)
            std::memcpy(
                &screen[(static_cast<size_t>(rect.y - root.y + y) * outWidth + (rect.x - root.x)) * 4],
                &pixels[static_cast<size_t>(y) * rect.width * 4], static_cast<size_t>(rect.width) * 4);
    }
    return screen;
}

TEST(AggPopupMenuPicture, AnOpenMenuAndSubmenuAtScalesOneAndTwo) {
    if (!FontFolder::systemHasVera())
        GTEST_SKIP() << "Vera.ttf (ttf-bitstream-vera) is not installed";
    for (const int scale : {1, 2}) {
        // Declared before the editor and the menu so that it is destroyed after them; its
        // destructor resets the process-wide font state.
        FontFolder fonts;
        HeadlessEditor editor(static_cast<float>(scale));
        buildSampleMenu(*editor.viewMan, editor.control);
        AM_AGG_PopupMenu menu(editor.windows, editor.window, buildMenuTree(*editor.viewMan),
                              static_cast<float>(scale));
        ASSERT_TRUE(menu.open({300, 200}));
        const AM_Platform::WindowRect more = menu.getRowRect(0, 3);
        // Row rectangles are already in scaled pixels, so only the fixed inset of 30 is multiplied
        // by the scale.
        editor.moveScreen(300 + 30 * scale, 200 + more.y + more.height / 2);
        // Queued after the move, so it reaches the submenu the pointer has just opened. Opened
        // this way it has no lit row yet, and the first Down lights the first one.
        editor.windows.queueKey(0, AM_Platform::kVkDown); // "Alpha" lit in the submenu
        editor.windows.pump();
        ASSERT_EQ(menu.getOpenCount(), 2);
        int width = 0, height = 0;
        const std::vector<uint8_t> screen = screenOf(editor.windows, menu, width, height);
        GoldenCheck check;
        check.tolerance = 2;
        EXPECT_TRUE(
            matchesGolden("popup_menu_" + std::to_string(scale), screen.data(), width, height, check));
    }
}

} // namespace
