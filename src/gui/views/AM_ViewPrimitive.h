#pragma once
// A lit body drawn by ray casting: a sphere, an upright cylinder with a shaped top, or a bevelled
// box. One ray per pixel goes straight down onto the body; every hit is shaded by the lights of the
// drawing context, which other registered bodies may shadow. The pane that holds the control
// registers it with its offscreen context (addPrimitive), which calls prepare. Editor thread only.
//
// A body of exactly this class renders without virtual calls per pixel (a derived body, light or
// occluder keeps its overrides): its hit pixels are shaded four at a time in SSE lanes, each lane
// doing the one-pixel operations in order, so the picture is the one-by-one picture. Lights preset
// every occluder's hit point and a ripple top's centre is flat, so no NaN reaches a pixel.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/draw/AM_Context.h"

class AM_ViewPrimitive : public AM_ViewControl, public AM_ContextPrimitive {
  public:
    AM_ViewPrimitive(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    const void *fetchParameterValue(int inPort) override { return nullptr; }
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    // The parent's bounds, or its own without a parent.
    AM_Rect getPaintBounds() const override { return AM_parentOrOwnBounds(*this); }
    void draw(AM_Context *inContext) override { render(inContext); }
    int getProperties(ControlProperty *outRecords) override;

    // Normal of the top at the point H of the top plane, by the cap style.
    virtual void capNormal(const float inCentre[3], const float inPoint[3], float outNormal[3]);
    virtual bool intersectCylinder(const float inOrigin[3], const float inDirection[3], float *outNormal,
                                   float outHit[3], float *outDistance);
    virtual bool intersectBox(const float inOrigin[3], const float inDirection[3], float *outNormal,
                              float outHit[3], float *outDistance);
    // By "baseShape": 1 cylinder, 2 box, anything else the sphere.
    bool intersect(const float inOrigin[3], const float inDirection[3], float *outNormal, float outHit[3],
                   float *outDistance) override;
    // The box reports its hits inside its closed bounds, so its nearest point bounds them; the
    // other shapes say true.
    bool mayHitWithin(const float inPoint[3], float inDistance2) const override;
    // Ambient plus, for every light that reaches the hit, diffuse and specular terms; r, g, b
    // unclamped.
    virtual void shade(float outColour[3], AM_Context *inContext, const float inView[3], const float inHit[3],
                       const float inNormal[3]);
    // One ray per pixel over the body's footprint (grown by a pixel: a miss leaves its pixel);
    // every hit pixel becomes the shaded colour, opaque.
    virtual void render(AM_Context *inContext);
    // A sphere of the radius around the centre, shaded as the body is.
    virtual void renderSphere(AM_Context *inContext, const float inCentre[3], float inRadius);
    // Colours, exponent, centre, box corners and bevel from the present bounds and properties.
    void prepare() override;

    bool isPrepared() const { return myDiffuseColour != nullptr; }
    const float *getCentre() const { return myCentre; }
    float getBevelWidth() const { return myBevelWidth; }

    // The properties, public so the inspector's records and tests reach them.
    float specular = 5.0f;
    float specDepth = 0.3f;
    float ambient = 0.1f;
    float diffuse = 0.6f;
    float reflection = 0.1f;
    int32_t baseShape = 1;
    int32_t capStyle = 2;
    float radius = 0.5f;
    float bevel = 0.0f;
    float extrusion = 10.0f;
    float extent1 = 0.5f;
    float extent2 = 0.4f;
    bool parentBounds = false;
    float anisotropyDensity = 0.01f; // below its range on purpose: stored scripts rely on it
    float anisotropyHeight = 2.0f;

  private:
    bool intersectSphere(const float inOrigin[3], const float inDirection[3], float *outNormal,
                         float outHit[3], float *outDistance) const;
    void shadeAndStore(AM_Context *inContext, int inX, int inY, const float inHit[3],
                       const float inNormal[3]);
    struct ShadingKit;
    struct HitBatch;
    void prepareShading(ShadingKit &outKit, AM_Context *inContext);
    // Whether the kit's caster stands between the plain hard light at the position and the point
    // the squared distance away along the direction.
    static bool shadowsHard(const ShadingKit &inKit, int inCaster, const float inPosition[3],
                            const float inToLight[3], float inDistance2);
    // The batch's hit pixels shaded four at a time (the view straight down) and stored.
    void shadeBatch(const ShadingKit &inKit, AM_Context *inContext, HitBatch &ioBatch);
    void shadeFour(const ShadingKit &inKit, AM_Context *inContext, const HitBatch &inBatch, int inFirst,
                   int inValid, uint32_t outWords[4]);

    const AM_Colour *myDiffuseColour = nullptr;
    const AM_Colour *mySpecularColour = nullptr;
    const AM_Colour *myAmbientColour = nullptr;
    const AM_Colour *myReflectionColour = nullptr;
    float mySpecularExponent = 0.0f;
    float myCentre[3] = {0, 0, 0};
    float myBoxMin[3] = {0, 0, 0};
    float myBoxMax[3] = {0, 0, 0};
    float myBevelWidth = 0.0f;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kViewPrimitiveType =
    AM_controlTypeRow<AM_ViewPrimitive, 128, 32>("ViewPrimitive", 0x1700);
static_assert(isValidControlTypeRow(kViewPrimitiveType));
