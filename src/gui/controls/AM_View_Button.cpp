/*
 * Turns clicks into values for port 0 and draws the state as graphics, colours and text. In
 * mouseDown a master first tells its listeners, a button with a master hands its on value over and
 * stops, and any other button toggles its value, then its client pane, then runs its action code.
 * The state drawn comes from shownValue, which asks the pane, then the master, then the own value,
 * so myValue alone does not tell what is on screen. Master and pane are borrowed pointers that
 * receive clears when a deletion message arrives from them.
 */
#include "gui/controls/AM_View_Button.h"

#include "AM_Files/AM_FileObject.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const PortDescriptor kButtonPorts[] = {{0, "Button Value", 1, AM_PortTypes::kInt}};
// The enum below indexes these rows, so both must keep the same order. setup gets the first row
// and a count, which needs rows of one fixed width.
const char kButtonColourSlots[5][32] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
// draw picks these by number: 0 in either state, 1 with a frame for each state, 2 only while the
// button is on.
const char kButtonGraphicSlots[3][32] = {"ButtonBackground", "ButtonForeGround", "ButtonONGraphic"};
enum { kButtonViewBackground, kButtonViewBorder, kButtonViewText, kButtonViewBackgroundHilite, kButtonViewTextHilite };

// Lies just past the codes below 100, which menuCommand reads as picks from the command list.
constexpr int kPushOnly = 100;
constexpr int kSite = 616, kForum = 617, kTwitter = 618, kFacebook = 619, kYoutube = 620, kGuide = 621;
constexpr float kButtonFontSize = 9.0f, kButtonTextOffset = -2.0f;
// The "Support" folder below the product's data folder.
constexpr int kSupportFolder = 12;

const int32_t kLink = AM_fourCC("_lnk"), kWeb = AM_fourCC("_web");
const int32_t kNextPreset = AM_fourCC("nepr"), kPreviousPreset = AM_fourCC("pvpr");

// Engine values are outside input: a value word that is no whole number in range sends 0.
int32_t asMessageValue(float inValue) {
    // Both comparisons fail for NaN, which therefore gives 0 too. The limits lie inside the 32-bit
    // range, so the cast is defined; a fraction is cut, 2.7 becoming 2.
    return inValue > -2.0e9f && inValue < 2.0e9f ? static_cast<int32_t>(inValue) : 0;
}
} // namespace

AM_View_Button::AM_View_Button(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kButtonType, "Button");
    setup(0, 1, kButtonPorts, 0, nullptr, 5, kButtonColourSlots[0], 3, kButtonGraphicSlots[0], false);
}

AM_View_Button::~AM_View_Button() = default;

AM_View_Button *AM_View_Button::getMaster() const {
    // Null stands both for no master and for a stored control that is not a button.
    return dynamic_cast<AM_View_Button *>(myMaster);
}

void AM_View_Button::setTexts(const char *inOff, const char *inOn) {
    // A null text is stored as an empty one.
    AM_STD::copyCut(myOffText, kTextSize, inOff ? inOff : "");
    AM_STD::copyCut(myOnText, kTextSize, inOn ? inOn : "");
    invalidate();
}

void AM_View_Button::setAction(int32_t inCode, const char *inText) {
    setTexts(inText, inText);
    myPushOnly = true;
    myActionCode = inCode;
}

void AM_View_Button::setClientPane(AM_ViewControl *inPane) {
    myClientPane = inPane;
    if (inPane)
        inPane->invalidate();
    invalidate();
}

void AM_View_Button::setMaster(AM_View_Button *inMaster) {
    // A button that was its own master would take the master branch in mouseDown and only ever
    // send its on value, so a press could no longer toggle it.
    myMaster = inMaster != this ? inMaster : nullptr;
    invalidate();
}

// ---- Messages and values ------------------------------------------------------------------------

