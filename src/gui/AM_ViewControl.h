#pragma once
// The base of every control of the editor: absolute bounds, a layer mask, named colour and graphic
// slots, ports through which it shows and changes plug-in parameters, listener slots through which
// it follows ports of other controls, an edit state for the GUI editor and the prototype it was
// cloned from. Editor thread only.

#include "gui/AM_ControlProperty.h"
#include "gui/AM_GuiObject.h"

#include <cstdint>
#include <vector>

class AM_Colour;
class AM_Context;
class AM_Graphic;
class AM_ValueToStringObject;
class AM_View_Interface;
class AM_ViewControl;
struct AM_PopupMenuItem;
struct ParamInfo;

// A port or listener slot of a widget kind (one static table per kind; id = index in the table).
struct PortDescriptor {
    int32_t id;
    char name[32];
    int32_t numTypes;
    const int32_t *types; // accepted ParamInfo type words, compared whole (0x104 is not 4)
};
// Whether the descriptor (if any) accepts the type word.
inline bool portAcceptsType(const PortDescriptor *inDescriptor, uint32_t inType) {
    for (int i = 0; inDescriptor && inDescriptor->types && i < inDescriptor->numTypes; ++i)
        if (static_cast<uint32_t>(inDescriptor->types[i]) == inType)
            return true;
    return false;
}

// One port of a control.
struct ControlPort {
    const PortDescriptor *descriptor;
    AM_ViewControl *owner;
    const ParamInfo *parameter; // null when unbound
    int32_t idBase;             // the block of parameters message 52 moved the port to
    int32_t followers;          // controls following this port through a listener slot
    AM_ValueToStringObject *formatter;
    float value; // the last value shown (4 bytes: a float, integral for whole-number kinds)
};

// The record of message 28: how far each edge of a resized control moved outward.
struct AM_EdgeDeltas {
    int32_t zero;
    float left, top, right, bottom;
};
static_assert(sizeof(AM_EdgeDeltas) == 20);

using AM_ControlFactory = AM_ViewControl *(*)(AM_ViewMan *inViewMan, const AM_Rect *inBounds);

class AM_ViewControl : public AM_GuiObject {
  public:
    static constexpr int kSlotNameSize = 32;
    static constexpr int kTypedTextSize = 11; // 10 characters

    AM_ViewControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_ViewControl() override;

    // Keeps the manager's name index current.
    int setName(const char *inName) override;
    // As the walk finds it, through the manager's name index when it can tell.
    AM_GuiObject *findByName(const char *inName) override;

    // Called by every widget constructor after its own name and factory are set.
    void setup(int32_t inTypeFlags, int inNumPorts, const PortDescriptor *inPorts, int inNumListeners,
               const PortDescriptor *inListeners, int inNumColours, const char *inColourNames,
               int inNumGraphics, const char *inGraphicNames, bool inTimer);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;

    // ---- Ports and values ---------------------------------------------------------------------
    virtual const char *getTypeName() const { return ""; }
    // Binds the port to the parameter (null unbinds); a type the port does not accept is logged
    // and changes nothing.
    virtual void setPortParameter(int inPort, const ParamInfo *inInfo);
    // Rebinds bound ports to the parameters of the same keys in the given module.
    virtual void reassignModule(int inModuleIndex, bool inWithSiblings);
    virtual int getNumPorts() const { return myNumPorts; }
    virtual const PortDescriptor *getPortDescriptor(int inPort) const;
    virtual ControlPort *findPort(const char *inName);
    virtual ControlPort *getPort(int inPort);
    virtual void addPortListener(int inPort, bool inOn);
    virtual const void *fetchParameterValue(int inPort);
    virtual void *getValueMenu(int inPort) { return nullptr; }
    // A value from the plug-in: kept (kinds 0-2), told to followers (message 39), redrawn.
    virtual void setParameterValue(int inPort, const void *inValue);
    virtual void setParameterValueFromUser(int inPort, const void *inValue);
    virtual void sendParameterValue(int inPort, const void *inValue);
    // Module, parameter and value text into info line 0.
    virtual void showValueInfo(int inPort, const void *inValue);
    // The pointer rests on the control: the first bound port's line, as a touch shows it (not
    // while the GUI is edited).
    void showHoverInfo();
    virtual float getValue(int inPort);
    virtual float getMinValue(int inPort);
    virtual float getMaxValue(int inPort);
    virtual const ParamInfo *getParamInfo(int inPort);
    virtual int getNumListeners() const { return myNumListeners; }
    virtual const PortDescriptor *getListenerDescriptor(int inSlot) const;
    // Follows another control's port (null clears the slot).
    virtual void setListener(int inSlot, ControlPort *inPort);
    virtual void listenedValueChanged(int inSlot, const void *inValue) {}
    virtual int findListener(const char *inName) const;
    // Binds a port by name to a module's parameter (a GUI script's PARAMETER line).
    virtual void connectParameter(const char *inPortName, const char *inModule, const char *inKey,
                                  const char *inFormatterName);

