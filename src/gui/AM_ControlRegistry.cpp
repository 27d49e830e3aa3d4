/*
 * Process-wide tables of control types, instance counters and factories are filled by the static
 * install calls; each editor's registry builds its own lists from them. registerControlTypes
 * copies the installed rows, so they must be installed before it runs: a later install does not
 * reach an editor that is already registered. createControl and layoutModuleControls then make
 * controls through the copied factories. Colours, graphics and value formatters are sibling lists
 * reached from three head pointers, which the add methods extend, the find methods search and
 * deleteResources clears.
 */
#include "gui/AM_ControlRegistry.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_KindName.h"
#include "gui/AM_UnitValueToString.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {
// Built on the first call, so an install made during static initialisation finds a ready map. The
// key is a copy of the name.
std::map<std::string, AM_ControlTypeRow> &installedTypes() {
    static std::map<std::string, AM_ControlTypeRow> types;
    return types;
}
// Kept apart from the type rows, so reinstalling or clearing the types leaves the numbering
// running.
std::map<std::string, int> &instanceCounters() {
    static std::map<std::string, int> counters;
    return counters;
}

// The script's type names in the registry's order (first match wins by name); each control
// subsystem installs the rows of its own types.
// clang-format off
constexpr const char *kTypeOrder[] = {
    "Knob",          "Pane",          "RoundedPane",    "Display",       "Label",
    "EditMenus",     "LayerSelector", "Meter",          "Button On-Off", "Radio/Buttongroup",
    "Wire Out",      "Wire In",       "DataGraph",      "Slider",        "PresetManager",
    "PresetSelector", "PresetSaver",  "Keyboard",       "MetaXY",        "CompositeView",
    "Surface",       "ViewPrimitive", "ViewLight",      "StandardFilter", "Shadow",
    "PNoise",        "BumpFilter",    "RadiusDial",     "EQView",        "EQ6_View",
    "SnapshotDial",  "MultiPoint",    "MultiOrder",     "Grid",          "Rack",
    "Scale4",        "CollPane",      "MultiStage",     "XY",            "MetaRange",
    "Rec_Knob",      "GenericStep",   "FaderBox16",     "InfoDisplay",   "GSwitch",
    "ColourView",    "ShapeEditView", "Hotspot",        "GraphicControl", "TreeGraph"};
// clang-format on

constexpr bool sameName(const char *inA, const char *inB) {
    while (*inA && *inA == *inB)
        ++inA, ++inB;
    // Equal only if both strings end together: "Pane" against "PaneX" stops at the terminator and
    // compares it with 'X'.
    return *inA == *inB;
}
constexpr size_t nameLength(const char *inName) {
    size_t length = 0;
    while (inName[length])
        ++length;
    return length;
}
// Each name is looked up by itself and copied into the type's fixed name field.
template <size_t N> constexpr bool typeNamesValid(const char *const (&inNames)[N]) {
    for (size_t i = 0; i < N; ++i) {
        // With a field of 32 a name may have at most 31 characters, which leaves room for the
        // terminator.
        if (!inNames[i] || nameLength(inNames[i]) == 0 || nameLength(inNames[i]) >= kControlTypeNameSize)
            return false;
        // Comparing with the earlier names alone covers each pair once.
        for (size_t j = 0; j < i; ++j)
            if (sameName(inNames[i], inNames[j]))
                return false;
    }
    return true;
}
static_assert(typeNamesValid(kTypeOrder), "type names: unique, non-empty, shorter than the name field");