void AM_View_Button::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    auto *sender = dynamic_cast<AM_ViewControl *>(inSender);
    // Only the own master counts; the same message from another button is passed over. While the
    // master is set, shownValue reads the master (or the pane) directly, so what this message
    // mainly brings is the redraw.
    if (inMessage == AM_Message_MasterButtonSwitched && sender && sender == myMaster) {
        AM_STD::debugLog("receiving AM_Message_MasterButtonSwitched");
        myValue = static_cast<float>(inValue);
        invalidate();
    } else if (inMessage == AM_Message_ControlDeleted && sender) {
        // A deleted master or pane leaves no reference behind.
        if (sender == myMaster)
            myMaster = nullptr;
        if (sender == myClientPane)
            myClientPane = nullptr;
    }
}

void AM_View_Button::setPortParameter(int inPort, const ParamInfo *inInfo) {
    // A parameter that is refused leaves the old range in place, yet the binding still goes to the
    // control base.
    if (inPort == 0 && inInfo && controlmenu::acceptsWhole(*inInfo)) {
        myMinimum = inInfo->minValue;
        myMaximum = inInfo->maxValue;
        myDefault = inInfo->defaultValue;
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_Button::setParameterValue(int inPort, const void *inValue) {
    // Copying the bytes reads the float whatever the alignment of the incoming pointer.
    if (inPort == 0 && inValue)
        std::memcpy(&myValue, inValue, sizeof myValue);
    AM_ViewControl::setParameterValue(inPort, inValue);
    // myValue is stored by now, so a slave that redraws on this message finds the new state
    // through shownValue. A null value also gets here and sends the value already held.
    if (inPort == 0 && myIsMaster) {
        AM_STD::debugLog("sending AM_Message_MasterButtonSwitched");
        notify(0, AM_Message_MasterButtonSwitched, asMessageValue(myValue), nullptr);
    }
}

// ---- Mouse --------------------------------------------------------------------------------------

void AM_View_Button::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    // The second press of a double click counts as a full press, so fast clicking toggles each
    // time. For a push-only button the release follows at once, provided mouseDown returned true.
    if (mouseDown(inX, inY, inModifiers) && myPushOnly)
        mouseUp(inX, inY, inModifiers);
}

bool AM_View_Button::mouseDown(float inX, float inY, uint32_t inModifiers) {
    const float point[2] = {inX, inY};
    // The learn menu needs a parameter on port 0; without one a secondary click carries on as an
    // ordinary press.
    if ((inModifiers & AM_Modifier::kSecondary) != 0 && getParamInfo(0)) {
        if (!myViewMan)
            return false;
        myViewMan->getMenus().begin(this, point, 0);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiLearn), "MidiLearn", 0, 0, nullptr);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiUnLearn), "MidiUnLearn", 0, 0,
                                      nullptr);
        return myViewMan->runPopupMenu(0);
    }
    // Listeners hear the on value before this press has changed anything, so it is not the final
    // state. setParameterValue sends the message again with the value then held.
    if (myIsMaster) {
        AM_STD::debugLog("am I the master?");
        notify(0, AM_Message_MasterButtonSwitched, asMessageValue(myOnValue), nullptr);
    }
    // A slave selects by writing its own on value to the master's parameter: with slaves at 0, 1
    // and 2, pressing the last sets the master to 2, and only that slave then compares equal in
    // isOn. The message is sent from the master, because receive accepts it from no one else. The
    // slave's own pane and action code are not reached.
    if (AM_View_Button *master = getMaster()) {
        master->notify(0, AM_Message_MasterButtonSwitched, asMessageValue(myOnValue), nullptr);
        float value = myOnValue;
        master->setParameterValueFromUser(0, &value);
        invalidate();
        return false;
    }
    // Anything but the on value goes to on, even a value in between: with a minimum of 0 and an on
    // value of 1, both 0 and 0.5 go to 1, and 1 goes to 0.
    float value = myValue != myOnValue ? myOnValue : myMinimum;
    setParameterValueFromUser(0, &value);
    if (myClientPane) {
        // The pane's present visibility decides, not the value toggled above: a visible pane gives
        // 1 and is hidden, a hidden one gives 0 and is shown.
        value = myClientPane->isVisible() ? 1.0f : 0.0f;
        myValue = value;
        myClientPane->invalidate();
        myClientPane->setVisible(value == 0.0f, -1, false);
    }
    // True just for push-only buttons, the ones whose mouseUp has work to do.
    if (myActionCode == 0)
        return myPushOnly;
    if (myActionCode == kWeb)
        return runWebMenu(point);
    if (myActionCode == kLink) {
        openLink(myOnText);
        return false;
    }
    if (myViewMan)
        myViewMan->getCommands().performCommand(myActionCode, steppedPresetType(), 0);
    return myPushOnly;
}

