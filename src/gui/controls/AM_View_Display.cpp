#include "gui/controls/AM_View_Display.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const int32_t kDisplayValueTypes[] = {k_int, k_target};
const PortDescriptor kDisplayPorts[] = {{0, "integer", 2, kDisplayValueTypes},
                                        {1, "meter", 1, AM_PortTypes::kMeter}};
const char kDisplayColourSlots[3][32] = {"Background", "Border", "Text"};
const char kDisplayGraphicSlots[2][32] = {"DisplayBackground", "DisplayValue"};
enum { kDisplayBackground, kDisplayBorder, kDisplayText };

constexpr int kNoTarget = 0xffff; // "none" in the target popup's high half

} // namespace

AM_View_Display::AM_View_Display(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kDisplayType, "Display");
    setup(0, 2, kDisplayPorts, 0, nullptr, 3, kDisplayColourSlots[0], 2, kDisplayGraphicSlots[0], false);
    myInput.setUsesEditGestures(true);
    if (inViewMan) {
        myLayout.alignment = inViewMan->getPrefs().getInt("Display", "displayTextAlignment", 0, 1);
        myLayout.vAlignment = inViewMan->getPrefs().getInt("Display", "displayTextVAlignment", 0, 1);
        myLayout.size = inViewMan->getPrefs().getFloat("Display", "displayTextSize", 0, 9.0f);
        myLayout.vOffset = inViewMan->getPrefs().getFloat("Display", "displayTextVOffset", 0, -2.0f);
    }
}

bool AM_View_Display::isList() const {
    const ParamInfo *info = myPorts[kValuePort].parameter;
    return info && info->type == static_cast<uint32_t>(k_int);
}

bool AM_View_Display::isTarget() const {
    const ParamInfo *info = myPorts[kValuePort].parameter;
    return info && info->type == static_cast<uint32_t>(k_target);
}

void AM_View_Display::setClientPane(AM_ViewControl *inPane) {
    myClientPane = inPane != this ? inPane : nullptr;
    invalidate();
}

void AM_View_Display::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    // A deleted pane leaves no reference behind.
    if (inMessage == AM_Message_ControlDeleted && inSender && dynamic_cast<AM_ViewControl *>(inSender) == myClientPane)
        myClientPane = nullptr;
}

// ---- Ports and values ---------------------------------------------------------------------------

void AM_View_Display::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == kValuePort && (!inInfo || controlmenu::accepts(kDisplayPorts[0], inInfo))) {
        myTexts.clear();
        if (inInfo && inInfo->type == static_cast<uint32_t>(k_int)) {
            myMinimum = inInfo->minValue;
            myMaximum = inInfo->maxValue;
            myDefault = inInfo->defaultValue;
            myTexts.rebuild(viewInterface(), inInfo);
        }
    } else if (inPort == kMeterPort && inInfo && controlmenu::accepts(kDisplayPorts[1], inInfo)) {
        myMeterMinimum = inInfo->minValue;
        myMeterMaximum = inInfo->maxValue;
        myMeterValue = 0.0f;
        setTimerEnabled(true);
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_Display::followLayer(float inValue) {
    if (!myClientPane)
        return;
    const float offset = inValue - myMinimum + 0.5f;
    const int layer = controlmenu::wholeOr(offset, -1);
    if (offset >= 0.0f && layer >= 0 && layer < myClientPane->getNumLayers() &&
        layer != myClientPane->getCurrentLayer())
        myClientPane->selectLayer(layer);
}

void AM_View_Display::setParameterValue(int inPort, const void *inValue) {
    if (inPort == kValuePort && inValue)
        std::memcpy(&myValue, inValue, sizeof myValue);
    AM_ViewControl::setParameterValue(inPort, inValue);
    if (inPort == kValuePort && inValue)
        followLayer(myValue);
}

void AM_View_Display::setParameterValueFromUser(int inPort, const void *inValue) {
    AM_ViewControl::setParameterValueFromUser(inPort, inValue);
    const ParamInfo *info = myPorts[kValuePort].parameter;
    if (inPort != kValuePort || !info || !inValue || !myViewMan || myViewMan->isInfoLocked())
        return;
    float value;
    std::memcpy(&value, inValue, sizeof value);
    AM_View_Interface *vi = viewInterface();
    AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
    line.control = this;
    line.module = vi ? vi->getModuleInfo(info->moduleIndex) : nullptr;
    AM_STD::copyCut(line.title, sizeof line.title, info->longName);
    if (const char *text = myTexts.at(value))
        AM_STD::copyCut(line.text, sizeof line.text, text);
    else
        AM_STD::sprintv(line.text, "%d", controlmenu::wholeOr(value, 0));
    myViewMan->getInfoLines().setInfoLineState(0, 1);
}

// ---- Tick ---------------------------------------------------------------------------------------

void AM_View_Display::timerTick() {
    const std::optional<float> polled =
        controlmenu::polledValue(myPorts[kMeterPort].parameter, viewInterface(), isVisible());
    if (!polled)
        return;
    const float now = *polled;
    if (now != myMeterValue && !(std::isnan(now) && std::isnan(myMeterValue))) {
        myMeterValue = now;
        invalidate();
    }
}

// ---- Mouse --------------------------------------------------------------------------------------

int AM_View_Display::addValueItems(int inSubMenu) {
    if (!myViewMan)
        return 0;
    const int current = myTexts.indexOf(myValue);
    int ticked = 0;
    for (int i = 0; i < myTexts.size(); ++i) {
        const int item =
            myViewMan->getMenus().addItem(inSubMenu, AM_Menu::itemCode(i, AM_Menu::kValueKind),
                                          myTexts.entry(i), 0, AM_Menu::checkFlags(i == current), nullptr);
        if (i == current)
            ticked = item;
    }
    return ticked;
}

void AM_View_Display::stepValue() {
    float value = myValue + 1.0f;
    if (!(value <= myMaximum) || value < myMinimum)
        value = myMinimum;
    setParameterValueFromUser(kValuePort, &value);
}

bool AM_View_Display::mouseDown(float inX, float inY, uint32_t inModifiers) {
    const float point[2] = {inX, inY};
    if (inModifiers & AM_Modifier::kSecondary) {
        if (!isList() || !myViewMan)
            return false;
        myViewMan->getMenus().begin(this, point, 0);
        int ticked = 0;
        if (myIterate) {
            ticked = addValueItems(0);
            myViewMan->getMenus().addSeparator();
        }
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiLearn), "MidiLearn", 0, 0, nullptr);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiUnLearn), "MidiUnLearn", 0, 0,
                                      nullptr);
        return myViewMan->runPopupMenu(ticked);
    }
    if (isList()) {
        if (myIterate) {
            stepValue();
            return true;
        }
        if (!myViewMan)
            return false;
        myViewMan->getMenus().begin(this, point, 0);
        const int ticked = addValueItems(0);
        return myViewMan->runPopupMenu(ticked);
    }
    if (isTarget())
        return openTargetMenu(point);
    return false;
}

