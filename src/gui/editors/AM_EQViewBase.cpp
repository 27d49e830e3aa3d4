// The equaliser views' shared behaviour: values, curves, handles, drags and the menu.
#include "gui/editors/AM_EQViewBase.h"
#include "gui/AM_ControlFrame.h"
#include "gui/AM_GuiMessages.h"
#include "gui/draw/AM_Geometry.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_KindName.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// After the plot editors' copy and paste.
enum EQBaseCommand { kEQBaseClear = 3, kEQBaseFirstMode = 4, kEQBaseLastMode = 11 };
// Indexed by menu item minus kEQBaseFirstMode, so the order here is the mode number. With five
// names, a layout's maxModeItem may be at most 8.
constexpr const char *kModeNames[] = {"EQ", "Peaks", "Filter", "Bandpasses", "panned BPs"};

// Values from the engine, presets and hosts: a non-finite one is kept as 0.
float finiteOrZero(float inValue) {
    return std::isfinite(inValue) ? inValue : 0.0f;
}

// int(value + 0.5) of a list value, for any float.
int listIndex(float inValue) {
    const float v = finiteOrZero(inValue) + 0.5f;
    // Clamped before the cast, because converting a float outside int's range is undefined. 1.7
    // becomes 2.2 and gives 2; truncation is toward zero, so -1.0 becomes -0.5 and gives 0.
    return static_cast<int>(std::clamp(v, -1.0e6f, 1.0e6f));
}

} // namespace

AM_EQViewBase::AM_EQViewBase(AM_ViewMan *inViewMan, const AM_Rect &inBounds, const Layout &inLayout)
    : AM_PlotEditor(inViewMan, inBounds), myLayout(inLayout) {
    const int settings = getSettingCount();
    // The layout's two default arrays must each hold at least getSettingCount() values. They stand
    // in until the ports deliver real ones.
    std::copy(inLayout.defaults, inLayout.defaults + settings, mySettings);
    std::copy(inLayout.meterDefaults, inLayout.meterDefaults + settings, myMeters);
}

void AM_EQViewBase::setUpView(const AM_ControlTypeRow &inType) {
    static const char kColourSlots[4][32] = {"Background", "Border", "Value", "Meter"};
    nameKind(*this, myLayout.typeName, myInstance, inType);
    // Ports run settings, then meters in the same order, then the mode as the highest, hence
    // getModePort() + 1. Graphic slots are the background, one handle per band and the output gain
    // handle, hence bands + 2.
    setup(AM_GuiType::kKeepsWheel, getModePort() + 1, myLayout.ports, 0, nullptr, 4, kColourSlots[0],
          myLayout.bands + 2, myLayout.graphicSlots, true);
}

// ---- Values --------------------------------------------------------------------------------------

const void *AM_EQViewBase::fetchParameterValue(int inPort) {
    // Gives the address of the live array element, not a copy. Meter and mode ports yield null.
    return inPort >= 0 && inPort < getSettingCount() ? &mySettings[inPort] : nullptr;
}

void AM_EQViewBase::setParameterValue(int inPort, const void *inValue) {
    const int settings = getSettingCount();
    if (inValue && inPort >= 0 && inPort <= getModePort()) {
        float value;
        // Copied bytewise, since the untyped pointer carries no promise of float alignment.
        std::memcpy(&value, inValue, sizeof value);
        if (inPort < settings)
            mySettings[inPort] = finiteOrZero(value);
        else if (inPort < 2 * settings)
            myMeters[inPort - settings] = finiteOrZero(value);
        else
            myMode = listIndex(value);
    }
    // Reached for null values and foreign ports too, and passes on the caller's bytes, not the
    // cleaned value kept above.
    AM_ViewControl::setParameterValue(inPort, inValue);
}

void AM_EQViewBase::timerTick() {
    AM_View_Interface *vi = viewInterface();
    const int settings = getSettingCount();
    for (int port = settings; vi && port < 2 * settings; ++port) {
        const ControlPort *bound = myPorts.getPort(port);
        if (!bound || !bound->parameter)
            continue;
        const void *value = vi->getParameterValue(bound->parameter->id);
        if (!value)
            continue;
        float now;
        std::memcpy(&now, value, sizeof now);
        // The new value is cleaned before the comparison because the stored one was. A raw NaN
        // equals nothing, so it would count as a change on each tick.
        if (finiteOrZero(now) != myMeters[port - settings])
            setParameterValue(port, &now);
    }
}

// Drags, menu commands and the meter copy change values through here instead of writing mySettings
// themselves.
void AM_EQViewBase::sendSetting(int inPort, float inValue) {
    setParameterValueFromUser(inPort, &inValue);
}