const char *AM_View_Button::steppedPresetType() {
    if (myActionCode != kNextPreset && myActionCode != kPreviousPreset)
        return nullptr;
    // The list the shared browser shows, as its arrow keys step it.
    AM_ViewControl *browser = AM_findControl(myViewMan, "_ModulePresets");
    // The browser answers by writing through the data pointer, so this stays null without a
    // browser or without an answer. The text is not copied here and should be used at once.
    const char *type = nullptr;
    if (browser)
        browser->receive(this, AM_Message_QueryPresetType, 0, &type);
    return type;
}

void AM_View_Button::mouseUp(float inX, float inY, uint32_t inModifiers) {
    // A latching button keeps its value on release. A push-only one falls back to the minimum,
    // which ends the press that mouseDown began.
    if (!myPushOnly)
        return;
    float value = myMinimum;
    setParameterValueFromUser(0, &value);
}

bool AM_View_Button::runWebMenu(const float *inPoint) {
    if (!myViewMan)
        return false;
    // The choice comes back through menuCommand with menu id 0 and the same numbers, so a new item
    // here also needs its case there.
    myViewMan->getMenus().begin(this, inPoint, 0);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kSite), kSiteLabel, 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kGuide), "user guide", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kForum), "support forum", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kTwitter), "t-ka on Twitter", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kFacebook), "t-ka on Facebook", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kYoutube), "t-ka on Youtube", 0, 0, nullptr);
    return myViewMan->runPopupMenu(0);
}

// Links go through the manager's command, whose opener takes web addresses only.
void AM_View_Button::openLink(const char *inAddress) {
    if (myViewMan)
        myViewMan->getCommands().performCommand(kLink, inAddress, 0);
}

void AM_View_Button::revealSupportFolder() {
    AM_View_Interface *vi = viewInterface();
    if (!vi || !myViewMan)
        return;
    const AM_PluginInfo &info = myViewMan->getPluginInfo();
    // An empty maker name is replaced by a built-in one, so the folder path does not lose that
    // part.
    const AM_String maker(info.maker[0] ? info.maker : "t-ka"), product(info.productName);
    AM_Directory folder;
    // Any result other than 0 counts as failure, and nothing is revealed then.
    if (folder.setToUserFolder(kSupportFolder, 0, &maker, &product) != 0) {
        AM_STD::debugLog("no support folder to show");
        return;
    }
    vi->revealFile(&folder);
}

// ---- Menus --------------------------------------------------------------------------------------