    // ---- Colour and graphic slots -------------------------------------------------------------
    virtual void setGraphicByName(AM_Graphic *inGraphic, const char *inSlotName);
    virtual void setGraphic(AM_Graphic *inGraphic, int inSlot);
    virtual void setColourByName(AM_Colour *inColour, const char *inSlotName);
    virtual void setColour(AM_Colour *inColour, int inSlot);
    virtual const char *getGraphicSlotName(int inSlot) const;
    virtual AM_Graphic *getGraphic(int inSlot) const;
    virtual const char *getColourSlotName(int inSlot) const;
    virtual AM_Colour *getColour(int inSlot) const;
    int getNumGraphicSlots() const { return myNumGraphics; }
    int getNumColourSlots() const { return myNumColours; }

    // ---- Placement (each moves the control's whole subtree: children's bounds are absolute) -------
    float getRelativeX() const;
    float getRelativeY() const;
    virtual void moveBy(float inDx, float inDy, bool inWithSiblings, bool inWithSelection);
    virtual void moveTo(const float *inPoint, bool inWithSelection);
    // Edges grow outward by the amounts; width and height never fall below 6.
    virtual void resizeBy(float inLeft, float inTop, float inRight, float inBottom, bool inWithSelection);
    virtual void scaleBy(float inFx, float inFy, bool inWithSiblings, bool inWithSelection);
    virtual void alignTo(const AM_Rect &inReference, int inCode, bool inWithSelection);
    virtual void getTotalBounds(AM_Rect &outRect, bool inWithSiblings);
    virtual void setDisposed(bool inOn, bool inWithSiblings);

    // ---- Hit tests (the topmost visible control; later siblings lie on top) ----------------------
    virtual AM_ViewControl *getControlInPoint(float inX, float inY, bool inRelative);
    virtual AM_ViewControl *getControlInRect(const AM_Rect &inRect, bool inRelative);

    // ---- Selection ------------------------------------------------------------------------------
    // Rebuilds the selection bits and appends this subtree's outermost selected controls at the
    // chain tail (the address of the last next-selected field); the target becomes selected.
    virtual void updateSelection(AM_ViewControl **ioTail, AM_ViewControl *inTarget, bool inInsideSelected,
                                 bool inReset);
    virtual void forEachSelected(AM_Object *inTarget, int32_t inMessage, int32_t inValue, void *inData);

    // Adds undo records to the view manager's pending group: kind 0 a resize, 1 a move, 4 a
    // deletion (done when the group is committed); then the children, siblings and the next
    // selected control as asked.
    virtual void pushUndo(const char *inName, int inKind, bool inWithChildren, bool inWithSiblings);
    virtual void deleteWithUndo();

