/*
 * Runs the life of one editor's GUI manager and the state its controls share. The constructor
 * creates the object host and joins it, addControl brings controls into that host and links
 * parentless ones at the root, and the destructor takes everything down in a fixed order. In
 * between, the code tracks the current control, the text entry in progress and edit mode, and
 * turns shortcut messages into key presses. These are raw pointers to controls, so forgetControl
 * has to be called for a control before it goes away.
 */
#include "gui/AM_ViewMan.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_Preference.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_UnitValueToString.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {
// Shared by all managers: raised in the constructor, lowered in the destructor. A plain int
// suffices because managers are used on the editor thread only.
int gLiveViewManagers = 0;

// Whether the control is being edited in the GUI editor.
bool controlInEditMode(const AM_ViewControl *inControl) {
    return (inControl->getEditState() & AM_ViewControl::kEditMode) != 0;
}
} // namespace

// ---- Construction ------------------------------------------------------------------------------

AM_ViewMan::AM_ViewMan(AM_View_Interface *inViewInterface, void *inHostData, void *inEditor)
    : AM_Object(Unhosted{}), myViewInterface(inViewInterface), myHostData(inHostData), myEditor(inEditor) {
    typeFlags = AM_Type_GuiManager;
    ++gLiveViewManagers;
    // The base starts as Unhosted because the host is this object's own member and does not exist
    // until here.
    myViewHost = std::make_unique<AM_ObjectHost>(3072);
    myViewHost->setName("ViewHost");
    setHost(myViewHost.get());
    if (myViewInterface)
        myViewInterface->setViewMan(this);
}

AM_ViewMan::~AM_ViewMan() {
    myPrefs.lowerLiveCount();
    if (myViewInterface)
        myViewInterface->storePresetLocation();

    myRegistry.clear();
    myPrefs.dropOwn();
    // Records point at controls, and a deletion in effect deletes its control with the record. The
    // history therefore goes while the tree, the registry and the view host are still there.
    myUndo.dropList();
    myUndo.dropPending();
    delete myRootPane;
    myRootPane = nullptr;
    // Comes after the root pane is deleted, so that controls being destroyed do not outlive the
    // resources they may use.
    myRegistry.deleteResources();

    --gLiveViewManagers;
    // The manager is an object of the host it owns, so it leaves before the host is destroyed. The
    // parts are members and are destroyed after this body, when the host is already gone.
    if (myViewHost)
        myViewHost->removeObject(this);
    myViewHost.reset();
}

int AM_ViewMan::getInstanceCount() {
    return gLiveViewManagers;
}

// ---- Lists -------------------------------------------------------------------------------------

void AM_ViewMan::addControl(AM_ViewControl *inControl, AM_ViewControl *inParent) {
    if (!inControl)
        return;
    inControl->setHost(myViewHost.get());
    // The first parentless control becomes the root pane and later ones join its sibling chain.
    // One that is the root pane, or already has a parent or previous sibling, is left in place, so
    // adding it twice does not link it twice. With a parent given, nothing is linked here.
    if (!inParent) {
        if (!myRootPane)
            myRootPane = inControl;
        else if (inControl != myRootPane && !inControl->getParent() && !inControl->getPrevSibling())
            myRootPane->appendSibling(inControl);
    }
    if (inControl->getTypeFlags() & AM_GuiType::kTimerWanted)
        myPaint.updateTimerChain();
    if (inControl->getTypeFlags() & AM_GuiType::kDisplayChain)
        myPaint.updateDisplayChain();
}

void AM_ViewMan::broadcastToControls(int32_t inMessage, int32_t inValue, void *inData) {
    // The cast gives both branches a common pointer type.
    AM_Object *sender = myRootPane ? static_cast<AM_Object *>(myRootPane) : this;
    sender->notify(AM_GuiType::kControl, inMessage, inValue, inData);
}

// ---- Root view, text entry, forgetting controls -------------------------------------------------

void AM_ViewMan::openTextEditor(AM_ViewControl *inControl, int32_t inCode, const char *inText, char *ioBuffer,
                                int inCapacity, bool inMultiLine) {
    // Text and buffer are kept as pointers, not copied, so both have to stay valid until
    // closeTextEditor.
    myTextEditorControl = inControl;
    myTextEditorText = inText;
    myTextEditorCapacity = inCapacity;
    myTextEditorBuffer = ioBuffer;
    myTextEditorCode = inCode;
}

