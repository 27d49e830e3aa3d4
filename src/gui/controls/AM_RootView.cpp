/*
 * Gives the root view its edit menu, its grey ground, outline and grid, snapping to that grid, and
 * the passing of listened values to the context's text rendering. Menu items carry a command
 * number and often a pointer to static data; handleMenuCommand splits the code and runRootCommand
 * acts on it. Grid, cloning and transform settings are plain integer members. Once a script has
 * loaded, bindInspector ties them to inspector rows, so the rows share the grid and cloning values
 * with the menu, the drawing and the snapping.
 */
#include "gui/controls/AM_RootView.h"

#include "foundation/AM_STD.h"
#include "gui/AM_EditorPanelHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/draw/AM_Context.h"

#include <cmath>
#include <cstring>

namespace {
constexpr uint32_t kEditBackground = 0xE0E0E0FFu;
constexpr uint32_t kEditOutline = 0x0000FF60u;
constexpr uint32_t kGridMajor = 0xA080FF80u;
constexpr uint32_t kGridMinor = 0xA080FF30u;
// A snap reaches this far (editor pixels) from a grid line.
constexpr float kSnapReach = 8.0f;

// The entries stand in the order of the Listener enum, whose values listenedValueChanged compares
// with the slot; a listener added or moved here has to be added or moved there too.
const PortDescriptor kRootListeners[] = {
    {0, "Gamma", 1, AM_PortTypes::kFloat},      {1, "FontGamma", 1, AM_PortTypes::kFloat},
    {2, "FontWeight", 1, AM_PortTypes::kFloat}, {3, "FontRenderer", 1, AM_PortTypes::kFloat},
    {4, "FontFace", 1, AM_PortTypes::kFloat},   {5, "GridSize", 1, AM_PortTypes::kInt}};
enum Listener { kGamma, kFontGamma, kFontWeight, kFontRenderer, kFontFace, kGridSize };

struct GridEntry {
    float value;
    char label[8];
};
// Holds the spacings 8 to 32 px, entry i being 8 + i, and a closing entry of -1 that the menu loop
// leaves out.
struct GridTable {
    GridEntry entries[26];
    GridTable() {
        for (int i = 0; i < 25; ++i) {
            entries[i].value = static_cast<float>(8 + i);
            AM_STD::sprintv(entries[i].label, "%dpx", 8 + i);
        }
        entries[25] = {-1.0f, ""};
    }
};
// Built once and kept until the program ends, because menu items carry pointers to the entries and
// runRootCommand reads the chosen spacing back through them.
const GridTable &gridTable() {
    static const GridTable table;
    return table;
}

const char kGridSwitchNames[2][32] = {"off", ""};

// text is what the menu shows; key is the string that runRootCommand sends to the view manager as
// a key shortcut.
struct KeyItem {
    const char *text;
    const char *key;
};
constexpr KeyItem kToolItems[] = {{"Inspector", "i"}, {"ColurLab", "c"}, {"TreeView", "t"}, {"Transform", "x"},
                                  {"ShapeLab", "s"}};
constexpr KeyItem kEditItems[] = {{"Undo", "@u"}, {"Redo", "@r"}, {"Delete Selection", "\b"}, {"+", "+"}, {"-", "-"}};

// These numbers travel in the upper half of a menu item's code, so no two commands may share a
// value.
enum RootCommand : int {
    kShowGrid = 1,
    kGridSpacing = 2,
    kSaveChanges = 3,
    kCheckOut = 4,
    kToggleEditMode = 5,
    kCloning = 6,
    kConstructionHistory = 7,
    kLiveScale = 8,
    kFirstClick = 9,
    kKeyCommand = 10,
};

} // namespace

// The row index is the cloning mode. bindValue gets only a pointer to the first row, so the row
// width of 32 bytes cannot be changed here alone. The empty last row lies past the modes that the
// menu offers.
const char AM_RootView::kCloningModeNames[kNumCloningModes + 1][32] = {
    "empty instance", "Param +1",  "Param +2",  "Param +3",  "Param +4",  "Param +5",  "Param +6",
    "Param +7",       "Param +8",  "Param +9",  "Param +10", "Param +11", "Param +12", "Param +13",
    "Param +14",      "Param +15", "Param +16", "next Module", ""};

