#pragma once
// Edits one target slot of a meta: the target's value shown as a sliding scale, the offsets at the
// two ends of the meta's travel ("ML" upper, "MR" lower of the core module) as triangle markers,
// the present modulation as a line. Dragging a marker sets its offset, dragging the scale changes
// the target itself; double-clicks cycle through three offset pairs. In the GUI editor a typed
// meta and slot number binds the control. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_MetaRange : public AM_ViewControl {
  public:
    AM_View_MetaRange(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_MetaRange() override = default;
    // The counter behind "MetaRange %d" and the shared double-click cycle (tests).
    static void resetClassState();
    static int getCycle();

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void draw(AM_Context *inContext) override;
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;

    // One offset's range and value.
    struct Offset {
        float minimum = -100.0f, maximum = 100.0f, defaultValue = 0.0f, value = 0.0f;
    };
    const Offset &upper() const { return myUpper; }
    const Offset &lower() const { return myLower; }
    // A marker's x (0 for a range of zero).
    float markerX(const Offset &inOffset) const;
    // The scale graphic's rectangle; false without a target or graphic.
    bool scaleRect(AM_Rect &outRect) const;
    bool isSymmetric() const { return mySymmetric; }
    const ParamInfo *getTarget() const { return myTarget; }
    const ParamInfo *getSource() const { return mySource; }
    int getDragMode() const { return myDragMode; }
    float getTargetValue() const { return myTargetValue; }

  private:
    void unassign();
    float targetShare() const;
    AM_Graphic *scaleGraphic() const;

    Offset myUpper, myLower;
    int myDragMode = -1;
    const ParamInfo *mySource = nullptr;
    float mySourceValue = 0.0f;
    const ParamInfo *myTarget = nullptr;
    float myTargetValue = 0.0f;
    float myDragStartValue = 0.0f;
    bool mySymmetric = false;
    float myDownPoint[2] = {0, 0};
    char myTyped[33] = {};
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kMetaRangeType =
    AM_controlTypeRow<AM_View_MetaRange, 167, 167>("MetaRange", 0x1700);
static_assert(isValidControlTypeRow(kMetaRangeType));