    // A copy of this control (and its subtree) in the new parent (null: this control's parent),
    // moved by (dx, dy); null when the control has no factory.
    virtual AM_ViewControl *clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy);

    // ---- Input ------------------------------------------------------------------------------
    // What a widget does with the mouse (points in editor coordinates); the base takes nothing.
    virtual void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {}
    virtual bool mouseDown(float inX, float inY, uint32_t inModifiers) { return false; }
    virtual void mouseDrag(float inX, float inY, uint32_t inModifiers) {}
    virtual void mouseUp(float inX, float inY, uint32_t inModifiers) {}
    virtual void mouseDragDropFinished() {}
    virtual void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta);
    // System drag and drop (the extra word is the drag state or the data kind); the base takes none.
    virtual bool dragOver(float inX, float inY, uint32_t inModifiers, int32_t inState) { return false; }
    virtual bool dragLeave() { return false; }
    virtual bool dropData(float inX, float inY, uint32_t inModifiers, const void *inData, int32_t inSize,
                          int32_t inKind) {
        return false;
    }
    virtual const void *getDragData(int32_t *outSize) { return nullptr; }
    // The view manager's routing (see AM_ViewControlInput.cpp): in play mode a press opens host
    // gestures (automatable parameters only, always closed again) and a "Change Parameter" undo
    // record per bound port around the widget's own mouseDown/Drag/Up; in edit mode it selects,
    // moves and resizes, and the secondary button opens the edit menu.
    virtual bool handleMouseDown(float inX, float inY, uint32_t inModifiers);
    virtual void handleMouseDrag(float inX, float inY, uint32_t inModifiers);
    virtual void handleMouseUp(float inX, float inY, uint32_t inModifiers);
    virtual bool usesEditGestures() const { return myUsesEditGestures != 0; }
    // A wheel series: host gestures and "Wheel Parameter" undo records for a control that uses
    // edit gestures (nothing while the mouse is down); the end closes exactly what the begin opened.
    virtual void beginParameterEdit();
    virtual void endParameterEdit();
    // Typed value entry, steps with + - s a w q x y (key control only); true when the key was used.
    virtual bool keyDown(int inKey, uint32_t inModifiers, int32_t inExtra);
    virtual void timerTick() {}
    // The item chosen in a menu this control opened: target 0 (the control's own menus) or
    // 0x7fffffff (the GUI editor's edit menu); true for a command that was handled as it should.
    virtual bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                                   const AM_PopupMenuItem *inEntry);
    // The GUI editor's edit menu: standalone opens (and runs) a menu of its own, otherwise the
    // items join the menu being built.
    virtual bool fillEditMenu(const float *inPoint, bool inStandalone);
    // A type's own edit-menu items, after the common ones (fillEditMenu calls it); none by default.
    virtual void addOwnEditItems(const float *inPoint) {}
    // "assign to" submenus of the meta sources for ports of modulatable continuous parameters.
    virtual void fillAssignMenu(int inParentMenu);
    // Info line 1 with the bounds (edit mode only).
    virtual void showBoundsInfo();
    // Info line 0 with port 0's value, for a control that accepts key control.
    virtual void showParameterInfo();
    // Renames through the view manager's text field on the name (32 characters); the result
    // arrives as message 51 with the length and uniqueness rules.
    void startRename();
    virtual bool isTimerEnabled() const { return (typeFlags & AM_GuiType::kTimerWanted) != 0; }
    virtual void setTimerEnabled(bool inOn);

    // ---- Geometry and painting ----------------------------------------------------------------
    virtual AM_Rect getPaintBounds() const { return myBounds; }
    virtual void draw(AM_Context *inContext) {}
    virtual void drawAfterChildren(AM_Context *inContext) {}
    // Wires draw over everything in the painted rectangle.
    virtual void drawOnTop(AM_Context *inContext, const AM_Rect &inRect) {}
    virtual void invalidate();
    // Paints the visible controls meeting the clip, their children and (with inWithSiblings) the
    // following siblings.
    virtual void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent,
                       bool inDrawDecorations, bool inWithSiblings);
    // Draws the subtree without visibility or clip tests (for offscreen rendering).
    virtual void drawTree(AM_Context *inContext, bool inWithSiblings);
    // The edit frame in edit mode, the key-focus frame outside it.
    virtual void drawDecorations(AM_Context *inContext);
    // Port 0 bound to an integer or continuous parameter shown to the user, with key control on.
    virtual bool acceptsKeyControl() const;
    virtual bool isFocusFrameDrawn() const { return myFocusFrameDrawn != 0; }
    virtual bool hasRoundFocusFrame() const { return false; }
    virtual AM_Context *getOffScreenContext() { return nullptr; }
    virtual void setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings);
    virtual bool isVisible(bool inRespectHiding = false) const;
    virtual void boundsChanged() {}
    // Places a subtree built relative to its parent.
    virtual void offsetBy(float inDx, float inDy);
    virtual void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative);
    virtual void setLabelText(const char *inText);
    virtual const char *getLabelText() const;
    // The layer masks of a panel's rows: bit 0 the shown layer, bit 2 a hidden one.
    static constexpr int32_t kShownLayer = 1;
    static constexpr int32_t kHiddenLayer = 4;
    virtual void setLayerMask(int32_t inMask) { myLayerMask = inMask; }
    virtual int32_t getLayerMask() const { return myLayerMask; }
    virtual bool isRootControl() const { return myRootControl != 0; }
    virtual int getNumLayers() const { return myNumLayers; }
    virtual int getCurrentLayer() const { return myCurrentLayer; }
    virtual void selectLayer(int inLayer) {}
    virtual void addLayer() {}
    // A "Label" child with the control's name, placed by the anchor code in bits 8..13.
    virtual void addLabel(int32_t inLabelOptions);
    virtual const char *getLayerName(int inLayer) const { return nullptr; }
    virtual AM_Rect getBounds() const { return myBounds; }
    virtual void setEditState(uint32_t inState) { myEditState = inState; }
    virtual uint32_t getEditState() const { return myEditState; }
    virtual void setEditMode(bool inOn);
    virtual void printSelection();
    virtual AM_ViewControl *getNextSelected() const { return myNextSelected; }
    virtual int getParameterMenuModule() const { return ourParameterMenuModule; }
    virtual void setParameterMenuModule(int inModule) { ourParameterMenuModule = inModule; }
    // Fills the GUI editor's inspector (the "*i*" controls of the root pane) with this control's
    // colour slots, graphic slots, ports and properties.
    virtual void showInspector();
    // Lays out one inspector section: the pane 20 per row, below its rider.
    virtual void sizeInspector(AM_ViewControl *inRider, AM_ViewControl *inPane, int inRows);
    virtual void copySettingsTo(AM_ViewControl *inOther) {}
    virtual void setPrototype(AM_ViewControl *inPrototype) { myPrototype = inPrototype; }
    virtual AM_ViewControl *getPrototype() const { return myPrototype; }
    // ---- GUI script (AM_ViewControlScript.cpp; the file is the script's FILE*) -------------------
    // The CONTROL line with the colour, graphic and PARAMETER lines of this control.
    virtual void writeControl(void *inFile);
    // Where a child's CONTROL line places it, relative to this control: where the child is, unless
    // this control lays out its children itself.
    virtual AM_Point getScriptPlace(const AM_ViewControl &inChild) const;
    // The prototype, LISTENER lines and the properties that differ from their defaults.
    virtual void writeProperties(void *inFile);
    // Both over the subtree and the following siblings, a parent before its children.
    virtual void writeControls(void *inFile);
    virtual void writeAllProperties(void *inFile);
    // A PROPERTY line addressed to this control: "prototype", "colours", "graphics" or a property
    // record's name.
    virtual void readProperty(const char *inName, int32_t inId, const char *inValue);
    // Fills the property records and returns their number; the base has none.
    virtual int getProperties(ControlProperty *outRecords) { return 0; }

    bool isDisposed() const { return (myEditState & kDisposed) != 0; }
    bool isSelected() const { return (myEditState & kSelected) != 0; }
    AM_ControlFactory getFactory() const { return myFactory; }
    void setFactory(AM_ControlFactory inFactory) { myFactory = inFactory; }
    AM_ViewControl *parentControl() const;
    // The parent's bounds, or the control's own without a parent (panes that work over their
    // parent's area paint there).
    AM_Rect parentOrOwnBounds() const;
    AM_ViewControl *firstChildControl() const;
    AM_ViewControl *nextControl() const;
    AM_View_Interface *viewInterface() const;

    // Chains of the view manager, linked through the controls.
    AM_ViewControl *myNextTimer = nullptr;
    AM_ViewControl *myNextDisplay = nullptr;
    AM_ViewControl *myNextSelected = nullptr;

    // Class-wide state shared by every control of every editor (one editor thread).
    static char ourTypedText[kTypedTextSize];
    static bool ourEntryActive;
    static AM_ViewControl *ourPendingRename;
    static char ourPendingOldName[kGuiNameSize];
    static int ourParameterMenuModule;
    // Marks this control as the one a text entry renames (its name field is the entry's buffer).
    void beginRename();
    // Empties the class-wide state (tests).
    static void resetClassState();

    // Edit-state bits.
    static constexpr uint32_t kMoves = 0x1;
    static constexpr uint32_t kDragsLeft = 0x2;
    static constexpr uint32_t kDragsTop = 0x4;
    static constexpr uint32_t kDragsRight = 0x8;
    static constexpr uint32_t kDragsBottom = 0x10;
    static constexpr uint32_t kDragBits = 0x1f;
    static constexpr uint32_t kEditMode = 0x10000;
    static constexpr uint32_t kLocked = 0x20000;
    static constexpr uint32_t kNotLockable = 0x40000;
    static constexpr uint32_t kAlwaysMoves = 0x80000;
    static constexpr uint32_t kSelected = 0x100000;
    static constexpr uint32_t kInsideSelected = 0x200000;
    static constexpr uint32_t kEditPresses = 0x800000;
    static constexpr uint32_t kDisposed = 0x1000000;
    static constexpr uint32_t kHidden = 0x2000000;

    friend void runTimerChain(AM_ViewControl *inFirst);

  protected:
    bool validPort(int inPort, const char *inWhat) const;
    void renameFromText(const char *inText);
    void shiftParameterIds(int32_t inOffset, int32_t inNewBase);
    void addSelfToMenu(int inMenu, bool inChecked);
    const ControlPort *keyPort() const;
    void beginGestures();
    void endGestures();
    void addParameterUndo(const char *inName, bool inSkipNoUndo);
    void answerListenerMenu(AM_ViewControl *inAsker, int inSlot, int inMenu);
    void answerColourMenu(AM_Colour *inColour, const int32_t *inRequest);
    void dragEdges(float inX, float inY);
    bool runEditCommand(const float *inPoint, int inCommand, int inIndex, const AM_PopupMenuItem *inEntry);

    AM_Rect myBounds{};
    int32_t myLayerMask = -1;
    uint8_t myNumLayers = 0;
    uint8_t myCurrentLayer = 0;
    uint8_t myFocusFrameDrawn = 0;
    uint8_t myMouseDown = 0;
    uint8_t myEditGestureOpen = 0;
    uint8_t myUsesEditGestures = 0;
    uint8_t myVisible = 0;
    uint8_t myInTimerTick = 0;
    uint8_t myRootControl = 0;
    float myMouseDownPoint[2] = {0, 0};
    uint32_t myMouseDownModifiers = 0;
    const char *myGraphicNames = nullptr;
    AM_Graphic **myGraphics = nullptr;
    const char *myColourNames = nullptr;
    AM_Colour **myColours = nullptr;
    ControlPort *myPorts = nullptr;
    ControlPort **myListeners = nullptr;
    const PortDescriptor *myListenerDescriptors = nullptr;
    uint8_t myNumGraphics = 0;
    uint8_t myNumColours = 0;
    uint8_t myNumPorts = 0;
    uint8_t myNumListeners = 0;
    uint32_t myEditState = kEditMode;
    AM_Rect myDragStartBounds{};
    AM_ControlFactory myFactory = nullptr;
    AM_ViewControl *myPrototype = nullptr;
    std::vector<int32_t> myOpenGestures; // host gestures begun and not yet ended (parameter ids)
};

// The tree node as a control (null for any other node).
inline AM_ViewControl *AM_asControl(AM_Tree *inNode) {
    return dynamic_cast<AM_ViewControl *>(inNode);
}

// The view manager's chains, built from the tree in depth-first order (children before the next
// sibling). The tails are the addresses of the last link; the last member's link stays null.
void collectTimerChain(AM_ViewControl *inFirst, AM_ViewControl **ioTail);
void collectDisplayChain(AM_ViewControl *inFirst, AM_ViewControl **ioTail);
// Ticks every member of the timer chain once; a control met twice in one walk ends it with
// "circular timer!".
void runTimerChain(AM_ViewControl *inFirst);
