// The pane's mouse handling, its right-click menu (GUI scripts and sizes), its part of the GUI
// editor's edit menu and the commands of both.

#include "gui/AM_GuiMessages.h"
#include "gui/controls/AM_View_Pane.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_ParentGesture.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_GuiSizeMenu.h"
#include "gui/draw/AM_Context.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Turns mouse presses and menu picks into changes of the pane. A press can open the menu, switch
// the page, start a drag, reorder the rack or pass to the parent, and it leaves the drag point,
// the bounds and the forwarding flag that the later drag and release calls read. Menu entries
// carry codes: addOwnEditItems builds them from PaneCommand, and menuCommand splits them and hands
// them to runPaneCommand, so both ends must use the same numbers. The last part holds two tools
// that walk all descendants, one to name them and one to bring them to whole coordinates.
constexpr int kPaneCommand = AM_Menu::kOwnKind;
// A code of this kind carries a module index where a pane command carries a PaneCommand value.
constexpr int kReassignChildren = 22;
// The click band at a rack member's top and bottom edge that reorders the rack.
constexpr float kRackEdge = 7.0f;

// Single commands must stay clear of 100..110, which runPaneCommand takes as blend modes before it
// looks at the rest: mode 3 travels as 103.
enum PaneCommand : int {
    kMovable = 1,
    kEmbedToLayer = 2,
    kHideOnInit = 3,
    kRenameLayer = 4,
    kRackMember = 5,
    kCollapsible = 6,
    kSaveToFile = 7,
    kEditScript = 8,
    kEnumerate = 9,
    kKeepCached = 10,
    kIntegerize = 11,
    kFiltersOnBackground = 12,
    kResize = 13,
    kUncache = 14,
    kBlendModeBase = 100,
};

// Menu texts live until the menu has run (one editor thread, one menu at a time).
char gRenameText[48];

// Writes the GUI file's name (a 64-byte text parameter) and the scale into the core parameters.
void storeCoreChoice(AM_View_Interface *inVi, AM_ViewMan *inViewMan, const AM_GuiSizeMenu::Choice &inChoice) {
    if (!inVi || !inViewMan)
        return;
    if (inChoice.kind == AM_GuiSizeMenu::Choice::kSize) {
        if (const ParamInfo *scale = inVi->findParameter("PCore", "GScale")) {
            // The menu index counts from 0 while the scale is centred on 0: index 4 stores 0 and
            // index 0 stores -4.
            const auto value = static_cast<float>(inChoice.index - 4);
            inVi->setParameter(scale->id, &value);
        }
    } else if (inChoice.kind == AM_GuiSizeMenu::Choice::kScript) {
        const AM_GuiScriptEntry *entry = inViewMan->getScripts().getScript(inChoice.index);
        const ParamInfo *file = inVi->findParameter("PCore", "GFile");
        if (entry && file) {
            // setParameter gets a pointer without a length, so the full 64 bytes are zeroed first
            // and none is left undefined behind a short name.
            char name[64] = {};
            AM_STD::copyCut(name, sizeof name, entry->themeName);
            inVi->setParameter(file->id, name);
        }
    }
}
} // namespace

// ---- Mouse -------------------------------------------------------------------------------------

bool AM_View_Pane::rackMemberClick(float inY) {
    // For a pane at y 100 with height 50, a click above 107 is in the top band and one below 143
    // in the bottom band. In a pane so low that the bands overlap, the top one wins.
    const bool nearTop = inY - myGeometry.getBounds().y < kRackEdge;
    const bool nearBottom = myGeometry.getBounds().y + myGeometry.getBounds().h - inY < kRackEdge;
    if (!nearTop && !nearBottom)
        return false;
    if (nearTop) {
        AM_ViewControl *before = AM_asControl(getPrevSibling());
        // Hidden siblings are skipped, since changing places with one would move nothing on
        // screen.
        while (before && !before->isVisible())
            before = AM_asControl(before->getPrevSibling());
        if (before)
            moveBefore(before);
    } else {
        AM_ViewControl *after = nextControl();
        while (after && !after->isVisible())
            after = after->nextControl();
        if (after)
            moveAfter(after);
    }
    // True means that the click was in a band, even when there was no visible neighbour to pass.
    return true;
}

