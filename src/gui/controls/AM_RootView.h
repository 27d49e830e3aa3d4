#pragma once
// The top control of every editor: the container of the GUI script's controls under the root pane,
// the editing grid (shown, spacing, snapping of moved controls), the editor's own edit-mode menu,
// the values of the GUI designer's transform and cloning tools, and six listeners through which
// controls of the script set the text rendering of the whole editor. The view manager makes exactly
// one when it clears the GUI (installRootViewFactory); it is no registered control type.
//
// Editor thread only.

#include "gui/AM_GuiHooks.h"

class AM_RootView : public AM_RootViewBase {
  public:
    static constexpr int kNumCloningModes = 18;
    // Cloning-mode names, 32 characters each, ending with an empty entry.
    static const char kCloningModeNames[kNumCloningModes + 1][32];
    // The font files "FontFace" chooses from (n = value × 12.5 truncated; others "Vera.ttf").
    static const char *fontFaceOf(float inValue);

    AM_RootView(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // Text rendering of the editor's screen context: gamma, font gamma, weight, renderer, face.
    void listenedValueChanged(int inSlot, const void *inValue) override;
    bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override;
    bool fillEditMenu(const float *inPoint, bool inStandalone) override;
    // Edit mode: the grey background; then the grid over the children.
    void drawDecorations(AM_Context *inContext) override;
    void drawAfterChildren(AM_Context *inContext) override;

    // Moves the point by the snap delta (see below) while the grid is shown.
    void snapToGrid(float &ioX, float &ioY) override;
    // The snap of each axis: with r = p - trunc(p / s) · s, |r| < 8 moves it by -r. True when an
    // axis snapped; false with the grid hidden or a spacing below 1.
    bool snapToGrid(const float inPoint[2], float outDelta[2]) const;
    using AM_RootViewBase::updateSelection;
    void updateSelection(AM_ViewControl *inTarget, bool inReset) override;
    int getCloneCount() const override { return myCloneCount; }
    void getTransformSettings(int32_t outSettings[4]) const override;
    int getCloningMode() const { return myCloningMode; }

    int getGridSpacing() const { return myGridSpacing; }
    void setGridSpacing(int inSpacing) { myGridSpacing = inSpacing; }
    bool isGridShown() const { return myGridShown != 0; }
    void setGridShown(bool inOn) { myGridShown = inOn ? 1 : 0; }

  private:
    void toggleGrid();
    void bindInspector();
    bool runRootCommand(int inCommand, const AM_PopupMenuItem *inEntry);

    int32_t myGridSpacing = 20;
    int32_t myGridShown = 0;
    int32_t myCloningMode = 0;
    int32_t myCloneCount = 8;
    int32_t myTransformX = 0;
    int32_t myTransformY = 0;
    int32_t myTransformW = 100;
    int32_t myTransformH = 100;
};
