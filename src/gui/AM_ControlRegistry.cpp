#include "gui/AM_ControlRegistry.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_UnitValueToString.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {
struct InstalledFactory {
    AM_ControlFactory factory;
    int32_t objectSize;
};
std::map<std::string, InstalledFactory> &installedFactories() {
    static std::map<std::string, InstalledFactory> factories;
    return factories;
}

struct TypeRow {
    const char *name;
    float width, height;
    int32_t labelOptions;
};
// The order is the registry's (first match wins by name).
constexpr TypeRow kTypeRows[] = {
    {"Knob", 28, 28, 0x1700},
    {"Pane", 200, 200, 0},
    {"RoundedPane", 200, 200, 0},
    {"Display", 64, 12, 0x1100},
    {"Label", 64, 12, 0},
    {"EditMenus", 64, 12, 0x1100},
    {"LayerSelector", 200, 16, 0},
    {"Meter", 103, 16, 0x1700},
    {"Button On-Off", 26, 12, 0x1700},
    {"Radio/Buttongroup", 30, 100, 0x1700},
    {"Wire Out", 24, 24, 0x1700},
    {"Wire In", 24, 24, 0x1700},
    {"DataGraph", 128, 128, 0x1700},
    {"Slider", 24, 103, 0x1700},
    {"PresetManager", 400, 400, 0},
    {"PresetSelector", 400, 400, 0},
    {"PresetSaver", 26, 12, 0x1700},
    {"Keyboard", 720, 108, 0x1700},
    {"MetaXY", 28, 28, 0x1700},
    {"CompositeView", 128, 128, 0},
    {"Surface", 32, 32, 0},
    {"ViewPrimitive", 128, 32, 0x1700},
    {"ViewLight", 128, 32, 0},
    {"StandardFilter", 128, 32, 0},
    {"Shadow", 128, 32, 0},
    {"PNoise", 128, 32, 0},
    {"BumpFilter", 128, 32, 0},
    {"RadiusDial", 64, 64, 0x1700},
    {"EQView", 221, 117, 0x1700},
    {"EQ6_View", 221, 117, 0x1700},
    {"SnapshotDial", 129, 129, 0x1700},
    {"MultiPoint", 200, 100, 0x1700},
    {"MultiOrder", 200, 16, 0x1700},
    {"Grid", 200, 100, 0x1700},
    {"Rack", 200, 400, 0},
    {"Scale4", 132, 68, 0x1700},
    {"CollPane", 200, 200, 0},
    {"MultiStage", 200, 100, 0x1700},
    {"XY", 167, 167, 0x1700},
    {"MetaRange", 167, 167, 0x1700},
    {"Rec_Knob", 28, 28, 0x1700},
    {"GenericStep", 132, 68, 0x1700},
    {"FaderBox16", 161, 103, 0x1700},
    {"InfoDisplay", 200, 24, 0},
    {"GSwitch", 16, 16, 0x1100},
    {"ColourView", 100, 100, 0x1700},
    {"ShapeEditView", 300, 100, 0x1700},
    {"Hotspot", 24, 24, 0x1700},
    {"GraphicControl", 128, 128, 0x1700},
    {"TreeGraph", 24, 24, 0x1700},
};

constexpr bool sameName(const char *inA, const char *inB) {
    while (*inA && *inA == *inB)
        ++inA, ++inB;
    return *inA == *inB;
}
constexpr size_t nameLength(const char *inName) {
    size_t length = 0;
    while (inName[length])
        ++length;
    return length;
}
// Each name is looked up by itself and copied into the type's fixed name field.
template <size_t N> constexpr bool typeNamesValid(const TypeRow (&inRows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!inRows[i].name || nameLength(inRows[i].name) == 0 ||
            nameLength(inRows[i].name) >= sizeof(AM_ControlTypeInfo::name))
            return false;
        for (size_t j = 0; j < i; ++j)
            if (sameName(inRows[i].name, inRows[j].name))
                return false;
    }
    return true;
}
template <size_t N> constexpr bool typeSizesPositive(const TypeRow (&inRows)[N]) {
    for (const TypeRow &row : inRows)
        if (!(row.width > 0 && row.height > 0))
            return false;
    return true;
}
static_assert(typeNamesValid(kTypeRows), "type names: unique, non-empty, shorter than the name field");
static_assert(typeSizesPositive(kTypeRows), "a type's default size is positive");

