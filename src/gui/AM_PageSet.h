#pragma once
// The editor's page, scale and view offset: the page shown (controls hear of a change), the GUI
// scale of the window with its inverse, and where the root pane sits in the window. Editor thread
// only.

#include "gui/AM_GuiPart.h"
#include "gui/draw/AM_Geometry.h"

class AM_ViewMan;

class AM_PageSet : AM_PartOf<AM_ViewMan> {
  public:
    using AM_PartOf<AM_ViewMan>::AM_PartOf;

    // The work of the manager's selectPage and setGUIScale, which callers use (they are seams the
    // window back end and test doubles override). A page selected again is announced again.
    void showPage(const char *inName);
    const char *getCurrentPage() const { return myCurrentPage; }
    // A scale of 0 (or NaN) has no inverse and is refused.
    void applyScale(float inScale);
    float getGUIScale() const { return myGUIScale; }
    float getInverseGUIScale() const { return myInverseGUIScale; }
    void setViewOffset(float inX, float inY);
    const float *getViewOffset() const { return myViewOffset; }

    // The GUI scale of "GScale" + 3 (0..6: 0.5, 2/3, 0.75, 1, 1.5, 2, 2.5).
    static float guiScaleOf(int inIndex);
    // The patch's "GScale" as the scale the editor opens with.
    void applyStoredScale();
    // The design moves to the window's corner and the window takes its scaled size.
    void fitToWindow(AM_Rect &ioWindow);

  private:
    char myCurrentPage[32] = {};
    float myGUIScale = 1.0f;
    float myInverseGUIScale = 1.0f;
    float myViewOffset[2] = {0, 0};
};
