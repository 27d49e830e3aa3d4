/*
 * Turns the flat menu table into a tree of menus and shows it as a chain of popup windows, one per
 * open level. Level 0 is the root menu, and each further level is the submenu of the highlighted
 * row before it, its window owned by that level's window. Window events find their level by window
 * id and then move the highlight, open or close submenus, or choose a row. Choosing stores the
 * row's table entry and closes the chain; run returns that entry, or 0 when nothing was chosen.
 * Layout is in unscaled units, multiplied by the scale for windows and divided by it for pointer
 * positions.
 */
#include "gui/windows/AM_AGG_PopupMenu.h"

#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/FontSizeScope.h"
#include "gui/windows/OwnWindowContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using AM_Platform::EventType;
using AM_Platform::kVkDown;
using AM_Platform::kVkEscape;
using AM_Platform::kVkLeft;
using AM_Platform::kVkRight;
using AM_Platform::kVkUp;
using AM_Platform::WindowBlitTarget;
using AM_Platform::WindowEvent;
using AM_Platform::WindowId;
using AM_Platform::WindowPoint;
using AM_Platform::WindowRect;
using AM_Platform::WindowSystem;

namespace {

constexpr uint32_t kBackground = 0xF2F2F2FF;
constexpr uint32_t kOutline = 0x808080FF;
constexpr uint32_t kHighlight = 0x3875D7FF;
constexpr uint32_t kPopupMenuText = 0x000000FF;
constexpr uint32_t kHighlightText = 0xFFFFFFFF;
constexpr uint32_t kSeparatorColour = 0xC0C0C0FF;
// With the root this makes 256 menus, numbers 0 to 255: just what the 8-bit parent number in an
// entry's flags can name.
constexpr int kMaxSubMenus = 255;

// Rounds up so that the content fits, but first takes off a little so that float noise adds no
// pixel: 33.5 units at scale 1 give 34, while a product of 110.0001 gives 110 and not 111.
int32_t pixels(float inUnits, float inScale) {
    return static_cast<int32_t>(std::ceil(inUnits * inScale - 0.001f));
}

} // namespace

// ---- The menus from the table ----------------------------------------------------------------

std::vector<AM_AGG_Menu> buildMenuTree(AM_ViewMan &inViewMan) {
    // Menu 0 is the root. Submenus are numbered from 1 in the order of their entries, and the low
    // 8 bits of an entry's flags name the menu it goes into. An entry for menu 2 therefore has to
    // come after the second submenu entry; before it, menu 2 does not exist and the row lands in
    // the root. Table entries count from 1, which leaves 0 free to mean no choice.
    std::vector<AM_AGG_Menu> menus(1);
    bool cut = false;
    for (int i = 1; i <= inViewMan.getMenus().getItemCount(); ++i) {
        const AM_PopupMenuItem &entry = inViewMan.getMenus().getItem(i);
        int parent = entry.flags & 0xFF;
        if (parent >= static_cast<int>(menus.size()))
            parent = 0; // a menu not made (yet): the root
        AM_AGG_MenuRow row;
        row.entry = i;
        row.text = entry.text ? entry.text : "";
        if (row.text == "-") {
            row.separator = true;
            row.entry = 0;
            row.text.clear();
        } else if (entry.flags & 0x10000) {
            // The size includes the root, so this is true once 255 submenus exist. The row is then
            // dropped whole, as it would have no menu to open.
            if (static_cast<int>(menus.size()) > kMaxSubMenus) {
                cut = true;
                continue;
            }
            row.subMenu = static_cast<int>(menus.size());
            menus.emplace_back();
        } else {
            row.checked = (entry.flags & 0x40000) != 0;
        }
        // Indexed afresh here, because emplace_back above may have moved the menus.
        menus[static_cast<size_t>(parent)].rows.push_back(row);
    }
    if (cut)
        AM_STD::debugLog("menu cut: more than %d submenus", kMaxSubMenus);
    return menus;
}

// ---- Showing and choosing ----------------------------------------------------------------------

struct AM_AGG_PopupMenu::Level {
    int menu = 0;
    WindowId window = 0;
    WindowRect rect; // on the screen, window pixels
    // Width and height are in unscaled units; rect holds the same size rounded up to pixels.
    float width = 0.0f;
    float height = 0.0f;
    // The highlighted row's index, or -1 for none. While a submenu is open it is the row that
    // opened it.
    int highlight = -1;
    std::unique_ptr<AM_AGG_Context> context;
    std::unique_ptr<WindowBlitTarget> target;
};

