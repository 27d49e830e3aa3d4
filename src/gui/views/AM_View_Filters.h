#pragma once
// Filter views: controls that draw nothing of their own but rework what their pane has already
// drawn (type flag 0x8000; the pane paints its children one after another into its offscreen
// context, so a filter acts on everything its earlier siblings and the pane drew). The standard
// filter's colour adjustments and overlay, the bump's embossed edges, the shadow's highlight,
// shade and drop shadow, and the Perlin texture. They act only outside edit mode; their settings
// are property records (inspector and GUI script). Editor thread only.
//
// The bump lights each pixel from its 3 x 3 alphas as they are when it comes in row order. It runs
// bands of four rows as a wavefront, each row two pixels behind the one above: the same alphas are
// read, and the rows' dependent chains overlap.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <vector>

// The eleven blend-mode names as a value-name table (32 characters each, ending with an empty one).
const char *blendModeNameTable();

// What the filter views share: the set-up as a filter ("PREFIX N", no ports, at most one colour
// slot), the area they work on (the parent's, or their own where the filter
// offers ParentBounds and it is off), and their painting: the filter's work, then the control's.
class AM_FilterView : public AM_ViewControl {
  public:
    AM_Rect getPaintBounds() const override;
    void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
               bool inWithSiblings) final;

    bool parentBounds = true;

  protected:
    // The one colour slot's name must outlive the control (null: no slot).
    AM_FilterView(AM_ViewMan *inViewMan, const AM_Rect &inBounds, const char *inPrefix,
                  const AM_ControlTypeRow &inType, const char *inColourSlot);
    // The filter's work on what its pane has drawn, before the control paints.
    virtual void paintFilter(AM_Context *inTarget, const AM_Rect &inClip) = 0;
};

class AM_View_StandardFilter : public AM_FilterView {
  public:
    AM_View_StandardFilter(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    void paintFilter(AM_Context *inTarget, const AM_Rect &inClip) override;
    int getProperties(ControlProperty *outRecords) override;
    // The chain on the working context.
    void applyFilter(AM_Context &ioContext);

    float alpha = 1.0f;
    float brightness = 0.0f;
    float contrast = 0.0f;
    float gamma = 1.0f;
    float noise = 0.0f;
    float gauss = 1.0f;
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    int32_t colourBlendMode = 4; // "overlay"
};

inline constexpr AM_ControlTypeRow kStandardFilterType =
    AM_controlTypeRow<AM_View_StandardFilter, 128, 32>("StandardFilter", 0);
static_assert(isValidControlTypeRow(kStandardFilterType));

class AM_View_BumpFilter : public AM_FilterView {
  public:
    AM_View_BumpFilter(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    void paintFilter(AM_Context *inTarget, const AM_Rect &inClip) override;
    int getProperties(ControlProperty *outRecords) override;
    // In place, rows top to bottom: later neighbourhoods read the alpha already written.
    virtual void applyBump(AM_Context *ioContext);

    float highLight = 1.0f; // starts above the record default: a new bump writes both
    float shade = 1.0f;
};

inline constexpr AM_ControlTypeRow kBumpFilterType =
    AM_controlTypeRow<AM_View_BumpFilter, 128, 32>("BumpFilter", 0);
static_assert(isValidControlTypeRow(kBumpFilterType));

class AM_View_Shadow : public AM_FilterView {
  public:
    AM_View_Shadow(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    void paintFilter(AM_Context *inTarget, const AM_Rect &inClip) override;
    int getProperties(ControlProperty *outRecords) override;
    // The context's alpha into the mask, smeared along the direction (in turns) by depth/softness.
    virtual void smearMask(AM_Context *inContext, float inTurns);
    // One-pole passes over the mask rows (both ways) and columns (both ways), each with the gain.
    virtual void blurMask(float inCoefficient, float inGain);
    // Highlight, shade and drop shadow on the context.
    virtual void paintShadow(AM_Context *ioContext, const AM_Rect &inDirty);

    const std::vector<uint8_t> &getMask() const { return myMask; }
    int getMaskWidth() const { return myMaskWidth; }
    int getMaskHeight() const { return myMaskHeight; }

    float angle = 45.0f;
    float distance = 3.0f;
    float blur = 0.5f;
    float alpha = 0.8f;
    bool inside = false;
    float highLight = 0.0f;
    float shade = 0.0f;
    float depth = 0.0f;
    float softness = 0.0f;

  private:
    void highlightPass(AM_Context &ioContext);
    void shadePass(AM_Context &ioContext);
    void dropShadowPass(AM_Context &ioContext);

    std::vector<uint8_t> myMask;
    int myMaskWidth = 0;
    int myMaskHeight = 0;
};

inline constexpr AM_ControlTypeRow kShadowType = AM_controlTypeRow<AM_View_Shadow, 128, 32>("Shadow", 0);
static_assert(isValidControlTypeRow(kShadowType));

class AM_View_PNoise : public AM_FilterView {
  public:
    AM_View_PNoise(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    void paintFilter(AM_Context *inTarget, const AM_Rect &inClip) override;
    int getProperties(ControlProperty *outRecords) override;

    int32_t octaves = 8;
    float alpha = 2.0f;
    float beta = 2.0f;
    float zoomX = 1.0f;
    float zoomY = 1.0f;
};

inline constexpr AM_ControlTypeRow kPNoiseType = AM_controlTypeRow<AM_View_PNoise, 128, 32>("PNoise", 0);
static_assert(isValidControlTypeRow(kPNoiseType));

// Installs the factories of the graphic control, the filter views, the lit primitive and the light
// under their script type names (call before the view manager's registerControlTypes).
void installViewEffectControls();