// Only meter ports that are bound give their values: unbound ones hold defaults, not what the
// module uses, and copying those would wipe the user's settings.
void AM_EQViewBase::copyFromMeters() {
    const int settings = getSettingCount();
    for (int i = 0; i < settings; ++i) {
        const ControlPort *meter = myPorts.getPort(settings + i);
        if (meter && meter->parameter)
            sendSetting(i, myMeters[i]);
    }
}

// ---- Curves and handles ------------------------------------------------------------------------

void AM_EQViewBase::computeCurve(bool inMeters, AM_Point *outPoints) const {
    const float *values = inMeters ? myMeters : mySettings;
    const bool filterModes = myMode >= 2 && myMode <= 4;
    const float outputGain = values[outputGainPort()];
    const float base = filterModes ? myGeometry.getBounds().y + myGeometry.getBounds().h - 10.0f
                                   : middleY() - (inMeters ? 2.0f * outputGain : 0.0f);
    float y[kPoints];
    std::fill(y, y + kPoints, base);
    for (int band = 0; band < myLayout.bands; ++band) {
        const AM_EQBandShapes::ShapeFunction shape = myLayout.shapeOf(myMode, band);
        if (!shape)
            continue;
        // In filter modes the output gain goes into each band's height instead, so the base line
        // stays put. Band gain 6 with output gain -2 gives an amount of 8, and addLowpass then
        // puts its passband 8 + 48 = 56 pixels up.
        const float gain = values[gainPort(band)] + (filterModes && inMeters ? outputGain : 0.0f);
        shape(y, kPoints, values[freqPort(band)], 2.0f * gain, values[qPort(band)]);
    }
    for (int k = 0; k < kPoints; ++k)
        outPoints[k] = {myGeometry.getBounds().x + kXOffset + 2.0f * static_cast<float>(k), y[k]};
}

AM_Rect AM_EQViewBase::handleRect(int inHandle) const {
    // Slot 0 is the background, so handle n uses slot n + 1. Without a graphic the rectangle has
    // no size.
    const AM_Graphic *graphic = mySlots.getGraphic(1 + inHandle);
    const float w = graphic ? graphic->getWidth() : 0.0f, h = graphic ? graphic->getHeight() : 0.0f;
    if (inHandle >= myLayout.bands) {
        const float gain = mySettings[outputGainPort()];
        // Past 24 either way the handle parks at 28, which is 56 pixels from the middle, while the
        // value itself may go on to 36. A gain of 30 is therefore drawn at 28.
        const float shown = gain > 24.0f ? 28.0f : (gain < -24.0f ? -28.0f : gain);
        return {myGeometry.getBounds().x + myGeometry.getBounds().w - w, middleY() - h / 2.0f - 2.0f * shown,
                w, h};
    }
    // Same x mapping as computeCurve, so the handle's centre lies over the curve point its
    // frequency names: 50 is 100 pixels right of the first point.
    const float centreX = myGeometry.getBounds().x + kXOffset + 2.0f * mySettings[freqPort(inHandle)];
    return {centreX - w / 2.0f, middleY() - h / 2.0f - 2.0f * mySettings[gainPort(inHandle)], w, h};
}

void AM_EQViewBase::drawCurve(AM_Context *inContext, bool inMeters) {
    AM_Point points[kPoints];
    computeCurve(inMeters, points);
    for (int k = 0; k + 1 < kPoints; ++k)
        inContext->drawLine(points[k], points[k + 1], 1.0f);
}

void AM_EQViewBase::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    inContext->pushClip();
    inContext->intersectClip(myGeometry.getBounds());
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds());
    drawControlFrame(inContext, myGeometry.getBounds(), getColour(0), getColour(1));
    // The meter curve goes first so that the settings curve, and then the handles, lie on top. A
    // missing colour leaves its curve out.
    if (AM_Colour *colour = getColour(3)) {
        inContext->setPaint(colour);
        drawCurve(inContext, true);
    }
    if (AM_Colour *colour = getColour(2)) {
        inContext->setPaint(colour);
        drawCurve(inContext, false);
    }
    for (int handle = 0; handle <= myLayout.bands; ++handle)
        if (AM_Graphic *graphic = mySlots.getGraphic(1 + handle))
            graphic->drawDefault(inContext, handleRect(handle));
    inContext->popClip();
}

// ---- Mouse ---------------------------------------------------------------------------------------