// A scale that is not finite or not above 0 becomes 1, so the divisions by myScale elsewhere are
// always defined.
AM_AGG_PopupMenu::AM_AGG_PopupMenu(WindowSystem &inWindows, WindowId inOwner,
                                   std::vector<AM_AGG_Menu> inMenus, float inScale)
    : myWindows(inWindows), myOwner(inOwner), myMenus(std::move(inMenus)),
      myScale(std::isfinite(inScale) && inScale > 0.0f ? inScale : 1.0f) {}

AM_AGG_PopupMenu::~AM_AGG_PopupMenu() {
    close();
}

// A menu still open is closed first, and the old choice is cleared so that leaving without
// choosing gives 0. False when there is no menu, the root has no rows or no window could be made.
bool AM_AGG_PopupMenu::open(WindowPoint inScreenPoint) {
    close();
    myChoice = 0;
    myPressed = false;
    return !myMenus.empty() && openLevel(0, inScreenPoint);
}

// Needs a successful open before it; with no level open it returns at once, without a modal loop.
int AM_AGG_PopupMenu::run() {
    if (myLevels.empty())
        return myChoice;
    myWindows.runModal(myLevels.front()->window);
    return myChoice;
}

void AM_AGG_PopupMenu::close() {
    if (!myLevels.empty())
        myWindows.destroy(myLevels.front()->window); // the submenus go with it
    // The destroy event may already have emptied the list through handle; clearing it again does
    // no harm.
    myLevels.clear();
}

WindowId AM_AGG_PopupMenu::getWindow(int inLevel) const {
    return inLevel >= 0 && inLevel < getOpenCount() ? myLevels[static_cast<size_t>(inLevel)]->window : 0;
}

// Gives -1 for a level that is not open, since 0 is the root menu's number.
int AM_AGG_PopupMenu::getMenuNumber(int inLevel) const {
    return inLevel >= 0 && inLevel < getOpenCount() ? myLevels[static_cast<size_t>(inLevel)]->menu : -1;
}

int AM_AGG_PopupMenu::getHighlight(int inLevel) const {
    return inLevel >= 0 && inLevel < getOpenCount() ? myLevels[static_cast<size_t>(inLevel)]->highlight : -1;
}

WindowRect AM_AGG_PopupMenu::getRowRect(int inLevel, int inRow) const {
    if (inLevel < 0 || inLevel >= getOpenCount())
        return {};
    const Level &level = *myLevels[static_cast<size_t>(inLevel)];
    const auto &rows = myMenus[static_cast<size_t>(level.menu)].rows;
    if (inRow < 0 || inRow >= static_cast<int>(rows.size()))
        return {};
    const float top = rowTop(level, inRow);
    const float height = rows[static_cast<size_t>(inRow)].separator ? kSeparatorHeight : kRowHeight;
    // Both edges are cut to whole pixels and the height is their difference, so neighbouring rows
    // neither overlap nor leave a gap. A row from 5 to 25 units at scale 1.5 has the edges 7.5 and
    // 37.5: y 7, height 30, and the next row starts at 37.
    const int32_t y = static_cast<int32_t>(top * myScale);
    return {0, y, level.rect.width, static_cast<int32_t>((top + height) * myScale) - y};
}

// Sums the heights above the row, as separators and rows differ in height. With the row count as
// index it gives the bottom of the last row, which measure uses.
float AM_AGG_PopupMenu::rowTop(const Level &inLevel, int inRow) const {
    const auto &rows = myMenus[static_cast<size_t>(inLevel.menu)].rows;
    float top = kPadding;
    for (int i = 0; i < inRow && i < static_cast<int>(rows.size()); ++i)
        top += rows[static_cast<size_t>(i)].separator ? kSeparatorHeight : kRowHeight;
    return top;
}

// Accepts a row of -1, so the result of rowAt can be passed in unchecked.
bool AM_AGG_PopupMenu::selectable(int inMenu, int inRow) const {
    const auto &rows = myMenus[static_cast<size_t>(inMenu)].rows;
    return inRow >= 0 && inRow < static_cast<int>(rows.size()) && !rows[static_cast<size_t>(inRow)].separator;
}

