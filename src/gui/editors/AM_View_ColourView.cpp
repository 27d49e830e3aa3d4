/*
 * Shows one colour or gradient as a swatch and keeps the controls around it in step. The current
 * colour can change through the wheel, the popup menu, a select message or the script; most of
 * these paths end in showColour, which pushes the channels to the bound ports, fills the info
 * line, announces the change and, in main editor mode, lays out a column of channel fields per
 * gradient element. Port values travel the other way through listenedValueChanged. A control that
 * asked for a colour is remembered with its slot, so that a later menu choice can be sent back to
 * it.
 */
#include "gui/editors/AM_View_ColourView.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_Context.h"
#include "gui/editors/AM_View_EditMenus.h"

#include <cstdio>
#include <cstring>

namespace {
// One code serves two items: with a colour as the item's data it selects that colour, without data
// it creates a new one.
constexpr int32_t kChooseColour = 18;
constexpr int32_t kRename = AM_Menu::ownCode(1);
constexpr int32_t kNewGradient = AM_Menu::ownCode(2);
constexpr int32_t kAddElement = AM_Menu::ownCode(3);
// Has the same value as kRename; menuCommand tells them apart by the menu id, so it must test the
// edit menu first.
constexpr int32_t kMainEditorItem = AM_Menu::ownCode(1);
constexpr int kChannels = 5;         // red, green, blue, alpha, location
constexpr float kSliderStep = 18.0f; // between the channel fields of one element

const int32_t kColourViewContinuous[] = {k_float};
const PortDescriptor kColourViewListeners[] = {{0, "Red", 1, kColourViewContinuous},
                                               {1, "Green", 1, kColourViewContinuous},
                                               {2, "Blue", 1, kColourViewContinuous},
                                               {3, "Alpha", 1, kColourViewContinuous}};
const char kColourViewSlots[1][32] = {"Background"};

// Row and channel count from 1 in the name, so the location field of the second element is
// "*i*ColSlider_2_5".
void sliderName(char (&outName)[kGuiNameSize], int inRow, int inChannel) {
    AM_STD::sprintv(outName, "*i*ColSlider_%d_%d", inRow, inChannel);
}

float channelOf(const AM_Colour &inColour, int inChannel) {
    switch (inChannel) {
    case 0:
        return inColour.getRed();
    case 1:
        return inColour.getGreen();
    case 2:
        return inColour.getBlue();
    default:
        return inColour.getAlpha();
    }
}
} // namespace

AM_View_ColourView::AM_View_ColourView(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kColourViewType, "ColourView", 1);
    // The same name is passed for the colour slot and the graphic slot; draw reads both at index
    // 0.
    setup(0, 0, nullptr, 4, kColourViewListeners, 1, kColourViewSlots[0], 1, kColourViewSlots[0], false);
}

// ---- Changes --------------------------------------------------------------------------------------

void AM_View_ColourView::showColour() {
    // A null colour is allowed here: the label says so, validateColourChange returns at once, and
    // the swatch is still redrawn.
    setLabelText(myColour ? myColour->getName() : "no colour");
    validateColourChange();
    invalidate();
}

// Followers take a browser's colour.
void AM_View_ColourView::offerColour() {
    // The index -1 marks this as an offer rather than a request for a slot, so receivers of this
    // class leave their target alone and only followers take the colour.
    notify(AM_GuiType::kControl, AM_Message_ColourViewSelectColour, -1, myColour);
}

void AM_View_ColourView::validateColourChange() {
    if (!myColour)
        return;
    AM_STD::debugLog("validateColourChange()");
    // Listener slots 0 to 3 are red, green, blue and alpha, the order channelOf uses. Ports that
    // are not bound to an owner are skipped.
    for (int slot = 0; slot < 4 && slot < myPorts.getNumListeners(); ++slot) {
        ControlPort *port = myPorts.getListener(slot);
        if (port && port->owner && port->descriptor) {
            const float value = channelOf(*myColour, slot);
            port->owner->setParameterValue(port->descriptor->id, &value);
        }
    }
    if (myViewMan) {
        AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(1);
        line.control = this;
        line.module = nullptr;
        AM_STD::copyCut(line.title, sizeof line.title, myColour->getName());
        AM_STD::sprintv(line.text, "RGBA: %X",
                        static_cast<unsigned>(ColourMath::packedWord(myColour->getValue())));
        myViewMan->getInfoLines().setInfoLineState(1, 0);
    }
    // Sent after the ports have their values, so receivers of the message that read those find the
    // new colour there.
    notify(0, AM_Message_ColourChanged, 0, myColour);
    if (myMainEditor)
        layoutMainEditor();
}

