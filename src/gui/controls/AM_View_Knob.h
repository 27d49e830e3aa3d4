#pragma once
// The editor's rotary control for one continuous parameter, drawn from up to three graphics (a
// background, a foreground and a pointer turning through 300 degrees) and changed by vertical
// drags, the wheel, a double-click and key control. A second port may bind a list (a modulation
// source selector): the child label then shows its entry, a click offers every entry, and the knob
// stays inert while the entry reads "none". Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/controls/AM_KnobMenuPort.h"
#include "gui/controls/AM_ValueControl.h"

#include <cstdint>

class AM_View_Knob : public AM_ValueControl {
  public:
    AM_View_Knob(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Knob() override = default;
    // The drag step of a parameter range: coarser for wide ranges, finer for narrow ones (1 where
    // no row holds). The recording knob takes the rows from the third on.
    static constexpr controlmenu::RangeStep kDragSteps[] = {
        {controlmenu::RangeStep::kAbove, 4000.0f, 40.0f}, {controlmenu::RangeStep::kAbove, 1000.0f, 10.0f},
        {controlmenu::RangeStep::kAbove, 190.0f, 4.0f},   {controlmenu::RangeStep::kAbove, 130.0f, 2.0f},
        {controlmenu::RangeStep::kBelow, 8.0f, 0.04f},    {controlmenu::RangeStep::kBelow, 16.0f, 0.2f},
        {controlmenu::RangeStep::kBelow, 75.0f, 0.4f}};
    static float dragStepFor(float inRange) { return controlmenu::stepForRange(inRange, kDragSteps, 1.0f); }

    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    bool hasRoundFocusFrame() const override { return true; }
    bool acceptsKeyControl() const override;
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;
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
    // Port 0 sets the drag step; port 1 is the menu port.
    void valueBound(const ParamInfo &inInfo) override;
    void otherPortBound(int inPort, const ParamInfo *inInfo) override;
    void keepOtherValue(int inPort, float inValue) override;
    void otherValueTaken(int inPort) override;
    // The default moved by whole periods next to the value while the knob wraps.
    std::optional<float> doubleClickValue() const override;
    // The menu port's entries and the settings the edit menu takes from the value.
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    bool openValueMenu(const float *inPoint);
    void dragTo(float inY);
    float quantizeStep() const;
    float moduloPeriod() const;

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

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kKnobType = AM_controlTypeRow<AM_View_Knob, 28, 28>("Knob", 0x1700);
static_assert(isValidControlTypeRow(kKnobType));
