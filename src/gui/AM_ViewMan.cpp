#include "gui/AM_ViewMan.h"

#include "AM_Files/AM_Filesystem.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/draw/AM_Context.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_Preference.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_UnitValueToString.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_View_Interface.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {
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
    myUndo.dropList();
    myUndo.dropPending();
    delete myRootPane;
    myRootPane = nullptr;
    myRegistry.deleteResources();
    for (char *&path : myPaths) {
        delete[] path;
        path = nullptr;
    }

    --gLiveViewManagers;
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

// ---- Paths, pages, scale -------------------------------------------------------------------------

void AM_ViewMan::setPath(int inIndex, const char *inText) {
    if (inIndex < 0 || inIndex >= kNumPaths) {
        AM_STD::debugLog("setPath: no path %d", inIndex);
        return;
    }
    delete[] myPaths[inIndex];
    myPaths[inIndex] = nullptr;
    if (!inText)
        return;
    const size_t length = std::strlen(inText);
    myPaths[inIndex] = new char[length + 1];
    std::memcpy(myPaths[inIndex], inText, length + 1);
}

const char *AM_ViewMan::getPath(int inIndex) const {
    return (inIndex >= 0 && inIndex < kNumPaths) ? myPaths[inIndex] : nullptr;
}

AM_VirtualFilePtr AM_ViewMan::openPathFile(int inIndex, bool inWrite) {
    const char *path = getPath(inIndex);
    if (!path) {
        AM_STD::debugLog("path is NULL");
        return nullptr;
    }
    AM_STD::debugLog("path is %s", AM_Platform::toNativeSeparators(path).c_str());
    const std::string text(path);
    const size_t cut = text.find_last_of('\\');
    const std::string folder = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    AM_PlatformFilesystem files(folder.c_str());
    AM_VirtualFilePtr file = files.open(name.c_str(), inWrite ? AM_Filesystem::kWrite : AM_Filesystem::kRead);
    return (file && !file->hasError()) ? file : nullptr;
}

void AM_ViewMan::broadcastToControls(int32_t inMessage, int32_t inValue, void *inData) {
    AM_Object *sender = myRootPane ? static_cast<AM_Object *>(myRootPane) : this;
    sender->notify(AM_GuiType::kControl, inMessage, inValue, inData);
}

void AM_ViewMan::selectPage(const char *inName) {
    if (!inName)
        return;
    char name[32];
    AM_STD::copyCut(name, sizeof name, inName);
    if (std::strncmp(name, myCurrentPage, sizeof myCurrentPage) == 0) {
        broadcastToControls(AM_Message_PageSelected, 1, myCurrentPage);
        return;
    }
    if (myCurrentPage[0])
        broadcastToControls(AM_Message_PageSelected, 0, myCurrentPage);
    AM_STD::copyCut(myCurrentPage, sizeof myCurrentPage, name);
    broadcastToControls(AM_Message_PageSelected, 1, myCurrentPage);
}

void AM_ViewMan::setGUIScale(float inScale) {
    if (!(inScale > 0.0f))
        return; // a scale of 0 (or NaN) has no inverse
    myGUIScale = inScale;
    myInverseGUIScale = 1.0f / inScale;
    if (!myRootPane)
        return;
    const AM_Rect bounds = myRootPane->getBounds();
    const int width = static_cast<int>(static_cast<float>(static_cast<int>(bounds.w)) * inScale);
    const int height = static_cast<int>(static_cast<float>(static_cast<int>(bounds.h)) * inScale);
    if (AM_Context *context = getContext())
        context->setScale(inScale, width, height);
    if (myViewInterface)
        myViewInterface->resizeWindow(width, height);
    myPaint.paintAll();
}

void AM_ViewMan::setViewOffset(float inX, float inY) {
    if (myRootPane) {
        const AM_Rect bounds = myRootPane->getBounds();
        myViewOffset[0] = inX - bounds.x;
        myViewOffset[1] = inY - bounds.y;
    }
    if (AM_Context *context = getContext())
        context->setOffset(inX, inY);
}