bool AM_View_Pane::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // This press only opens the menu; it returns before any page switch, drag or rack move.
    if (inModifiers & 2) {
        if (!myViewMan)
            return false;
        const float point[2] = {inX, inY};
        myViewMan->getMenus().begin(this, point, 0);
        // The pane lists the scripts only when there is a choice.
        AM_GuiSizeMenu::addItems(myViewMan, 2);
        return myViewMan->runPopupMenu(0);
    }
    int page = 0;
    const char *layer = myLayerNames[myCurrentLayer];
    // "#page3" switches to page 3. A name without a number, or with page 0, does nothing. The
    // press then goes on, so a movable pane can still be dragged.
    if (layer[0] == '#' && std::sscanf(layer, "#page%d", &page) == 1 && page != 0)
        if (AM_View_Interface *vi = viewInterface())
            vi->setPage(page);
    if (myMovable) {
        // The drag is worked out from this point and these bounds each time and not from the last
        // step, so rounding does not add up.
        myDragPoint[0] = inX;
        myDragPoint[1] = inY;
        myDragBounds = myGeometry.getBounds();
        moveToBack();
        invalidate();
        return true;
    }
    // A press in an edge band is used up by the reordering: the parent does not get it, and false
    // is returned.
    if (myRackMember && rackMemberClick(inY))
        return false;
    AM_ViewControl *parent = parentControl();
    // The parent's answer is kept because drag and release pass it on to AM_ParentGesture.
    myMouseForwarded = parent && parent->mouseDown(inX, inY, inModifiers);
    return myMouseForwarded;
}

void AM_View_Pane::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myMovable) {
        // The distance is rounded, so the pane moves in whole steps: start 10, pressed at 50, now
        // at 57.6 gives 10 + 8 = 18.
        float x = myDragBounds.x + std::round(inX - myDragPoint[0]);
        float y = myDragBounds.y + std::round(inY - myDragPoint[1]);
        if (AM_ViewControl *parent = parentControl()) {
            const AM_Rect outer = parent->geometry().getBounds();
            // The right and bottom limits come last and therefore win when the pane is larger than
            // its parent: width 150 in a parent 0..100 gives x = -50.
            x = std::max(x, outer.x);
            y = std::max(y, outer.y);
            x = std::min(x, outer.x + outer.w - myGeometry.getBounds().w);
            y = std::min(y, outer.y + outer.h - myGeometry.getBounds().h);
        }
        // The move is relative to the present bounds, so a NaN let through once would stay in them
        // for good.
        if (std::isfinite(x) && std::isfinite(y))
            myGeometry.moveBy(x - myGeometry.getBounds().x, y - myGeometry.getBounds().y, false, false);
    }
    AM_ParentGesture::drag(*this, myMouseForwarded, inX, inY, inModifiers);
}

void AM_View_Pane::mouseUp(float inX, float inY, uint32_t inModifiers) {
    AM_ParentGesture::release(*this, myMouseForwarded, inX, inY, inModifiers);
}

void AM_View_Pane::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (myEditState & kEditMode)
        myInput.startRename();
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_Pane::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    // Embedding acts on the selected controls, so the submenu appears only when there is a
    // selection.
    if (vm->getSelectionSet().getSelection()) {
        vm->getMenus().addSeparator();
        const int selection = vm->getMenus().addSubMenu(0, "Selection", 0);
        vm->getMenus().addItem(selection, AM_Menu::ownCode(kEmbedToLayer), "embed to Layer", 0, 0, nullptr);
    }
    vm->getMenus().addSeparator();
    // The text has to outlive this call, hence the buffer at file level. It fits: 7 characters for
    // "rename ", up to 31 of the name and the terminator make 39 of 48.
    AM_STD::sprintv(gRenameText, "rename %s", myLayerNames[myCurrentLayer]);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kRenameLayer), gRenameText, 0, 0, nullptr);
    vm->getMenus().addSeparator();
    const struct {
        int command;
        const char *text;
        bool on;
    } switches[] = {{kMovable, "movable", myMovable},
                    {kHideOnInit, "hideOnInit", myHideOnInit},
                    {kRackMember, "RackMember", myRackMember},
                    {kCollapsible, "collapsible", myCollapsible},
                    {kKeepCached, "keepOffscreenCached", myKeepOffscreenCached},
                    {kFiltersOnBackground, "filtersOnBackground", myFiltersOnBackground}};
    for (const auto &item : switches)
        vm->getMenus().addItem(0, AM_Menu::ownCode(item.command), item.text, 0, AM_Menu::checkFlags(item.on),
                               nullptr);
    const int blend = vm->getMenus().addSubMenu(0, "Blendmode", 0);
    // Covers 0..10, the same range runPaneCommand accepts, and leaves out the list's end entry.
    for (int mode = 0; mode <= 10; ++mode)
        vm->getMenus().addItem(blend, AM_Menu::ownCode(kBlendModeBase + mode), kBlendModeNames[mode], 0,
                               AM_Menu::checkFlags(mode == myBlendMode), nullptr);
    vm->getMenus().addSeparator();
    const struct {
        int command;
        const char *text;
    } actions[] = {{kSaveToFile, "save to file"},  {kEditScript, "edit script"}, {kEnumerate, "enumerate children"},
                   {kIntegerize, "integerize children"}, {kResize, "resize"},        {kUncache, "un-cache"}};
    for (const auto &item : actions)
        vm->getMenus().addItem(0, AM_Menu::ownCode(item.command), item.text, 0, 0, nullptr);
}

