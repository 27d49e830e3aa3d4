// The preset saver: binding to a module's preset or tuning list, retargeting the shared browser
// views, the client pane, the save and load menu and the patch's quick save.
#include "gui/editors/AM_View_PresetSaver.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/PresetLibrary.h"
#include "gui/draw/AM_Context.h"
#include "gui/editors/AM_View_PresetManager.h"
#include "gui/editors/AM_View_PresetSelector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The port numbers are the indexes that setPortParameter and setParameterValue compare with: 0 is
// the preset name as text, 1 the preset format.
const PortDescriptor kPresetSaverPorts[] = {{0, "MPreset", 1, AM_PortTypes::kText},
                                            {1, "Format", 1, AM_PortTypes::kInt}};
const char kPresetSaverColourSlots[AM_View_PresetSaver::kNumColourSlots][32] = {
    "Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char kPresetSaverGraphicSlots[2][32] = {"PresetSaverBackground", "PresetSaverForeGround"};

// These codes come back as the entry's id in menuCommand, where they count only together with
// kOwnMenu, so they need to be unique within this control's own menu and nowhere else.
constexpr int32_t kSaveItem = AM_Menu::ownCode(1);
constexpr int32_t kLoadItem = AM_Menu::ownCode(2);
// Bits of the modifier word. The toggle bit turns a click on an unbound box into a quick save; the
// range bit then asks to step to the next preset afterwards.
constexpr uint32_t kRangeKey = 1, kToggleKey = 8;

// A pane or a root view counts as a container. A null pointer fails both casts and gives false, so
// callers that accept null must test for it separately.
bool isContainer(AM_ViewControl *inControl) {
    return dynamic_cast<AM_View_PaneBase *>(inControl) || dynamic_cast<AM_RootViewBase *>(inControl);
}

} // namespace

AM_View_PresetSaver::AM_View_PresetSaver(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kPresetSaverType, "PresetSaver", 1);
    setup(AM_GuiType::kKeepsWheel, 2, kPresetSaverPorts, 0, nullptr, kNumColourSlots,
          kPresetSaverColourSlots[0], 2, kPresetSaverGraphicSlots[0], false);
}

AM_View_PresetSaver::~AM_View_PresetSaver() = default;

void AM_View_PresetSaver::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    // The pane is not owned, and only its address is compared here. Without this reset the next
    // click would call setVisible on a deleted control.
    if (inMessage == AM_Message_ControlDeleted && inSender && inSender == myClientPane)
        myClientPane = nullptr;
}

// ---- Binding and values ------------------------------------------------------------------------

