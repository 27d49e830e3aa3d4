/*
 * Draws one level of the control tree as a scrolling list of rows, and lets the mouse hide, select
 * and reorder the controls or step to another level. getItemAtRow is the hub: painting, presses,
 * drags and releases turn a y position into a control through it, and it also falls back to the
 * root view and keeps the scroll position within the list. mouseDown chooses a mode, mouseDrag
 * applies it to the rows passed over, and mouseUp carries out a reorder. The level and the dragged
 * control are plain pointers, which dropDeadPointers clears once their control has left the tree.
 */
#include "gui/views/AM_View_TreeGraph.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_KindName.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>

namespace {
// The order must match ColourSlot below, whose values are the indexes given to getColour. setup
// receives the address of the first name, so the names must stay 32 characters apart.
const char kTreeGraphColourSlots[5][32] = {"BackGround", "Border", "Text", "Cell back", "Cell selected"};
enum ColourSlot { kTreeGraphBackground, kTreeGraphBorder, kTreeGraphText, kCellBack, kCellSelected };
constexpr uint32_t kShiftKey = 1;
constexpr int32_t kDarkGreenKinds = AM_GuiType::kSurface | AM_GuiType::kViewFilter | AM_GuiType::kLit;

// Depth-first search through inRoot, its later siblings and everything below them. inWanted is
// compared but never dereferenced, so it may point to a control that is already gone; a null
// inRoot gives false.
bool holds(const AM_ViewControl *inRoot, const AM_ViewControl *inWanted) {
    for (const AM_ViewControl *c = inRoot; c; c = c->nextControl()) {
        if (c == inWanted)
            return true;
        if (holds(c->firstChildControl(), inWanted))
            return true;
    }
    return false;
}

// Draws a graphic at its own size, centred vertically in the row's inner rectangle; returns its width.
float drawIcon(AM_ViewControl *inUser, AM_Context *inContext, AM_Graphic *inGraphic, const AM_Rect &inInner) {
    inGraphic->load(inUser);
    const float gw = inGraphic->getWidth(), gh = inGraphic->getHeight();
    // The vertical margin is used on the left as well, so a graphic smaller than the row keeps the
    // same gap at its left as at its top.
    const AM_Rect place{inInner.x + (inInner.h - gh) / 2, inInner.y + (inInner.h - gh) / 2, gw, gh};
    inGraphic->drawDefault(inContext, place);
    return gw;
}
} // namespace

AM_View_TreeGraph::AM_View_TreeGraph(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_View_TreeGraphBase(inViewMan, inBounds) {
    nameKind(*this, "TreeGraph", myInstance, kTreeGraphType);
    setup(0, 0, nullptr, 0, nullptr, 5, kTreeGraphColourSlots[0], 0, nullptr, false);
}

void AM_View_TreeGraph::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // A loaded script may have replaced the whole tree, so both pointers go. With no level set,
    // the next getItemAtRow starts again from the root view.
    if (inMessage == AM_Message_ScriptLoaded) {
        myListLevel = nullptr;
        myDraggedControl = nullptr;
    } else if (inMessage == AM_Message_ControlDeleted && inSender) {
        if (inSender == myListLevel)
            myListLevel = nullptr;
        if (inSender == myDraggedControl)
            myDraggedControl = nullptr;
    }
    AM_View_TreeGraphBase::receive(inSender, inMessage, inValue, inData);
}

void AM_View_TreeGraph::dropDeadPointers() {
    // A control deleted without announcing it leaves the tree: compare addresses only.
    AM_ViewControl *root = myViewMan ? myViewMan->getRootPane() : nullptr;
    // Without a view manager or root pane the search finds nothing, and both pointers are cleared.
    if (myListLevel && !holds(root, myListLevel))
        myListLevel = nullptr;
    if (myDraggedControl && !holds(root, myDraggedControl))
        myDraggedControl = nullptr;
}