bool AM_View_Button::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // Entries made with ownCode come back as kind 5 with their number as the index. Kind 16
    // carries a control as its data, and null data there detaches the pane.
    const auto [kind, index] = AM_Menu::splitCode(inEntry.id);
    if (inMenuId == 0 && kind == 5) {
        const ParamInfo *info = getParamInfo(0);
        switch (index) {
        case AM_Menu::kMidiLearn:
        case AM_Menu::kMidiUnLearn:
            controlmenu::learnCommand(myViewMan, info, index);
            return true;
        // A control name that starts with "http" serves as the address itself; with any other name
        // the command gets null.
        case kSite:
            if (myViewMan)
                myViewMan->getCommands().performCommand(
                    kWeb, std::strncmp(myName, "http", 4) == 0 ? myName : nullptr, 0);
            return true;
        case kForum:
        case kTwitter:
        case kFacebook:
        case kYoutube:
            if (myViewMan)
                myViewMan->getCommands().performCommand(kWeb,
                                                        index == kForum      ? kForumAddress
                                                        : index == kTwitter  ? kTwitterAddress
                                                        : index == kFacebook ? kFacebookAddress
                                                                             : kYoutubeAddress,
                                                        0);
            return true;
        case kGuide:
            revealSupportFolder();
            return true;
        default:
            break;
        }
    }
    if (inMenuId == AM_Menu::kEditMenuId) {
        if (kind == 16) {
            setClientPane(static_cast<AM_ViewControl *>(inEntry.data));
            return true;
        }
        // These are the entries of the command list. One without data leaves the action code as it
        // was but still counts as handled.
        if (kind == 5 && index < 100) {
            if (const auto *command = static_cast<const AM_CommandMenuEntry *>(inEntry.data))
                myActionCode = command->code;
            return true;
        }
        if (kind == 5 && index == kPushOnly) {
            myPushOnly = !myPushOnly;
            return true;
        }
    }
    return false;
}

void AM_View_Button::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kPushOnly), "Push Only", 0, AM_Menu::checkFlags(myPushOnly),
                           nullptr);
    controlmenu::addAttachPaneItems(vm->getMenus(), *this, AM_Message_FillPaneMenu, myClientPane);
    // The command items start at 1 and have to stay below 100, since menuCommand tells them from
    // the "Push Only" item by that limit.
    vm->getMenus().addCommandItems(0, AM_Menu::ownCode(1));
}

// ---- Drawing ------------------------------------------------------------------------------------

float AM_View_Button::shownValue() const {
    // A pane can only give 1 or 0, so with the default on value of 1 the button shows as on while
    // its pane is visible.
    if (myClientPane)
        return myClientPane->isVisible() ? 1.0f : 0.0f;
    if (const AM_View_Button *master = getMaster())
        return master->myValue;
    return myValue;
}

void AM_View_Button::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const bool on = isOn();
    // The graphics go first, and the fill, the frame and the text are painted over them.
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    // One graphic serves both states: 1 asks for its on picture and 0 for its off picture.
    if (AM_Graphic *foreground = mySlots.getGraphic(1))
        foreground->drawDefault(inContext, myGeometry.getBounds(), on ? 1.0f : 0.0f);
    if (AM_Graphic *onGraphic = mySlots.getGraphic(2); onGraphic && on)
        onGraphic->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    // The highlight colour fills an "on" button only where there is a background at all.
    AM_Colour *fill = getColour(kButtonViewBackground);
    if (AM_Colour *hilite = getColour(kButtonViewBackgroundHilite); fill && on && hilite)
        fill = hilite;
    AM_fillAndFrame(*inContext, myGeometry.getBounds(), fill, getColour(kButtonViewBorder));
    // Without a text colour no label is drawn at all, even if a highlight colour is set.
    if (AM_Colour *text = getColour(kButtonViewText)) {
        AM_Colour *hilite = getColour(kButtonViewTextHilite);
        inContext->setFontSize(kButtonFontSize);
        inContext->setPaint(on && hilite ? hilite : text);
        // The negative offset lifts the text: bounds at y 10 give a text rectangle at y 8.
        const AM_Rect rect{myGeometry.getBounds().x, myGeometry.getBounds().y + kButtonTextOffset,
                           myGeometry.getBounds().w, myGeometry.getBounds().h};
        inContext->drawText(on ? myOnText : myOffText, rect, 1, 1);
    }
}

// ---- Cloning and the GUI script -----------------------------------------------------------------

