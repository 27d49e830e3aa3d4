/*
 * Shows a row or column of cells, one for each layer of an attached pane, or for each text of an
 * integer parameter when no pane is attached. A press selects the pane's layer and sets the
 * parameter if one is bound; a parameter value coming in moves the pane to the matching layer
 * through synchronise. The pane is held as a plain pointer that receive clears when the pane is
 * deleted. A default layer is kept in the preferences under the control's name and selected again
 * once a script has loaded.
 */
#include "gui/controls/AM_View_LayerSelector.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const PortDescriptor kLayerSelectorPorts[] = {{0, "integer", 1, AM_PortTypes::kInt}};
const char kLayerSelectorColourSlots[5][32] = {"Background", "Border", "Text", "BackgroundHilite",
                                               "TextHilite"};
const char kLayerSelectorGraphicSlots[2][32] = {"SelectorBackground", "SelectorForeGround"};
// These are indexes into kLayerSelectorColourSlots, so both lists must keep the same order.
enum LayerSelectorColour {
    kLayerSelectorBackground,
    kLayerSelectorBorder,
    kLayerSelectorText,
    kLayerSelectorBackgroundHilite,
    kLayerSelectorTextHilite
};

// kSetDefault and kToggleSkip may share the number 1 because they belong to different menus, which
// menuCommand tells apart by menu id.
constexpr int kSetDefault = 1, kToggleSkip = 1, kToggleVertical = 2;

// trunc(x) as an int, for finite values within reach; anything else answers the fallback.
int truncatedOr(double inValue, int inFallback) {
    // The limits lie within the range of int, so the conversion below is defined. 2.9 gives 2 and
    // -0.4 gives 0; NaN, infinity and 2e9 give the fallback.
    if (!std::isfinite(inValue) || inValue < -1.0e9 || inValue > 1.0e9)
        return inFallback;
    return static_cast<int>(std::trunc(inValue));
}
} // namespace

AM_View_LayerSelector::AM_View_LayerSelector(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kLayerSelectorType, "LayerSelector");
    // The counts 1, 5 and 2 must match the tables above.
    setup(0, 1, kLayerSelectorPorts, 0, nullptr, 5, kLayerSelectorColourSlots[0], 2,
          kLayerSelectorGraphicSlots[0], false);
    // It takes presses in edit mode too (a designer switches the pane's layers with it).
    myEditState |= kEditPresses;
}

// ---- Ports and the client pane -------------------------------------------------------------------

