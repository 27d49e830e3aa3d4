#pragma once
// Modulation wires. A source jack ("Wire Out", named "Wire@" + a modulation source's text) stands
// for one source; a target jack ("Wire In") is bound to a target's source selector (an integer or
// list parameter whose value 0 means none). Plugging a cable from a target into a source sets the
// selector; the cable then hangs from the source to the target, sagging, coloured, in one of five
// styles, over every other control (the view manager draws registered wires last). Cables can be
// re-plugged, pulled, cloned, routed through other target jacks (proxies), and the proxy routing
// is kept in a text parameter ("WireSeqText") so a saved sound keeps it. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/ValueTextTable.h"
#include "gui/draw/AM_ColourValue.h"
#include "gui/draw/AM_Geometry.h"

#include <cstdint>
#include <vector>

class AM_View_WireIn;

// The cable shared by both jacks: its points and its drawing.
struct AM_WireCable {
    static constexpr int kMaxPoints = 128;
    enum Style { kThickSolid = 0, kThickSeeThru = 1, kSlimSolid = 2, kSlimSeeThru = 3, kLine = 4, kStyleCount = 5 };
    static const char kStyleNames[kStyleCount][32];

    AM_Point start{0, 0};
    AM_Point end{0, 0};
    AM_Point points[kMaxPoints];
    int count = 0;

    // The points from start to end: 8..64 of them (a tenth of the length), on the quadratic Bezier
    // curve from the upper end through (mid x, min(upper y + length, lower y + 60)) to the lower
    // end, or on the straight line when both ends share x.
    void compute();
    // The points' bounding box grown by 8 (nothing before the first compute).
    AM_Rect area() const;
    // Draws the cable's part near the clip: strands of a tube, or a line for style 4. The colour
    // is the cable's (null keeps the last one).
    static void draw(AM_Context *inContext, const AM_Rect &inClip, const AM_Point *inPoints, int inCount,
                     const ColourValue *inColour, int inStyle);
    static void drawStrands(AM_Context *inContext, const AM_Rect &inClip, const AM_Point *inPoints, int inCount,
                            const ColourValue *inColour, int inStyle);
    // The style's index by name, -1 for none.
    static int styleIndex(const char *inName);
};

class AM_View_WireOut : public AM_ViewControl {
  public:
    AM_View_WireOut(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_WireOut() override;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void drawOnTop(AM_Context *inContext, const AM_Rect &inRect) override;

    void setWireColour(AM_Colour *inColour);
    AM_Colour *getWireColour() const;
    void updateCable(bool inRecompute);
    int getStyle() const { return myStyle; }
    const AM_WireCable &cable() const { return myCable; }

    // The jack drawing both classes share: "WirePlug", "Ring" filled, "Inner" outlined.
    static void drawJack(AM_ViewControl &inJack, AM_Context *inContext);
    // The next of the view manager's "WireC1".."WireC6" (the class-wide counter advances).
    static AM_Colour *nextWireColour(AM_ViewMan *inViewMan);
    // The class-wide state of both jack classes: default style, colour counter and seed, drag flag,
    // the last jack that built a source popup, the live target jacks (tests).
    static void resetClassState();
    static int getDefaultStyle();
    static int getColourCounter();

  private:
    enum Drag { kNoDrag, kLeftDrag, kRightDrag };
    AM_WireCable myCable;
    int myStyle;
    Drag myDrag = kNoDrag;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kWireOutType =
    AM_controlTypeRow<AM_View_WireOut, 24, 24>("Wire Out", 0x1700);
static_assert(isValidControlTypeRow(kWireOutType));

class AM_View_WireIn : public AM_ViewControl {
  public:
    static constexpr int kIdSize = 8;
    struct RegistryEntry {
        char id[kIdSize];
        AM_View_WireIn *jack;
    };

    AM_View_WireIn(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_WireIn() override;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override { AM_View_WireOut::drawJack(*this, inContext); }
    void drawOnTop(AM_Context *inContext, const AM_Rect &inRect) override;
    void boundsChanged() override { updateCable(true); }
    // "WireUp!" with "Wire@" and a source's text plugs the jack into that source.
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Adds the source items to the open popup; the index of the checked one (0 for none).
    int addSourceMenuItems();
    // The keeper writes "id>proxy id:" for every jack routed through a proxy into the text port.
    void storeWireSequence();
    AM_View_WireIn *findWireById(const char *inId) const;
    // Applies the keeper's routing text: proxies of the well-formed pairs whose jacks share a source.
    void restoreWireSequence();
    void setWireColour(AM_Colour *inColour);
    AM_Colour *getWireColour() const;
    // The next wire colour; a plugged jack hands it to its source jack.
    void pickWireColour();
    void updateCable(bool inRecompute);
    void invalidateCable();

    // The id of a selector of that long name in a module of that name (before collisions).
    static void idFor(const char *inLongName, const char *inModuleName, char outId[kIdSize]);
    static uint32_t idHash(const char *inLongName, const char *inModuleName);
    static void idFromHash(uint32_t inHash, char outId[kIdSize]);

    AM_View_WireOut *getSource() const { return mySource; }
    AM_View_WireIn *getProxy() const { return myProxy; }
    AM_View_WireIn *getKeeper() const { return myKeeper; }
    const char *getId() const { return myId; }
    int getSourceIndex() const { return mySourceIndex; }
    int getStyle() const { return myStyle; }
    bool isUnresolved() const { return myUnresolved; }
    bool isDragging() const { return myDragging; }
    const char *getSequenceText() const { return mySequence.empty() ? "" : mySequence.data(); }
    const std::vector<RegistryEntry> &getRegistry() const { return myRegistry; }
    const AM_WireCable &cable() const { return myCable; }
    const ValueTextTable &getValueTexts() const { return myTexts; }
    // Forgets every reference to a jack that goes away.
    void forgetJack(const AM_ViewControl *inJack);

  private:
    bool plugged() const { return mySource != nullptr && mySourceIndex != 0; }
    bool selectorBound() const;
    void setSelector(float inValue);
    void plugInto(const char *inSourceName);
    void lookUpSource();
    void enterRegistry(std::vector<RegistryEntry> *ioRegistry);
    void followProxy(AM_View_WireIn *inSender, AM_View_WireIn *inNewProxy);
    void takeProxyOf(AM_View_WireIn *inSender);
    void initialise();
    void createSourceClones();
    void endDrag();

    ValueTextTable myTexts;
    int32_t myMinimum = 0;
    int32_t myMaximum = 0;
    int32_t myDefault = 0;
    int32_t mySourceIndex = 0;
    AM_View_WireOut *mySource = nullptr;
    AM_View_WireIn *myProxy = nullptr;
    bool myUnresolved = false;
    AM_WireCable myCable;
    int myStyle;
    bool myDragging = false;
    bool myCloning = false;
    std::vector<char> mySequence;
    bool mySequencePending = false;
    char myId[kIdSize] = {};
    AM_View_WireIn *myKeeper = nullptr;
    std::vector<RegistryEntry> myRegistry;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kWireInType = AM_controlTypeRow<AM_View_WireIn, 24, 24>("Wire In", 0x1700);
static_assert(isValidControlTypeRow(kWireInType));
