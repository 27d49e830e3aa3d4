#pragma once
// The middle of the controls that show and change one parameter at port 0 (slider, meter, knobs):
// that port's range and value, the double click back to the default, the own edit menu's switches
// and the MIDI learn commands. A type overrides only what is its own, mostly through the small
// hooks below. Editor thread only.

#include "gui/AM_ViewControl.h"
#include "gui/controls/ControlMenuCodes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

class AM_ValueControl : public AM_ViewControl {
  public:
    // Port 0 keeps the range of a parameter its types accept; any other binding goes to the hook.
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    void addOwnEditItems(const float *inPoint) override;
    // The own commands toggle the switches in the edit menu and learn elsewhere.
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;

  protected:
    // The range until port 0 is bound; the value starts at the default.
    AM_ValueControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds, float inMaximum, float inDefault);

    // Port 0 took the parameter (its range is kept already).
    virtual void valueBound(const ParamInfo &inInfo) {}
    // Any other port's binding, or port 0's when its types refuse the parameter.
    virtual void otherPortBound(int inPort, const ParamInfo *inInfo) {}
    // Another port's value, before the control base keeps it and redraws.
    virtual void keepOtherValue(int inPort, float inValue) {}
    // After the control base took another port's value (null or not).
    virtual void otherValueTaken(int inPort) {}
    // What a double click sets port 0 to; none leaves the value alone.
    virtual std::optional<float> doubleClickValue() const { return myDefault; }
    // The own edit menu's switches, in command order (set once, by the constructor).
    void setFlagItems(std::initializer_list<controlmenu::FlagItem> inItems);
    // The learn and unlearn items (with the knobs' assign items) on the menu being built, or alone
    // in a menu opened at the point.
    void addLearnItems(bool inWithAssign);
    bool openLearnMenu(const float *inPoint, bool inWithAssign);

    float myMinimum = 0.0f;
    float myMaximum;
    float myDefault;
    float myValue;
    // A read-only type leaves the learn commands to the control base.
    bool myLearns = true;

  private:
    static constexpr size_t kMaxFlags = 4;
    std::array<controlmenu::FlagItem, kMaxFlags> myFlags{};
    size_t myFlagCount = 0;
};