void AM_View_LayerSelector::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == 0 && inInfo) {
        // Old texts go first, so a parameter that is not accepted as a whole-number one does not
        // show the labels of the one before it.
        myStepped.texts.clear();
        if (controlmenu::acceptsWhole(*inInfo))
            myStepped.takeRange(viewInterface(), *inInfo);
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_LayerSelector::setParameterValue(int inPort, const void *inValue) {
    // The value is stored before synchronise reads it. The pointer has no type, so it must lead to
    // at least as many bytes as the field holds.
    if (inPort == 0 && inValue)
        std::memcpy(&myStepped.value, inValue, sizeof myStepped.value);
    AM_ViewControl::setParameterValue(inPort, inValue);
    if (myClientPane)
        synchronise();
}

void AM_View_LayerSelector::synchronise() {
    // Without a parameter there is no value to follow, and the pane keeps the layer it has.
    if (!myClientPane || !myPorts[0].parameter)
        return;
    // Layers count from 0 and values from the minimum, and the added 0.5 rounds to the nearest.
    // Value 3 with minimum 1 gives 2.5 and so layer 2; a value of 2.9999 still gives layer 2. The
    // fallback -1 fails the range test below.
    const int layer = truncatedOr(static_cast<double>(myStepped.value) - myStepped.minimum + 0.5, -1);
    if (layer >= 0 && layer < myClientPane->getNumLayers() && layer != myClientPane->getCurrentLayer())
        myClientPane->selectLayer(layer);
}

void AM_View_LayerSelector::setClientPane(AM_ViewControl *inPane) {
    // The pane is not owned here, and null detaches it. A newly attached pane is brought to the
    // parameter's layer at once.
    myClientPane = inPane;
    synchronise();
    invalidate();
}

void AM_View_LayerSelector::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    switch (inMessage) {
    case AM_Message_LayerSelected:
        // Panes other than ours send this message too, so the sender is checked before repainting.
        if (myClientPane && inSender == myClientPane)
            invalidate();
        break;
    case AM_Message_ControlDeleted:
        // A deleted pane must not stay attached.
        if (myClientPane && inSender == myClientPane)
            myClientPane = nullptr;
        break;
    case AM_Message_ScriptLoaded:
        // The default is stored as a layer name, not a number, so it still finds its layer after
        // the layers change order. The first match wins, and a name that no longer exists leaves
        // the pane as it is. The inner break ends only the loop.
        if (myClientPane && myViewMan)
            if (const char *wanted = myViewMan->getPrefs().get(myName, "default", 0))
                for (int i = 0; i < myClientPane->getNumLayers(); ++i) {
                    const char *layer = myClientPane->getLayerName(i);
                    if (layer && std::strcmp(layer, wanted) == 0) {
                        myClientPane->selectLayer(i);
                        break;
                    }
                }
        break;
    default:
        break;
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// ---- Clicks ------------------------------------------------------------------------------------

float AM_View_LayerSelector::axisOrigin() const {
    // Clicks are measured inside a margin of 1 on each side: a control 102 wide has an axis of
    // 100.
    return myVertical ? myGeometry.getBounds().y + 1.0f : myGeometry.getBounds().x + 1.0f;
}
float AM_View_LayerSelector::axisLength() const {
    return myVertical ? myGeometry.getBounds().h - 2.0f : myGeometry.getBounds().w - 2.0f;
}
int AM_View_LayerSelector::cellCount(int inItems) const {
    // Hiding the selected one of 4 items leaves 3 cells. A single item still counts as one cell.
    return mySkipSelected && inItems > 1 ? inItems - 1 : inItems;
}

void AM_View_LayerSelector::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    // The second press of two quick ones acts like the first, so fast clicking from cell to cell
    // loses none.
    mouseDown(inX, inY, inModifiers);
}

bool AM_View_LayerSelector::mouseDown(float inX, float inY, uint32_t inModifiers) {
    const float coordinate = myVertical ? inY : inX;
    const float origin = axisOrigin(), length = axisLength();
    if (myClientPane && (inModifiers & AM_Modifier::kSecondary) && myViewMan) {
        const float point[2] = {inX, inY};
        // The menu opens with id 0, by which menuCommand recognises its entries.
        myViewMan->getMenus().begin(this, point, 0);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kSetDefault), "set current to default", 0, 0,
                                      nullptr);
        myViewMan->runPopupMenu(0);
    } else if (myClientPane && length > 0.0f) {
        const int n = myClientPane->getNumLayers(), current = myClientPane->getCurrentLayer();
        // With 4 layers on an axis of 100, a press 59 along it gives 59 * 4 / 100 = 2.36 and so
        // layer 2.
        int k = truncatedOr((static_cast<double>(coordinate) - origin) * cellCount(n) / length, -1);
        // The hidden cell has no place on the axis, so positions from the current layer on mean
        // one layer further. With layer 1 hidden, cells 0, 1 and 2 stand for layers 0, 2 and 3.
        if (mySkipSelected && k >= current)
            ++k;
        if (k >= 0 && k < n && k != current)
            myClientPane->selectLayer(k);
    }
    if (myPorts[0].parameter && length > 0.0f) {
        // Both ends of the range count, hence the 1. From 1 to 4 there are 4 values, and a press
        // at 0.59 of the axis gives 4 * 0.59 + 1 = 3.36 and so 3.
        const double span = static_cast<double>(myStepped.maximum) - myStepped.minimum + 1.0;
        const double position =
            span * (static_cast<double>(coordinate) - origin) / length + myStepped.minimum;
        if (std::isfinite(position)) {
            float value = static_cast<float>(std::trunc(position));
            // A press at the far end would give 5 in that example, one past the maximum, so it is
            // clamped to 4.
            value = std::clamp(value, myStepped.minimum, myStepped.maximum);
            setParameterValueFromUser(0, &value);
        }
    }
    return false;
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_LayerSelector::storeDefault() {
    if (!myClientPane || !myViewMan)
        return;
    // A layer without a name cannot be found again later, so nothing is stored for it. Control
    // name and key must match those read on AM_Message_ScriptLoaded.
    if (const char *layer = myClientPane->getLayerName(myClientPane->getCurrentLayer()))
        myViewMan->getPrefs().set(myName, "default", layer, 0, 0);
}