void AM_View_ColourView::layoutMainEditor() {
    // Rows beyond kMaxRows get no fields, even if the gradient holds more elements.
    const int rows = std::min(myColour->getElementCount(), kMaxRows);
    const float width = myGeometry.getBounds().w;
    AM_ViewControl *parent = parentControl();
    if (parent) {
        const AM_Rect pane = parent->geometry().getBounds();
        // resizeBy takes differences, so the present size is subtracted and a repeated layout adds
        // nothing. With a width of 40 and 3 rows the parent becomes 196 by 168 and this view 120
        // high, one square of 40 per row.
        parent->geometry().resizeBy(0, 0, width + 156.0f - pane.w,
                                    static_cast<float>(rows) * width + 48.0f - pane.h, false);
        parent->invalidate();
    }
    myGeometry.resizeBy(0, 0, 0, static_cast<float>(rows) * width - myGeometry.getBounds().h, false);
    // The first field is the pattern for all the others; without it the loop below does not run
    // and no field is bound.
    AM_ViewControl *templateSlider = AM_findControl(myViewMan, "*i*ColSlider_1_1");
    char name[kGuiNameSize];
    for (int element = 0; element < rows && templateSlider; ++element) {
        AM_Colour *colour = myColour->getElement(element);
        if (!colour) {
            AM_STD::debugLog("no colour for gradient...");
            break;
        }
        for (int channel = 0; channel < kChannels; ++channel) {
            sliderName(name, element + 1, channel + 1);
            AM_ViewControl *slider = AM_findControl(myViewMan, name);
            if (!slider) {
                // A missing field is cloned once and named, so the next layout finds it by that
                // name. Its offset is the row's top plus 18 per channel: with a width of 40,
                // element 2 and channel 3 give 80 + 54 = 134.
                slider = templateSlider->clone(false, nullptr, 0,
                                               static_cast<float>(element) * width + kSliderStep * channel);
                if (!slider)
                    continue;
                slider->setName(name);
            }
            if (auto *field = dynamic_cast<AM_View_EditMenus *>(slider))
                field->bindColourChannel(this, colour, channel);
            slider->setLayerMask(AM_ViewControl::kShownLayer);
        }
    }
    // Rows left from a longer gradient must let go of their elements; with 3 rows in use this
    // starts at row 4.
    hideRowsFrom(rows + 1);
    if (parent && parent->isVisible())
        parent->setVisible(true, -1, false);
}

void AM_View_ColourView::hideRowsFrom(int inFirstRow) {
    char name[kGuiNameSize];
    for (int row = inFirstRow; row <= kMaxRows; ++row)
        for (int channel = 1; channel <= kChannels; ++channel) {
            sliderName(name, row, channel);
            AM_ViewControl *slider = AM_findControl(myViewMan, name);
            // A gap ends only this row; the rows after it are still looked up.
            if (!slider)
                break;
            if (auto *field = dynamic_cast<AM_View_EditMenus *>(slider))
                field->unbind();
            // Row 1 stays shown even when unbound; it holds the field the others are cloned from.
            slider->setLayerMask(row == 1 ? AM_ViewControl::kShownLayer : AM_ViewControl::kHiddenLayer);
        }
}