struct NamedColour {
    const char *name;
    uint32_t word;
};
// Words read as 0xRRGGBBAA: "red" is 0xFF0000FF, and the trailing 80 of "trans red" is about half
// opacity. "black" stands first, so in a list that began empty it is what findColour answers for a
// null name.
constexpr NamedColour kBuiltInColours[] = {
    {"black", 0x000000FF},       {"white", 0xFFFFFFFF},      {"grey", 0x7F7F7FFF},
    {"red", 0xFF0000FF},         {"green", 0x00FF00FF},      {"blue", 0x0000FFFF},
    {"yellow", 0xFFFF00FF},      {"orange", 0xFF8800FF},     {"trans white", 0xFFFFFF80},
    {"trans black", 0x00000080}, {"trans red", 0xFF000080},  {"trans green", 0x00FF0080},
    {"trans blue", 0x0000FF80},  {"trans grey", 0x7F7F7F80}, {"invisible", 0x00000000},
    {"grey20", 0x202020FF},      {"grey40", 0x404040FF},     {"grey60", 0x606060FF},
    {"greyA0", 0xA0A0A0FF},      {"greyC0", 0xC0C0C0FF},
};
constexpr NamedColour kWireColours[] = {
    {"WireC1", 0xFF8800FF}, {"WireC2", 0x8080FFFF}, {"WireC3", 0xFF0000FF},
    {"WireC4", 0xFFFF00FF}, {"WireC5", 0x60FF60FF}, {"WireC6", 0xAFAFAFFF},
};

std::map<std::string, AM_GraphicFactory> &graphicFactories() {
    static std::map<std::string, AM_GraphicFactory> factories;
    return factories;
}
// One for the whole process, null until a root view factory is installed.
AM_ControlFactory theRootViewFactory = nullptr;

// Index 0 doubles as the answer for an unknown index or name. The count 7 is repeated in both
// lookups and in getGraphicPathCount, so a new name means changing all of them.
constexpr const char *kGraphicPathNames[] = {"no path",    "Shapes", "Controls", "Panes",
                                             "Animations", "Icons",  "Other"};
} // namespace

// ---- Registry ----------------------------------------------------------------------------------

void AM_ControlRegistry::installControlType(const AM_ControlTypeRow &inRow) {
    if (inRow.name)
        installedTypes()[inRow.name] = inRow;
}

void AM_ControlRegistry::installControlTypes(std::initializer_list<const AM_ControlTypeRow *> inRows) {
    // The pointers are followed unchecked, so a list must not hold null.
    for (const AM_ControlTypeRow *row : inRows)
        installControlType(*row);
}

void AM_ControlRegistry::installControlFactory(const char *inTypeName, AM_ControlFactory inFactory,
                                               int32_t inObjectSize) {
    if (!inTypeName)
        return;
    // An unknown type gets a zeroed row here: until a full row is installed its default size is 0
    // by 0. For a known type the size and label options stay as they were.
    AM_ControlTypeRow &row = installedTypes()[inTypeName];
    row.factory = inFactory;
    row.objectSize = inObjectSize;
}

void AM_ControlRegistry::clearInstalledFactories() {
    // Editors keep the rows they have already copied, and the instance counters and graphic
    // factories are untouched.
    installedTypes().clear();
}

int AM_ControlRegistry::nextInstanceNumber(const AM_ControlTypeRow &inRow) {
    // A missing counter is created at 0 and the old value is answered, so the calls give 0, 1, 2.
    // A row without a name gets 0 each time and counts nothing.
    return inRow.name ? instanceCounters()[inRow.name]++ : 0;
}

void AM_ControlRegistry::resetInstanceNumbers(const AM_ControlTypeRow &inRow) {
    // Erasing is enough, since the next request creates the counter again at 0.
    if (inRow.name)
        instanceCounters().erase(inRow.name);
}

void AM_ControlRegistry::nameNewControl(AM_ViewControl &ioControl, const AM_ControlTypeRow &inRow,
                                        const char *inPrefix, int inFirst) {
    // With inFirst 1 the first control gets 0 + 1 = 1 and the second 2. The number is used up even
    // if the control is later deleted.
    nameKind(ioControl, inPrefix, nextInstanceNumber(inRow) + inFirst, inRow);
}

