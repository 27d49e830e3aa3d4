#pragma once
// A control that renders its children in up to 32 layers, like the layers of an image editor: each
// layer is drawn into an offscreen buffer of its own, processed by up to four effects, masked by the
// layers below it, faded by its opacity and blended into the main buffer, which is what the view
// shows. The main buffer can be published as a graphic ("comp") that other controls draw.
// The four buffers cover the view's rectangle (origin minus its position). Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>
#include <vector>

class AM_CompositeView;

struct CompositeLayer {
    char name[32];
    int32_t blendMode; // 0 takes the main buffer's own mode
    int32_t maskMode;  // 0 normal, 1 masked, 2 behind, 3 mask only, 4 intersect, 5 cut out
    int32_t opacity;   // percent
    int32_t fxType[4];
    int32_t fxParam[4][4]; // percent
    int32_t hidden;
    int32_t rayDepth, oversampling; // stored and written only
    bool enableBaseplaneShadow, enableDiffuse, enableSpecular, enableOpacity, enableReflection,
        enableCastObjectShadow; // stored and written only
};

// The composite view's main buffer as a graphic. Owned by the view manager; the view and the
// graphic unlink each other when either goes.
class AM_CompositeGraphic : public AM_Graphic {
  public:
    AM_CompositeGraphic(AM_ViewMan *inViewMan, int32_t inKey) : AM_Graphic(inViewMan, inKey) {}
    ~AM_CompositeGraphic() override;

    const char *getTypeName() const override { return "comp"; }
    // The view's main buffer into the rectangle, in the target's own blend mode.
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1 = nullptr, const AM_Colour *inColour2 = nullptr) override;
    virtual void setCompositeView(AM_CompositeView *inView) { myView = inView; }
    AM_CompositeView *getCompositeView() const { return myView; }

    // The GRAPHIC line kind "comp": an unnamed graphic that a view links itself to by name.
    static AM_Graphic *make(AM_ViewMan *inViewMan, int32_t inTheme);

  private:
    AM_CompositeView *myView = nullptr;
};

class AM_CompositeView : public AM_ViewControl {
  public:
    static constexpr int kMaxLayers = 32;
    static constexpr int kEffectSlots = 4;
    static constexpr int kEffectParameters = 4;
    static constexpr int kNameSize = 32;

    // Value-name tables of 32-character entries ending with an empty one (the inspector's menus
    // and the script's names).
    static const char kMaskModeNames[7][32];
    static const char kEffectNames[9][32];
    static const char kBlendModeNames[12][32];
    // The parameter names of each effect type (empty past its count).
    static const char kEffectParameterNames[8][4][16];
    static int getEffectParameterCount(int inType);

    AM_CompositeView(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_CompositeView() override;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // The "Anim" port's values change nothing.
    void setParameterValue(int inPort, const void *inValue) override {}
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    // Presses go to the parent; when it takes one, its drags and release follow.
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    bool keyDown(int inKey, uint32_t inModifiers, int32_t inExtra) override { return false; }
    // Tells the graphic's users (message 40) once after each draw.
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    // Renders the layers, then draws the main buffer; the children show only through the layers
    // (their edit decorations still draw).
    void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
               bool inWithSiblings) override;
    AM_Context *getOffScreenContext() override { return myMainBuffer.get(); }
    void boundsChanged() override;
    // A layer mask of -1 puts the child on the current layer.
    void addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) override;
    void selectLayer(int inLayer) override;
    const char *getLayerName(int inLayer) const override;
    void addLayer() override;
    void showInspector() override;
    void writeControl(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    // ---- Rendering ------------------------------------------------------------------------------
    virtual void renderLayer(int inLayer, bool inWholeSubtrees);
    // Effects of stage 0 run on the layer buffer in slot order; stage 1 runs none.
    virtual void applyLayerEffects(int inLayer, int inStage);
    virtual void renderLayers();
    // A shaded cone on the layer buffer (radius and height factors 0..1).
    virtual void renderCone(float inRadiusFactor, float inHeightFactor);
    virtual AM_ViewControl *cloneShallow() { return clone(false, nullptr, 0, 0); }
    virtual void createCompositeGraphic();
    virtual void forgetCompositeGraphic() { myCompositeGraphic = nullptr; }

    CompositeLayer &getLayer(int inLayer) { return myLayers[inLayer]; }
    const CompositeLayer &getLayer(int inLayer) const { return myLayers[inLayer]; }
    AM_CompositeGraphic *getCompositeGraphic() const { return myCompositeGraphic; }
    char *getCompositeGraphicName() { return myCompositeGraphicName; }
    bool getHasShadow() const { return myHasShadow; }
    bool getForwardMouse() const { return myForwardMouse; }
    bool isRedrawPending() const { return myRedrawPending; }
    AM_Context *getLayerBuffer() const { return myLayerBuffer.get(); }
    AM_Context *getScratchBuffer() const { return myScratchBuffer.get(); }
    AM_Context *getMaskBuffer() const { return myMaskBuffer.get(); }

  private:
    void applyShadow(const float inP[4]);
    void applyBump(const float inP[4]);
    void setBufferOrigins(AM_Context *inBuffer);
    void showEffectRows();

    CompositeLayer myLayers[kMaxLayers];
    bool myHasShadow = false;
    bool myForwardMouse = false;
    bool myRedrawPending = false;
    std::unique_ptr<AM_Context> myMainBuffer, myLayerBuffer, myScratchBuffer, myMaskBuffer;
    AM_CompositeGraphic *myCompositeGraphic = nullptr;
    char myCompositeGraphicName[kNameSize] = {};
    std::vector<float> myBumpMap; // one edge value per pixel of the view
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kCompositeViewType =
    AM_controlTypeRow<AM_CompositeView, 128, 128>("CompositeView", 0);
static_assert(isValidControlTypeRow(kCompositeViewType));