void AM_View_TreeGraph::setListLevel(AM_ViewControl *inLevel) {
    myListLevel = inLevel;
    // The scroll position counts rows of one level and means nothing in another, so it restarts at
    // the top.
    myFirstRow = 0;
    invalidate();
}

// Finds the control in the row at inY, measured from the lower edge of the header. It also changes
// state: it clears dead pointers, sets a missing level and pulls back a scroll position that has
// run past the end.
AM_ViewControl *AM_View_TreeGraph::getItemAtRow(float inY, int *outDepth) {
    if (outDepth)
        *outDepth = 0;
    // Guards the divisions by the row height below.
    if (myRowHeight <= 0)
        return nullptr;
    const int row = static_cast<int>(std::floor(inY / static_cast<float>(myRowHeight)));
    // The number of whole rows that fit under the header; a position below them yields no control.
    const int fit = static_cast<int>(
        std::floor((myGeometry.getBounds().h - static_cast<float>(myHeaderHeight)) / myRowHeight));
    if (row >= fit)
        return nullptr;
    dropDeadPointers();
    if (!myListLevel)
        myListLevel = myViewMan ? myViewMan->getRootView() : nullptr;
    if (!myListLevel)
        return nullptr;
    AM_ViewControl *found = nullptr;
    int index = 0;
    for (AM_ViewControl *c = myListLevel->firstChildControl(); c; c = c->nextControl()) {
        if (!c->isVisible(false))
            continue;
        // The test for a negative row matters once the list is scrolled: with a first row of 5,
        // row -1 would otherwise match entry 4. The loop runs on after a match because index must
        // end as the number of visible entries.
        if (index == row + myFirstRow && row >= 0)
            found = c;
        ++index;
    }
    // Keeps the last page full. With 10 visible entries, room for 4 and a first row of 9, 10 is
    // less than 13, so the first row becomes 6 and entries 6 to 9 show. A list shorter than the
    // page goes back to 0.
    if (index < fit + myFirstRow) {
        myFirstRow = std::max(index - fit, 0);
        invalidate();
    }
    if (row > index)
        return nullptr;
    return found;
}

void AM_View_TreeGraph::scroll(int inDelta) {
    // A positive delta moves towards the start of the list, which is limited to 0 here.
    myFirstRow = std::max(myFirstRow - inDelta, 0);
    // Called for its side effect: it limits the scroll position at the end of the list.
    getItemAtRow(0, nullptr);
    invalidate();
}

void AM_View_TreeGraph::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    scroll(inDelta);
}

bool AM_View_TreeGraph::insideHorizontally(float inX) const {
    return inX >= myGeometry.getBounds().x && inX <= myGeometry.getBounds().x + myGeometry.getBounds().w;
}

bool AM_View_TreeGraph::mouseDown(float inX, float inY, uint32_t inModifiers) {
    const float dx = inX - myGeometry.getBounds().x, dy = inY - myGeometry.getBounds().y;
    myDraggedControl = nullptr;
    invalidate();
    // A press on the header goes up one level, and stays put at a control that has no parent.
    if (dy <= static_cast<float>(myHeaderHeight)) {
        dropDeadPointers();
        if (myListLevel)
            if (AM_ViewControl *up = myListLevel->parentControl()) {
                myListLevel = up;
                myFirstRow = 0;
            }
        return false;
    }
    AM_ViewControl *entry = getItemAtRow(dy - static_cast<float>(myHeaderHeight), nullptr);
    if (!entry)
        return false;
    AM_STD::debugLog("TOUCH %s", entry->getName());
    // The right end of the row, where draw puts the child count, opens the entry as the new level.
    // An entry without children falls through to selection.
    if (dx > myGeometry.getBounds().w - static_cast<float>(myRowHeight) && entry->countChildren() > 0) {
        myListLevel = entry;
        myFirstRow = 0;
        return false;
    }
    // The left end, as wide as a row is high, is the eye column of draw.
    if (dx < static_cast<float>(myRowHeight)) {
        entry->invalidate();
        const uint32_t state = entry->getEditState();
        entry->setEditState(state ^ kHidden);
        // The mode follows the state before the toggle, so a drag gives the other rows what this
        // press gave the first: hiding one entry hides those passed over, whatever their state
        // was.
        myMouseMode = (state & kHidden) ? kShow : kHide;
        return true;
    }
    AM_ViewMan *vm = myViewMan;
    // A plain press on a selected entry leaves the selection alone and starts a reorder; with
    // shift it deselects, and the drag goes on deselecting.
    if (entry->isSelected()) {
        if (inModifiers & kShiftKey) {
            if (vm)
                vm->getSelectionSet().selectControl(entry, false);
            myMouseMode = kDeselect;
        } else {
            myMouseMode = kReorder;
            myDraggedControl = entry;
            myDragPosition = inY;
        }
        return true;
    }
    myMouseMode = kSelect;
    if (!(inModifiers & kShiftKey)) {
        // A null control clears the selection, so a plain press leaves this entry as the sole one
        // selected. With shift the selection is kept and a drag extends it.
        if (vm)
            vm->getSelectionSet().selectControl(nullptr, false);
        myMouseMode = kReorder;
        myDraggedControl = entry;
        myDragPosition = inY;
    }
    if (vm)
        vm->getSelectionSet().selectControl(entry, true);
    entry->showInspector();
    return true;
}

