#pragma once
// The value display: the current entry of a list parameter as text, chosen from a popup, stepped
// by clicks ("iterate") or the wheel; bound to a modulation target it shows "module: parameter"
// and offers the eligible targets grouped by module. It can drive a pane's layer (its client pane)
// and show a meter through a value graphic polled at the tick. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/ValueTextTable.h"

#include <cstdint>

class AM_View_Display : public AM_ViewControl {
  public:
    enum Port { kValuePort, kMeterPort };

    AM_View_Display(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Display() override = default;

    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void setParameterValueFromUser(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void copySettingsTo(AM_ViewControl *inOther) override;
    void writeOwnProperties(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // One popup item per list value (kind 23, the index in the high half); the item of the
    // current value, or 0.
    int addValueItems(int inSubMenu);

    // The text the display shows (null for none); the modulation target's text lives in a buffer
    // of the display.
    const char *shownText();
    bool isIterating() const { return myIterate; }
    void setIterate(bool inOn) { myIterate = inOn; }
    bool isInvisibleDefault() const { return myInvisibleDefault; }
    void setInvisibleDefault(bool inOn) { myInvisibleDefault = inOn; }
    AM_ViewControl *getClientPane() const { return myClientPane; }
    void setClientPane(AM_ViewControl *inPane);
    float getDisplayValue() const { return myValue; }
    float getMeterValue() const { return myMeterValue; }
    const ValueTextTable &texts() const { return myTexts; }
    struct TextLayout {
        int alignment = 1;
        int vAlignment = 1;
        float size = 9.0f;
        float vOffset = -2.0f;
    };
    const TextLayout &textLayout() const { return myLayout; }

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;

  private:
    bool isList() const;
    bool isTarget() const;
    bool openTargetMenu(const float *inPoint);
    void stepValue();
    void followLayer(float inValue);

    TextLayout myLayout;
    float myMinimum = 0.0f;
    float myMaximum = 16.0f;
    float myDefault = 0.0f;
    float myValue = 0.0f;
    ValueTextTable myTexts;
    float myMeterMinimum = 0.0f;
    float myMeterMaximum = 0.0f;
    float myMeterValue = 0.0f;
    AM_ViewControl *myClientPane = nullptr;
    bool myIterate = false;
    bool myInvisibleDefault = false;
    char myTargetText[96] = {};
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kDisplayType =
    AM_controlTypeRow<AM_View_Display, 64, 12>("Display", 0x1100);
static_assert(isValidControlTypeRow(kDisplayType));