bool AM_AGG_PopupMenu::openLevel(int inMenu, WindowPoint inScreenPoint) {
    if (myMenus[static_cast<size_t>(inMenu)].rows.empty())
        return false;
    // The context comes first because measuring needs its font, and the window needs the measured
    // size.
    auto level = std::make_unique<Level>();
    level->menu = inMenu;
    level->context = AM_OwnWindow::makeContext(myScale);
    measure(*level);
    level->rect = {inScreenPoint.x, inScreenPoint.y, pixels(level->width, myScale),
                   pixels(level->height, myScale)};
    // Owned by the deepest open window, so destroying one menu takes its submenus along. Levels
    // deeper than the parent must therefore be closed before this call.
    const WindowId owner = myLevels.empty() ? myOwner : myLevels.back()->window;
    level->window = myWindows.createPopup(owner, level->rect, &AM_AGG_PopupMenu::handleEvent, this);
    if (level->window == 0)
        return false;
    level->target = AM_OwnWindow::attach(*level->context, myWindows, level->window, level->rect);
    Level &shown = *level;
    // Entered before the window is shown: handle ignores events of windows that are not in the
    // list.
    myLevels.push_back(std::move(level));
    draw(shown);
    myWindows.show(shown.window, true);
    return true;
}

void AM_AGG_PopupMenu::measure(Level &ioLevel) {
    FontSizeScope size(*ioLevel.context, kFontSize);
    float widest = 0.0f;
    // The text width is divided by the scale to get back to layout units; separators have no text
    // to count.
    for (const AM_AGG_MenuRow &row : myMenus[static_cast<size_t>(ioLevel.menu)].rows)
        if (!row.separator)
            widest = std::max(widest, ioLevel.context->getTextWidth(row.text.c_str()) / myScale);
    ioLevel.width = std::max(kMinWidth, std::ceil(kTextLeft + widest + kTextRight));
    const auto &rows = myMenus[static_cast<size_t>(ioLevel.menu)].rows;
    ioLevel.height = rowTop(ioLevel, static_cast<int>(rows.size())) + kPadding;
}

void AM_AGG_PopupMenu::draw(Level &ioLevel) {
    AM_AGG_Context &context = *ioLevel.context;
    FontSizeScope size(context, kFontSize);
    // One window pixel in layout units, 0.5 at scale 2, which keeps the border and separator lines
    // one pixel thin. The outline colour fills the whole menu and the background then covers all
    // but that border.
    const float onePixel = 1.0f / myScale;
    context.beginDraw();
    context.setColourPacked(kOutline);
    context.fillRectBlended({0.0f, 0.0f, ioLevel.width, ioLevel.height});
    context.setColourPacked(kBackground);
    context.fillRectBlended(
        {onePixel, onePixel, ioLevel.width - 2 * onePixel, ioLevel.height - 2 * onePixel});
    const auto &rows = myMenus[static_cast<size_t>(ioLevel.menu)].rows;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const AM_AGG_MenuRow &row = rows[static_cast<size_t>(i)];
        const float top = rowTop(ioLevel, i);
        if (row.separator) {
            context.setColourPacked(kSeparatorColour);
            context.fillRectBlended({4.0f, top + 3.0f, ioLevel.width - 8.0f, onePixel});
            continue;
        }
        const bool lit = i == ioLevel.highlight;
        if (lit) {
            context.setColourPacked(kHighlight);
            context.fillRectBlended({2.0f, top, ioLevel.width - 4.0f, kRowHeight});
        }
        // The tick and the submenu arrow below are stroked without setting a colour of their own,
        // so they follow the text's.
        context.setColourPacked(lit ? kHighlightText : kPopupMenuText);
        context.drawText(row.text.c_str(),
                         {kTextLeft, top, ioLevel.width - kTextLeft - kTextRight, kRowHeight}, 0, 1);
        if (row.checked) {
            const AM_Point tick[] = {{7.0f, top + 10.0f}, {10.0f, top + 13.5f}, {16.0f, top + 6.5f}};
            context.strokePolygon(tick, 3, 1.6f, false);
        }
        if (row.subMenu >= 0) {
            const float x = ioLevel.width - 15.0f;
            const AM_Point arrow[] = {{x, top + 6.0f}, {x + 4.0f, top + 10.0f}, {x, top + 14.0f}};
            context.strokePolygon(arrow, 3, 1.5f, false);
        }
    }
    context.endDraw();
    context.blit({0.0f, 0.0f, ioLevel.width, ioLevel.height});
}