// The incoming direction of the ports: a value from outside is written straight into the current
// colour. It does not go through validateColourChange, which would set the same ports again.
void AM_View_ColourView::listenedValueChanged(int inSlot, const void *inValue) {
    if (!myColour || !inValue || inSlot < 0 || inSlot > 3)
        return;
    const float value = *static_cast<const float *>(inValue);
    // A reference, so the write below changes the colour object itself and everything that paints
    // with it.
    ColourValue &colour = myColour->getValue();
    float *channels[4] = {&colour.r, &colour.g, &colour.b, &colour.a};
    *channels[inSlot] = value;
    AM_STD::debugLog("changing ColourProperty of %s", myColour->getName());
    notify(0, AM_Message_ColourChanged, 0, myColour);
    if (myViewMan) {
        AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(1);
        line.control = this;
        line.module = nullptr;
        AM_STD::copyCut(line.title, sizeof line.title, myColour->getName());
        AM_STD::sprintv(line.text, "RGBA: %X", static_cast<unsigned>(ColourMath::packedWord(colour)));
        myViewMan->getInfoLines().setInfoLineState(1, 0);
    }
    invalidate();
}

// ---- Messages -------------------------------------------------------------------------------------

void AM_View_ColourView::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    switch (inMessage) {
    case AM_Message_ColourChanged:
        if (inData && inData == myColour)
            invalidate();
        break;
    case AM_Message_ColourMenuEntry: {
        // The sending colour adds itself to the menu whose number inData points to. Elements and
        // immutable colours are left out, the current colour is ticked, and the pointer goes along
        // as item data for menuCommand.
        auto *colour = dynamic_cast<AM_Colour *>(inSender);
        if (colour && inData && colour->isMutable() && !colour->isElement() && myViewMan)
            myViewMan->getMenus().addItem(*static_cast<const int32_t *>(inData), kChooseColour,
                                          colour->getName(), 0, AM_Menu::checkFlags(colour == myColour),
                                          colour);
        break;
    }
    case AM_Message_ColourViewSelectColour: {
        if (inValue < 0 && !isFollower())
            return; // a browser's offer reaches only followers
        // An index from 0 up is a slot of the sender. Both are kept so that a colour chosen later
        // from the menu can be assigned there.
        if (inValue >= 0) {
            myTarget = dynamic_cast<AM_ViewControl *>(inSender);
            myTargetSlot = inValue;
            AM_STD::debugLog("%s AM_Message_ColourViewSelectColour for %s colour %d", myName,
                             myTarget ? myTarget->getName() : "nobody", inValue);
        }
        auto *colour = static_cast<AM_Colour *>(inData);
        if (!colour) {
            // The sender says the slot is empty, whatever its index.
            myColour = nullptr;
            setLabelText("no colour");
            invalidate();
        } else if (colour->isMutable() || !(followsListener() && myMainEditor)) {
            myColour = colour;
            showColour();
        }
        break;
    }
    case AM_Message_TextEdited:
        // The buffer's address identifies the edit as this view's rename; other text edits go on
        // to the base class.
        if (inData == myRenameBuffer) {
            finishRename(myRenameBuffer);
            return;
        }
        break;
    case AM_Message_ControlDeleted:
        // Forgets the target before menuCommand could call a control that is gone.
        if (inSender && inSender == myTarget)
            myTarget = nullptr;
        break;
    case AM_Message_ScriptLoaded:
        myTarget = nullptr; // it belonged to the old design
        break;
    default:
        break;
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// A typed colour name is made script-safe (31 characters); an empty name or one another colour has
// keeps the old name, so the saved script still names each colour once.
void AM_View_ColourView::finishRename(char *ioName) {
    if (!myColour)
        return;
    // Cleaned before the lookup, so the duplicate test sees the name that would really be stored.
    makeScriptSafe(ioName, kGuiNameSize);
    AM_Colour *other = myViewMan ? myViewMan->getRegistry().findColourNamed(ioName) : nullptr;
    // Finding the colour itself is no clash, so confirming an unchanged name is accepted.
    if (!*ioName || (other && other != myColour)) {
        AM_STD::debugLog("colour name '%s' refused", ioName);
    } else {
        myColour->setName(ioName);
        notify(0, AM_Message_ColourChanged, 0, myColour);
    }
    // Set in both cases, so a refused entry falls back to the old name on display.
    setLabelText(myColour->getName());
    invalidate();
}

// ---- Mouse and menus ----------------------------------------------------------------------------

void AM_View_ColourView::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    // A positive delta steps to the next sibling, a negative one to the previous, stopping at
    // either end. With no colour yet, positive starts at the first and negative at the last.
    // Followers do not step.
    if (!isFollower() && inDelta != 0 && myViewMan) {
        AM_Colour *first = myViewMan->getRegistry().getColours();
        if (inDelta > 0) {
            if (!myColour)
                myColour = first;
            else if (auto *next = dynamic_cast<AM_Colour *>(myColour->getNextSibling()))
                myColour = next;
        } else {
            auto *previous = myColour ? dynamic_cast<AM_Colour *>(myColour->getPrevSibling()) : nullptr;
            if (!myColour) {
                AM_Colour *last = first;
                while (last && last->getNextSibling())
                    last = dynamic_cast<AM_Colour *>(last->getNextSibling());
                myColour = last;
            } else if (previous) {
                myColour = previous;
            }
        }
    }
    showColour();
    if (!followsListener())
        offerColour();
}

