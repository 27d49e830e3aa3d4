#pragma once
// The two parameter-information lines that displays show: a control writes a line, and a change
// of a line's state goes to every display. Editor thread only.

#include <cstdint>

class AM_Object;
class AM_PaintScheduler;
class AM_ViewControl;
struct ModuleInfo;

// One of the two parameter-information lines that displays show.
struct AM_ParamInfoLine {
    AM_ViewControl *control;  // the control that wrote the line
    const ModuleInfo *module; // the parameter's module, when a parameter is shown
    uint8_t state;
    char title[32];
    char text[32];
};

class AM_InfoLines {
  public:
    // The displays hear of changes from the sender, through the paint scheduler's display chain.
    AM_InfoLines(AM_Object &inSender, const AM_PaintScheduler &inPaint)
        : mySender(inSender), myPaint(inPaint) {}
    AM_InfoLines(const AM_InfoLines &) = delete;
    AM_InfoLines &operator=(const AM_InfoLines &) = delete;

    // Line 1, or line 0 for any other number.
    AM_ParamInfoLine &getInfoLine(int inLine);
    void setInfoLineState(int inLine, uint8_t inState);
    // The control (which is going away) no longer owns a line; null: no control owns one.
    void forget(AM_ViewControl *inControl);

  private:
    AM_Object &mySender;
    const AM_PaintScheduler &myPaint;
    AM_ParamInfoLine myLines[2] = {};
};