// Null when the window is not an open level; outIndex is written only on a match.
AM_AGG_PopupMenu::Level *AM_AGG_PopupMenu::levelOf(WindowId inWindow, int *outIndex) {
    for (size_t i = 0; i < myLevels.size(); ++i)
        if (myLevels[i]->window == inWindow) {
            *outIndex = static_cast<int>(i);
            return myLevels[i].get();
        }
    return nullptr;
}

// The reverse of the layout: pixels become units, then each row takes its top edge but not its
// bottom one, so a point on a shared edge belongs to the lower row. The padding above and below
// the rows gives -1.
int AM_AGG_PopupMenu::rowAt(const Level &inLevel, int32_t inX, int32_t inY) const {
    const float x = static_cast<float>(inX) / myScale, y = static_cast<float>(inY) / myScale;
    if (x < 0.0f || x >= inLevel.width)
        return -1;
    const auto &rows = myMenus[static_cast<size_t>(inLevel.menu)].rows;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const float top = rowTop(inLevel, i);
        const float bottom = top + (rows[static_cast<size_t>(i)].separator ? kSeparatorHeight : kRowHeight);
        if (y >= top && y < bottom)
            return i;
    }
    return -1;
}

void AM_AGG_PopupMenu::handleEvent(const WindowEvent &inEvent, void *inUser) {
    static_cast<AM_AGG_PopupMenu *>(inUser)->handle(inEvent);
}

void AM_AGG_PopupMenu::handle(const WindowEvent &inEvent) {
    int index = -1;
    Level *level = levelOf(inEvent.window, &index);
    if (!level)
        return;
    switch (inEvent.type) {
    case EventType::paint:
        // Only copies the picture made by draw, so each change of the highlight has to call draw
        // itself.
        level->context->blit({0.0f, 0.0f, level->width, level->height});
        break;
    case EventType::mouseMove:
        // Over a separator or the padding nothing changes: the highlight and an open submenu stay.
        if (const int row = rowAt(*level, inEvent.x, inEvent.y); selectable(level->menu, row))
            hover(index, row);
        break;
    case EventType::buttonDown:
        myPressed = true;
        if (const int row = rowAt(*level, inEvent.x, inEvent.y); selectable(level->menu, row))
            hover(index, row);
        break;
    case EventType::buttonUp:
        // Releasing on a submenu row opens it instead of choosing it. After choose the levels are
        // gone, so level must not be used any more.
        if (const int row = rowAt(*level, inEvent.x, inEvent.y); selectable(level->menu, row)) {
            if (myMenus[static_cast<size_t>(level->menu)].rows[static_cast<size_t>(row)].subMenu >= 0)
                openSubMenu(index, row, false);
            else
                choose(index, row);
        }
        break;
    case EventType::keyDown:
        handleKey(inEvent);
        break;
    // Resizing to the index drops this level and the deeper ones. Events that still arrive for
    // their windows find no level and are ignored.
    case EventType::destroy:
        // This menu and the ones it opened are gone.
        myLevels.resize(static_cast<size_t>(index));
        break;
    default:
        break;
    }
}

void AM_AGG_PopupMenu::handleKey(const WindowEvent &inEvent) {
    if (myLevels.empty())
        return;
    const int last = getOpenCount() - 1;
    // Keys act on the deepest open menu, whichever of the windows received them.
    Level &level = *myLevels.back();
    const bool escape = inEvent.virtualKey == kVkEscape || std::strcmp(inEvent.text, "\x1B") == 0;
    const bool enter = std::strcmp(inEvent.text, "\r") == 0 || std::strcmp(inEvent.text, "\n") == 0;
    const int highlight = level.highlight;
    const bool onSubMenu =
        highlight >= 0 &&
        myMenus[static_cast<size_t>(level.menu)].rows[static_cast<size_t>(highlight)].subMenu >= 0;
    if (inEvent.virtualKey == kVkDown) {
        step(last, 1);
    } else if (inEvent.virtualKey == kVkUp) {
        step(last, -1);
    } else if (inEvent.virtualKey == kVkRight) {
        if (onSubMenu)
            openSubMenu(last, highlight, true);
    } else if (inEvent.virtualKey == kVkLeft) {
        if (last > 0)
            closeLevelsAfter(last - 1);
    } else if (escape) {
        if (last > 0)
            closeLevelsAfter(last - 1);
        else
            close();
    } else if (enter && highlight >= 0) {
        if (onSubMenu)
            openSubMenu(last, highlight, true);
        else
            choose(last, highlight);
    }
}