bool AM_View_LayerSelector::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [kind, command] = AM_Menu::splitCode(inEntry.id);
    // The popup from mouseDown ends here whatever was chosen, so its codes do not reach the edit
    // menu tests.
    if (inMenuId == 0) {
        if (kind == 5 && command == kSetDefault)
            storeDefault();
        return true;
    }
    if (inMenuId == AM_Menu::kEditMenuId && kind == 5) {
        if (command == kToggleSkip)
            mySkipSelected = !mySkipSelected;
        else if (command == kToggleVertical)
            myVertical = !myVertical;
        invalidate();
        return true;
    }
    if (inMenuId == AM_Menu::kEditMenuId && kind == AM_Menu::kAttachKind) {
        // For attach entries the data pointer is taken to be the pane itself.
        setClientPane(static_cast<AM_ViewControl *>(inEntry.data));
        return true;
    }
    return false;
}

void AM_View_LayerSelector::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    // Choices from these entries come back to menuCommand as kAttachKind, the two toggles below as
    // kind 5.
    controlmenu::addAttachPaneItems(vm->getMenus(), *this, AM_Message_FillLayerPaneMenu, myClientPane);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kToggleVertical), "vertical", 0,
                           AM_Menu::checkFlags(myVertical), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kToggleSkip), "skip selected", 0,
                           AM_Menu::checkFlags(mySkipSelected), nullptr);
}

// ---- Drawing -----------------------------------------------------------------------------------

void AM_View_LayerSelector::drawCells(AM_Context *inContext, int inItems, int inCurrent, bool inFromPane) {
    // inFromPane selects where the labels come from, and when it is true a client pane must be
    // attached. The border colour must exist as well; draw calls this only when it does.
    AM_Colour *border = getColour(kLayerSelectorBorder), *text = getColour(kLayerSelectorText);
    AM_Colour *hilite = getColour(kLayerSelectorBackgroundHilite),
              *textHilite = getColour(kLayerSelectorTextHilite);
    const AM_Rect inner{myGeometry.getBounds().x + 1.5f, myGeometry.getBounds().y + 1.5f,
                        myGeometry.getBounds().w - 3.0f, myGeometry.getBounds().h - 3.0f};
    const bool vertical = inFromPane && myVertical;
    const int cells = cellCount(inItems);
    // A pane without layers ends here, before the division below.
    if (cells <= 0)
        return;
    // An inner width of 100 gives 4 cells of 25, or 3 of about 33.3 when the selected one is
    // hidden.
    const float size = (vertical ? inner.h : inner.w) / static_cast<float>(cells);
    float position = vertical ? inner.y : inner.x;
    for (int i = 0; i < inItems; ++i) {
        // The position does not advance for the hidden item, so the others close up. This is the
        // layout that mouseDown counts on.
        if (mySkipSelected && i == inCurrent)
            continue;
        const AM_Rect cell = vertical ? AM_Rect{inner.x, position, inner.w, size}
                                      : AM_Rect{position, inner.y, size, inner.h};
        if (i == inCurrent) {
            // Without a highlight colour the border colour marks the current cell.
            inContext->setPaint(hilite ? hilite : border);
            inContext->fillRectBlended(cell);
        }
        const char *label = inFromPane ? myClientPane->getLayerName(i) : myStepped.texts.entry(i);
        if (text && label) {
            inContext->setPaint(i == inCurrent && textHilite ? textHilite : text);
            inContext->drawText(label, {cell.x, cell.y - 2.0f, cell.w, cell.h}, 1, 1);
        }
        // The fill and the label may have changed the paint, so the border colour is set again
        // before the line.
        inContext->setPaint(border);
        if (vertical)
            inContext->drawLine({cell.x, cell.y}, {cell.x + cell.w, cell.y}, 1.0f);
        else
            inContext->drawLine({cell.x, cell.y}, {cell.x, cell.y + cell.h}, 1.0f);
        position += size;
    }
}