void AM_ViewMan::snapToGrid(float &ioX, float &ioY) {
    if (myRootView)
        myRootView->snapToGrid(ioX, ioY);
}

bool AM_ViewMan::getConstructionHistory() const {
    return myConstructionHistory && !(mySelection && mySelection->myNextSelected);
}

// ---- Chains, dirty area, info lines --------------------------------------------------------------

AM_ParamInfoLine &AM_ViewMan::getInfoLine(int inLine) {
    return myInfoLines[inLine == 1 ? 1 : 0];
}

void AM_ViewMan::setInfoLineState(int inLine, uint8_t inState) {
    AM_ParamInfoLine &line = getInfoLine(inLine);
    line.state = inState;
    if (AM_ViewControl *displays = myPaint.getDisplayChain())
        displays->receive(this, AM_Message_InfoLineChanged, inLine == 1 ? 1 : 0, &line);
}

// ---- Text entry, forgetting controls ---------------------------------------------------------------

void AM_ViewMan::openTextEditor(AM_ViewControl *inControl, int32_t inCode, const char *inText, char *ioBuffer,
                                int inCapacity, bool inMultiLine) {
    myTextEditorControl = inControl;
    myTextEditorText = inText;
    myTextEditorCapacity = inCapacity;
    myTextEditorBuffer = ioBuffer;
    myTextEditorCode = inCode;
}

void AM_ViewMan::closeTextEditor() {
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

void AM_ViewMan::openSavePresetDialog(const char *inModuleName) {
    if (myViewInterface)
        myViewInterface->selectModule(inModuleName);
}

void AM_ViewMan::indexControlName(AM_ViewControl *inControl, const char *inOldName) {
    if (!inControl)
        return;
    if (inOldName) {
        auto [first, last] = myControlNames.equal_range(inOldName);
        for (auto entry = first; entry != last; ++entry) {
            if (entry->second == inControl) {
                myControlNames.erase(entry);
                break;
            }
        }
    }
    myControlNames.emplace(inControl->getName(), inControl);
}

void AM_ViewMan::unindexControlName(AM_ViewControl *inControl) {
    if (!inControl)
        return;
    auto [first, last] = myControlNames.equal_range(inControl->getName());
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == inControl) {
            myControlNames.erase(entry);
            return;
        }
    }
}

namespace {
// Whether the walk findByName makes from inScope reaches inNode: inNode is inScope, lies under it,
// or is (or lies under) one of its later siblings.
bool walkReaches(const AM_Tree *inScope, const AM_Tree *inNode) {
    const AM_Tree *top = inNode;
    for (; top; top = top->getParent()) {
        if (top == inScope)
            return true;
        if (top->getParent() == inScope->getParent())
            break;
    }
    if (!top)
        return false;
    for (const AM_Tree *sibling = inScope->getNextSibling(); sibling; sibling = sibling->getNextSibling())
        if (sibling == top)
            return true;
    return false;
}
} // namespace

bool AM_ViewMan::findIndexed(const char *inName, const AM_ViewControl *inScope, AM_ViewControl *&outFound) const {
    outFound = nullptr;
    if (!inName || !inScope)
        return false;
    // Stored names are cut to 31 characters: a longer name matches none, as in the walk.
    if (strnlen(inName, kGuiNameSize) >= static_cast<size_t>(kGuiNameSize))
        return true;
    auto [first, last] = myControlNames.equal_range(inName);
    for (auto entry = first; entry != last; ++entry) {
        if (!walkReaches(inScope, entry->second))
            continue;
        if (outFound) {
            outFound = nullptr;
            return false;
        }
        outFound = entry->second;
    }
    return true;
}

