#pragma once
// A picture built in an offscreen context of its own: a first graphic fills the control, a second
// one runs through a chain of pixel filters and noise textures, is scaled, centred and composited
// onto it with a blend mode and a resampling algorithm. The mouse wheel tunes one amount of the
// chain (its context menu picks which, the blend mode and the algorithm); only the blend mode is
// saved with the GUI script. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <memory>

class AM_ViewGraphicControl : public AM_ViewControl {
  public:
    // One row of the wheel table: the amount the wheel changes, its range and step.
    struct WheelRow {
        const char *name;
        float AM_ViewGraphicControl::*field;
        float minimum, maximum, step;
    };
    static constexpr int kWheelRows = 10;
    static const WheelRow kWheelTable[kWheelRows];

    AM_ViewGraphicControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_ViewGraphicControl() override;

    void draw(AM_Context *inContext) override;
    void boundsChanged() override;
    // The secondary button opens the control's menu; any other press only redraws it.
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void writeControl(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    AM_Context *getMainContext() const { return myMainContext.get(); }
    AM_Context *getImageContext() const { return myImageContext.get(); }
    // Where the second graphic lands in the control's picture (control-relative, whole pixels).
    AM_Rect imageRect(float inImageWidth, float inImageHeight) const;

    float blur = 1.0f;
    float contrast = 0.0f;
    float brightness = 0.0f;
    float gamma = 1.0f;
    int32_t scaleAlgorithm = 2;
    float scale = 1.0f;
    float perlinAlpha = 2.0f;
    float perlinBeta = 2.0f;
    float perlinN = 0.0f;
    float WorleySeed = 1.0f;
    float WorleyZoom = 1.0f;
    int32_t blendMode = 1;
    int32_t wheelParameter = 0;

  private:
    void openMenu(float inX, float inY);
    void filterImage(AM_Context &ioImage) const;

    std::unique_ptr<AM_Context> myMainContext;
    std::unique_ptr<AM_Context> myImageContext;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kGraphicControlType =
    AM_controlTypeRow<AM_ViewGraphicControl, 128, 128>("GraphicControl", 0x1700);
static_assert(isValidControlTypeRow(kGraphicControlType));