void AM_View_LayerSelector::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    inContext->setFontSize(9.0f);
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    if (AM_Colour *background = getColour(kLayerSelectorBackground)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    const bool bound = myPorts[0].parameter != nullptr;
    // Outline and cells both depend on the border colour; without it only the background and the
    // foreground graphic are drawn.
    if (AM_Colour *border = getColour(kLayerSelectorBorder)) {
        inContext->setPaint(border);
        const AM_Rect inner{myGeometry.getBounds().x + 1.5f, myGeometry.getBounds().y + 1.5f,
                            myGeometry.getBounds().w - 3.0f, myGeometry.getBounds().h - 3.0f};
        const AM_Point outline[4] = {{inner.x, inner.y},
                                     {inner.x + inner.w, inner.y},
                                     {inner.x + inner.w, inner.y + inner.h},
                                     {inner.x, inner.y + inner.h}};
        inContext->strokePolygon(outline, 4, 1.0f, true);
        // An attached pane takes precedence over the parameter's texts.
        if (myClientPane)
            drawCells(inContext, myClientPane->getNumLayers(), myClientPane->getCurrentLayer(), true);
        else if (!myStepped.texts.empty())
            // The value's cell counts from the minimum, as the texts do.
            drawCells(inContext, myStepped.texts.size(), myStepped.texts.indexOf(myStepped.value), false);
    }
    if (AM_Graphic *foreground = mySlots.getGraphic(1)) {
        float position = 0.5f;
        // The position runs from 0 for the first layer to 1 for the last: layer 2 of 5 gives 2 / 4
        // = 0.5. The lower limit of 1 avoids dividing by zero for a pane with one layer.
        if (myClientPane)
            position = static_cast<float>(myClientPane->getCurrentLayer()) /
                       static_cast<float>(std::max(1, myClientPane->getNumLayers() - 1));
        // A bound parameter overrides the pane's position. Value 3 in a range of 1 to 5 gives 2 /
        // 4 = 0.5, and the limit of 1 again covers a range of zero width.
        if (bound)
            position =
                static_cast<float>(truncatedOr(static_cast<double>(myStepped.value) - myStepped.minimum, 0)) /
                std::max(1.0f, myStepped.maximum - myStepped.minimum);
        foreground->drawDefault(inContext, myGeometry.getBounds(), std::isfinite(position) ? position : 0.0f);
    }
}

// ---- GUI script --------------------------------------------------------------------------------

void AM_View_LayerSelector::writeOwnProperties(FILE *inFile, const std::string &inName) {
    propertyline::writeReference(inFile, inName, "clientpane", myClientPane);
    // Both switches are off unless a line says otherwise, so they are written only when on.
    if (mySkipSelected)
        propertyline::write(inFile, inName, "skipselected", 1, "yes");
    if (myVertical)
        propertyline::write(inFile, inName, "vertical", 1, "yes");
}

void AM_View_LayerSelector::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "clientpane") == 0) {
        AM_ViewControl *pane = AM_findControl(myViewMan, inValue);
        // The pane is looked up by name as the line is read, so it must exist by then. If it does
        // not, the console says so and the attachment stays as it was.
        if (!pane) {
            AM_Console::print("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", myName, inValue);
            return;
        }
        setClientPane(pane);
    } else if (std::strcmp(inName, "skipselected") == 0) {
        // A value other than "yes" turns the switch off here, so a script line can set it either
        // way.
        mySkipSelected = std::strcmp(inValue, "yes") == 0;
        invalidate();
    } else if (std::strcmp(inName, "vertical") == 0) {
        myVertical = std::strcmp(inValue, "yes") == 0;
        invalidate();
    }
}