void AM_ControlRegistry::registerControlType(const AM_ControlTypeInfo &inInfo, int32_t inObjectSize) {
    // Each record has its own allocation, so the next links and the pointers handed out by
    // getControlTypes stay valid when the vector grows. clear() ends them.
    auto copy = std::make_unique<AM_ControlTypeInfo>(inInfo);
    copy->objectSize = inObjectSize;
    copy->next = nullptr;
    // Must come before the push_back, while back() is still the previous record.
    if (!myTypes.empty())
        myTypes.back()->next = copy.get();
    myTypes.push_back(std::move(copy));
}

int32_t AM_ControlRegistry::getControlObjectSize(AM_ControlFactory inFactory) const {
    // The null test keeps a null factory from matching a type that has none. If types share a
    // factory, the first one's size is answered.
    for (const auto &type : myTypes)
        if (inFactory && type->factory == inFactory)
            return type->objectSize;
    return 0;
}

void AM_ControlRegistry::registerControlTypes() {
    AM_Colour *firstBuiltIn = nullptr;
    for (const NamedColour &colour : kBuiltInColours) {
        auto *made = new AM_Colour(&myOwner, colour.name, colour.word);
        if (!firstBuiltIn)
            firstBuiltIn = made;
        addColour(made);
    }
    // The twenty built in are never written to a saved script.
    if (firstBuiltIn)
        firstBuiltIn->setStates(true, true, true);
    // Added only after the setStates call above, which therefore cannot reach them; keep this
    // order.
    for (const NamedColour &colour : kWireColours)
        addColour(new AM_Colour(&myOwner, colour.name, colour.word));

    // Walking the fixed names and not the map keeps the order independent of the installs. An
    // installed type whose name is missing from kTypeOrder is therefore not registered.
    for (const char *name : kTypeOrder) {
        // Zeroed, so a type nobody installed is still listed, with a null factory and size 0.
        AM_ControlTypeInfo info{};
        AM_STD::copyCut(info.name, sizeof info.name, name);
        int32_t size = 0;
        const auto installed = installedTypes().find(name);
        if (installed != installedTypes().end()) {
            const AM_ControlTypeRow &row = installed->second;
            info.defaultWidth = row.defaultWidth;
            info.defaultHeight = row.defaultHeight;
            info.labelOptions = row.labelOptions;
            info.factory = row.factory;
            size = row.objectSize;
        }
        registerControlType(info, size);
    }
    addValueToString(new AM_ValueToStringObject(&myOwner, "generic"));
    addUnitValueToStrings(&myOwner);
}

AM_ViewControl *AM_ControlRegistry::createControl(const char *inTypeName, const AM_Rect *inBounds) {
    if (!inTypeName)
        return nullptr;
    for (const auto &type : myTypes) {
        if (std::strncmp(type->name, inTypeName, sizeof type->name) != 0)
            continue;
        // The name decides: a match without a factory ends the search.
        if (!type->factory)
            return nullptr;
        // A local copy, so the factory may use the pointer only during the call.
        const AM_Rect bounds = inBounds ? *inBounds : AM_Rect{0, 0, type->defaultWidth, type->defaultHeight};
        return type->factory(&myOwner, &bounds);
    }
    return nullptr;
}

// ---- Hooks ---------------------------------------------------------------------------------------

void AM_ControlRegistry::installGraphicFactory(const char *inTypeName, AM_GraphicFactory inFactory) {
    if (inTypeName)
        graphicFactories()[inTypeName] = inFactory;
}

AM_GraphicFactory AM_ControlRegistry::findGraphicFactory(const char *inTypeName) {
    if (!inTypeName)
        return nullptr;
    // Uses find because operator[] would add an empty entry for each unknown name.
    const auto found = graphicFactories().find(inTypeName);
    return found == graphicFactories().end() ? nullptr : found->second;
}