const char *AM_RootView::fontFaceOf(float inValue) {
    static const char *const kFaces[13] = {"Vera.ttf",
                                           "Share-Regular.ttf",
                                           "DroidSans.ttf",
                                           "DroidSans-Bold.ttf",
                                           "DroidSans-Bold.ttf",
                                           "DroidSans-Bold.ttf",
                                           "#l_10646.ttf",
                                           "LucidaGrande.ttf",
                                           "DejaVuSans-Bold.ttf",
                                           "DejaVuSansCondensed-Bold.ttf",
                                           "LiberationSerif-Bold.ttf",
                                           "LiberationSans-Bold.ttf",
                                           "LiberationSans-Regular.ttf"};
    // An input of 0.5 gives 6.25 and so entry 6; results outside 1 to 12 take the first face.
    // Entries 3 to 5 name the same font, but dropping a repeat would shift the faces of all higher
    // values.
    const int n = controlmenu::wholeOr(inValue * 12.5f, 0);
    return n >= 1 && n <= 12 ? kFaces[n] : kFaces[0];
}

AM_RootView::AM_RootView(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_RootViewBase(inViewMan, inBounds) {
    setFactory(nullptr); // no registered type: never cloned or created from a menu
    // The 6 is the number of entries in kRootListeners and has to follow that table.
    setup(0, 0, nullptr, 6, kRootListeners, 0, nullptr, 0, nullptr, false);
    myEditState |= kEditMode | kLocked | kAlwaysMoves | 0x400000u;
    myRootControl = 1;
    myVisible = 1;
    setName("root");
}

// ---- Text rendering ------------------------------------------------------------------------------

void AM_RootView::listenedValueChanged(int inSlot, const void *inValue) {
    AM_Context *context = myViewMan ? myViewMan->getContext() : nullptr;
    if (!context || !inValue)
        return;
    // The value arrives as raw bytes and is copied out as a float. An input of 0.5 gives gamma
    // 1.0, font weight 0.0 and renderer 2; the weight runs from -0.1 at 0 to 0.1 at 1.
    float v = 0.0f;
    std::memcpy(&v, inValue, sizeof v);
    switch (inSlot) {
    case kGamma:
        context->setGamma(2.0f * v);
        break;
    case kFontGamma:
        context->setFontGamma(2.0f * v);
        AM_STD::debugLog("FontGamma: %f", static_cast<double>(2.0f * v));
        break;
    case kFontWeight:
        context->setFontWeight(0.2f * v - 0.1f);
        AM_STD::debugLog("FontWeight: %f", static_cast<double>(0.2f * v - 0.1f));
        break;
    case kFontRenderer:
        context->setFontRenderer(controlmenu::wholeOr(v * 4.0f, 0));
        break;
    case kFontFace: {
        const char *face = fontFaceOf(v);
        AM_STD::debugLog("FontFace: %s", face);
        context->setFontFace(face);
        break;
    }
    default:
        break;
    }
    invalidate();
}

// ---- Messages ------------------------------------------------------------------------------------

void AM_RootView::toggleGrid() {
    // The grid flag flips even without a view manager; only the info line and the redraw depend on
    // one.
    const bool wasShown = myGridShown != 0;
    myGridShown = wasShown ? 0 : 1;
    if (!myViewMan)
        return;
    AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
    line.control = this;
    AM_STD::copyCut(line.title, sizeof line.title, wasShown ? "Grid OFF" : "Grid ON");
    invalidate();
    AM_STD::snprintv(line.text, sizeof line.text, "pix: %.0f", static_cast<double>(myGridSpacing));
    myViewMan->getInfoLines().setInfoLineState(0, 0);
}

void AM_RootView::bindInspector() {
    // Rows are looked up by name below the root pane, or below this view when there is none. A
    // name that is not found, or that belongs to another kind of control, is skipped, so a script
    // may leave rows out.
    AM_ViewControl *pane = myViewMan ? myViewMan->getRootPane() : nullptr;
    AM_GuiObject *scope = pane ? static_cast<AM_GuiObject *>(pane) : this;
    auto row = [scope](const char *inName) { return dynamic_cast<AM_View_EditMenusBase *>(scope->findByName(inName)); };
    // The landed row binding runs from 0 to the maximum: the ranges' lower ends are the rows' own.
    const struct {
        const char *name;
        const char *caption;
        int32_t *field;
        const char *names;
        int maximum;
    } bindings[] = {{"*i*GridMenu", "Grid px", &myGridSpacing, nullptr, 32},
                    {"*i*GridSwitch", "show Grid", &myGridShown, kGridSwitchNames[0], 1},
                    {"*i*TF_x", nullptr, &myTransformX, nullptr, 100},
                    {"*i*TF_y", nullptr, &myTransformY, nullptr, 100},
                    {"*i*TF_w", nullptr, &myTransformW, nullptr, 400},
                    {"*i*TF_h", nullptr, &myTransformH, nullptr, 400},
                    {"*i*CloneMode", nullptr, &myCloningMode, kCloningModeNames[0], kNumCloningModes - 1},
                    {"*i*CloneArray", nullptr, &myCloneCount, nullptr, 16}};
    // Each row found is given the address of the member, which therefore has to stay valid for as
    // long as the row uses it.
    for (const auto &binding : bindings)
        if (AM_View_EditMenusBase *found = row(binding.name))
            found->bindValue(this, binding.caption, binding.field, binding.names, binding.maximum, 0);
}

void AM_RootView::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    switch (inMessage) {
    case AM_Message_WriteProperties:
        // The root's LISTENER lines (a knob setting the font face) are saved in every mode.
        if (!(myEditState & kEditMode) && !isDisposed()) {
            writeProperties(inData);
            AM_STD::debugLog("RootControl outputs properties anyway :-p");
        }
        break;
    case AM_Message_ToggleGrid:
        toggleGrid();
        break;
    case AM_Message_ScriptLoaded:
        bindInspector();
        break;
    default:
        break;
    }
    // Reached for every message, handled above or not, so the base class can do its own part.
    AM_RootViewBase::receive(inSender, inMessage, inValue, inData);
}