// Destroys only the next window; myLevels itself shrinks when handle gets the destroy event.
void AM_AGG_PopupMenu::closeLevelsAfter(int inLevel) {
    if (inLevel + 1 < getOpenCount())
        myWindows.destroy(myLevels[static_cast<size_t>(inLevel) + 1]->window);
}

void AM_AGG_PopupMenu::hover(int inLevel, int inRow) {
    Level &level = *myLevels[static_cast<size_t>(inLevel)];
    const AM_AGG_MenuRow &row = myMenus[static_cast<size_t>(level.menu)].rows[static_cast<size_t>(inRow)];
    if (row.subMenu >= 0) {
        openSubMenu(inLevel, inRow, false);
        return;
    }
    // Moving onto a plain row closes whatever submenu another row had opened. The highlight is
    // compared first so that pointer moves within one row do not redraw.
    closeLevelsAfter(inLevel);
    if (level.highlight != inRow) {
        level.highlight = inRow;
        draw(level);
    }
}

void AM_AGG_PopupMenu::openSubMenu(int inLevel, int inRow, bool inHighlightFirst) {
    // The reference stays valid when openLevel adds to myLevels: the list holds pointers, so the
    // levels themselves do not move.
    Level &level = *myLevels[static_cast<size_t>(inLevel)];
    const int subMenu = myMenus[static_cast<size_t>(level.menu)].rows[static_cast<size_t>(inRow)].subMenu;
    // Already showing this row's submenu: keep it, or each pointer move over the row would destroy
    // and remake its window.
    const bool open = inLevel + 1 < getOpenCount() && level.highlight == inRow &&
                      myLevels[static_cast<size_t>(inLevel) + 1]->menu == subMenu;
    if (!open) {
        closeLevelsAfter(inLevel);
        level.highlight = inRow;
        draw(level);
        // Placed at the right edge with some overlap. The padding is taken off so that the
        // submenu's first row, which starts one padding below its top, lines up with the parent
        // row: for row 0 the offset is 0 and both menus have the same top.
        const WindowPoint at{
            level.rect.x + level.rect.width - static_cast<int32_t>(kSubMenuOverlap * myScale),
            level.rect.y + static_cast<int32_t>((rowTop(level, inRow) - kPadding) * myScale)};
        if (!openLevel(subMenu, at))
            return;
    }
    // For the keyboard only: a submenu opened by the pointer gets its first highlight here, while
    // one that already has a highlight keeps it.
    if (inHighlightFirst && inLevel + 1 < getOpenCount() &&
        myLevels[static_cast<size_t>(inLevel) + 1]->highlight < 0)
        step(inLevel + 1, 1);
}

void AM_AGG_PopupMenu::step(int inLevel, int inDirection) {
    Level &level = *myLevels[static_cast<size_t>(inLevel)];
    const int count = static_cast<int>(myMenus[static_cast<size_t>(level.menu)].rows.size());
    int row = level.highlight;
    // At most one round through the rows, so a menu of nothing but separators ends the loop with
    // the highlight unchanged.
    for (int tries = 0; tries < count; ++tries) {
        // Without a highlight, down starts at the first row and up at the last. Otherwise it
        // wraps: of 5 rows, up from row 0 gives (0 - 1 + 5) % 5 = 4 and down from row 4 gives 10 %
        // 5... that is (4 + 1 + 5) % 5 = 0.
        row = row < 0 ? (inDirection > 0 ? 0 : count - 1) : (row + inDirection + count) % count;
        if (selectable(level.menu, row)) {
            level.highlight = row;
            draw(level);
            return;
        }
    }
}

void AM_AGG_PopupMenu::choose(int inLevel, int inRow) {
    const Level &level = *myLevels[static_cast<size_t>(inLevel)];
    // Read before close, which frees the level this refers to.
    myChoice = myMenus[static_cast<size_t>(level.menu)].rows[static_cast<size_t>(inRow)].entry;
    close();
}