void AM_ControlRegistry::installRootViewFactory(AM_ControlFactory inFactory) {
    theRootViewFactory = inFactory;
}

AM_ControlFactory AM_ControlRegistry::getRootViewFactory() {
    return theRootViewFactory;
}

void AM_ControlRegistry::clearInstalledGraphicFactories() {
    // The root view factory goes too, so both must be installed again before further use.
    graphicFactories().clear();
    theRootViewFactory = nullptr;
}

// ---- The default GUI of a module -----------------------------------------------------------------

void AM_ControlRegistry::buildDefaultGUI(AM_ViewControl *inPane, int32_t inModuleIndex) {
    layoutModuleControls(inPane, inModuleIndex, 12.0f, nullptr);
}

float AM_ControlRegistry::layoutModuleControls(AM_ViewControl *inPane, int32_t inModuleIndex, float inTop,
                                               std::vector<AM_ViewControl *> *outMade) {
    AM_View_Interface *viewInterface = myOwner.getViewInterface();
    if (!inPane || !viewInterface)
        return inTop;
    // With rowHeight at 0, a module without matching parameters answers inTop unchanged.
    float x = 12.0f, y = inTop, rowHeight = 0.0f;
    const float paneWidth = inPane->geometry().getBounds().w;
    // Remembers the latest control of each type, which serves as the model for the next one.
    struct Made {
        const char *type;
        AM_ViewControl *last;
    } made[2] = {{"Display", nullptr}, {"Knob", nullptr}};
    const int count = viewInterface->getNumParameters();
    for (int i = 0; i < count; ++i) {
        AM_STD::debugLog("ParamID %d", i);
        const ParamInfo *info = viewInterface->getParameterInfo(i);
        // Skips hidden parameters (flag 0x100) and those of other modules.
        if (!info || (info->flags & 0x100) || info->moduleIndex != inModuleIndex)
            continue;
        char key[sizeof info->shortName + 1];
        AM_STD::copyCut(key, sizeof key, info->shortName);
        AM_STD::debugLog("Parameter %s", key);
        const uint32_t kind = paramValueType(*info);
        if (kind > 2)
            continue;
        // Kind 0 takes the Display, kinds 1 and 2 the Knob; higher kinds were skipped above and
        // get no control.
        Made &slot = made[kind == 0 ? 0 : 1];
        const AM_ControlTypeInfo *type = getControlTypes();
        for (; type && std::strncmp(type->name, slot.type, sizeof type->name) != 0; type = type->next) {
        }
        if (!type || !type->factory)
            continue;
        const float w = type->defaultWidth, h = type->defaultHeight;
        // In a pane 200 wide, controls 50 wide go to x 12, 74 and 136, the last ending at 186
        // within the limit of 188. The next would end at 248, so it wraps to 12.
        if (x + w > paneWidth - 12.0f) {
            x = 12.0f;
            // rowHeight is not reset on a wrap: after one control 60 high, each later row starts
            // 84 lower even if its own controls are 40 high.
            y += rowHeight + 24.0f; // the largest height so far, as the rule has it
        }
        AM_ViewControl *control = nullptr;
        if (!slot.last) {
            const AM_Rect bounds{x, y, w, h};
            control = type->factory(&myOwner, &bounds);
            if (!control)
                continue;
            inPane->addChildControl(control, -1, true);
            if (type->labelOptions & 0x3F00)
                control->addLabel(type->labelOptions & 0x3F00);
        } else {
            // Only the first of a type comes from the factory and gets addLabel; the rest copy the
            // one before.
            control = slot.last->clone(false, inPane, 0, 0);
            if (!control)
                continue;
            // moveBy takes a distance, so the clone's present position is subtracted: from x 12 to
            // a target of 74 it moves by 62.
            control->geometry().moveBy(x - control->geometry().getRelativeX(),
                                       y - control->geometry().getRelativeY(), false, false);
        }
        slot.last = control;
        // Needed for clones as well, because their model is already bound to an earlier parameter.
        control->setPortParameter(0, info);
        control->setEditMode(true);
        control->setVisible(true, -1, false);
        if (outMade)
            outMade->push_back(control);
        x += w + 12.0f;
        rowHeight = std::max(rowHeight, h);
    }
    // Uses the largest height of all rows, so the answer can lie below a last row of smaller
    // controls.
    return y + rowHeight;
}