struct NamedColour {
    const char *name;
    uint32_t word;
};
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
AM_ControlFactory theRootViewFactory = nullptr;

constexpr const char *kGraphicPathNames[] = {"no path",    "Shapes", "Controls", "Panes",
                                             "Animations", "Icons",  "Other"};
} // namespace

// ---- Registry ----------------------------------------------------------------------------------

void AM_ControlRegistry::installControlFactory(const char *inTypeName, AM_ControlFactory inFactory,
                                               int32_t inObjectSize) {
    if (inTypeName)
        installedFactories()[inTypeName] = {inFactory, inObjectSize};
}

void AM_ControlRegistry::clearInstalledFactories() {
    installedFactories().clear();
}

void AM_ControlRegistry::registerControlType(const AM_ControlTypeInfo &inInfo, int32_t inObjectSize) {
    auto copy = std::make_unique<AM_ControlTypeInfo>(inInfo);
    copy->objectSize = inObjectSize;
    copy->next = nullptr;
    if (!myTypes.empty())
        myTypes.back()->next = copy.get();
    myTypes.push_back(std::move(copy));
}

int32_t AM_ControlRegistry::getControlObjectSize(AM_ControlFactory inFactory) const {
    for (const auto &type : myTypes)
        if (inFactory && type->factory == inFactory)
            return type->objectSize;
    return 0;
}

void AM_ControlRegistry::registerControlTypes() {
    AM_Colour *firstBuiltIn = nullptr;
    for (const NamedColour &colour : kBuiltInColours) {
        auto *made = new AM_Colour(&myViewMan, colour.name, colour.word);
        if (!firstBuiltIn)
            firstBuiltIn = made;
        addColour(made);
    }
    // The twenty built in are never written to a saved script.
    if (firstBuiltIn)
        firstBuiltIn->setStates(true, true, true);
    for (const NamedColour &colour : kWireColours)
        addColour(new AM_Colour(&myViewMan, colour.name, colour.word));

    for (const TypeRow &row : kTypeRows) {
        AM_ControlTypeInfo info{};
        AM_STD::copyCut(info.name, sizeof info.name, row.name);
        info.defaultWidth = row.width;
        info.defaultHeight = row.height;
        info.labelOptions = row.labelOptions;
        int32_t size = 0;
        const auto installed = installedFactories().find(row.name);
        if (installed != installedFactories().end()) {
            info.factory = installed->second.factory;
            size = installed->second.objectSize;
        }
        registerControlType(info, size);
    }
    addValueToString(new AM_ValueToStringObject(&myViewMan, "generic"));
    addUnitValueToStrings(&myViewMan);
}

