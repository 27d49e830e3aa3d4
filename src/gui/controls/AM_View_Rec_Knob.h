#pragma once
// A knob that, besides turning its own parameter, records a movement into a row of step parameters
// while a sequence plays: with Alt held the dragged value goes into the step after the one the
// engine reports, so turning it during playback fills a step sequence one step ahead. It shares
// the knob's "Menu" port and drag steps in a reduced form. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/controls/AM_KnobMenuPort.h"
#include "gui/controls/AM_ValueControl.h"

#include <cstdint>

class AM_View_Rec_Knob : public AM_ValueControl {
  public:
    enum RecordState { kIdle = 0, kArmed = 1, kRecording = 2 };

    AM_View_Rec_Knob(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Rec_Knob() override = default;
    // The drag step of a range; below 131 only parameters with flag 0x1 get the fine steps.
    static float dragStepFor(float inRange, uint32_t inFlags);

    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Writes the record value into the step parameter of the record index (recording only, and
    // only when either changed since the last write).
    void writeRecord();

    float getKnobValue() const { return myValue; }
    float getDragStep() const { return myDragStep; }
    int getRecordState() const { return myRecordState; }
    int getRecordIndex() const { return myRecordIndex; }
    float getRecordValue() const { return myRecordValue; }
    int getRecParamOffset() const { return myRecParamOffset; }
    void setRecParamOffset(int inOffset) { myRecParamOffset = inOffset; }
    const AM_KnobMenuPort &getMenu() const { return myMenu; }

  private:
    // Port 0 sets the drag step; the menu port is the knob's.
    void valueBound(const ParamInfo &inInfo) override;
    void otherPortBound(int inPort, const ParamInfo *inInfo) override;
    void keepOtherValue(int inPort, float inValue) override;
    void otherValueTaken(int inPort) override;
    // Only the edit menu's record offsets; its own menu takes nothing.
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;

    AM_KnobMenuPort myMenu;
    float myStartValue = 0.0f;
    float myDownPoint[2] = {0, 0};
    bool myFine = false;
    float myDragStep = 1.0f;
    float myRecordValue = 0.0f;
    int32_t myRecParamOffset = 0;
    int32_t myRecordIndex = 0;
    int32_t myRecordState = kIdle;
    float myLastWrittenValue = 1000.0f;
    int32_t myLastWrittenIndex = -1;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kRecKnobType =
    AM_controlTypeRow<AM_View_Rec_Knob, 28, 28>("Rec_Knob", 0x1700);
static_assert(isValidControlTypeRow(kRecKnobType));