// ---- Colours, graphics, formatters ------------------------------------------------------------

void AM_ControlRegistry::deleteResources() {
    // Setting each head to null makes a second call do nothing and lets the find methods answer
    // null instead of following a deleted object.
    delete myGraphics;
    myGraphics = nullptr;
    delete myColours;
    myColours = nullptr;
    delete myValueToStrings;
    myValueToStrings = nullptr;
}

namespace {
void appendToList(AM_GuiObject *inHead, AM_GuiObject *inObject) {
    // Appending the head to itself would tie the list into a loop.
    if (inHead != inObject)
        inHead->appendSibling(inObject);
}

// Gives the object the editor's host and puts it last in its list (first in an empty one).
template <class Object> void addHosted(Object *&ioHead, Object *inObject, AM_ObjectHost *inHost) {
    // ioHead refers to the registry's own member, so the first object added becomes the head
    // there.
    if (!inObject)
        return;
    inObject->setHost(inHost);
    if (!ioHead)
        ioHead = inObject;
    else
        appendToList(ioHead, inObject);
}
} // namespace

void AM_ControlRegistry::addGraphic(AM_Graphic *inGraphic) {
    addHosted(myGraphics, inGraphic, myOwner.getViewHost());
}

void AM_ControlRegistry::addColour(AM_Colour *inColour) {
    addHosted(myColours, inColour, myOwner.getViewHost());
}

void AM_ControlRegistry::addValueToString(AM_ValueToStringObject *inFormatter) {
    addHosted(myValueToStrings, inFormatter, myOwner.getViewHost());
}

AM_Colour *AM_ControlRegistry::findColour(const char *inName) {
    if (!inName)
        return myColours;
    // The search answers a general GUI object; the cast turns one of another class into null.
    return myColours ? dynamic_cast<AM_Colour *>(myColours->findByName(inName)) : nullptr;
}

AM_ValueToStringObject *AM_ControlRegistry::findValueToString(const char *inName) {
    if (!myValueToStrings || !inName)
        return nullptr;
    return dynamic_cast<AM_ValueToStringObject *>(myValueToStrings->findByName(inName));
}

AM_Graphic *AM_ControlRegistry::findGraphicInTheme(const char *inName, int32_t inTheme) {
    return (myGraphics && inName) ? myGraphics->findGraphic(inName, inTheme) : nullptr;
}

AM_Graphic *AM_ControlRegistry::findGraphic(const char *inName) {
    if (AM_Graphic *found = findGraphicInTheme(inName, myOwner.getOptions().getCurrentTheme()))
        return found;
    // Theme 0 is searched only if it was not the current theme, as the first search has then
    // covered it.
    return myOwner.getOptions().getCurrentTheme() != 0 ? findGraphicInTheme(inName, 0) : nullptr;
}

void AM_ControlRegistry::setLEDValue(float inValue) {
    if (myGraphics)
        myGraphics->setValue(inValue);
}

const char *AM_ControlRegistry::getGraphicPathName(int inIndex) const {
    return (inIndex >= 0 && inIndex < 7) ? kGraphicPathNames[inIndex] : kGraphicPathNames[0];
}

int AM_ControlRegistry::findGraphicPath(const char *inName) const {
    // A null name skips the loop and answers 0, the same as "no path" or an unknown name. The
    // match is case-sensitive.
    for (int i = 0; inName && i < 7; ++i)
        if (std::strcmp(kGraphicPathNames[i], inName) == 0)
            return i;
    return 0;
}