bool AM_View_Pane::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [command, index] = AM_Menu::splitCode(inEntry.id);
    // Id 0 is the menu that mouseDown opens for sizes and scripts; the edit menu has its own id,
    // so equal codes in the two cannot be confused.
    if (inMenuId == 0) {
        const AM_GuiSizeMenu::Choice choice = AM_GuiSizeMenu::decode(inEntry.id);
        if (choice.kind != AM_GuiSizeMenu::Choice::kNone) {
            storeCoreChoice(viewInterface(), myViewMan, choice);
            AM_GuiSizeMenu::apply(myViewMan, choice);
            return true;
        }
    } else if (inMenuId == AM_Menu::kEditMenuId) {
        if (command == kPaneCommand && runPaneCommand(index, index, &inEntry))
            return true;
        if (command == kReassignChildren && myRackMember) {
            AM_STD::debugLog("reassigning Rackmember!");
            AM_View_Interface *vi = viewInterface();
            const ModuleInfo *module = vi ? vi->getModuleInfo(index) : nullptr;
            if (module) {
                // One byte longer than the record's field, so a name that fills the field still
                // has room for its terminator.
                char moduleName[sizeof module->shortName + 1];
                AM_STD::copyCut(moduleName, sizeof moduleName, module->shortName);
                AM_STD::debugLog("setting first layer name to %s", moduleName);
                // Renaming layer 0 selects it again if it is the current one, so the change is
                // announced before the parent is asked.
                setLayerName(0, moduleName);
                AM_STD::debugLog("asking parent to set us straight from %X", static_cast<unsigned>(myLayerMask));
                if (AM_ViewControl *parent = parentControl())
                    parent->receive(this, AM_Message_AssignRackMember, 0, moduleName);
                AM_STD::debugLog("to %X", static_cast<unsigned>(myLayerMask));
            }
        }
    }
    return false;
}

