#pragma once
// The shape lab of the GUI editor: creates vector shapes of the seven kinds, selects one of the
// shapes the editor knows, previews it at value 0, at value 1 and at a chosen value and size, and
// changes its properties by dragging in a strip of property cells. Colours go into the shape's
// slots from its own menu ("colour 1" ... "colour 16") or through colour views named "*i*Col_Co1"
// ... "*i*Col_Co16". Shapes belong to the view manager's graphics list; the view points at one.
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

class AM_Shape;

class AM_View_ShapeView : public AM_ViewControl {
  public:
    static constexpr float kStripHeight = 16.0f;

    // Where the previews and the strip lie for the bounds: squares of side s = min(width, height -
    // 16) at x, x + e and x + 2e (e = floor((width - s) / 2)), the strip along the bottom.
    struct Layout {
        float side;
        AM_Rect left, centre, right, strip;
    };

    AM_View_ShapeView(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    // 40 redraws for the edited shape; 43 and 44 (replies of colours and graphics) fill the menu;
    // 86 puts a colour into a slot of the shape.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // "Value", "Preview Width", "Preview Height".
    void listenedValueChanged(int inSlot, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override { mouseDrag(inX, inY, inModifiers); }
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void draw(AM_Context *inContext) override;

    // The colour views "*i*Col_Co1" ... "*i*Col_Co16" get message 85 with slot i and the shape's
    // colour there (none past its slots).
    virtual void updateColourViews();

    Layout layout() const;
    // The centre preview for the width and height factors.
    AM_Rect previewRect() const;
    AM_Shape *getShape() const { return myShape; }
    void setShape(AM_Shape *inShape);
    int getGrabbed() const { return myGrabbed; }
    float getPreviewValue() const { return myPreviewValue; }

  private:
    AM_Shape *createShape(int inKind);

    AM_Shape *myShape = nullptr;
    int myPropertyCount = 0;
    float myPreviewValue = 0.0f;
    float myWidthFactor = 0.0f;
    float myHeightFactor = 0.0f;
    int myGrabbed = -1;
    float myLast[2] = {0, 0};
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kShapeEditViewType =
    AM_controlTypeRow<AM_View_ShapeView, 300, 100>("ShapeEditView", 0x1700);
static_assert(isValidControlTypeRow(kShapeEditViewType));
