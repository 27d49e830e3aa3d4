#pragma once
// A linear control for one parameter, vertical or horizontal and optionally upside down, drawn
// from a background, a handle and a value graphic plus an optional value bar; a second port shows
// a read-only feedback value as that bar instead. Continuous parameters are dragged relatively
// once a vertical slider was clicked or any slider took a wheel step; lists always jump to the
// pointer and step by one on the wheel. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/controls/AM_ValueControl.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/ValueTextTable.h"

#include <array>
#include <cstdint>

class AM_View_Slider : public AM_ValueControl {
  public:
    AM_View_Slider(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Slider() override = default;

    const void *fetchParameterValue(int inPort) override;
    void setParameterValueFromUser(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    void timerTick() override;
    void draw(AM_Context *inContext) override;
    void copySettingsTo(AM_ViewControl *inOther) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // The drawing position 0..1 of the value (0 for a range of zero).
    float position() const;
    float getSliderValue() const { return myValue; }
    float getFeedbackValue() const { return myFeedback; }
    float getHandleLength() const { return myHandleLength; }
    bool isVertical() const { return myVertical; }
    bool isUpsideDown() const { return myUpsideDown; }
    bool isRelative() const { return myRelative; }
    bool isList() const { return myList; }
    void setVertical(bool inOn) { myVertical = inOn; }
    void setUpsideDown(bool inOn) { myUpsideDown = inOn; }

  private:
    // The list's names come with port 0; the feedback port polls on the tick.
    void valueBound(const ParamInfo &inInfo) override;
    void otherPortBound(int inPort, const ParamInfo *inInfo) override;
    void keepOtherValue(int inPort, float inValue) override;
    void relativeDragTo(float inX, float inY);
    void absoluteDragTo(float inX, float inY);
    float verticalTravel() const { return myGeometry.getBounds().h - 2.0f - myHandleLength; }
    float horizontalTravel() const { return myGeometry.getBounds().w - 2.0f - myHandleLength; }

    float myFeedback = 0.0f;
    float myStartValue = 0.0f;
    float myStartPoint[2] = {0, 0};
    float myHandleLength = 0.0f;
    bool myVertical = true;
    bool myUpsideDown = false;
    bool myFine = false;
    bool myRelative = false;
    bool myList = false;
    ValueTextTable myNames;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kSliderType = AM_controlTypeRow<AM_View_Slider, 24, 103>("Slider", 0x1700);
static_assert(isValidControlTypeRow(kSliderType));

// A row of small faders, each bound to its own continuous parameter, with a running step light:
// the fader a read-only "Hilite Step" parameter names (modulo the fader count) is drawn in the
// "Hilite" colour. Clicks and drags set the fader under the pointer; a gap between faders is dead.
class AM_View_FaderBox : public AM_ViewControl {
  public:
    static constexpr int kMaxFaders = 16;

    AM_View_FaderBox(AM_ViewMan *inViewMan, const AM_Rect &inBounds, int inFaders = kMaxFaders);
    ~AM_View_FaderBox() override = default;

    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    const void *fetchParameterValue(int inPort) override;
    void setParameterValue(int inPort, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Cell i's rectangle (a one-pixel gap after each).
    AM_Rect cell(int inIndex) const;
    // The fader whose cell holds the pointer along the row, or -1 (a gap or outside).
    int faderAt(float inX, float inY) const;
    int getHighlighted() const { return myHighlighted; }
    float getFaderValue(int inIndex) const { return myValues[inIndex]; }
    bool isVertical() const { return myVertical; }
    int getFaderCount() const { return myFaders; }

  private:
    // The own edit menu's switch.
    std::array<controlmenu::FlagItem, 1> flagItems() { return {{{"vertical", &myVertical}}}; }
    void setFromPointer(float inX, float inY);

    int myFaders = kMaxFaders;
    float myMinimum[kMaxFaders];
    float myMaximum[kMaxFaders];
    float myDefault[kMaxFaders];
    float myValues[kMaxFaders];
    float myStepValue = 0.0f;
    bool myVertical = true;
    int myHighlighted = -1;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kFaderBoxType =
    AM_controlTypeRow<AM_View_FaderBox, 161, 103>("FaderBox16", 0x1700);
static_assert(isValidControlTypeRow(kFaderBoxType));