AM_ViewControl *AM_ControlRegistry::createControl(const char *inTypeName, const AM_Rect *inBounds) {
    if (!inTypeName)
        return nullptr;
    for (const auto &type : myTypes) {
        if (std::strncmp(type->name, inTypeName, sizeof type->name) != 0)
            continue;
        if (!type->factory)
            return nullptr;
        const AM_Rect bounds = inBounds ? *inBounds : AM_Rect{0, 0, type->defaultWidth, type->defaultHeight};
        return type->factory(&myViewMan, &bounds);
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
    graphicFactories().clear();
    theRootViewFactory = nullptr;
}

// ---- The default GUI of a module -----------------------------------------------------------------

void AM_ControlRegistry::buildDefaultGUI(AM_ViewControl *inPane, int32_t inModuleIndex) {
    layoutModuleControls(inPane, inModuleIndex, 12.0f, nullptr);
}

float AM_ControlRegistry::layoutModuleControls(AM_ViewControl *inPane, int32_t inModuleIndex, float inTop,
                                               std::vector<AM_ViewControl *> *outMade) {
    AM_View_Interface *viewInterface = myViewMan.getViewInterface();
    if (!inPane || !viewInterface)
        return inTop;
    float x = 12.0f, y = inTop, rowHeight = 0.0f;
    const float paneWidth = inPane->getBounds().w;
    struct Made {
        const char *type;
        AM_ViewControl *last;
    } made[2] = {{"Display", nullptr}, {"Knob", nullptr}};
    const int count = viewInterface->getNumParameters();
    for (int i = 0; i < count; ++i) {
        AM_STD::debugLog("ParamID %d", i);
        const ParamInfo *info = viewInterface->getParameterInfo(i);
        if (!info || (info->flags & 0x100) || info->moduleIndex != inModuleIndex)
            continue;
        char key[sizeof info->shortName + 1];
        AM_STD::copyCut(key, sizeof key, info->shortName);
        AM_STD::debugLog("Parameter %s", key);
        const uint32_t kind = paramValueType(*info);
        if (kind > 2)
            continue;
        Made &slot = made[kind == 0 ? 0 : 1];
        const AM_ControlTypeInfo *type = getControlTypes();
        for (; type && std::strncmp(type->name, slot.type, sizeof type->name) != 0; type = type->next) {
        }
        if (!type || !type->factory)
            continue;
        const float w = type->defaultWidth, h = type->defaultHeight;
        if (x + w > paneWidth - 12.0f) {
            x = 12.0f;
            y += rowHeight + 24.0f; // the largest height so far, as the rule has it
        }
        AM_ViewControl *control = nullptr;
        if (!slot.last) {
            const AM_Rect bounds{x, y, w, h};
            control = type->factory(&myViewMan, &bounds);
            if (!control)
                continue;
            inPane->addChildControl(control, -1, true);
            if (type->labelOptions & 0x3F00)
                control->addLabel(type->labelOptions & 0x3F00);
        } else {
            control = slot.last->clone(false, inPane, 0, 0);
            if (!control)
                continue;
            control->geometry().moveBy(x - control->geometry().getRelativeX(),
                                       y - control->geometry().getRelativeY(), false, false);
        }
        slot.last = control;
        control->setPortParameter(0, info);
        control->setEditMode(true);
        control->setVisible(true, -1, false);
        if (outMade)
            outMade->push_back(control);
        x += w + 12.0f;
        rowHeight = std::max(rowHeight, h);
    }
    return y + rowHeight;
}

// ---- Colours, graphics, formatters ------------------------------------------------------------

void AM_ControlRegistry::deleteResources() {
    delete myGraphics;
    myGraphics = nullptr;
    delete myColours;
    myColours = nullptr;
    delete myValueToStrings;
    myValueToStrings = nullptr;
}

namespace {
void appendToList(AM_GuiObject *inHead, AM_GuiObject *inObject) {
    if (inHead != inObject)
        inHead->appendSibling(inObject);
}
} // namespace

void AM_ControlRegistry::addGraphic(AM_Graphic *inGraphic) {
    if (!inGraphic)
        return;
    inGraphic->setHost(myViewMan.getViewHost());
    if (!myGraphics)
        myGraphics = inGraphic;
    else
        appendToList(myGraphics, inGraphic);
}

void AM_ControlRegistry::addColour(AM_Colour *inColour) {
    if (!inColour)
        return;
    inColour->setHost(myViewMan.getViewHost());
    if (!myColours)
        myColours = inColour;
    else
        appendToList(myColours, inColour);
}

void AM_ControlRegistry::addValueToString(AM_ValueToStringObject *inFormatter) {
    if (!inFormatter)
        return;
    inFormatter->setHost(myViewMan.getViewHost());
    if (!myValueToStrings)
        myValueToStrings = inFormatter;
    else
        appendToList(myValueToStrings, inFormatter);
}

AM_Colour *AM_ControlRegistry::findColour(const char *inName) {
    if (!inName)
        return myColours;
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
    if (AM_Graphic *found = findGraphicInTheme(inName, myViewMan.myCurrentTheme))
        return found;
    return myViewMan.myCurrentTheme != 0 ? findGraphicInTheme(inName, 0) : nullptr;
}

void AM_ControlRegistry::setLEDValue(float inValue) {
    if (myGraphics)
        myGraphics->setValue(inValue);
}

const char *AM_ControlRegistry::getGraphicPathName(int inIndex) const {
    return (inIndex >= 0 && inIndex < 7) ? kGraphicPathNames[inIndex] : kGraphicPathNames[0];
}

int AM_ControlRegistry::findGraphicPath(const char *inName) const {
    for (int i = 0; inName && i < 7; ++i)
        if (std::strcmp(kGraphicPathNames[i], inName) == 0)
            return i;
    return 0;
}
