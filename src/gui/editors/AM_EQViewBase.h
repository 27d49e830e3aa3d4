#pragma once
// What the four-band and six-band equaliser views share: settings and meter values of their own,
// a response curve drawn twice (settings and the meter values the module really uses), a handle
// per band and one for the output gain, the drags, the Alt copy and the copy/paste/clear/mode menu.
// The two views differ only in their layout (band count, ports, slots, defaults, shape table and
// clipboard). Editor thread only.

#include "gui/AM_ViewControl.h"
#include "gui/draw/AM_Geometry.h"
#include "gui/editors/AM_EQBandShapes.h"

#include <cstdint>

struct AM_PopupMenuItem;

class AM_EQViewBase : public AM_ViewControl {
  public:
    static constexpr int kMaxBands = 6;
    static constexpr int kMaxSettings = 3 * kMaxBands + 1;
    static constexpr int kPoints = AM_EQBandShapes::kPoints;
    static constexpr float kXOffset = 10.0f;

    // A view kind. Settings are, in port order, the band frequencies, the band gains, the band Q
    // values and the output gain; the meter ports follow with the same order; the "EQ Mode" port
    // is last.
    struct Layout {
        int bands;
        int maxModeItem;             // menu items 4 .. this set the mode ("EQ" .. "panned BPs")
        const PortDescriptor *ports; // 2 * settings + 1
        const char *colourSlots;     // 4 entries of 32 characters
        const char *graphicSlots;    // background, the band handles, the gain handle
        const float *defaults;       // settings
        const float *meterDefaults;
        float *clipboard; // process-wide, one per view kind
        // The band's shape in an EQ mode; null when the band adds nothing.
        AM_EQBandShapes::ShapeFunction (*shapeOf)(int inMode, int inBand);
    };

    AM_EQViewBase(AM_ViewMan *inViewMan, const AM_Rect &inBounds, const Layout &inLayout);
    ~AM_EQViewBase() override = default;

    // The view's own settings (ports 0 .. settings - 1); none for the other ports.
    const void *fetchParameterValue(int inPort) override;
    void setParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override {}
    // The bound meter ports, read through the view interface; redrawn on a change only.
    void timerTick() override;
    bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override;
    void draw(AM_Context *inContext) override;

    // ---- For tests and the bench ------------------------------------------------------------
    int getSettingCount() const { return 3 * myLayout.bands + 1; }
    int getModePort() const { return 2 * getSettingCount(); }
    int getBandCount() const { return myLayout.bands; }
    float getSetting(int inIndex) const { return mySettings[inIndex]; }
    float getMeterValue(int inIndex) const { return myMeters[inIndex]; }
    int getMode() const { return myMode; }
    int getDraggedHandle() const { return myDragged; }
    // The 101 screen points of the settings curve or the meter curve.
    void computeCurve(bool inMeters, AM_Point *outPoints) const;
    // Where band b's handle graphic is drawn (and hit); the gain handle is band = band count.
    AM_Rect handleRect(int inHandle) const;
    // The middle line the bands' gains are drawn from.
    float middleY() const { return myBounds.y + (myBounds.h - 1.0f) / 2.0f; }

  protected:
    // Names the view "<kind> <instance>" and sets up the layout's ports, four colour slots, the
    // graphic slots (background, a handle per band, the gain handle) and the timer.
    void setUpView(const char *inKind, AM_ControlFactory inFactory);
    int freqPort(int inBand) const { return inBand; }
    int gainPort(int inBand) const { return myLayout.bands + inBand; }
    int qPort(int inBand) const { return 2 * myLayout.bands + inBand; }
    int outputGainPort() const { return 3 * myLayout.bands; }
    void sendSetting(int inPort, float inValue);
    void copyFromMeters();
    void openMenu(float inX, float inY);
    bool runOwnCommand(int inCommand);
    void drawCurve(AM_Context *inContext, bool inMeters);

    const Layout &myLayout;
    float mySettings[kMaxSettings] = {};
    float myMeters[kMaxSettings] = {};
    int myMode = 0;
    int myDragged = -1; // a band, the band count for the output gain, -1 none
    bool mySecondary = false;
    float myLastY = 0.0f;
};