bool AM_View_ColourView::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // A plain click on a browser or main editor with a colour only offers that colour. A modifier,
    // a missing colour or a follower without the main editor leads to the menu instead.
    if ((!isFollower() || myMainEditor) && inModifiers == 0 && myColour) {
        offerColour();
        return false;
    }
    if (!myViewMan)
        return false;
    const float point[2] = {inX, inY};
    myViewMan->getMenus().begin(this, point, 0);
    myViewMan->getMenus().addItem(0, kChooseColour, "create new Colour", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, kNewGradient, "create new Gradient", 0, 0, nullptr);
    myViewMan->getMenus().addSeparator();
    if (myColour) {
        std::snprintf(myRenameTitle, sizeof myRenameTitle, "Rename %s", myColour->getName());
        myViewMan->getMenus().addItem(0, kRename, myRenameTitle, 0, 0, nullptr);
        // The count is compared less one: if the limit were 8, a count of 8 would still offer the
        // item and a count of 9 would not.
        if (myColour->hasElements() && myColour->getElementCount() - 1 < kMaxGradientElements)
            myViewMan->getMenus().addItem(0, kAddElement, "add Gradient Element", 0, 0, nullptr);
        myViewMan->getMenus().addSeparator();
    }
    int32_t menu = 0;
    // Asks the colours for their entries once the fixed items are in, so they are listed below the
    // separator; receive adds them before the menu runs.
    notify(AM_GuiType::kColour, AM_Message_CountRequest, AM_Message_ColourMenuEntry, &menu);
    myViewMan->runPopupMenu(0);
    return false;
}

AM_Colour *AM_View_ColourView::newElement(AM_Colour *inGradient) {
    auto *element = new AM_Colour(myViewMan, nullptr);
    element->setLocation(1.0f);
    // The element mark keeps this colour out of the list of selectable colours in receive. It
    // becomes a child of the gradient and is not added to the registry here.
    element->setElement(true);
    inGradient->addChild(element);
    return element;
}