// ---- Edit menu -----------------------------------------------------------------------------------

bool AM_RootView::fillEditMenu(const float *inPoint, bool inStandalone) {
    // With inStandalone set, this call begins the menu, heads it with "root" and runs it at the
    // end. Otherwise the items are added to a menu the caller has begun, and true is returned
    // without running it.
    AM_ViewMan *vm = myViewMan;
    if (!vm)
        return false;
    if (inStandalone) {
        vm->getMenus().begin(this, inPoint, AM_Menu::kEditMenuId);
        vm->getMenus().addItem(0, 0, "root", 0, 0, nullptr);
    }
    AM_RootViewBase::fillEditMenu(inPoint, false);
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kShowGrid), "show Grid", 0,
                           AM_Menu::checkFlags(myGridShown != 0), nullptr);
    const int spacing = vm->getMenus().addSubMenu(0, "Grid Spacing", 0);
    for (const GridEntry &entry : gridTable().entries)
        if (entry.value > 0.0f)
            vm->getMenus().addItem(spacing, AM_Menu::ownCode(kGridSpacing), entry.label, 0,
                                   AM_Menu::checkFlags(entry.value == static_cast<float>(myGridSpacing)),
                                   const_cast<GridEntry *>(&entry));
    vm->getMenus().addItem(0, AM_Menu::ownCode(kConstructionHistory), "Construction History", 0,
                           AM_Menu::checkFlags(vm->getOptions().getConstructionHistory()), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kLiveScale), "Live Scale", 0,
                           AM_Menu::checkFlags(vm->getOptions().getLiveScale()), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kFirstClick), "First Click", 0,
                           AM_Menu::checkFlags(vm->getOptions().getFirstClick()), nullptr);
    vm->getMenus().addSeparator();
    const int cloning = vm->getMenus().addSubMenu(0, "Cloning", 0);
    // The name itself is the item's data; runRootCommand turns it back into a mode number with
    // findNameIndex.
    for (int i = 0; i < kNumCloningModes; ++i)
        vm->getMenus().addItem(cloning, AM_Menu::ownCode(kCloning), kCloningModeNames[i], 0,
                               AM_Menu::checkFlags(i == myCloningMode),
                               const_cast<char *>(kCloningModeNames[i]));
    vm->getMenus().addSeparator();
    // In edit mode the menu offers saving and leaving, otherwise just the way back. Both mode
    // items send kToggleEditMode, which flips whatever mode is current.
    if (vm->isEditMode()) {
        vm->getMenus().addItem(0, AM_Menu::ownCode(kSaveChanges), "save changes", 0, 0, nullptr);
        vm->getMenus().addSeparator();
        vm->getMenus().addItem(0, AM_Menu::ownCode(kToggleEditMode), "check out", 0, 0, nullptr);
    } else {
        vm->getMenus().addItem(0, AM_Menu::ownCode(kToggleEditMode), "back to edit", 0, 0, nullptr);
    }
    vm->getMenus().addSeparator();
    for (const KeyItem &item : kToolItems)
        vm->getMenus().addItem(0, AM_Menu::ownCode(kKeyCommand), item.text, 0, 0,
                               const_cast<char *>(item.key));
    vm->getMenus().addSeparator();
    for (const KeyItem &item : kEditItems)
        vm->getMenus().addItem(0, AM_Menu::ownCode(kKeyCommand), item.text, 0, 0,
                               const_cast<char *>(item.key));
    return inStandalone ? vm->runPopupMenu(0) : true;
}