void AM_ViewMan::forgetControl(AM_ViewControl *inControl) {
    if (!inControl)
        return;
    auto clear = [inControl](AM_ViewControl *&ioPointer) {
        if (ioPointer == inControl)
            ioPointer = nullptr;
    };
    clear(myCurrentControl);
    myInput.forget(inControl);
    myMenus.forget(inControl);
    clear(myFallbackLabel);
    clear(myRootPane);
    if (myTextEditorControl == inControl) {
        myTextEditorControl = nullptr;
        myTextEditorBuffer = nullptr;
    }
    if (myRootView == inControl)
        myRootView = nullptr;
    for (AM_ParamInfoLine &line : myInfoLines)
        clear(line.control);
    myPaint.forget(inControl);
    myScriptHost.forget(inControl);
    // The selection and the chains are linked through the controls: unlink this one.
    if (mySelection == inControl)
        mySelection = inControl->myNextSelected;
    for (AM_ViewControl *c = mySelection; c; c = c->myNextSelected)
        if (c->myNextSelected == inControl)
            c->myNextSelected = inControl->myNextSelected;
}

// ---- The root view's selection ------------------------------------------------------------------

void AM_RootViewBase::updateSelection(AM_ViewControl *inTarget, bool inReset) {
    AM_ViewControl *head = nullptr;
    AM_ViewControl::updateSelection(&head, inTarget, false, inReset);
    if (myViewMan)
        myViewMan->setSelection(head);
}

void AM_ViewMan::rebuildSelection(AM_ViewControl *inTarget, bool inExclusive) {
    if (myRootView)
        myRootView->updateSelection(inTarget, inExclusive);
}

// ---- Current control and selection --------------------------------------------------------------

void AM_ViewMan::setCurrentControl(AM_ViewControl *inControl) {
    AM_ViewControl *old = myCurrentControl;
    myCurrentControl = nullptr;
    if (myInput.isKeyMovePending())
        myUndo.commit();
    // An uncommitted group never survives a change of the current control.
    myUndo.dropPending();
    if (myRootPane)
        myCurrentControl = inControl;
    if (old && old != inControl && old->isFocusFrameDrawn())
        old->invalidate();
    if (inControl) {
        if (isKeyControlEnabled() && !controlInEditMode(inControl))
            inControl->input().showParameterInfo();
        inControl->input().showBoundsInfo();
    }
}

void AM_ViewMan::selectControl(AM_ViewControl *inControl, bool inSelect) {
    if (!inControl) {
        rebuildSelection(nullptr, true);
        return;
    }
    if (!inControl->isMutable()) {
        AM_STD::debugLog("Can't select immutable control");
        return;
    }
    if ((inControl->getEditState() & (AM_ViewControl::kLocked | AM_ViewControl::kNotLockable)) ||
        inControl == myRootView)
        return;
    const uint32_t state = inControl->getEditState();
    inControl->setEditState(inSelect ? (state | AM_ViewControl::kSelected)
                                     : (state & ~AM_ViewControl::kSelected));
    inControl->invalidate();
    rebuildSelection(nullptr, false);
}

bool AM_ViewMan::hasMultipleSelection() const {
    return mySelection && mySelection->myNextSelected;
}

void AM_ViewMan::setEditMode(bool inOn) {
    if (!myRootView)
        return;
    if (AM_ViewControl *top = myRootView->firstChildControl()) {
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
        for (; *text == '@' || *text == '^'; ++text)
            modifiers |= *text == '@' ? 8u : 1u;
        // A text of modifiers alone names no key.
        if (*text)
            handleKeyDown(static_cast<unsigned char>(*text), modifiers, inValue);
    } else if (inMessage == AM_Message_QueryFallbackGUI && inData) {
        const int32_t shown = myFallbackLabel ? 1 : 0;
        std::memcpy(inData, &shown, sizeof shown);
    }
    AM_Object::receive(inSender, inMessage, inValue, inData);
}
