#pragma once
// The data graph ("DataGraph"): a read-only display of blobs that modules publish. It draws up to
// two value curves, an oscilloscope trace of 512 byte samples, or a live spectrum on a logarithmic
// axis from 40 Hz to 20 kHz with a fading trail. A meter "DoUpdate" says when new data wait.
// Blobs are outside input: sizes, counts, transform sizes, rates and values are checked before
// anything is read, and a graph with unusable data shows its background and border only.
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/draw/AM_Geometry.h"

#include <cstdint>
#include <memory>

class AM_Context;
struct AM_PopupMenuItem;

class AM_View_DataGraph : public AM_ViewControl {
  public:
    static constexpr int kNumPorts = 5;
    static constexpr int kColumns = 1024;     // spectrum columns and polyline points at most
    static constexpr int kScopeSamples = 512; // bytes of an oscilloscope blob
    static constexpr int kBins = 1024;
    static constexpr int kSpectrumBytes = 8 + 2 * kBins * 4;
    enum Port { kCurvesPort, kScopePort, kUpdatePort, kSpectrumPort, kBlurPort };

    AM_View_DataGraph(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_DataGraph() override;

    // A value field of the graph itself; complex ports are never read this way.
    const void *fetchParameterValue(int inPort) override;
    void setParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    // Redraws every third tick; renders the trace while "DoUpdate" is non-zero.
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void draw(AM_Context *inContext) override;
    void boundsChanged() override;

    virtual void computeTrace();
    virtual void renderTrace();
    virtual void composeBackground(AM_Context *inTarget);

    // ---- For tests and the bench ------------------------------------------------------------
    // 0 oscilloscope, 1 spectrum.
    int getMode() const { return myMode; }
    int getPointCount() const { return myPointCount; }
    const AM_Point *getPoints() const { return myPoints; }
    const float *getColumnValues() const { return myColumns; }
    float getLevelY(int inByte) const { return myLevelTable[inByte & 255]; }
    AM_Context *getTraceContext() const { return myTraceContext.get(); }
    AM_Context *getBackgroundContext() const { return myBackgroundContext.get(); }
    AM_Context *getBlurContext() const { return myBlurContext.get(); }
    int getBlurRenders() const { return myBlurRenders; }
    // The level in dB of an amplitude: -120 below 1e-5, else the fast log2 times 6.0377364.
    static float levelOf(float inAmplitude);
    // The fast log2 of a positive normal float: exponent - 128 + ((2 - t/3) t - 2/3).
    static float fastLog2(float inValue);

  private:
    // A bound blob's bytes and size (the parameter's block size); null when unbound or missing.
    const uint8_t *blobOf(int inPort, int *outSize) const;
    float boundValue(int inPort) const;
    void computeScope();
    void computeSpectrum();
    void drawCurves(AM_Context *inContext);
    bool drawScope(AM_Context *inContext);
    void rebuildLevelTable();
    AM_Context *ensureContext(std::unique_ptr<AM_Context> &ioContext, int inWidth, int inHeight);

    float myLevelTable[256] = {};
    float myColumns[kColumns] = {};
    AM_Point myPoints[kColumns] = {};
    int myPointCount = 0;
    uint8_t myMode = 0;
    int32_t myCountdown = 0;
    int32_t myPeriod = 1;
    float myPortValues[kNumPorts] = {};
    std::unique_ptr<AM_Context> myTraceContext;
    std::unique_ptr<AM_Context> myBackgroundContext;
    std::unique_ptr<AM_Context> myBlurContext;
    // What the background context holds: it is composed again only when one of these changes
    // (the pixels are the same as composing it at every draw).
    struct BackgroundKey {
        const void *graphic = nullptr;
        float graphicWidth = -1, graphicHeight = -1, radius = -1;
        int width = -1, height = -1;
        float r = -1, g = -1, b = -1, a = -1;
        bool operator==(const BackgroundKey &) const = default;
    };
    BackgroundKey myBackgroundKey;
    bool myBackgroundValid = false;
    int myBlurRenders = 0;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kDataGraphType =
    AM_controlTypeRow<AM_View_DataGraph, 128, 128>("DataGraph", 0x1700);
static_assert(isValidControlTypeRow(kDataGraphType));