AM_ViewControl *AM_View_Button::clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy) {
    AM_ViewControl *copy = AM_ViewControl::clone(inWithSiblings, inNewParent, inDx, inDy);
    // The control base makes the copy; only what it cannot know about a button is added here. The
    // cast also covers a null copy.
    if (auto *button = dynamic_cast<AM_View_Button *>(copy)) {
        button->myOnValue = myOnValue;
        button->myPushOnly = myPushOnly;
        button->myActionCode = myActionCode;
        // The copy switches the same pane as the original, not a copy of that pane.
        button->myClientPane = myClientPane;
        std::memcpy(button->myOffText, myOffText, kTextSize);
        std::memcpy(button->myOnText, myOnText, kTextSize);
        // The clone of a master is one more of its slaves.
        button->myIsMaster = false;
        button->myMaster = myIsMaster ? this : myMaster;
    }
    return copy;
}

int AM_View_Button::getProperties(ControlProperty *outRecords) {
    // The control base fills in its records first, and its count tells the writer where to go on.
    PropertyRecordWriter writer{outRecords, AM_ViewControl::getProperties(outRecords)};
    const AM_View_Button *master = getMaster();
    writer.add(kPropertyYesNo, "isMaster", &myIsMaster, 0, 1, 0, 1);
    // The on value of a slave ends up in the master's parameter, so it is limited by the master's
    // range: under a master from 0 to 7 it may be as high as 7. Without a master the limits are 0
    // and 1.
    writer.addFloat("onValue", &myOnValue, master ? master->myMinimum : 0.0f, master ? master->myMaximum : 1.0f,
                    1.0f, 1.0f);
    return writer.count;
}

void AM_View_Button::writeOwnProperties(FILE *inFile, const std::string &inName) {
    propertyline::writeReference(inFile, inName, "clientpane", myClientPane);
    propertyline::writeReference(inFile, inName, "master", myMaster);
    // Code 0 means no action and is left out. The value is written in hex because readOwnProperty
    // reads it with base 16: 255 goes out as FF.
    if (myActionCode != 0)
        std::fprintf(inFile, "\nPROPERTY control='%s' name='ActionID' id='1' value='%X'", inName.c_str(),
                     static_cast<unsigned>(myActionCode));
    if (myPushOnly)
        propertyline::write(inFile, inName, "PushOnly", 1, "Yes");
}

AM_ViewControl *AM_View_Button::findNamed(const char *inKey, const char *inName) {
    AM_ViewControl *found = AM_findControl(myViewMan, inName);
    if (!found)
        AM_STD::debugLog("WOOOPS... %s wants %s %s, but it doesn't exist...\n", myName, inKey, inName);
    return found;
}

void AM_View_Button::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "clientpane") == 0) {
        // A name that is not found clears the reference, so the pane has to exist before this line
        // is read.
        myClientPane = findNamed("clientpane", inValue);
    } else if (std::strcmp(inName, "master") == 0) {
        AM_ViewControl *master = findNamed("master", inValue);
        // The same rule as in setMaster, plus a type check, because a name can belong to a control
        // of another kind.
        myMaster = master != this && dynamic_cast<AM_View_Button *>(master) ? master : nullptr;
    } else if (std::strcmp(inName, "ActionID") == 0) {
        // A hex word; anything else leaves the code as it was.
        char *end = nullptr;
        // The end pointer tells a text without digits from a real 0, and the limit matters where
        // unsigned long has 64 bits. Digits before a foreign character still count: "1Fz" reads as
        // 31.
        const unsigned long code = std::strtoul(inValue, &end, 16);
        if (end != inValue && code <= 0xffffffffUL)
            myActionCode = static_cast<int32_t>(static_cast<uint32_t>(code));
    } else if (std::strcmp(inName, "PushOnly") == 0) {
        // Only the exact word "Yes" turns this on; any other text turns it off.
        myPushOnly = std::strcmp(inValue, "Yes") == 0;
    } else {
        // An unknown name changes nothing, so it also skips the redraw.
        return;
    }
    invalidate();
}