void AM_View_TreeGraph::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    AM_STD::debugLog("AM_View_TreeGraph::mouseDrag");
    if (!insideHorizontally(inX))
        return;
    const float dy = inY - myGeometry.getBounds().y;
    if (dy <= static_cast<float>(myHeaderHeight)) {
        // Holding the drag over the header scrolls towards the start, and below the last entry
        // towards the end, so rows out of view can be reached.
        scroll(1);
        return;
    }
    AM_ViewControl *entry = getItemAtRow(dy - static_cast<float>(myHeaderHeight), nullptr);
    if (!entry) {
        scroll(-1);
        return;
    }
    switch (myMouseMode) {
    case kHide:
    case kShow:
        // Sets or clears the bit instead of flipping it, because many drag events can arrive over
        // the same row.
        entry->setEditState(myMouseMode == kHide ? (entry->getEditState() | kHidden)
                                                 : (entry->getEditState() & ~kHidden));
        entry->invalidate();
        invalidate();
        break;
    case kSelect:
        AM_STD::debugLog("k_TreeViewPaintMode_Select");
        if (!entry->isSelected()) {
            AM_STD::debugLog("yep");
            if (myViewMan)
                myViewMan->getSelectionSet().selectControl(entry, true);
            entry->invalidate();
            entry->showInspector();
            invalidate();
        }
        break;
    case kDeselect:
        if (entry->isSelected()) {
            if (myViewMan)
                myViewMan->getSelectionSet().selectControl(entry, false);
            entry->invalidate();
            invalidate();
        }
        break;
    case kReorder:
        // The tree is left alone during the drag; draw shows the band at this position and mouseUp
        // does the move.
        myDragPosition = inY;
        invalidate();
        break;
    default:
        break;
    }
}

void AM_View_TreeGraph::mouseUp(float inX, float inY, uint32_t inModifiers) {
    if (insideHorizontally(inX)) {
        const float dy = inY - myGeometry.getBounds().y;
        if (dy <= static_cast<float>(myHeaderHeight)) {
            scroll(1);
            myMouseMode = kHide;
            return;
        }
        AM_ViewControl *entry = getItemAtRow(dy - static_cast<float>(myHeaderHeight), nullptr);
        if (!entry) {
            scroll(-1);
            myMouseMode = kHide;
            return;
        }
        dropDeadPointers();
        if (myMouseMode == kReorder && myDraggedControl) {
            if (entry == myDraggedControl) {
                AM_STD::debugLog("on same!");
            } else {
                // myDragPosition is in the same coordinates as the bounds, so the bounds' top and
                // the header come off first. With a top of 100, a header of 20, rows of 16 and a
                // position of 160 this gives 2.5: the lower half of row 2, so the control goes
                // after that entry. At 155 it is about 2.19, and the control goes before it.
                const float rows =
                    (myDragPosition - (static_cast<float>(myHeaderHeight) + myGeometry.getBounds().y)) /
                    static_cast<float>(myRowHeight);
                const float fraction = rows - std::floor(rows);
                if (fraction >= 0.5f) {
                    AM_STD::debugLog("inserting after %s", entry->getName());
                    myDraggedControl->moveAfter(entry);
                } else {
                    AM_STD::debugLog("inserting before %s", entry->getName());
                    myDraggedControl->moveBefore(entry);
                }
            }
        }
    }
    // Leaving kReorder also stops draw from painting the drag band.
    myMouseMode = kHide;
    myDraggedControl = nullptr;
    invalidate();
    // Reordering changes the order in which the level's children are painted, so the level itself
    // must be repainted too.
    if (myListLevel)
        myListLevel->invalidate();
}