bool AM_View_Pane::runPaneCommand(int inCommand, int inIndex, const AM_PopupMenuItem *inEntry) {
    AM_ViewMan *vm = myViewMan;
    // Tested ahead of the switch because the eleven modes are a range and have no case labels: 101
    // sets mode 1.
    if (inCommand >= kBlendModeBase && inCommand <= kBlendModeBase + 10) {
        myBlendMode = inCommand - kBlendModeBase;
        invalidate();
        return true;
    }
    switch (inCommand) {
    // The switches from here to filtersOnBackground only flip their flag. The pane is not moved,
    // hidden or collapsed now; the flag counts the next time the code that reads it runs.
    case kMovable:
        myMovable = !myMovable;
        return true;
    case kHideOnInit:
        myHideOnInit = !myHideOnInit;
        return true;
    case kRackMember:
        myRackMember = !myRackMember;
        return true;
    case kCollapsible:
        myCollapsible = !myCollapsible;
        return true;
    case kKeepCached:
        myKeepOffscreenCached = !myKeepOffscreenCached;
        return true;
    case kFiltersOnBackground:
        myFiltersOnBackground = !myFiltersOnBackground;
        return true;
    case kEmbedToLayer:
        // The message value is the bit of the current layer; receive uses the value of this
        // message as the layer mask of the control it adopts.
        if (vm && vm->getSelectionSet().getSelection())
            vm->getSelectionSet().getSelection()->input().forEachSelected(
                this, AM_Message_PaneEmbedToLayerReply, static_cast<int32_t>(1u << myCurrentLayer), nullptr);
        return true;
    case kRenameLayer:
        // Nothing is renamed yet. The typed text is kept in receive, on AM_Message_TextEdited.
        if (vm)
            vm->openTextEditor(this, kLayerNameSize, myLayerNames[myCurrentLayer], myLayerNames[myCurrentLayer],
                               kLayerNameSize, false);
        return true;
    case kSaveToFile:
        if (vm)
            vm->getScripts().saveControlScript(this);
        return true;
    case kEditScript:
        return true; // no script editor in this product
    case kEnumerate:
        enumerateChildren();
        return true;
    case kIntegerize:
        integerizeChildren();
        return true;
    case kResize:
        // A missing context is only logged; boundsChanged runs in both cases.
        if (!myOffscreen)
            AM_STD::debugLog("getOffScreenContext() == NULL");
        boundsChanged();
        return true;
    case kUncache:
        // Marks the cached picture as out of date but keeps the context itself.
        myOffscreenValid = false;
        return true;
    default:
        // An unknown command gives false, and menuCommand then goes on to its other kinds.
        return false;
    }
}

// ---- Editor tools over the descendants ---------------------------------------------------------

namespace {
// Each control, then the rest of its chain, then its children, named <pane><two letters><n>.
void enumerateFrom(AM_ViewControl *inControl, const char *inPaneName, int &ioCounter) {
    if (!inControl)
        return;
    const char *type = inControl->getTypeName();
    // A type name that is missing or shorter than two letters is filled up with '_'.
    const char first = type && type[0] ? type[0] : '_';
    const char second = type && type[0] && type[1] ? type[1] : '_';
    char name[96];
    // Pane "Mixer", type "Pane" and counter 7 give "MixerPa7".
    AM_STD::sprintv(name, "%s%c%c%d", inPaneName, first, second, ioCounter);
    // setName cuts the end off, and there the number would be lost and names could collide. For a
    // long name the part that differs goes first and the pane's name takes the cut.
    if (std::strlen(name) >= kGuiNameSize)
        AM_STD::sprintv(name, "%c%c%d%s", first, second, ioCounter, inPaneName);
    inControl->setName(name); // cut to 31 characters
    // The counter is shared by the whole walk, so no number is used twice at any depth. With A
    // holding C, and B next to A, the numbers are A 0, B 1, C 2.
    ++ioCounter;
    enumerateFrom(inControl->nextControl(), inPaneName, ioCounter);
    enumerateFrom(inControl->firstChildControl(), inPaneName, ioCounter);
}

void integerizeFrom(AM_ViewControl *inControl) {
    for (AM_ViewControl *control = inControl; control; control = control->nextControl()) {
        const AM_Rect bounds = control->geometry().getBounds();
        // Cuts toward zero: 10.8 becomes 10 and -3.7 becomes -3.
        auto whole = [](float inValue) { return std::isfinite(inValue) ? std::trunc(inValue) : 0.0f; };
        control->geometry().moveBy(whole(bounds.x) - bounds.x, whole(bounds.y) - bounds.y, false, false);
        float w = whole(bounds.w), h = whole(bounds.h);
        // Cutting can pull a nearly square control out of shape: 24.9 by 25.2 would become 24 by
        // 25. Sides at most 1 apart take the height, here 25 by 25, so a control of 20 by 21 also
        // turns square.
        if (std::fabs(w - h) <= 1.0f)
            w = h;
        control->geometry().resizeBy(0, 0, w - bounds.w, h - bounds.h, false);
        integerizeFrom(control->firstChildControl());
    }
}
} // namespace

void AM_View_Pane::enumerateChildren() {
    // Starts at 0 on each run, so repeating the command on an unchanged tree gives the same names
    // again.
    int counter = 0;
    char paneName[kGuiNameSize];
    AM_STD::copyCut(paneName, sizeof paneName, myName);
    enumerateFrom(firstChildControl(), paneName, counter);
}

void AM_View_Pane::integerizeChildren() {
    // Starts at the first child, so the pane's own bounds stay as they are.
    integerizeFrom(firstChildControl());
}
