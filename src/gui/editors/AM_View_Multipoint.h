#pragma once
// The wavetable editor: one of the 16 waves of a wavetable oscillator at a time, as a chain of up
// to 32 points joined by cubic segments (the "Curve" blob) or as 128 painted values (the
// "WaveTable" blob). It works on its own copies of both blobs and sends the whole blob after every
// edit. It follows the oscillator's wave position, and a wave order strip (its client) reorders,
// copies and morphs waves through it. Editor thread only.
//
// Blobs come from presets and hosts: the copies are made safe on receipt (point count 1..32,
// entries that are not finite read 0), and nothing is sent back until the user edits.

#include "foundation/AM_WaveSetRecord.h"
#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_PlotEditor.h"

class AM_View_MultiOrder;

class AM_View_Multipoint : public AM_PlotEditor {
  public:
    enum Port { kCurvePort = 0, kTablePort = 1, kSelectPort = 2, kModePort = 3 };
    enum DisplayMode { kClosedCurve = 0, kOpenCurve = 1, kTable = 2 };
    static constexpr int kMinPoints = 4; // insert and remove keep 4..32
    static constexpr int kBufferSize = 256;

    AM_View_Multipoint(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Multipoint() override;

    void setParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void draw(AM_Context *inContext) override;

    // ---- Wave operations (the client strip calls them) --------------------------------------------
    virtual int getSelectedWave();
    virtual void selectWave(int inWave);
    virtual void moveWave(int inFrom, int inTo);
    virtual void copyWave(int inFrom, int inTo);
    virtual int morphWaves(int inA, int inB);
    // Null detaches; a strip attached before is told to let go.
    virtual void setClient(AM_View_MultiOrder *inStrip);
    // The wave rendered and reduced to n peaks (n within 1..256), in the process-wide wave buffer.
    virtual float *getPeakSummary(int inWave, int inCount);
    // 256 samples of the wave into the process-wide wave buffer.
    virtual float *renderWave(int inWave);

    // ---- Inside the editor (public for tests) ----------------------------------------------------
    // The first point whose dot square holds the point (the end point at x = 1 reports 0); -1 none.
    int hitTestPoint(float inX, float inY) const;
    void swapPoints(int inI, int inJ, int inWave);
    // A new point at (x 0..1, y -1..1) in every wave, lying on each other wave's previous curve.
    void insertPoint(float inX, float inY);
    // Removes point i (1 .. count - 1) of every wave while more than 4 remain; false otherwise.
    bool removePoint(int inPoint);
    // The value at x of wave w's cubic from point a to its successor.
    float curveValueAt(int inA, int inWave, float inX) const;

    const CurveOscCurveSet &getCurve() const { return *myCurve; }
    const CurveOscSampleSet &getTable() const { return *myTable; }
    int getPointCount() const { return myCurve->pointCount; }
    int getDisplayMode() const { return myMode; }
    bool isSelected(int inPoint) const {
        return inPoint >= 0 && inPoint < kCurvePoints && mySelected[inPoint];
    }
    int getSelectedCount() const { return mySelectedCount; }
    void selectPoint(int inPoint, bool inOn);
    AM_View_MultiOrder *getClient() const { return myClient; }
    AM_Rect plotRect() const;
    // Screen place of a point of the edited wave (i = count: the end point).
    float pointScreenX(int inPoint) const;
    float pointScreenY(int inPoint) const;
    // The process-wide clipboard holds a wave set (tests reset it).
    static bool hasCopiedWaveSet();
    static void clearClipboard();
    // Tells the strip that one wave (or, with -1, every wave) changed.
    void tellClient(int inWave);

  protected:
    bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) override;

  private:
    void sanitizeCurve();
    void sanitizeTable();
    void copyToClipboard();
    bool pasteFromClipboard();
    void sendCurve();
    void sendTable();
    void clearSelection();
    bool curvePress(float inX, float inY, uint32_t inModifiers);
    void curveDrag(float inX, float inY);
    void tablePress(float inX, float inY, uint32_t inModifiers);
    void tableDrag(float inX, float inY);
    float tableValueAt(float inY) const;
    void openCurveMenu(float inX, float inY, int inHit);
    void openTableMenu(float inX, float inY);
    void setShapes(float inShape);
    void clearOrLineUp();
    void filterTable(float inSide, float inSelf);
    void maximizeTable();
    void drawTable(AM_Context *inContext, const AM_Rect &inPlot);
    void drawCurves(AM_Context *inContext, const AM_Rect &inPlot);

    // 16 KB of blobs: kept on the heap beside the control.
    CurveOscCurveSet *myCurve;
    CurveOscSampleSet *myTable;
    AM_Rect myPlot{};
    int myWave = 0;
    float myPosition = 0.0f;
    int myMode = kClosedCurve;
    bool mySelected[kCurvePoints] = {};
    int mySelectedCount = 0;
    float myLast[2] = {0, 0};
    int myDragKind = 0; // 1 Control (arriving shapes), 2 Alt (leaving shapes)
    AM_Rect myLimit{};
    bool myRubberBand = false;
    bool myTracking = false;
    int myPaintKind = 0;
    int myLastIndex = -1;
    int myMenuPoint = -1;
    float myMenuPosition[2] = {0, 0};
    AM_View_MultiOrder *myClient = nullptr;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kMultiPointType =
    AM_controlTypeRow<AM_View_Multipoint, 200, 100>("MultiPoint", 0x1700);
static_assert(isValidControlTypeRow(kMultiPointType));