void AM_ViewMan::closeTextEditor() {
    // The state is copied and cleared before the control is told, so a control that opens another
    // text entry from its handler does not have the new state wiped.
    AM_ViewControl *control = myTextEditorControl;
    char *buffer = myTextEditorBuffer;
    myTextEditorControl = nullptr;
    myTextEditorBuffer = nullptr;
    myTextEditorText = nullptr;
    myTextEditorCapacity = 0;
    myTextEditorCode = 0;
    if (control)
        control->receive(this, AM_Message_TextEdited, 0, buffer);
}

void AM_ViewMan::snapToGrid(float &ioX, float &ioY) {
    if (myRootView)
        myRootView->snapToGrid(ioX, ioY);
}

void AM_ViewMan::openSavePresetDialog(const char *inModuleName) {
    if (myViewInterface)
        myViewInterface->selectModule(inModuleName);
}

void AM_ViewMan::forgetControl(AM_ViewControl *inControl) {
    if (!inControl)
        return;
    // Compares addresses only and takes the pointer by reference, so the field itself is cleared.
    auto clear = [inControl](AM_ViewControl *&ioPointer) {
        if (ioPointer == inControl)
            ioPointer = nullptr;
    };
    clear(myCurrentControl);
    myInput.forget(inControl);
    myMenus.forget(inControl);
    clear(myRootPane);
    // closeTextEditor then finds no control and notifies nobody.
    if (myTextEditorControl == inControl) {
        myTextEditorControl = nullptr;
        myTextEditorBuffer = nullptr;
    }
    // Written out because this pointer has another type, which the lambda's reference parameter
    // cannot bind to.
    if (myRootView == inControl)
        myRootView = nullptr;
    myInfoLines.forget(inControl);
    myPaint.forget(inControl);
    myScriptHost.forget(inControl);
    mySelection.forget(inControl);
}

// ---- Current control and edit mode --------------------------------------------------------------

void AM_ViewMan::setCurrentControl(AM_ViewControl *inControl) {
    AM_ViewControl *old = myCurrentControl;
    myCurrentControl = nullptr;
    // A pending keyboard move has to be committed before dropPending, which would otherwise
    // discard it.
    if (myInput.isKeyMovePending())
        myUndo.commit();
    // An uncommitted group never survives a change of the current control.
    myUndo.dropPending();
    // Without a root pane there is no current control, whatever was passed in.
    if (myRootPane)
        myCurrentControl = inControl;
    if (old && old != inControl && old->isFocusFrameDrawn())
        old->invalidate();
    if (inControl) {
        // Parameter information needs key control and a control outside edit mode; bounds
        // information is shown in either case.
        if (isKeyControlEnabled() && !controlInEditMode(inControl))
            inControl->input().showParameterInfo();
        inControl->input().showBoundsInfo();
    }
}

void AM_ViewMan::setEditMode(bool inOn) {
    if (!myRootView)
        return;
    if (AM_ViewControl *top = myRootView->firstChildControl()) {
        // The present state is read from the root view's first child, not from myEditMode, so
        // asking for the mode it already has changes neither. The flag is set before the call, so
        // code run by that call already sees the new mode through isEditMode().
        const bool editing = controlInEditMode(top);
        if (editing && !inOn) {
            myEditMode = false;
            top->setEditMode(false);
        } else if (!editing && inOn) {
            myEditMode = true;
            top->setEditMode(true);
        }
    }
    myPaint.updateTimerChain();
    myRootView->invalidate();
}

void AM_ViewMan::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_KeyShortcut && inData) {
        const char *text = static_cast<const char *>(inData);
        uint32_t modifiers = 0;
        // Prefixes combine with a bitwise or: "@^s" gives 8 | 1 = 9 and key 's', and a repeated
        // "@" adds nothing. Leading prefix characters are all consumed, so neither can be the key
        // itself.
        for (; *text == '@' || *text == '^'; ++text)
            modifiers |= *text == '@' ? 8u : 1u;
        // A text of modifiers alone names no key.
        if (*text)
            handleKeyDown(static_cast<unsigned char>(*text), modifiers, inValue);
    } else if (inMessage == AM_Message_QueryFallbackGUI && inData) {
        // The answer is written as a 32-bit 0 or 1, so inData has to point to at least four
        // writable bytes.
        const int32_t shown = myScriptHost.getFallbackLabel() ? 1 : 0;
        std::memcpy(inData, &shown, sizeof shown);
    }
    // Handled messages go on to the base class as well.
    AM_Object::receive(inSender, inMessage, inValue, inData);
}