bool AM_RootView::handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                                    const AM_PopupMenuItem *inEntry) {
    if (inItem == 0 || !inEntry)
        return true;
    // Unsigned, so the shift below brings in zeros. An id of 0x00060005 has 5 in its low half and
    // 6, kCloning, in its upper half. The menu id has to match as well, since the size items of
    // AM_GuiSizeMenu also carry 5 in their low half.
    const auto code = static_cast<uint32_t>(inEntry->id);
    if (inMenuId == AM_Menu::kEditMenuId && (code & 0xffff) == 5)
        return runRootCommand(static_cast<int>(code >> 16), inEntry);
    return AM_RootViewBase::handleMenuCommand(inPoint, inMenuId, inItem, inEntry);
}

bool AM_RootView::runRootCommand(int inCommand, const AM_PopupMenuItem *inEntry) {
    AM_ViewMan *vm = myViewMan;
    if (!vm)
        return true;
    switch (inCommand) {
    case kShowGrid:
        myGridShown = myGridShown ? 0 : 1;
        invalidate();
        break;
    case kGridSpacing:
        if (const auto *entry = static_cast<const GridEntry *>(inEntry->data)) {
            // wholeOr turns the table's float into the integer member; a redraw is needed only
            // while the grid is visible.
            myGridSpacing = controlmenu::wholeOr(entry->value, 0);
            if (myGridShown)
                invalidate();
        }
        break;
    case kSaveChanges:
        vm->getScripts().saveScript();
        break;
    case kCheckOut:
        // Reloads the GUI: this view is deleted by the clear.
        vm->getScripts().clearGUI();
        // Only the local vm may be used from here on, since this view's members are gone. The case
        // returns at once, so that code added after the switch does not run on a deleted view.
        vm->getScripts().loadScriptFile(nullptr, -1);
        return true;
    case kToggleEditMode:
        vm->setEditMode(!vm->isEditMode());
        break;
    case kCloning:
        if (const auto *name = static_cast<const char *>(inEntry->data)) {
            // The mode is kept twice, here for the menu tick and the inspector row, and in the
            // manager's options; both are set together. A negative index changes neither.
            const int index = findNameIndex(kCloningModeNames[0], name);
            if (index >= 0) {
                myCloningMode = index;
                AM_STD::debugLog("cloning mode %s", name);
                vm->getOptions().setCloningMode(index);
                invalidate();
            }
        }
        break;
    case kConstructionHistory:
        vm->getOptions().setConstructionHistory(!vm->getOptions().getConstructionHistory());
        break;
    case kLiveScale:
        vm->getOptions().setLiveScale(!vm->getOptions().getLiveScale());
        break;
    case kFirstClick:
        vm->getOptions().setFirstClick(!vm->getOptions().getFirstClick());
        break;
    case kKeyCommand:
        if (inEntry->data)
            vm->receive(this, AM_Message_KeyShortcut, 0, inEntry->data);
        break;
    default:
        break;
    }
    return true;
}

// ---- Drawing -------------------------------------------------------------------------------------

