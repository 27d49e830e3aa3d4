#pragma once
// The two pads that change parameters by pointing in a square. AM_View_XY is absolute: a puck
// shows an X and a Y parameter, a click or drag puts it under the pointer, a double-click restores
// both defaults, its popup learns MIDI per axis and, in the full product, offers four ready-made
// meta assignments (the wizard). AM_View_MetaXY is relative: up to four parameters follow the
// horizontal and four others the vertical movement of a drag, and its edit menu binds its ports to
// the controls selected in the GUI editor. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_XY : public AM_ViewControl {
  public:
    static constexpr int kFirstWizard = 1000, kLastWizard = 1003;

    AM_View_XY(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_XY() override = default;

    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override { mouseDrag(inX, inY, inModifiers); }
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void draw(AM_Context *inContext) override;
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;

    // The wizard's items after a separator, in the full product only.
    virtual void addWizardMenuItems(int inSubMenu);
    // Assigns the metas of this pad's axes to the preset of the command code; false when it was
    // refused (logged) and nothing in the engine changed.
    virtual bool runWizard(int inCode);

    float getX() const { return myX; }
    float getY() const { return myY; }
    int getPadNumber() const { return myPad; }

  private:
    bool isFullProduct() const;

    float myXMin = -100.0f, myXMax = 100.0f, myXDefault = 0.0f, myX = 0.0f;
    float myYMin = -100.0f, myYMax = 100.0f, myYDefault = 0.0f, myY = 0.0f;
    int myPad = -1;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kXYType = AM_controlTypeRow<AM_View_XY, 167, 167>("XY", 0x1700);
static_assert(isValidControlTypeRow(kXYType));

class AM_View_MetaXY : public AM_ViewControl {
  public:
    static constexpr int kAxisPorts = 4;

    AM_View_MetaXY(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_MetaXY() override = default;
    // The counter behind "MetaXY %d" and the selection-assignment mode (tests).
    static void resetClassState();
    // The drag speed of an axis for a bound parameter's range.
    static float speedFor(float inRange);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override {}
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override { mouseDrag(inX, inY, inModifiers); }
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;

    float getXSpeed() const { return myXSpeed; }
    float getYSpeed() const { return myYSpeed; }
    static int getAssignMode();

  private:
    void assignFromSelection(int inMode);

    float myStart[2 * kAxisPorts] = {};
    float myMinimum[2 * kAxisPorts];
    float myMaximum[2 * kAxisPorts];
    float myOrigin[2] = {0, 0};
    float myLast[2] = {0, 0};
    float myXSpeed = 1.0f, myYSpeed = 1.0f;
    bool myFine = false;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kMetaXYType = AM_controlTypeRow<AM_View_MetaXY, 28, 28>("MetaXY", 0x1700);
static_assert(isValidControlTypeRow(kMetaXYType));