bool AM_View_ColourView::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const int32_t code = inEntry.id;
    if (inMenuId == AM_Menu::kEditMenuId) {
        if (code != kMainEditorItem)
            return false;
        myMainEditor = !myMainEditor;
        return true;
    }
    if (inMenuId != AM_Menu::kOwnMenu || !myViewMan)
        return false;
    if (code == kChooseColour || code == kNewGradient) {
        if (code == kChooseColour && inEntry.data) {
            myColour = static_cast<AM_Colour *>(inEntry.data);
        } else if (code == kChooseColour) {
            myColour = new AM_Colour(myViewMan, nullptr); // opaque black, "Colour %d"
            myViewMan->getRegistry().addColour(myColour);
        } else {
            myColour = new AM_Colour(myViewMan, "GRADIENT");
            myColour->setRGBA(1, 1, 1, 1);
            myViewMan->getRegistry().addColour(myColour);
            // A new gradient starts out white with one element at location 1, so there is
            // something to edit at once.
            newElement(myColour);
        }
        showColour();
        if (!isFollower())
            offerColour();
        if (code == kChooseColour) {
            // Hands the chosen or newly created colour to the slot that last asked for one.
            if (myTarget)
                myTarget->receive(this, AM_Message_AssignColour, myTargetSlot, myColour);
            return true;
        }
    } else if (code == kRename && myColour) {
        AM_STD::copyCut(myRenameBuffer, sizeof myRenameBuffer, myColour->getName());
        // The text comes back in myRenameBuffer, and receive finishes the rename when it sees that
        // address.
        myViewMan->openTextEditor(this, kGuiNameSize, myColour->getName(), myRenameBuffer, kGuiNameSize,
                                  false);
    } else if (code == kAddElement && myColour && myColour->hasElements()) {
        // The limit is tested here as well as when the menu is built, so no path adds an element
        // beyond it.
        if (myColour->getElementCount() - 1 >= kMaxGradientElements) {
            AM_STD::debugLog("gradient %s holds %d elements already", myColour->getName(),
                             kMaxGradientElements);
        } else {
            AM_Colour *element = newElement(myColour);
            AM_STD::debugLog("adding colour %s to %s", element->getName(), myColour->getName());
            validateColourChange();
            invalidate();
        }
    }
    return false;
}

void AM_View_ColourView::addOwnEditItems(const float *) {
    myViewMan->getMenus().addSeparator();
    myViewMan->getMenus().addItem(0, kMainEditorItem, "MainEditor", 0, AM_Menu::checkFlags(myMainEditor),
                                  nullptr);
}

// ---- Drawing and script -------------------------------------------------------------------------

void AM_View_ColourView::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    // Leaves a border of one unit on each side for the fills; a background graphic covers the full
    // bounds.
    const AM_Rect inner{myGeometry.getBounds().x + 1, myGeometry.getBounds().y + 1,
                        myGeometry.getBounds().w - 2, myGeometry.getBounds().h - 2};
    if (AM_Graphic *background = mySlots.getGraphic(0)) {
        background->draw(inContext, myGeometry.getBounds(), 0.0f, 0.0f, 1.0f);
    } else {
        // A chequer of four quarters shows how transparent the colour is.
        const float halfW = inner.w / 2, halfH = inner.h / 2;
        // Black fills the whole area first, then white covers the top left and bottom right
        // quarters.
        inContext->setColourPacked(0x000000FFu);
        inContext->fillRectBlended(inner);
        inContext->setColourPacked(0xFFFFFFFFu);
        inContext->fillRectBlended({inner.x, inner.y, halfW, halfH});
        inContext->fillRectBlended({inner.x + halfW, inner.y + halfH, inner.w - halfW, inner.h - halfH});
    }
    if (AM_Colour *background = getColour(0)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(inner);
    }
    // Painted last and blended, so whatever lies beneath shows through a colour with partial
    // alpha.
    if (myColour) {
        inContext->setPaint(myColour);
        inContext->fillRectBlended(inner);
    }
}

void AM_View_ColourView::writeControl(void *inFile) {
    AM_ViewControl::writeControl(inFile);
    if (!getTypeName())
        return;
    // Only the name is written, which is why finishRename refuses duplicates: readProperty finds
    // the colour by that name alone.
    if (myColour)
        writeScriptProperty(inFile, myName, "editColour", 0, myColour->getName());
    // Written only when on, since readProperty turns the mode on for any value.
    if (myMainEditor)
        writeScriptProperty(inFile, myName, "MainEditor", 0, "YES");
}

void AM_View_ColourView::readProperty(const char *inName, int32_t inId, const char *inValue) {
    if (inName && std::strcmp(inName, "editColour") == 0) {
        // The name is looked up right away, so the colour must already be registered; otherwise
        // the view has none. Ports and listeners are not told at this point.
        myColour = myViewMan ? myViewMan->getRegistry().findColourNamed(inValue) : nullptr;
        invalidate();
        return;
    }
    if (inName && std::strcmp(inName, "MainEditor") == 0) {
        myMainEditor = true; // whatever the value says
        return;
    }
    AM_ViewControl::readProperty(inName, inId, inValue);
}
