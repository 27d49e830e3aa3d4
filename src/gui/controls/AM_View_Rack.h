#pragma once
// A vertical, scrollable stack of units. Each child (as a rule a pane marked "RackMember") belongs
// to one or more of up to 32 named units through its layer mask; the rack shows the units that are
// switched on, stacks their members top to bottom without gaps, scrolls with the wheel or its
// scroll bar and lets the members glide to their places on every tick. Units are switched on, off
// and selected by name (message 21, showUnit), so the module grid or any control can open a
// module's panel here. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Rack : public AM_ViewControl {
  public:
    static constexpr int kMaxUnits = 32;
    static constexpr int kUnitNameSize = 32;
    static constexpr float kScrollStrip = 12.0f;
    enum ScrollMode { kNoScroll = 0, kAutoScroll = 1, kSelectedOnTop = 2 };
    enum UnitAction { kHideUnit = 0, kShowUnit = 1, kSelectUnit = 2 };

    AM_View_Rack(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Rack() override = default;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void drawDecorations(AM_Context *inContext) override;
    // The members are clipped to the rack (a push and a pop around the subtree's paint).
    void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
               bool inWithSiblings) override;
    void setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) override;
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;
    void selectLayer(int inLayer) override;
    const char *getLayerName(int inLayer) const override;
    void addLayer() override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    // A member is written where a reload settles it: every unit shown, the rack at its top, no
    // glide half done, so a saved rack reads back with its members in place.
    AM_Point getScriptPlace(const AM_ViewControl &inChild) const override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // One layout and animation step: members glide to their places, scroll limits follow.
    void arrangeUnits();
    // Hides (0), shows (1) or selects (2) the unit of that name; no such unit changes nothing.
    void showUnit(const char *inName, int inAction);

    uint32_t getUnitMask() const { return myUnitMask; }
    float getContentHeight() const { return myContentHeight; }
    float getScrollOffset() const { return myScrollOffset; }
    float getEasing() const { return myEasing; }
    int getScrollMode() const { return myScrollMode; }
    bool fits() const { return myFits; }
    bool isHiddenOnInit() const { return myHideOnInit; }
    const char *getSelectedUnitName() const { return mySelectedUnit; }
    // The thumb of the scroll bar, when the content is higher than the rack.
    bool getThumb(AM_Rect &outThumb) const;

  private:
    int findUnit(const char *inName) const;
    void scrollToUnit(int inUnit);
    float clampedScroll(float inOffset) const;
    bool overflows() const { return myContentHeight > myGeometry.getBounds().h; }
    void moveMember(AM_ViewControl *inChild, float inDx, float inDy);
    void setMemberVisible(AM_ViewControl *inChild, bool inVisible);
    void shiftMembers(float inDx);

    char myUnitNames[kMaxUnits][kUnitNameSize] = {};
    uint32_t myUnitMask = 0xffffffffu;
    bool myMovable = false;
    bool myAllowSwapping = true;
    bool myHideOnInit = false;
    bool myFits = false;
    float myContentHeight = 0.0f;
    float myScrollOffset = 0.0f;
    float myEasing = 0.75f;
    float myLastPoint[2] = {0, 0};
    int32_t myScrollMode = kAutoScroll;
    char mySelectedUnit[kUnitNameSize] = {};
    char myRenameText[kUnitNameSize + 8] = {}; // the edit menu's item text lives as long as the menu
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kRackType = AM_controlTypeRow<AM_View_Rack, 200, 400>("Rack", 0);
static_assert(isValidControlTypeRow(kRackType));
