#pragma once
// A tab strip: one cell per layer of a client pane (the pane's current layer highlighted, a click
// selects another), or one cell per value of an integer or list parameter bound to its port (a
// click sets the parameter). With both, the parameter also drives the pane's layer. The pane's
// default layer can be remembered per selector in the UI preferences. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_SteppedPort.h"

#include <cstdint>

class AM_View_LayerSelector : public AM_ViewControl {
  public:
    AM_View_LayerSelector(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_LayerSelector() override = default;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void writeOwnProperties(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Attaches the pane (null detaches), follows the bound value and redraws.
    void setClientPane(AM_ViewControl *inPane);
    AM_ViewControl *getClientPane() const { return myClientPane; }
    bool isSkipSelected() const { return mySkipSelected; }
    bool isVertical() const { return myVertical; }
    const ValueTextTable &getValueTexts() const { return myStepped.texts; }

  private:
    void synchronise();
    float axisOrigin() const;
    float axisLength() const;
    int cellCount(int inItems) const;
    void drawCells(AM_Context *inContext, int inItems, int inCurrent, bool inFromPane);
    void storeDefault();

    // Port 0's parameter, when it is a whole number or a list.
    AM_SteppedPort myStepped;
    bool mySkipSelected = false;
    bool myVertical = false;
    AM_ViewControl *myClientPane = nullptr;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kLayerSelectorType =
    AM_controlTypeRow<AM_View_LayerSelector, 200, 16>("LayerSelector", 0);
static_assert(isValidControlTypeRow(kLayerSelectorType));