void AM_View_TreeGraph::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    if (AM_Colour *background = getColour(kTreeGraphBackground)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    const AM_Colour *text = getColour(kTreeGraphText);
    if (!text && myViewMan)
        text = myViewMan->getRegistry().findColourNamed("black");
    AM_Rect row{myGeometry.getBounds().x + 1, myGeometry.getBounds().y + static_cast<float>(myHeaderHeight),
                myGeometry.getBounds().w - 2, static_cast<float>(myRowHeight)};
    const int rows = static_cast<int>(
        std::floor((myGeometry.getBounds().h - static_cast<float>(myHeaderHeight) - 1) / myRowHeight));
    inContext->setFontSize(12);
    for (int i = 0; i < rows; ++i) {
        // Goes through the same lookup as the mouse, so a row shows the control that a press on it
        // would reach.
        AM_ViewControl *entry = getItemAtRow(static_cast<float>(i * myRowHeight), nullptr);
        if (!entry)
            break;
        if (AM_Colour *cell = getColour(entry->isSelected() ? kCellSelected : kCellBack)) {
            inContext->setPaint(cell);
            inContext->fillRectBlended(row);
        }
        if (AM_Colour *border = getColour(kTreeGraphBorder)) {
            inContext->setPaint(border);
            inContext->drawLine({row.x, row.y}, {row.x + row.w, row.y}, 1);
            inContext->setColourRGBA(0, 0, 0, 1);
            const float bottom = row.y + static_cast<float>(myRowHeight) - 1;
            inContext->drawLine({row.x, bottom}, {row.x + row.w, bottom}, 1);
        }
        AM_Rect inner{row.x + 1, row.y + 1, row.w - 2, row.h - 2};

        AM_Graphic *eye =
            myViewMan
                ? myViewMan->getRegistry().findGraphic((entry->getEditState() & kHidden) ? "empty" : "eye")
                : nullptr;
        if (eye) {
            drawIcon(this, inContext, eye, inner);
            // The text area now starts exactly one row height from the left edge of the bounds,
            // the limit that mouseDown tests for the eye.
            inner.x += inner.h;
            inner.w -= inner.h;
        } else {
            AM_STD::debugLog("no eye");
        }

        char iconName[2 * kGuiNameSize];
        // An icon made for the entry's type comes first, then the general one.
        AM_STD::sprintv(iconName, "GUI_ItemIcon%s", entry->getTypeName());
        AM_Graphic *icon = myViewMan ? myViewMan->getRegistry().findGraphic(iconName) : nullptr;
        if (!icon && myViewMan)
            icon = myViewMan->getRegistry().findGraphic("GUI_ItemIcon");
        if (icon) {
            const float width = drawIcon(this, inContext, icon, inner);
            inner.x += width;
            inner.w -= width;
        } else {
            AM_STD::debugLog("no icon");
        }

        // A small map of where the entry lies in its parent. u covers both rectangles, since an
        // entry may reach outside its parent.
        if (AM_ViewControl *parent = entry->parentControl()) {
            inner.x += 12;
            inner.w -= 12;
            const AM_Rect p = parent->geometry().getBounds(), e = entry->geometry().getBounds();
            AM_Rect u = p;
            uniteRect(u, e);
            // Scales to the row height less 4, then to at most twice the row's inner height in
            // width. For a union of 400 x 100 and an inner height of 18, 0.14 would give a width
            // of 56, above 36, so the scale becomes 0.09 and the map 36 x 9. A union without
            // height gets scale 0, which avoids the division.
            float m = u.h > 0 ? (inner.h - 4) / u.h : 0.0f;
            if (u.w * m > 2 * inner.h && u.w > 0)
                m = 2 * inner.h / u.w;
            const AM_Rect parentBox{std::floor((p.x - u.x) * m + inner.x) - 0.5f,
                                    std::floor((inner.h - u.h * m) / 2 + (p.y - u.y) * m + inner.y) - 0.5f,
                                    std::floor(p.w * m), std::floor(p.h * m)};
            inContext->setColourRGBA(0, 0, 0, 1);
            inContext->strokeRect(parentBox);
            // Placed relative to the parent's box, and at least 2 wide and high so that a tiny
            // control still shows.
            const AM_Rect entryBox{std::floor((e.x - p.x) * m) + parentBox.x,
                                   std::floor((e.y - p.y) * m) + parentBox.y,
                                   std::max(std::floor(e.w * m), 2.0f), std::max(std::floor(e.h * m), 2.0f)};
            inContext->setColourRGBA(1, 1, 1, 1);
            inContext->strokeRect(entryBox);
            inner.x += 12 + parentBox.w;
            inner.w -= 12 + parentBox.w;
        }

        // Leaves a square at the right end for the child count.
        AM_Rect textRect{inner.x, row.y + 1, inner.w - inner.h, inner.h};
        if (entry->getTypeFlags() & kDarkGreenKinds)
            inContext->setColourPacked(0x004000FFu);
        else if (text)
            inContext->setPaint(text);
        const char *caption = nullptr;
        // The first port whose parameter has a long name supplies the caption; the label text is
        // the fallback. With neither, the control's name stands alone in the row.
        for (int port = 0; port < entry->ports().getNumPorts() && !caption; ++port)
            if (const ParamInfo *info = entry->getParamInfo(port))
                caption = info->longName;
        if (!caption)
            caption = entry->getLabelText();
        if (caption) {
            AM_Rect lowered = textRect;
            lowered.y += 3;
            inContext->drawText(caption, lowered, 0, 0);
            inContext->setFontSize(10);
            inContext->drawText(entry->getName(), lowered, 0, 2);
            // Back to the size set before the loop, which the count and the following rows rely
            // on.
            inContext->setFontSize(12);
        } else {
            inContext->drawText(entry->getName(), textRect, 0, 1);
        }
        if (const int children = entry->countChildren(); children > 0) {
            char count[16];
            AM_STD::sprintv(count, "> %d", children);
            const AM_Rect square{row.x + row.w - inner.h, inner.y, inner.h, inner.h};
            inContext->drawText(count, square, 0, 1);
        }
        row.y += static_cast<float>(myRowHeight);
    }
    if (myMouseMode == kReorder && myDraggedControl) {
        const AM_Rect band{row.x, myDragPosition - row.h / 2, row.w, row.h};
        inContext->setColourPacked(0xFFFFFF40u);
        inContext->fillRectBlended(band);
        // Rounds to the nearest row boundary, matching the choice in mouseUp: 2.5 rows gives 3,
        // the line below row 2, where the control will be inserted after that entry; 2.19 gives 2,
        // the line above it.
        const float boundary =
            static_cast<float>(myRowHeight) *
                std::floor((myDragPosition - myGeometry.getBounds().y - static_cast<float>(myHeaderHeight)) /
                               myRowHeight +
                           0.5f) +
            static_cast<float>(myHeaderHeight) + myGeometry.getBounds().y;
        inContext->setColourRGBA(0, 0, 0, 1);
        inContext->drawLine({row.x, boundary}, {row.x + row.w, boundary}, 2);
    }
}
