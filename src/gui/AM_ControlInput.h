#pragma once
// A control's press, drag and release as the view manager routes them (host edit gestures and
// undo records in play mode; selecting, moving and resizing in the GUI editor), wheel gestures,
// the undo records of its edits, renaming and the info lines it shows. Owned by the control;
// editor thread only.

#include "gui/AM_GuiPart.h"
#include "gui/draw/AM_Geometry.h"

#include <cstdint>
#include <vector>

class AM_Object;
class AM_ViewControl;

class AM_ControlInput : AM_PartOf<AM_ViewControl> {
  public:
    using AM_PartOf<AM_ViewControl>::AM_PartOf;

    // In play mode a press opens host gestures (automatable parameters only, always closed again)
    // and a "Change Parameter" undo record per bound port around the widget's own
    // mouseDown/Drag/Up; in edit mode it selects, moves and resizes, and the secondary button
    // opens the edit menu.
    bool handleMouseDown(float inX, float inY, uint32_t inModifiers);
    void handleMouseDrag(float inX, float inY, uint32_t inModifiers);
    void handleMouseUp(float inX, float inY, uint32_t inModifiers);
    // Between a play-mode press the widget took and its release.
    bool isMouseDown() const { return myMouseDown != 0; }
    // Where the last press was (editor coordinates).
    const float *getMouseDownPoint() const { return myMouseDownPoint; }

    // A wheel series: host gestures and "Wheel Parameter" undo records for a control that uses
    // edit gestures (nothing while the mouse is down); the end closes exactly what the begin opened.
    void beginParameterEdit();
    void endParameterEdit();
    bool usesEditGestures() const { return myUsesEditGestures != 0; }
    void setUsesEditGestures(bool inOn) { myUsesEditGestures = inOn ? 1 : 0; }
    // Ends every host gesture still open (a control deleted during a press or a wheel series).
    void endGestures();

    // Adds undo records to the view manager's pending group: kind 0 a resize, 1 a move, 4 a
    // deletion (done when the group is committed); then the children, siblings and the next
    // selected control as asked.
    void pushUndo(const char *inName, int inKind, bool inWithChildren, bool inWithSiblings);
    void deleteWithUndo();
    // Sends the message to the target once for this control and each following one in the
    // selection chain.
    void forEachSelected(AM_Object *inTarget, int32_t inMessage, int32_t inValue, void *inData);
    void printSelection();

    // Info line 1 with the bounds (edit mode only).
    void showBoundsInfo();
    // Info line 0 with port 0's value, for a control that accepts key control.
    void showParameterInfo();
    // The pointer rests on the control: the first bound port's line, as a touch shows it (not
    // while the GUI is edited).
    void showHoverInfo();

    // Renames through the view manager's text field on the name (32 characters); the result
    // arrives as message 51 with the length and uniqueness rules.
    void startRename();
    // Marks the control as the one a text entry renames (its name field is the entry's buffer).
    void beginRename();
    // The text entry's result (message 51).
    void renameFromText(const char *inText);

  private:
    void beginGestures();
    void addParameterUndo(const char *inName, bool inSkipNoUndo);
    void dragEdges(float inX, float inY);

    uint8_t myMouseDown = 0;
    uint8_t myEditGestureOpen = 0;
    uint8_t myUsesEditGestures = 0;
    float myMouseDownPoint[2] = {0, 0};
    uint32_t myMouseDownModifiers = 0;
    AM_Rect myDragStartBounds{};
    std::vector<int32_t> myOpenGestures; // host gestures begun and not yet ended (parameter ids)
};
