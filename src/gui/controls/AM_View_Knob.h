#pragma once
// The editor's rotary control for one continuous parameter, drawn from up to three graphics (a
// background, a foreground and a pointer turning through 300 degrees) and changed by vertical
// drags, the wheel, a double-click and key control. A second port may bind a list (a modulation
// source selector): the child label then shows its entry, a click offers every entry, and the knob
// stays inert while the entry reads "none". Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_KnobMenuPort.h"

#include <cstdint>

class AM_View_Knob : public AM_ViewControl {
  public:
    AM_View_Knob(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Knob() override = default;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds);
    // The per-class counter behind "Knob %d" (tests).
    static void resetClassState();
    // The drag step of a parameter range: coarser for wide ranges, finer for narrow ones.
    static float dragStepFor(float inRange);

    const char *getTypeName() const override { return "Knob"; }
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    bool hasRoundFocusFrame() const override { return true; }
    bool acceptsKeyControl() const override;
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;
    void writeControl(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;
    int getProperties(ControlProperty *outRecords) override;

    // The drawing position 0..1 of the current value (quantize grid, modulo wrap, disabled state).
    float pointerPosition() const;
    float getKnobValue() const { return myValue; }
    float getDragStep() const { return myDragStep; }
    bool isEnabled() const { return myMenu.enabled; }
    const AM_KnobMenuPort &getMenu() const { return myMenu; }
    int getSnapHold() const { return mySnapHold; }

    // Settings the GUI designer turns the knob to (edit menu) or a script sets.
    struct Settings {
        float customScale = 0.0f;
        float customSnap = 0.0f; // no script key: it lasts as long as the knob
        float quantize = 0.0f;   // the step; with modulo set, the period
        bool modulo = false;
        float pointerSize = 10.0f;   // percent of the width
        float pointerRadius = 50.0f; // percent of half the width
        int32_t foreGroundBlend = 0; // 0 keeps the context's blend mode
        int32_t pointerBlend = 0;
        bool touchSelect = true;
        bool pointerNeedsRotation = true;
        bool backgroundNeedsValue = false;
    };
    Settings &settings() { return mySettings; }

  private:
    bool openValueMenu(const float *inPoint);
    bool openLearnMenu(const float *inPoint);
    void dragTo(float inY);
    float quantizeStep() const;
    float moduloPeriod() const;

    float myMinimum = 0.0f;
    float myMaximum = 100.0f;
    float myDefault = 50.0f;
    float myValue = 50.0f;
    Settings mySettings;
    AM_KnobMenuPort myMenu;
    float myStartValue = 0.0f;
    float myDownPoint[2] = {0, 0};
    float myLastPoint[2] = {0, 0};
    float myDragStep = 1.0f;
    int mySnapHold = 0;
    bool myFine = false;
    bool myDragging = false;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kKnobType{
    "Knob", 28, 28, 0x1700, &AM_View_Knob::make, sizeof(AM_View_Knob)};
static_assert(isValidControlTypeRow(kKnobType));