bool AM_EQViewBase::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // Cleared before any early return, so a drag after a meter copy or a menu moves nothing.
    myDragged = -1;
    if (inModifiers & AM_Modifier::kAlt) {
        copyFromMeters();
        return false;
    }
    mySecondary = (inModifiers & AM_Modifier::kSecondary) != 0;
    myLastY = inY;
    // Bands first, then the output gain; a handle without a graphic cannot be hit.
    for (int handle = 0; handle <= myLayout.bands; ++handle) {
        if (mySlots.getGraphic(1 + handle) && pointInRect(handleRect(handle), inX, inY)) {
            myDragged = handle;
            return true;
        }
    }
    // Tested after the handles: a secondary press on a band handle starts a Q drag, and the menu
    // opens elsewhere.
    if (mySecondary) {
        openMenu(inX, inY);
        return false;
    }
    return true;
}

void AM_EQViewBase::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    const float dy = inY - myLastY;
    // Updated even when no handle is held, so dy is always the movement since the last event.
    myLastY = inY;
    if (myDragged < 0)
        return;
    // Relative drag, two pixels per unit: 10 pixels up makes dy -10 and adds 5.
    if (myDragged == myLayout.bands) {
        if (dy != 0.0f)
            sendSetting(outputGainPort(), std::clamp(mySettings[outputGainPort()] - dy / 2.0f, -36.0f, 36.0f));
        return;
    }
    const int band = myDragged;
    // Also relative, one Q unit per pixel, upward raising it.
    if (mySecondary) {
        if (dy != 0.0f)
            sendSetting(qPort(band), std::clamp(mySettings[qPort(band)] - dy, 0.0f, 100.0f));
        return;
    }
    // Gain 0 lies on the middle line the handle is drawn on, at any height.
    const float frequency = (inX - (myGeometry.getBounds().x + kXOffset)) / 2.0f;
    const float gain = (middleY() - inY) / 2.0f;
    // Frequency and gain follow the pointer absolutely, inverting handleRect, so a handle grabbed
    // off centre jumps to the pointer. 0..100 are the curve's point indices.
    sendSetting(freqPort(band), std::clamp(frequency, 0.0f, 100.0f));
    sendSetting(gainPort(band), std::clamp(gain, -24.0f, 24.0f));
}

void AM_EQViewBase::mouseUp(float inX, float inY, uint32_t inModifiers) {
    // The release position counts as a last drag step, so myDragged may be cleared only
    // afterwards. Even a plain click on a band handle thus sends its frequency and gain.
    mouseDrag(inX, inY, inModifiers);
    myDragged = -1;
}

// ---- Menu ----------------------------------------------------------------------------------------

void AM_EQViewBase::openMenu(float inX, float inY) {
    AM_ViewMan *vm = myViewMan;
    if (!vm)
        return;
    const float point[2] = {inX, inY};
    beginOwnMenu(point, true);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kEQBaseClear), "clear", 0, 0, nullptr);
    // Modes are offered only when the mode port is bound to a parameter.
    const ControlPort *mode = myPorts.getPort(getModePort());
    if (mode && mode->parameter) {
        vm->getMenus().addSeparator();
        for (int item = kEQBaseFirstMode; item <= myLayout.maxModeItem; ++item)
            vm->getMenus().addItem(0, AM_Menu::ownCode(item), kModeNames[item - kEQBaseFirstMode], 0, 0,
                                   nullptr);
    }
    vm->runPopupMenu(0);
}

bool AM_EQViewBase::ownCommand(int inCommand, const AM_PopupMenuItem &) {
    const int settings = getSettingCount();
    if (inCommand >= kEQBaseFirstMode && inCommand <= kEQBaseLastMode) {
        // Undoes the offset openMenu used: item 6 selects mode 2.
        sendSetting(getModePort(), static_cast<float>(inCommand - kEQBaseFirstMode));
        return true;
    }
    switch (inCommand) {
    case kCopy:
        // The clipboard belongs to the layout, so views given the same pointer can paste each
        // other's settings. It must hold getSettingCount() floats; the mode is not among them.
        std::copy(mySettings, mySettings + settings, myLayout.clipboard);
        return true;
    case kPaste:
        for (int i = 0; i < settings; ++i)
            sendSetting(i, myLayout.clipboard[i]);
        return true;
    case kEQBaseClear:
        // Defaults come from the bound parameters, not the layout. Unbound ports, and types from
        // k_meter up, keep their values.
        for (int i = 0; i < settings; ++i) {
            const ControlPort *port = myPorts.getPort(i);
            if (port && port->parameter && paramValueType(*port->parameter) < k_meter)
                sendSetting(i, port->parameter->defaultValue);
        }
        return true;
    default:
        return true; // other own items do nothing
    }
}