void AM_View_PresetSaver::setPortParameter(int inPort, const ParamInfo *inInfo) {
    AM_View_Interface *vi = viewInterface();
    if (inPort == 0 && inInfo) {
        // The long name doubles as the key of the preset list. In tuning mode the type returned by
        // addTuningPresetList replaces it just below, because "Tuning" itself names no module.
        myPresetType = inInfo->longName;
        myTuningMode = std::strcmp(inInfo->longName, "Tuning") == 0;
        if (myTuningMode) {
            const char *type = vi ? vi->addTuningPresetList(inInfo) : nullptr;
            // A missing interface or a null answer leaves the type empty, which getPresetType
            // reports as null.
            myPresetType = type ? type : "";
        } else if (vi) {
            vi->addModulePresetList(myPresetType.c_str(), ModulePresetList::kModuleList);
        }
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_PresetSaver::setParameterValue(int inPort, const void *inValue) {
    if (inPort == 0 && inValue) {
        // Port 0 delivers characters and port 1 a float, both through an untyped pointer, so the
        // port number alone decides how the value is read.
        const ControlPort *port = myPorts.getPort(0);
        // A text block may lack a terminator: read no more than the block or our buffer.
        const size_t size = port && port->parameter && port->parameter->maxValue >= 1.0f
                                ? static_cast<size_t>(port->parameter->maxValue)
                                : sizeof myShownText;
        const auto *text = static_cast<const char *>(inValue);
        // With a 32-byte parameter at most 32 characters are read; with a 256-byte one the limit
        // is 63. The terminator therefore lands at index 63 at the latest, inside the 64-byte
        // buffer.
        const size_t length = strnlen(text, std::min(size, sizeof myShownText - 1));
        std::memcpy(myShownText, text, length);
        myShownText[length] = 0;
        invalidate();
    } else if (inPort == 1 && inValue) {
        // The cast cuts the fraction off, so 2.0 gives format 2.
        myPresetFormat = static_cast<int>(*static_cast<const float *>(inValue));
        if (AM_View_Interface *vi = viewInterface())
            vi->setPresetFormat(myPresetFormat);
    }
    AM_ViewControl::setParameterValue(inPort, inValue);
}

// Being bound separates the two roles of the control: with a parameter on port 0 it serves one
// module, without one it saves the whole patch. Clicks, menu commands and drawing all ask here.
bool AM_View_PresetSaver::bound() {
    const ControlPort *port = myPorts.getPort(0);
    return port && port->parameter;
}

const char *AM_View_PresetSaver::boundLongName() {
    const ControlPort *port = myPorts.getPort(0);
    return port && port->parameter ? port->parameter->longName : nullptr;
}

// In tuning mode the parameter's long name is just "Tuning", so the type obtained while binding is
// used instead. The result can be null.
const char *AM_View_PresetSaver::browserType() {
    return myTuningMode ? getPresetType() : boundLongName();
}

// ---- Clicks ------------------------------------------------------------------------------------

void AM_View_PresetSaver::retargetBrowser() {
    const char *type = browserType();
    // The shared views are found by name, and a script can give such a name to any control. Each
    // cast is therefore checked, and a control of the wrong class is logged and left alone.
    if (AM_ViewControl *found = AM_findControl(myViewMan, "_PresetFolders")) {
        if (auto *manager = dynamic_cast<AM_View_PresetManager *>(found)) {
            manager->setPresetType(type);
            manager->invalidate();
        } else {
            AM_STD::debugLog("_PresetFolders is no preset manager, skipped");
        }
    }
    bool wasLinked = false;
    if (AM_ViewControl *found = AM_findControl(myViewMan, "_ModulePresets")) {
        if (auto *selector = dynamic_cast<AM_View_PresetSelector *>(found)) {
            // The link has to be read before setLinkedSaver overwrites it; afterwards it would
            // equal this control on every click, and the pane would close when it should stay
            // open.
            wasLinked = selector->getLinkedSaver() == this;
            selector->setPresetType(type);
            selector->setLinkedSaver(this);
            selector->invalidate();
        } else {
            AM_STD::debugLog("_ModulePresets is no preset selector, skipped");
        }
    }
    if (AM_ViewControl *found = AM_findControl(myViewMan, "_PresetType")) {
        if (auto *label = dynamic_cast<AM_View_LabelBase *>(found))
            label->setText(type ? type : "");
        else
            AM_STD::debugLog("_PresetType is no label, skipped");
    }
    if (!myClientPane)
        return;
    // A hidden pane is shown. A visible one is hidden only if the selector already belonged to
    // this saver, so a second click closes it, while a click on another saver sharing the pane
    // keeps it open with the new type.
    if (!myClientPane->isVisible())
        myClientPane->setVisible(true, -1, false);
    else if (wasLinked)
        myClientPane->setVisible(false, -1, false);
    myClientPane->invalidate();
}

void AM_View_PresetSaver::quickSave(uint32_t inModifiers) {
    AM_View_Interface *vi = viewInterface();
    if (!vi)
        return;
    // A null type stands for the whole patch in this call and in the save and step calls below.
    const char *name = vi->getPresetName(nullptr);
    if (!name || !name[0] || std::strcmp(name, "...") == 0) {
        // Nothing loaded or saved yet (the list's placeholder): ask for a name instead.
        if (myViewMan)
            myViewMan->openSavePresetDialog(nullptr);
        return;
    }
    // The name is copied so that it does not depend on the interface's own storage while the save
    // runs.
    const std::string current = name;
    vi->savePreset(current.c_str(), nullptr, true);
    // Stepping follows the save, so the current patch is stored before another is selected.
    // Control is tested first and wins when both keys are held.
    if (inModifiers & AM_Modifier::kControl)
        vi->previousPreset(nullptr);
    else if (inModifiers & kRangeKey)
        vi->nextPreset(nullptr);
}

// Unbound, the toggle key saves at once and a plain click opens the dialog. Bound, a secondary
// click opens the preset menu and other clicks retarget the browser. Each path returns false, as
// this control has no drag to follow.
bool AM_View_PresetSaver::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if (!bound()) {
        if (inModifiers & kToggleKey)
            quickSave(inModifiers);
        else if (myViewMan)
            myViewMan->openSavePresetDialog(nullptr);
        return false;
    }
    if (inModifiers & AM_Modifier::kSecondary) {
        const float point[2] = {inX, inY};
        runPresetMenu(point);
        return false;
    }
    retargetBrowser();
    return false;
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_PresetSaver::runPresetMenu(const float *inPoint) {
    AM_ViewMan *vm = myViewMan;
    AM_View_Interface *vi = viewInterface();
    // Only the view manager is required. Without an interface the menu still opens, but lists no
    // presets.
    if (!vm)
        return;
    vm->getMenus().begin(this, inPoint, 0);
    // The menu keeps the entry's text pointer until it has run.
    char text[96];
    // Tuning lists take no saves: only their files are offered.
    if (!myTuningMode) {
        // The long name cannot be null here, since mouseDown opens this menu only for a bound
        // control.
        AM_STD::sprintv(text, "save %s settings", boundLongName());
        vm->getMenus().addItem(0, kSaveItem, text, 0, 0, nullptr);
    }
    PresetListItem *item = vi ? vi->getFirstPresetItem(browserType()) : nullptr;
    // getNext(false) steps over junk, but the first item comes unfiltered and needs its own test.
    if (item && item->isJunk())
        item = item->getNext(false);
    if (item && !myTuningMode)
        vm->getMenus().addSeparator();
    // The item pointer travels as the entry's data, and menuCommand casts it back to load that
    // preset.
    for (; item; item = item->getNext(false))
        vm->getMenus().addItem(0, kLoadItem, item->myName, 0, 0, item);
    vm->runPopupMenu(0);
}

void AM_View_PresetSaver::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    const int panes = vm->getMenus().addSubMenu(0, "Attach Pane", 0);
    // The submenu is filled by whoever answers this message. The current pane goes along as data,
    // and the choice returns to menuCommand as an attach entry.
    notify(AM_GuiType::kControl, AM_Message_FillPaneMenu, panes, myClientPane);
}

// Null is accepted and detaches the pane. A control that is not a container is refused, and the
// earlier pane stays attached.
void AM_View_PresetSaver::setClientPane(AM_ViewControl *inPane) {
    if (inPane && !isContainer(inPane)) {
        AM_STD::debugLog("%s is no pane, not attached", inPane->getName());
        return;
    }
    myClientPane = inPane;
    invalidate();
}

bool AM_View_PresetSaver::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // The low 16 bits of the id hold the kind of entry, so the rest is masked off before the
    // comparison.
    if (inMenuId == AM_Menu::kEditMenuId && (inEntry.id & 0xffff) == AM_Menu::kAttachKind) {
        AM_STD::debugLog("adding clientPane to %s", static_cast<const char *>(myName));
        setClientPane(static_cast<AM_ViewControl *>(inEntry.data));
        AM_STD::debugLog("done adding clientPane to %s", static_cast<const char *>(myName));
        return true;
    }
    if (inMenuId == AM_Menu::kOwnMenu && inEntry.id == kSaveItem) {
        if (bound() && myViewMan)
            myViewMan->openSavePresetDialog(boundLongName());
        return true;
    }
    if (inMenuId == AM_Menu::kOwnMenu && inEntry.id == kLoadItem) {
        auto *item = static_cast<PresetListItem *>(inEntry.data);
        AM_View_Interface *vi = viewInterface();
        const ControlPort *port = myPorts.getPort(0);
        // The command belongs to this control even when it cannot be carried out, hence true.
        if (!item || !vi)
            return true;
        // The name is copied before loading, and the item is not touched afterwards, because a
        // load may lead to the list being built again.
        const std::string name = item->myName;
        vi->loadPreset(item, browserType());
        if (port && port->parameter && port->parameter->maxValue >= 1.0f) {
            // The whole text parameter, zeroed: the engine copies its full size.
            std::vector<char> text(static_cast<size_t>(port->parameter->maxValue), 0);
            // Copying at most size - 1 characters leaves the last zero of the buffer in place, so
            // a long name is cut but still terminated.
            std::strncpy(text.data(), name.c_str(), text.size() - 1);
            // The name goes out as a user change of port 0, after the load, so the parameter names
            // the preset just loaded.
            setParameterValueFromUser(0, text.data());
        }
        return true;
    }
    return false;
}

