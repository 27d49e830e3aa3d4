#pragma once
// An invisible control that is a point light above its pane: a colour, a brightness and a
// specular sharpness. The lit bodies of the same context shade with it, and the other bodies
// shadow it, hard (size 1) or soft. The pane registers it with its offscreen context (addLight),
// which calls prepare. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/draw/AM_Context.h"

class AM_ViewLight : public AM_ViewControl, public AM_ContextLight {
  public:
    AM_ViewLight(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override {
        return answersLitCommand(inMenuId, inEntry);
    }
    // The lit controls' menus (lights and bodies): their own commands (code 5, index 50 up in their
    // own menu, any in the editor's) are answered without action.
    static bool answersLitCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry);
    // The parent's bounds, or its own without a parent.
    AM_Rect getPaintBounds() const override { return AM_parentOrOwnBounds(*this); }
    int getProperties(ControlProperty *outRecords) override;

    // The light at L = (x·|x|, y·|y|) from the control's centre and z·|z| high; d = P − L. The
    // direction out is d / |d| ((0, 0, −1) at the light itself). Hard shadows for size 1, else soft.
    bool illuminate(AM_Context *inContext, AM_ContextPrimitive *inPrimitive, const float inPoint[3],
                    float outToLight[3], float *outIntensity) override;
    virtual bool illuminateHard(AM_Context *inContext, AM_ContextPrimitive *inPrimitive,
                                const float inPoint[3], float outToLight[3], float *outIntensity);
    // Light from an area around the light; here the one position, shadowed hard.
    virtual bool illuminateArea(AM_Context *inContext, AM_ContextPrimitive *inPrimitive,
                                const float inPoint[3], float outToLight[3], float *outIntensity);
    float getExponentFactor() const override { return myExponentFactor; }
    float getSpecularity() const override { return specularity; }
    const ColourValue *getLightColour() const override;
    // The colour (slot 0, or "white") and the exponent factor 1 / 2^softness.
    void prepare() override;

    const float *getPosition() const { return myPosition; }
    // Where the light stands from its present bounds and x, y, z (what illuminate places it at).
    void computePosition(float outPosition[3]) const;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float brightness = 1.0f;
    float fallOff = 1.0f;
    float specularity = 1.0f;
    float softness = 1.0f;
    float size = 1.0f;

  private:
    // L from the bounds and properties; d, |d|² and the direction out.
    void locate(const float inPoint[3], float outD[3], float &outDistance2, float outToLight[3]);

    float myPosition[3] = {0, 0, 0};
    float myExponentFactor = 0.5f;
    const AM_Colour *myColour = nullptr;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kViewLightType = AM_controlTypeRow<AM_ViewLight, 128, 32>("ViewLight", 0);
static_assert(isValidControlTypeRow(kViewLightType));
