#pragma once
// The general container of the editor and its compositing layer.
//
// AM_View_Pane holds child controls on up to 32 layers and shows one layer at a time; it draws a
// background (colours, a graphic per layer, a rounded highlight frame), can be moved, hidden at
// start, collapsed to a layer named "-", stacked in a rack, and a click on a layer named "#page<n>"
// switches the plug-in's page. With "useOffscreen" it paints its subtree into an offscreen context
// so that filter views, lights, lit bodies and surfaces among its children composite with blend
// modes. AM_View_Surface, a child of such a pane, covers the pane and tells it how the children
// after it composite ("switch blendmode", "offscreen buffer", "live drawing").
//
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_GuiHooks.h"

#include <memory>

class AM_Context;
class AM_Graphic;
class AM_View_Surface;

class AM_View_Pane : public AM_View_PaneBase {
  public:
    static constexpr int kMaxLayers = 32;
    static constexpr int kNoHighlight = 32;
    static constexpr int kLayerNameSize = 32;
    // Blend-mode names, index = mode 0..10, ending with an empty entry (the property's values).
    static const char kBlendModeNames[12][32];

    AM_View_Pane(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Pane() override;
    // "CollPane" (collapsible) and "RoundedPane" (the shared "defaultRoundRect" graphic); "Pane"
    // is made by the usual factory.
    static AM_ViewControl *makeCollapsiblePane(AM_ViewMan *inViewMan, const AM_Rect *inBounds);
    static AM_ViewControl *makeRoundedPane(AM_ViewMan *inViewMan, const AM_Rect *inBounds);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    const char *getTypeName() const override { return myCollapsible ? "CollPane" : "Pane"; }
    // Port 0 ("LayerMem") selects the layer (0 for a value outside the layers).
    void setParameterValue(int inPort, const void *inValue) override;
    // The graphic becomes the current layer's background.
    void setGraphic(AM_Graphic *inGraphic, int inSlot) override;

    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;

    void draw(AM_Context *inContext) override;
    void drawDecorations(AM_Context *inContext) override;
    void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
               bool inWithSiblings) override;
    AM_Context *getOffScreenContext() override { return myOffscreen.get(); }
    void setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) override;
    void boundsChanged() override;
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;
    void selectLayer(int inLayer) override;
    const char *getLayerName(int inLayer) const override;
    // One more layer (at most 32), which becomes the current one.
    void addLayer() override;
    AM_ViewControl *clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;
    int getProperties(ControlProperty *outRecords) override;

    void makeCollapsible() { myCollapsible = true; }
    // Asks the view manager for the offscreen context of the pane's bounds.
    virtual void addOffScreenContext();
    void setLayerName(int inLayer, const char *inText);
    // Layer i's background graphic (slot 0 is the published graphic slot).
    AM_Graphic *getLayerGraphic(int inLayer) const;
    // True when painting the pane starts with an opaque fill of its background whose snapped area
    // holds the rectangle's (corners truncated after the origin, as every context snaps them), so
    // nothing its parent filled there shows. Plain panes only: no graphic, highlight, inset,
    // offscreen or blend mode.
    bool startsWithOpaqueFillOver(const AM_Rect &inRect, AM_Point inOrigin) const;

    bool isCollapsible() const { return myCollapsible; }
    bool isCollapsed() const { return myCollapsed; }
    bool isMovable() const { return myMovable; }
    bool isRackMember() const { return myRackMember; }
    bool isHiddenOnInit() const { return myHideOnInit; }
    bool isOffscreenValid() const { return myOffscreenValid; }
    int getBlendMode() const { return myBlendMode; }
    int getHighlight() const { return myHighlight; }
    void setUseOffscreen(bool inOn) { myUseOffscreen = inOn; }

  protected:
    // Hides the old layer's children, shows the new layer's, announces the change (message 31).
    void showLayer(int inLayer);
    void collapseFor(int inLayer);
    void paintOffscreen(AM_Context *inTarget, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations);
    void registerLitChildren(AM_Context *inTarget);
    void showByName(int32_t inOn, const char *inName);
    void revealChild(AM_ViewControl *inChild);
    void adopt(AM_ViewControl *inSender, int32_t inMask);
    bool rackMemberClick(float inY);
    void enumerateChildren();
    void integerizeChildren();
    bool runPaneCommand(int inCommand, int inIndex, const AM_PopupMenuItem *inEntry);

    char myLayerNames[kMaxLayers][kLayerNameSize] = {};
    AM_Graphic *myLayerGraphics[kMaxLayers] = {}; // slot 0 unused: layer 0 is graphic slot 0
    int32_t myHighlight = kNoHighlight;
    std::unique_ptr<AM_Context> myOffscreen;
    float myRadius = 12.0f;
    float myInset = 0.0f;
    int32_t myBlendMode = 1;
    bool myMovable = false;
    bool myHideOnInit = false;
    bool myRackMember = false;
    bool myCollapsible = false;
    bool myCollapsed = false;
    bool myMouseForwarded = false;
    bool myUseOffscreen = false;
    bool myOffscreenValid = false;
    bool myKeepOffscreenCached = true;
    bool myFiltersOnBackground = true;
    float myDragPoint[2] = {0, 0};
    AM_Rect myDragBounds{};
};

// Its type rows: the script's type names, the sizes of new ones, their label options, the factories.
inline constexpr AM_ControlTypeRow kPaneType = AM_controlTypeRow<AM_View_Pane, 200, 200>("Pane", 0);
static_assert(isValidControlTypeRow(kPaneType));
inline constexpr AM_ControlTypeRow kCollPaneType{
    "CollPane", 200, 200, 0, &AM_View_Pane::makeCollapsiblePane, sizeof(AM_View_Pane)};
static_assert(isValidControlTypeRow(kCollPaneType));
inline constexpr AM_ControlTypeRow kRoundedPaneType{
    "RoundedPane", 200, 200, 0, &AM_View_Pane::makeRoundedPane, sizeof(AM_View_Pane)};
static_assert(isValidControlTypeRow(kRoundedPaneType));

class AM_View_Surface : public AM_ViewControl {
  public:
    enum Compositing { kSwitchBlendMode = 0, kOffscreenBuffer = 1, kLiveDrawing = 2 };

    AM_View_Surface(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Surface() override;

    // The parent's bounds (its own without a parent).
    AM_Rect getPaintBounds() const override { return AM_parentOrOwnBounds(*this); }
    void draw(AM_Context *inContext) override;
    AM_Context *getOffScreenContext() override { return myOffscreen.get(); }
    void boundsChanged() override;
    int getProperties(ControlProperty *outRecords) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;
    // A context of the parent's bounds, origin at minus the parent's position; none without a parent.
    virtual void addOffScreenContext();

    int getCompositing() const { return myCompositing; }
    int getBlendMode() const { return myBlendMode; }
    bool keepsCache() const { return myKeepOffscreenCached; }
    bool isCached() const { return myCached; }
    void setCached(bool inOn) { myCached = inOn; }
    void setCompositing(int inMode) { myCompositing = inMode; }
    void setBlendMode(int inMode) { myBlendMode = inMode; }

  private:
    std::unique_ptr<AM_Context> myOffscreen;
    int32_t myCompositing = kSwitchBlendMode;
    int32_t myBlendMode = 0;
    bool myCached = false;
    bool myKeepOffscreenCached = true;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kSurfaceType = AM_controlTypeRow<AM_View_Surface, 32, 32>("Surface", 0);
static_assert(isValidControlTypeRow(kSurfaceType));
