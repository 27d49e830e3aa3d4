#pragma once
// The GUI editor's tree of controls: one level of the view tree as rows, each with a visibility
// eye, a type icon, a small preview of where the control sits in its parent, its caption and name,
// and the number of its children. Clicks hide and show, select, descend into a control or go back
// up; a dragged row reorders the controls among their siblings (their drawing order).
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_EditorPanelHooks.h"

class AM_View_TreeGraph : public AM_View_TreeGraphBase {
  public:
    enum MouseMode : int32_t { kHide = 0, kShow = 1, kSelect = 2, kDeselect = 3, kReorder = 4 };

    AM_View_TreeGraph(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    // Drops the list level and the dragged control when either is deleted, and on a new script.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    void draw(AM_Context *inContext) override;
    // Lists the children of the control from the first row on.
    void setListLevel(AM_ViewControl *inLevel) override;

    // The control in the row under y (within the list area), or null; the depth is always 0.
    virtual AM_ViewControl *getItemAtRow(float inY, int *outDepth);

    AM_ViewControl *getListLevel() const { return myListLevel; }
    AM_ViewControl *getDraggedControl() const { return myDraggedControl; }
    int32_t getFirstRow() const { return myFirstRow; }
    int32_t getMouseMode() const { return myMouseMode; }

  private:
    void scroll(int inDelta);
    // Whether the point lies within the control's width.
    bool insideHorizontally(float inX) const;
    void dropDeadPointers();

    int32_t myFirstRow = 0;
    int32_t myRowHeight = 40;
    int32_t myHeaderHeight = 24;
    AM_ViewControl *myListLevel = nullptr;      // not owned
    AM_ViewControl *myDraggedControl = nullptr; // not owned
    float myDragPosition = 0.0f;
    int32_t myMouseMode = kHide;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kTreeGraphType =
    AM_controlTypeRow<AM_View_TreeGraph, 24, 24>("TreeGraph", 0x1700);
static_assert(isValidControlTypeRow(kTreeGraphType));
