#pragma once
// The multi-stage envelope editor ("MultiStage"): up to four envelope blobs ("MSEG1".."MSEG4") and
// their phase meters. It shows one envelope over a zoomable time axis, the others faintly behind
// it, and edits points, bends, the loop and the snaps in its own copies; every edit sends the whole
// 560-byte record. Segments are drawn with computeSegmentCurve, the curve the envelope module plays.
// Editor thread only.

#include "foundation/AM_MultiStageEnv.h"
#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_PlotEditor.h"

#include <cstdint>

class AM_View_MultiStage : public AM_PlotEditor {
  public:
    static constexpr int kEnvelopes = 4;
    static constexpr float kMaxTime = 128.0f;
    // Drag items.
    enum DragItem : int {
        kDragNone = -1,
        kDragMove = 0,
        kDragView = 1,
        kDragBend = 2,
        kDragPaint = 3,
        kDragErase = 4,
        kDragLoopStart = 10,
        kDragLoopEnd = 11
    };
    // Menu commands after copy and paste (item code = command << 16 | 5).
    enum Command : int {
        kHalfSize = 10,
        kDoubleSize = 11,
        kUpsideDown = 12,
        kUnitSnap = 20,
        kValueSnap = 21,
        kQuantize = 22,
        kUnitSpacing = 23,
        kEvenSpacing = 24,
        kPointer = 25,
        kRemovePoint = 30,
        kLoopStart = 31,
        kLoopEnd = 32
    };

    AM_View_MultiStage(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    void draw(AM_Context *inContext) override;
    void setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) override;

    // ---- Edits on the shown envelope (no send) ----------------------------------------------------
    // A point at (time, value), after every point at or before that time; false when 32 segments
    // are already there.
    bool insertPoint(float inTime, float inValue);
    // Point 0 is never removed (it carries time 0); false when nothing was removed.
    bool removePoint(int inPoint);
    // At least one whole pixel per time unit.
    void setViewRange(float inSpan, float inStart);

    // ---- State for tests and the bench ---------------------------------------------------------
    const MultiStageEnv &envelope(int inIndex) const { return myEnv[inIndex & 3]; }
    MultiStageEnv &envelope(int inIndex) { return myEnv[inIndex & 3]; }
    int shownEnvelope() const { return myShown; }
    int editMode() const { return myEditMode; }
    int unitSnap() const { return myUnitSnap; }
    int valueSnap() const { return myValueSnap; }
    int pointerMode() const { return myPointerMode; }
    float lastPhase() const { return myLastPhase; }
    bool isUsed(int inIndex) const { return myUsed[inIndex & 3]; }
    float viewSpan() const { return mySpan; }
    float viewStart() const { return myStart; }
    int dragItem() const { return myDragItem; }
    int selectedPoint() const { return mySelected; }
    AM_Rect plotRect() const;
    // Screen mapping over the current plot and view.
    float timeToX(float inTime) const;
    float valueToY(float inValue) const;
    float xToTime(float inX) const;
    float yToValue(float inY) const;
    // The point nearest to the screen point within 7 pixels (-1 none); the segment whose drawn
    // curve passes through the point (-1 none).
    int hitTestPoint(float inX, float inY);
    int hitTestSegment(float inX, float inY) const;
    // Mode + 256 * unit snap + 65536 * value snap, as the envelope stores it.
    static int32_t packFlags(int inMode, int inUnitSnap, int inValueSnap);
    // The envelope clipboard is process-wide; tests empty it.
    static void resetClipboard();

  protected:
    bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) override;

  private:
    void decodeFlags();
    void writeFlags();
    void sendShown();
    bool portBound(int inPort) const;
    void openPointMenu(const float *inPoint, int inPoint_);
    void openEnvelopeMenu(const float *inPoint);
    bool runCommand(int inCommand, int inNumber);
    void dragPoint(float inX, float inY);
    void dragPaint(float inX, float inY);
    void dragBend(float inX, float inY);
    void dragView(float inX, float inY);
    // Moves a loop mark of the shown envelope over the points the drag passed: leftwards to the
    // first of inLow .. mark - 1 later than the pointer, rightwards to the last of mark + 1 ..
    // inHigh earlier than it.
    void dragLoopMark(int &ioMark, int inLow, int inHigh, float inX);
    // Drawing (AM_View_MultiStageDraw.cpp).
    void drawModeButton(AM_Context *inContext, int inMode);
    void drawBackground(AM_Context *inContext);
    void drawPointer(AM_Context *inContext);
    void drawGrid(AM_Context *inContext);
    void drawEnvelope(AM_Context *inContext, int inIndex, AM_Colour *inColour, AM_Colour *inBentColour);
    void drawSegment(AM_Context *inContext, const MultiStageEnv &inEnv, int inSegment);
    void drawPoints(AM_Context *inContext);

    MultiStageEnv myEnv[kEnvelopes];
    bool myUsed[kEnvelopes] = {false, false, false, false};
    int myShown = 0;
    float mySpan = 16.0f;
    float myStart = 0.0f;
    float myRequestedSpan = 16.0f;
    float myRequestedStart = 0.0f;
    int myEditMode = 1;
    int myUnitSnap = 0;
    int myValueSnap = 0;
    int myPointerMode = 1;
    float myLastPhase = -1.0f;
    float myLast[2] = {0.0f, 0.0f};
    int myDragItem = kDragNone;
    int mySelected = -1;
    int myMenuPoint = -1;
    float myGrab[2] = {0.0f, 0.0f};
    int myBent = -1;
    float myBentS = 0.0f; // running sums of the bend drag, not clamped
    float myBentB = 0.0f;
    bool myControlAtPress = false;
    bool myShiftAtPress = false;
    bool myMoved = false;
    bool myEditedThisPress = false;
    AM_Rect myButtons[3] = {};
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kMultiStageType =
    AM_controlTypeRow<AM_View_MultiStage, 200, 100>("MultiStage", 0x1700);
static_assert(isValidControlTypeRow(kMultiStageType));