bool AM_View_Display::openTargetMenu(const float *inPoint) {
    AM_View_Interface *vi = viewInterface();
    if (!vi || !myViewMan)
        return false;
    int bound = -1;
    for (int m = 0; m < vi->getNumModules(); ++m)
        if (const ModuleInfo *record = vi->getModuleInfo(m); record && moduleInfoGroup(*record) > bound)
            ++bound;
    myViewMan->getMenus().begin(this, inPoint, 0);
    const int none = myViewMan->getMenus().addItem(0, AM_Menu::itemCode(kNoTarget, AM_Menu::kValueKind),
                                                   "none", 0, AM_Menu::checkFlags(myValue == -1.0f), nullptr);
    int ticked = myValue == -1.0f ? none : 0;
    const int count = std::min(vi->getNumParameters(), kNoTarget);
    for (int group = 0; group <= bound; ++group) {
        myViewMan->getMenus().addSeparator();
        int module = -1, subMenu = -1;
        for (int p = 0; p < count; ++p) {
            const ParamInfo *info = vi->getParameterInfo(p);
            if (!info || info->type != static_cast<uint32_t>(k_float) || (info->flags & 0x100))
                continue;
            if (info->moduleIndex != module) {
                module = info->moduleIndex;
                const ModuleInfo *record = vi->getModuleInfo(module);
                subMenu = record && (record->group & ModuleGroup::kInUse) && moduleInfoGroup(*record) == group
                              ? myViewMan->getMenus().addSubMenu(0, record->longName, 0)
                              : -1;
            }
            if (subMenu < 0)
                continue;
            const bool current = static_cast<float>(p) == myValue;
            const int item = myViewMan->getMenus().addItem(subMenu, AM_Menu::itemCode(p, AM_Menu::kValueKind),
                                                           info->longName, 0, AM_Menu::checkFlags(current),
                                                           const_cast<ParamInfo *>(info));
            if (current)
                ticked = item;
        }
    }
    return myViewMan->runPopupMenu(ticked);
}

void AM_View_Display::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    AM_ViewControl *parent = parentControl();
    if (!myIterate || !parent || !myPorts[kValuePort].parameter)
        return;
    AM_ViewControl *other = parent->getControlInPoint(inX, inY, false);
    if (!other || other == this || other->parentControl() != parent)
        return;
    const AM_Rect bounds = other->geometry().getBounds();
    if (bounds.w != myGeometry.getBounds().w || bounds.h != myGeometry.getBounds().h)
        return;
    float value = myValue;
    other->setParameterValueFromUser(kValuePort, &value);
}

void AM_View_Display::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (isList() && myIterate)
        stepValue();
}

void AM_View_Display::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    if (!isList())
        return;
    const int low = controlmenu::wholeOr(myMinimum, 0), high = controlmenu::wholeOr(myMaximum, 0);
    const int candidate =
        std::clamp(controlmenu::wholeOr(myValue, low) + std::clamp(inDelta, -1, 1), low, std::max(low, high));
    auto value = static_cast<float>(candidate);
    if (value != myValue)
        setParameterValueFromUser(kValuePort, &value);
}

// ---- Menus --------------------------------------------------------------------------------------