void AM_RootView::drawDecorations(AM_Context *inContext) {
    if (!inContext || !(myEditState & kEditMode))
        return;
    // Half a pixel in on each side puts the outline on pixel centres: bounds from 0 to 100 become
    // 0.5 to 99.5.
    const AM_Rect area{myGeometry.getBounds().x + 0.5f, myGeometry.getBounds().y + 0.5f,
                       myGeometry.getBounds().w - 1.0f, myGeometry.getBounds().h - 1.0f};
    // The first child paints next: when it is a pane that starts by filling all of the grey
    // opaquely, the grey would never show (and is the largest fill of a full repaint).
    const auto *cover = dynamic_cast<const AM_View_Pane *>(firstChildControl());
    if (!cover || !cover->startsWithOpaqueFillOver(area, inContext->getOrigin())) {
        inContext->setColourPacked(kEditBackground);
        inContext->fillRectBlended(area);
    }
    inContext->setColourPacked(kEditOutline);
    inContext->strokeRect(area);
}

void AM_RootView::drawAfterChildren(AM_Context *inContext) {
    // A spacing below 1 (from an inspector row) neither draws nor snaps.
    if (!inContext || !(myEditState & kEditMode) || !myGridShown || myGridSpacing < 1)
        return;
    const float s = static_cast<float>(myGridSpacing);
    const float x = myGeometry.getBounds().x, y = myGeometry.getBounds().y, w = myGeometry.getBounds().w,
                h = myGeometry.getBounds().h;
    // Converting an infinite or NaN size to int below would be undefined.
    if (!std::isfinite(w) || !std::isfinite(h))
        return;
    const int columns = static_cast<int>(std::floor(std::min(w, 1.0e6f) / s));
    const int rows = static_cast<int>(std::floor(std::min(h, 1.0e6f) / s));
    for (int i = 1; i < columns; ++i) {
        const float at = x + 0.5f + static_cast<float>(i) * s;
        inContext->setColourPacked(i % 4 == 0 ? kGridMajor : kGridMinor);
        inContext->drawLine({at, y + 0.5f}, {at, y + h + 0.5f}, 1.0f);
    }
    for (int j = 1; j < rows; ++j) {
        const float at = y + 0.5f + static_cast<float>(j) * s;
        inContext->setColourPacked(j % 4 == 0 ? kGridMajor : kGridMinor);
        inContext->drawLine({x + 0.5f, at}, {x + w + 0.5f, at}, 1.0f);
    }
}

// ---- Grid, selection, designer values --------------------------------------------------------------

bool AM_RootView::snapToGrid(const float inPoint[2], float outDelta[2]) const {
    // Cleared before any return, so a caller may add the deltas whatever the result.
    outDelta[0] = outDelta[1] = 0.0f;
    if (!myGridShown || myGridSpacing < 1)
        return false;
    const float s = static_cast<float>(myGridSpacing);
    bool snapped[2] = {false, false};
    for (int axis = 0; axis < 2; ++axis) {
        const float p = inPoint[axis];
        // A coordinate that is not finite keeps its delta of 0, while the other axis may still
        // snap.
        if (!std::isfinite(p))
            continue;
        const float r = std::fmod(p, s); // the sign of p, as p - trunc(p / s) · s
        // At spacing 32, a coordinate of 69 leaves 5 and gets the delta -5, landing on 64; -37
        // leaves -5 and moves to -32. At spacing 8, the smallest in the menu, each finite
        // coordinate snaps, because the remainder stays below the reach.
        if (std::fabs(r) < kSnapReach) {
            outDelta[axis] = -r;
            snapped[axis] = true;
        }
    }
    return snapped[1] || snapped[0];
}

void AM_RootView::snapToGrid(float &ioX, float &ioY) {
    const float point[2] = {ioX, ioY};
    float delta[2];
    if (snapToGrid(point, delta)) {
        ioX += delta[0];
        ioY += delta[1];
    }
}

void AM_RootView::updateSelection(AM_ViewControl *inTarget, bool inReset) {
    AM_RootViewBase::updateSelection(inTarget, inReset);
}

// The order is x, y, w, h, and the values are the ones the "*i*TF_" inspector rows are bound to.
void AM_RootView::getTransformSettings(int32_t outSettings[4]) const {
    outSettings[0] = myTransformX;
    outSettings[1] = myTransformY;
    outSettings[2] = myTransformW;
    outSettings[3] = myTransformH;
}
