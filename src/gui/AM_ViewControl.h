#pragma once
// The base of every control of the editor: a layer mask, an edit state for the GUI editor, the
// prototype it was cloned from and the hooks the widget kinds fill in. Its parts: ports() (plug-in
// parameters and listener slots), slots() (colours and graphics), geometry() (the absolute bounds,
// placing the subtree), input() (press, gestures, undo records, renaming) and menus(). Editor
// thread only.

#include "gui/AM_ControlGeometry.h"
#include "gui/AM_ControlInput.h"
#include "gui/AM_ControlMenus.h"
#include "gui/AM_ControlPorts.h"
#include "gui/AM_ControlProperty.h"
#include "gui/AM_ControlSlots.h"
#include "gui/AM_DragDropHooks.h"
#include "gui/AM_GuiObject.h"

#include <cstdint>
#include <cstdio>
#include <string>

class AM_Colour;
class AM_Context;
class AM_Graphic;
class AM_ValueToStringObject;
class AM_View_Interface;
class AM_ViewControl;
struct AM_ControlTypeRow;
struct AM_PopupMenuItem;
struct ParamInfo;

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

    // ---- Ports and values (the rest in ports()) --------------------------------------------------
    // The script's type name: the type row's, "" for a control made without one.
    virtual const char *getTypeName() const { return myTypeName; }
    // Binds the port to the parameter (null unbinds); a type the port does not accept is logged
    // and changes nothing.
    virtual void setPortParameter(int inPort, const ParamInfo *inInfo);
    virtual const void *fetchParameterValue(int inPort);
    // A value from the plug-in: kept (kinds 0-2), told to followers (message 39), redrawn.
    virtual void setParameterValue(int inPort, const void *inValue);
    virtual void setParameterValueFromUser(int inPort, const void *inValue);
    virtual void sendParameterValue(int inPort, const void *inValue);
    virtual float getValue(int inPort);
    virtual const ParamInfo *getParamInfo(int inPort);
    virtual void listenedValueChanged(int inSlot, const void *inValue) {}

    // ---- Colour and graphic slots (the rest in slots()) -----------------------------------------
    virtual void setGraphic(AM_Graphic *inGraphic, int inSlot);
    virtual void setColour(AM_Colour *inColour, int inSlot);
    virtual AM_Colour *getColour(int inSlot) const;

    // ---- Hit tests (the topmost visible control; later siblings lie on top) ----------------------
    virtual AM_ViewControl *getControlInPoint(float inX, float inY, bool inRelative);

    // ---- Selection ------------------------------------------------------------------------------
    // Rebuilds the selection bits and appends this subtree's outermost selected controls at the
    // chain tail (the address of the last next-selected field); the target becomes selected.
    virtual void updateSelection(AM_ViewControl **ioTail, AM_ViewControl *inTarget, bool inInsideSelected,
                                 bool inReset);

    // A copy of this control (and its subtree) in the new parent (null: this control's parent),
    // moved by (dx, dy); null when the control has no factory.
    virtual AM_ViewControl *clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy);

    // ---- Input ------------------------------------------------------------------------------
    // What a widget does with the mouse (points in editor coordinates); the base takes nothing.
    virtual void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {}
    virtual bool mouseDown(float inX, float inY, uint32_t inModifiers) { return false; }
    virtual void mouseDrag(float inX, float inY, uint32_t inModifiers) {}
    virtual void mouseUp(float inX, float inY, uint32_t inModifiers) {}
    virtual void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta);
    // System drag and drop: the hooks of a control that also derives from AM_DragDropHooks.
    // The view manager's routing, carried out by input().
    // The end of a wheel series (the router's capture ran out): input() closes what it opened.
    virtual void endParameterEdit() { myInput.endParameterEdit(); }
    virtual bool handleMouseDown(float inX, float inY, uint32_t inModifiers);
    virtual void handleMouseDrag(float inX, float inY, uint32_t inModifiers);
    virtual void handleMouseUp(float inX, float inY, uint32_t inModifiers);
    // Typed value entry, steps with + - s a w q x y (key control only); true when the key was used.
    virtual bool keyDown(int inKey, uint32_t inModifiers, int32_t inExtra);
    virtual void timerTick() {}
    // The item chosen in a menu this control opened: target 0 (the control's own menus) or
    // 0x7fffffff (the GUI editor's edit menu); true for a command that was handled as it should.
    virtual bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                                   const AM_PopupMenuItem *inEntry);
    // A type's own items, asked first (a chosen item only): true when handled, false leaves the
    // item to the common commands above.
    virtual bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) { return false; }
    // The GUI editor's edit menu: standalone opens (and runs) a menu of its own, otherwise the
    // items join the menu being built.
    virtual bool fillEditMenu(const float *inPoint, bool inStandalone);
    // A type's own edit-menu items, after the common ones (fillEditMenu calls it); none by default.
    virtual void addOwnEditItems(const float *inPoint) {}
    virtual bool isTimerEnabled() const { return (typeFlags & AM_GuiType::kTimerWanted) != 0; }
    virtual void setTimerEnabled(bool inOn);

    // ---- Geometry and painting ----------------------------------------------------------------
    virtual AM_Rect getPaintBounds() const { return myGeometry.getBounds(); }
    virtual void draw(AM_Context *inContext) {}
    virtual void drawAfterChildren(AM_Context *inContext) {}
    // Wires draw over everything in the painted rectangle.
    virtual void drawOnTop(AM_Context *inContext, const AM_Rect &inRect) {}
    virtual void invalidate();
    // Paints the visible controls meeting the clip, their children and (with inWithSiblings) the
    // following siblings.
    virtual void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent,
                       bool inDrawDecorations, bool inWithSiblings);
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
    virtual void setEditState(uint32_t inState) { myEditState = inState; }
    virtual uint32_t getEditState() const { return myEditState; }
    virtual void setEditMode(bool inOn);
    // Fills the GUI editor's inspector (the "*i*" controls of the root pane) with this control's
    // colour slots, graphic slots, ports and properties.
    virtual void showInspector();
    virtual void copySettingsTo(AM_ViewControl *inOther) {}
    virtual void setPrototype(AM_ViewControl *inPrototype) { myPrototype = inPrototype; }
    virtual AM_ViewControl *getPrototype() const { return myPrototype; }
    // ---- GUI script (AM_ViewControlScript.cpp; the file is the script's FILE*) -------------------
    // The CONTROL line with the colour, graphic and PARAMETER lines of this control, then its own
    // (writeOwnControlLines).
    virtual void writeControl(void *inFile);
    // Where a child's CONTROL line places it, relative to this control: where the child is, unless
    // this control lays out its children itself.
    virtual AM_Point getScriptPlace(const AM_ViewControl &inChild) const;
    // The prototype, LISTENER lines and the properties that differ from their defaults, then the
    // control's own (writeOwnProperties).
    virtual void writeProperties(void *inFile);
    // A PROPERTY line addressed to this control: "prototype", "colours", "graphics" or a property
    // record's name, then the control's own (readOwnProperty).
    virtual void readProperty(const char *inName, int32_t inId, const char *inValue);
    // Fills the property records and returns their number; the base has none.
    virtual int getProperties(ControlProperty *outRecords) { return 0; }

    bool isDisposed() const { return (myEditState & kDisposed) != 0; }
    bool isSelected() const { return (myEditState & kSelected) != 0; }
    AM_ControlPorts &ports() { return myPorts; }
    AM_ControlSlots &slots() { return mySlots; }
    AM_ControlGeometry &geometry() { return myGeometry; }
    const AM_ControlGeometry &geometry() const { return myGeometry; }
    AM_ControlInput &input() { return myInput; }
    AM_ControlMenus &menus() { return myMenus; }
    void setFactory(AM_ControlFactory inFactory) { myFactory = inFactory; }
    // The type this control is of: its script name and the factory its copies come from.
    void setType(const AM_ControlTypeRow &inRow);
    AM_ViewControl *parentControl() const;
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
    // A kind's own script lines, after the base's; the file is there and the name script-safe.
    // Lines that configure the control before its children are read follow its CONTROL line.
    virtual void writeOwnControlLines(FILE *inFile, const std::string &inName) {}
    // Lines that may name other controls come with the PROPERTY lines, once every control exists.
    virtual void writeOwnProperties(FILE *inFile, const std::string &inName) {}
    // A PROPERTY line the base has read (it acts on its own names only): a name, the value "" for none.
    virtual void readOwnProperty(const char *inName, int32_t inId, const char *inValue) {}

    friend class AM_ControlGeometry;
    friend class AM_ControlInput;
    friend class AM_ControlMenus;
    friend class AM_ControlSlots;

    int32_t myLayerMask = -1;
    uint8_t myNumLayers = 0;
    uint8_t myCurrentLayer = 0;
    uint8_t myFocusFrameDrawn = 0;
    uint8_t myVisible = 0;
    uint8_t myInTimerTick = 0;
    uint8_t myRootControl = 0;
    uint32_t myEditState = kEditMode;
    AM_ControlFactory myFactory = nullptr;
    const char *myTypeName = "";
    AM_ViewControl *myPrototype = nullptr;
    AM_ControlPorts myPorts{*this};
    AM_ControlSlots mySlots{*this};
    AM_ControlGeometry myGeometry;
    AM_ControlInput myInput{*this};
    AM_ControlMenus myMenus{*this};

  private:
    // The CONTROL line and the base's lines after it; false when none was written.
    bool writeControlLine(void *inFile);
    // The names every control takes: "prototype", "colours", "graphics" and its property records.
    void readCommonProperty(const char *inName, int32_t inId, const char *inValue);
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

// The GUI script's CONTROL lines, then its PROPERTY lines, over the subtree and the following
// siblings, a parent before its children (the file is the script's FILE*).
void AM_writeControls(AM_ViewControl *inFirst, void *inFile);
void AM_writeAllProperties(AM_ViewControl *inFirst, void *inFile);
// The parent's bounds, or the control's own without a parent (panes that work over their
// parent's area paint there).
AM_Rect AM_parentOrOwnBounds(const AM_ViewControl &inControl);
// Lays out one section of the GUI editor's inspector: the pane 20 per row, below its rider.
void AM_sizeInspector(AM_ViewControl *inRider, AM_ViewControl *inPane, int inRows);
