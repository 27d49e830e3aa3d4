#pragma once
// The step editor ("GenericStep"): a row of step values -1..+1 held in a float-array blob (an LFO's
// 32 steps, the modulation mapper's 128). It draws the active steps as a staircase, a line or bars,
// highlights the playing step, lets strokes draw values and runs whole-row commands; every change
// sends the whole array. While the module does not play its steps it shows a fading trace of the
// module's output instead. Editor thread only.

#include "foundation/AM_SharedRandom.h"
#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_PlotEditor.h"

#include <cstdint>
#include <vector>

class AM_View_GenericStep : public AM_PlotEditor {
  public:
    static constexpr int kMaxSteps = 128;
    static constexpr int kTableSize = 18;
    static const int kStepCounts[kTableSize];
    enum Port : int { kSteps, kMeter, kNumSteps, kStepMode, kWaveMode, kWaveVal };
    // Menu commands after copy and paste.
    enum Command : int {
        kRandomize = 10,
        kSoften = 11,
        kNormalize = 12,
        kStraighten = 13,
        kReset = 14,
        kQuantizeFirst = 20,  // 20..25: 4, 6, 8, 12, 16, 24 levels
        kStepCountFirst = 100 // 100..117: the table's step counts
    };

    AM_View_GenericStep(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void sendParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    void draw(AM_Context *inContext) override;

    // Screen place of step i (left edge, level) and the step and value under a point.
    virtual AM_Point stepGeometry(int inStep) const;
    virtual void pointToStep(float inX, float inY, int *outStep, float *outValue) const;
    virtual void drawLineStyle(AM_Context *inContext);
    virtual void drawStairStyle(AM_Context *inContext);
    virtual void drawBarStyle(AM_Context *inContext);

    // ---- State for tests and the bench ---------------------------------------------------------
    const float *values() const { return myValues; }
    float *values() { return myValues; }
    int activeSteps() const { return myActive; }
    bool usesTable() const { return myTable; }
    int style() const { return myStyle; }
    bool showsSteps() const { return myStepDisplay; }
    int playingStep() const { return myPlaying; }
    int lastEditedStep() const { return myLastStep; }
    // The step width: whole pixels while at least one fits a step, else the exact fraction.
    float stepWidth() const;
    AM_Rect plotRect() const;
    // Runs a menu command as the menu would.
    void runCommand(int inCommand);
    // The editors' own random sequence (the engine's recurrence, never the engine's words):
    // process-wide on the editor thread; tests reset it.
    static AM_SharedRandom::State randomState();
    static void resetRandom(AM_SharedRandom::State inState = {0, 0});
    static void resetClipboard();

  protected:
    bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) override;

  private:
    static float nextUnit();
    int capacity() const;
    void setActive(int inCount);
    void sendSteps();
    void stroke(float inX, float inY, bool inPress);
    void openMenu(const float *inPoint);
    void drawTrace(AM_Context *inContext);
    void drawDots(AM_Context *inContext);

    float myValues[kMaxSteps];
    int myActive = 16;
    bool myTable = false;
    int myStyle = 2;
    bool myStepDisplay = true;
    int myPlaying = 0;
    float myMeterPosition = 0.0f;
    float myOutput = 0.0f;
    AM_Point myTrace[8] = {}; // the newest (position, level) first
    int myTraceCount = 0;
    bool myTracking = false;
    int myLastStep = -1;
    float myLastValue = 0.0f;
    int myAnchor = -1;
    bool myDrawZeros = false;
    std::vector<char> myOversize; // the whole received row when it is larger than 512 bytes
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kGenericStepType =
    AM_controlTypeRow<AM_View_GenericStep, 132, 68>("GenericStep", 0x1700);
static_assert(isValidControlTypeRow(kGenericStepType));