// ---- Drawing and GUI script --------------------------------------------------------------------

void AM_View_PresetSaver::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    // The graphic is drawn first, so the fill, the border and then the text lie over it.
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->draw(inContext, myGeometry.getBounds(), 0.0f, 0.0f, 1.0f);
    AM_fillAndFrame(*inContext, myGeometry.getBounds(), getColour(kBackground), getColour(kBorder));
    AM_Colour *text = getColour(kText);
    if (!text)
        return;
    // Unbound, the box is the patch's save button and says so.
    inContext->setFontSize(myTextSize);
    inContext->setPaint(text);
    inContext->drawText(bound() ? myShownText : kSavePatchText,
                        {myGeometry.getBounds().x, myGeometry.getBounds().y + myTextVOffset,
                         myGeometry.getBounds().w, myGeometry.getBounds().h},
                        1, 1);
}

void AM_View_PresetSaver::writeProperties(void *inFile) {
    AM_ViewControl::writeProperties(inFile);
    // The pane is stored by its name, which readProperty looks up again.
    if (myClientPane)
        writeScriptProperty(inFile, myName, "clientpane", 1, myClientPane->getName());
}

void AM_View_PresetSaver::readProperty(const char *inName, int32_t inId, const char *inValue) {
    AM_ViewControl::readProperty(inName, inId, inValue);
    if (!inName || std::strcmp(inName, "clientpane") != 0)
        return;
    // The lookup happens at once, so the pane must already exist when this line of the script is
    // read. An unknown name or a control that is no container leaves no pane attached.
    AM_ViewControl *pane = AM_findControl(myViewMan, inValue ? inValue : "");
    myClientPane = pane && isContainer(pane) ? pane : nullptr;
}