bool AM_View_Display::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [kind, index] = AM_Menu::splitCode(inEntry.id);
    if (inMenuId == 0 && kind == 5) {
        controlmenu::learnCommand(myViewMan, myPorts[kValuePort].parameter, index);
        return true;
    }
    if (inMenuId == 0 && kind == AM_Menu::kValueKind) {
        float value = static_cast<float>(index);
        if (isList())
            value += myMinimum;
        else if (isTarget() && index == kNoTarget)
            value = -1.0f;
        if (value != myValue)
            setParameterValueFromUser(kValuePort, &value);
        if (myClientPane && index < myClientPane->getNumLayers() && index != myClientPane->getCurrentLayer())
            myClientPane->selectLayer(index);
        return true;
    }
    if (inMenuId == AM_Menu::kEditMenuId) {
        if (kind == 16) {
            setClientPane(static_cast<AM_ViewControl *>(inEntry.data));
            return true;
        }
        if (kind == 5 && (index == 1 || index == 2)) {
            (index == 1 ? myIterate : myInvisibleDefault) ^= true;
            invalidate();
            return true;
        }
    }
    return false;
}

void AM_View_Display::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    controlmenu::addAttachPaneItems(vm->getMenus(), *this, AM_Message_FillLayerPaneMenu, myClientPane);
    vm->getMenus().addItem(0, AM_Menu::ownCode(1), "iterate", 0, AM_Menu::checkFlags(myIterate), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(2), "invisible Default", 0,
                           AM_Menu::checkFlags(myInvisibleDefault), nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------------

const char *AM_View_Display::shownText() {
    if (!myTexts.empty())
        return myTexts.at(myValue);
    if (!isTarget())
        return nullptr;
    if (myValue == -1.0f)
        return "none";
    AM_View_Interface *vi = viewInterface();
    const int index = controlmenu::wholeOr(myValue, -1);
    const ParamInfo *info = vi && index >= 0 && static_cast<float>(index) == std::trunc(myValue)
                                ? vi->getParameterInfo(index)
                                : nullptr;
    const ModuleInfo *module = info ? vi->getModuleInfo(info->moduleIndex) : nullptr;
    if (!info || !module)
        return nullptr;
    AM_STD::sprintv(myTargetText, "%s: %s", module->shortName, info->longName);
    return myTargetText;
}

void AM_View_Display::draw(AM_Context *inContext) {
    if (!inContext || (myInvisibleDefault && myValue == myDefault))
        return;
    inContext->setFontSize(myLayout.size);
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    AM_fillAndFrame(*inContext, myGeometry.getBounds(), getColour(kDisplayBackground),
                    getColour(kDisplayBorder));
    if (AM_Graphic *valueGraphic = mySlots.getGraphic(1)) {
        const bool meter = myPorts[kMeterPort].parameter != nullptr;
        const float low = meter ? myMeterMinimum : myMinimum, high = meter ? myMeterMaximum : myMaximum;
        const float value = meter ? myMeterValue : myValue;
        // A degenerate range draws at position 0; engine values outside it at the nearest end.
        const float position = high != low ? (value - low) / (high - low) : 0.0f;
        valueGraphic->drawDefault(inContext, myGeometry.getBounds(),
                                  std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f);
        return;
    }
    if (AM_Colour *text = getColour(kDisplayText))
        inContext->setPaint(text);
    else
        inContext->setColourPacked(0x000000ffu);
    const char *shown = shownText();
    if (!shown)
        return;
    const AM_Rect rect{myGeometry.getBounds().x, myGeometry.getBounds().y + myLayout.vOffset,
                       myGeometry.getBounds().w, myGeometry.getBounds().h};
    inContext->drawText(shown, rect, myLayout.alignment, myLayout.vAlignment);
}

// ---- Settings and the GUI script ----------------------------------------------------------------

void AM_View_Display::copySettingsTo(AM_ViewControl *inOther) {
    if (auto *other = dynamic_cast<AM_View_Display *>(inOther); other && other != this) {
        other->myIterate = myIterate;
        other->myLayout = myLayout;
        other->invalidate();
    }
}

void AM_View_Display::writeOwnProperties(FILE *inFile, const std::string &inName) {
    propertyline::writeReference(inFile, inName, "clientpane", myClientPane);
    if (myIterate)
        propertyline::write(inFile, inName, "iterate", 1, "yes");
    if (myInvisibleDefault)
        propertyline::write(inFile, inName, "invisibleDefault", 1, "yes");
}

void AM_View_Display::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "clientpane") == 0) {
        AM_ViewControl *pane = AM_findControl(myViewMan, inValue);
        if (!pane)
            AM_STD::debugLog("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", myName, inValue);
        myClientPane = pane != this ? pane : nullptr;
        if (myPorts[kValuePort].parameter)
            followLayer(myValue);
    } else if (std::strcmp(inName, "iterate") == 0) {
        myIterate = true; // the key alone switches it on, as stored scripts expect
    } else if (std::strcmp(inName, "invisibleDefault") == 0) {
        myInvisibleDefault = true;
    } else {
        return;
    }
    invalidate();
}
