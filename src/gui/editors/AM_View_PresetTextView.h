#pragma once
// The text settings the preset list and the folder tree share: the label text a GUI script gives
// them, its size, alignments and vertical offset. A clone takes the settings, not the text.
// Editor thread only.

#include "foundation/AM_STD.h"
#include "gui/AM_ViewControl.h"

class AM_View_PresetTextView : public AM_ViewControl {
  public:
    static constexpr int kTextSize = 64;
    // The colour slots the list and the tree both begin with, and their row height.
    enum ListColour { kBackground, kText, kHiliteBack, kHiliteText, kScrollBorder, kScrollBar, kListColours };
    static constexpr float kRowHeight = 16.0f;

    using AM_ViewControl::AM_ViewControl;

    void setText(const char *inText) {
        AM_STD::copyCut(myText, sizeof myText, inText ? inText : "");
        invalidate();
    }
    const char *getText() const { return myText; }
    void setTextSize(float inSize) {
        myTextSize = inSize;
        invalidate();
    }
    void setTextAlignment(int inAlignment) {
        myHAlign = inAlignment;
        invalidate();
    }
    void setTextVAlignment(int inAlignment) {
        myVAlign = inAlignment;
        invalidate();
    }
    void setTextVOffset(float inOffset) {
        myTextVOffset = inOffset;
        invalidate();
    }
    int getScrollOffset() const { return myScroll; }
    void setScrollOffset(int inScroll) { myScroll = inScroll < 0 ? 0 : inScroll; }
    int getVisibleRows() const { return myVisibleRows; }

  protected:
    // The kind's set-up: named "<kind> <number>", one port, no listeners, no timer; the text shows
    // the name and an unset text colour (slot 1) falls back to black.
    void setUpPresetView(const PortDescriptor *inPorts, int inNumColours, const char *inColourNames,
                         int inNumGraphics, const char *inGraphicNames);
    // The label text and its settings as script properties of the control (id 0), and back; the
    // reader answers whether the property was one of them.
    void writeTextSettings(void *ioFile) const;
    bool readTextSetting(const char *inName, const char *inValue);
    // The whole 16-pixel rows the height holds.
    void fitVisibleRows() { myVisibleRows = static_cast<int>(myGeometry.getBounds().h * 0.0625f); }
    // A paint starts without a bar: hits on it count only once it was drawn again.
    void resetScrollBar() {
        fitVisibleRows();
        myStep = 0.0f;
        myTrack = myThumb = AM_Rect{};
    }
    // The bar of a list of inRows rows in the track inTrack: the thumb, inThumbHeight high, sits at
    // the scroll offset; the list rounds the height its own way.
    void drawRowScrollBar(AM_Context *inContext, const AM_Rect &inTrack, float inThumbHeight, int inRows);
    // The track framed in the border colour (without one, in the paint set before) and the thumb
    // filled in the bar colour.
    void drawScrollBar(AM_Context *inContext);
    // Scrolls by the whole rows the thumb was dragged past since ioDragY, kept inside the list, and
    // moves ioDragY by as much; false when no whole row was passed.
    bool dragThumbRows(float inY, float &ioDragY, int inRows);
    void copyTextSettings(const AM_View_PresetTextView &inFrom) {
        myTextSize = inFrom.myTextSize;
        myHAlign = inFrom.myHAlign;
        myVAlign = inFrom.myVAlign;
        myTextVOffset = inFrom.myTextVOffset;
    }

    char myText[kTextSize] = {};
    float myTextSize = 11.0f;
    int myHAlign = 0;
    int myVAlign = 1;
    float myTextVOffset = -2.0f;
    // The first row (or column) shown, the rows that fit, and the bar as last drawn: a step of 0
    // means there is none.
    int myScroll = 0;
    int myVisibleRows = 0;
    AM_Rect myTrack{};
    AM_Rect myThumb{};
    float myStep = 0.0f;
};
