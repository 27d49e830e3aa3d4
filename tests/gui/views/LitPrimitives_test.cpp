// Lit bodies and lights on the rig's offscreen pane, checked against outside geometry: Lambert's
// cosine law on a sphere, shadows by similar triangles, the bevel band, and the guarded corners
// (a ripple top's centre, a point at the light, an occluder at the light).

#include "support/EffectViewsRig.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"

#include "gui/AM_Colour.h"
#include "gui/views/AM_ViewLight.h"
#include "gui/views/AM_ViewPrimitive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace litprimitivestest {

using namespace effectrig;

namespace {

constexpr uint32_t kBackground = 0x204060FF; // R 0x20, G 0x40, B 0x60

int grey(uint32_t inPixel) {
    return static_cast<int>(inPixel & 0xFF);
}

// A light whose position is the centre of its bounds plus (0, 0, height).
AM_ViewLight *lightAbove(EffectEditor &ioEditor, float inX, float inY, float inZ) {
    auto *light = ioEditor.add<AM_ViewLight>("ViewLight", {inX - 5, inY - 5, 10, 10});
    light->z = inZ;
    light->specularity = 0.0f;
    return light;
}

// A body answering every ray with a hit it does not place (the hit point stays as preset), and
// the given distance.
class SilentOccluder : public AM_ContextPrimitive {
  public:
    explicit SilentOccluder(float inDistance) : distance(inDistance) {}
    void prepare() override {}
    bool intersect(const float *, const float *, float *, float *, float *outDistance) override {
        if (outDistance)
            *outDistance = distance;
        return true;
    }
    float distance;
};

// An occluder whose hit lies exactly at the ray's origin.
class OccluderAtOrigin : public SilentOccluder {
  public:
    using SilentOccluder::SilentOccluder;
    bool intersect(const float *inOrigin, const float *inDirection, float *outNormal, float *outHit,
                   float *outDistance) override {
        outHit[0] = inOrigin[0], outHit[1] = inOrigin[1], outHit[2] = inOrigin[2];
        return SilentOccluder::intersect(inOrigin, inDirection, outNormal, outHit, outDistance);
    }
};

} // namespace

TEST(LitPrimitives, SphereFollowsLambertsLawUnderAFarLight) {
    // Pane at (10, 20): the offscreen origin is (-10, -20), the target's is 0.
    EffectEditor editor({10, 20, 120, 80});
    editor.fill({10, 20, 120, 80}, kBackground);
    auto *sphere = editor.add<AM_ViewPrimitive>("ViewPrimitive", {40, 30, 60, 60});
    sphere->baseShape = 0;           // radius 0.5 × 60 = 30 around (70, 60)
    lightAbove(editor, 70, 60, 100); // 10000 above
    editor.paint();

    const double r = 30.0, ambient = 0.1, diffuse = 0.6;
    int checked = 0;
    for (int y = 20; y < 100; ++y)
        for (int x = 10; x < 130; ++x) {
            const double m = std::hypot(x - 70.0, y - 60.0);
            if (m > r + 0.01 && m <= r + 1.5)
                continue; // the rim pixel may fall either way
            const uint32_t p = editor.pixel(x, y);
            if (m > r) {
                EXPECT_EQ(p, 0xFF604020u) << x << "," << y << " outside the sphere stays";
                continue;
            }
            const double expected = 255.0 * (ambient + diffuse * diffuse * std::sqrt(1.0 - m * m / (r * r)));
            EXPECT_NEAR(grey(p), expected, 2.0) << x << "," << y;
            EXPECT_EQ(p >> 24, 255u);
            ++checked;
        }
    EXPECT_GT(checked, 2700);
}

TEST(LitPrimitives, WithoutLightsAHitIsAmbientTimesAmbientColourOpaque) {
    EffectEditor editor;
    auto *sphere = editor.add<AM_ViewPrimitive>("ViewPrimitive", {20, 20, 40, 40});
    sphere->baseShape = 3;
    sphere->setColour(editor.viewMan->getRegistry().findColourNamed("red"), 2); // ambient colour
    editor.paint();
    EXPECT_EQ(editor.pixel(40, 40), 0xFF00001Au); // 0.1 × 255 rounded, red only
    EXPECT_EQ(editor.pixel(2, 2), 0u);
}

TEST(LitPrimitives, LightAboveAFlatCylinderTopGivesTheFullDiffuseTermBelowItNone) {
    for (const float z : {10.0f, -3.0f}) {
        EffectEditor editor;
        auto *cylinder = editor.add<AM_ViewPrimitive>("ViewPrimitive", {10, 10, 100, 60});
        cylinder->extent2 = 0.2f; // radius 20 around (60, 40), top at 10
        lightAbove(editor, 60, 40, z);
        editor.paint();
        const int expected = z > 0 ? static_cast<int>(255.0 * (0.1 + 0.36) + 0.5) : 26;
        EXPECT_NEAR(grey(editor.pixel(60, 40)), expected, 1) << "z " << z;
        EXPECT_EQ(editor.pixel(60 + 25, 40), 0u) << "outside the top";
    }
}

// The spot where the line from the light through the small sphere's centre meets the box top is
// dark; along a row through it a pixel is shadowed exactly when the ray from the light passes
// within the radius of the centre (a pixel of slack at the edge).
TEST(LitPrimitives, SmallSphereShadowsABoxTopHardWithSizeOneAndPartlyAtTheRimWithSizeTwo) {
    for (const float size : {1.0f, 2.0f}) {
        EffectEditor editor({0, 0, 160, 120});
        auto *box = editor.add<AM_ViewPrimitive>("ViewPrimitive", {0, 0, 160, 120});
        box->baseShape = 2;
        box->extent2 = 0.5f; // the whole pane, top at 10
        auto *ball = editor.add<AM_ViewPrimitive>("ViewPrimitive", {75, 55, 10, 10});
        ball->baseShape = 0;
        ball->extrusion = 55.0f;                              // centre (80, 60, 55), radius 5
        AM_ViewLight *light = lightAbove(editor, 70, 60, 10); // (70, 60, 100)
        light->size = size;
        editor.paint();

        // Similar triangles: 45 down to the centre, 90 down to the top: 2 × 10 to the right.
        EXPECT_EQ(grey(editor.pixel(90, 60)), 26) << "size " << size;
        int partial = 0;
        for (int x = 86; x < 110; ++x) {
            const double dx = x - 70.0, dz = 10.0 - 100.0;
            const double len = std::sqrt(dx * dx + dz * dz);
            const int lit = static_cast<int>(255.0 * (0.1 + 0.36 * (-dz / len)) + 0.5);
            // How near the ray from the light to the pixel passes the ball's centre.
            const double cx = 80.0 - 70.0, cz = 55.0 - 100.0;
            const double along = (cx * dx + cz * dz) / len;
            const double miss = std::sqrt(cx * cx + cz * cz - along * along);
            const int g = grey(editor.pixel(x, 60));
            if (size == 1.0f && std::fabs(miss - 5.0) > 0.15) {
                if (miss < 5.0) {
                    EXPECT_EQ(g, 26) << x;
                } else {
                    EXPECT_NEAR(g, lit, 1) << x;
                }
            }
            if (g > 30 && g < lit - 4)
                ++partial;
        }
        if (size == 1.0f) {
            EXPECT_EQ(partial, 0);
        } else {
            EXPECT_GT(partial, 0) << "a soft edge";
        }
    }
}

TEST(LitPrimitives, BevelBandIsWidthTimesFifthTimesBevel) {
    EffectEditor editor({0, 0, 120, 80});
    auto *box = editor.add<AM_ViewPrimitive>("ViewPrimitive", {0, 0, 100, 60});
    box->baseShape = 2;
    box->extent2 = 0.5f;
    const float down[3] = {0, 0, -1};
    for (const float bevel : {0.0f, 0.5f}) {
        box->bevel = bevel;
        box->prepare();
        EXPECT_FLOAT_EQ(box->getBevelWidth(), 100 * 0.2f * bevel);
        for (int x = 1; x < 50; ++x) {
            const float origin[3] = {static_cast<float>(x), 30.0f, 1000.0f};
            float hit[3], normal[3];
            ASSERT_TRUE(box->intersect(origin, down, normal, hit, nullptr));
            EXPECT_FLOAT_EQ(hit[2], 10.0f);
            const bool inBand = x < 10 && bevel > 0;
            EXPECT_EQ(normal[0] < 0.0f, inBand) << "x " << x << " bevel " << bevel;
            if (!inBand) {
                EXPECT_EQ(normal[2], 1.0f);
            }
        }
    }
}

TEST(LitPrimitives, GuardedCornersGiveFiniteAnswers) {
    EffectEditor editor;
    auto *body = editor.add<AM_ViewPrimitive>("ViewPrimitive", {0, 0, 100, 40});
    body->prepare();
    // Ripples at their centre: no direction, a flat normal.
    body->capStyle = 1;
    float normal[3];
    body->capNormal(body->getCentre(), body->getCentre(), normal);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(normal[1], 0.0f);
    EXPECT_EQ(normal[2], 1.0f);

    // A point at the light itself: straight down.
    auto *light = editor.add<AM_ViewLight>("ViewLight", {0, 0, 10, 10});
    light->z = 2.0f; // (5, 5, 4)
    const float atLight[3] = {5, 5, 4};
    float toLight[3], intensity = -1;
    EXPECT_TRUE(light->illuminate(&editor.target, body, atLight, toLight, &intensity));
    EXPECT_EQ(toLight[2], -1.0f);
    EXPECT_EQ(intensity, 1.0f);

    // The hard path presets the hit point to (0, 0, 0): an occluder that leaves it shadows a point
    // farther from the light than the origin, and not a nearer one.
    SilentOccluder silent(-1.0f);
    SoftwareContext context(8, 8);
    context.addPrimitive(&silent);
    const float far[3] = {5, 5, -100}, near[3] = {5, 5, 3};
    EXPECT_FALSE(light->illuminate(&context, body, far, toLight, &intensity));
    EXPECT_TRUE(light->illuminate(&context, body, near, toLight, &intensity));

    // Soft light, an occluder at the light (q = 0): the clamp's limit by the distance's sign.
    light->size = 2.0f;
    light->brightness = 0.7f;
    for (const float distance : {-1.0f, 0.0f, 3.0f}) {
        OccluderAtOrigin atOrigin(distance);
        SoftwareContext soft(8, 8);
        soft.addPrimitive(&atOrigin);
        const bool arrives = light->illuminate(&soft, body, far, toLight, &intensity);
        EXPECT_EQ(arrives, distance >= 0) << distance;
        EXPECT_FLOAT_EQ(intensity, distance >= 0 ? 0.7f : 0.0f) << distance;
    }
}

TEST(LitPrimitives, RenderSphereAndIlluminateAreaTakeTheSameShadingAndLight) {
    EffectEditor editor;
    auto *body = editor.add<AM_ViewPrimitive>("ViewPrimitive", {0, 0, 20, 20});
    AM_ViewLight *light = lightAbove(editor, 50, 50, 100);
    SoftwareContext context(100, 100);
    context.addLight(light);
    context.addPrimitive(body);
    const float centre[3] = {50, 50, 10};
    body->renderSphere(&context, centre, 10.0f);
    uint8_t p[4];
    EXPECT_NEAR(context.getPixel(p, 50, 50)[0], 255.0 * (0.1 + 0.36), 1.0);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(context.getPixel(p, 50, 62)[3], 0) << "outside the radius";

    const float point[3] = {30, 40, 5};
    float dirHard[3], dirArea[3], iHard = 0, iArea = 0;
    EXPECT_EQ(light->illuminateArea(&context, body, point, dirArea, &iArea),
              light->illuminateHard(&context, body, point, dirHard, &iHard));
    EXPECT_EQ(iArea, iHard);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dirArea[i], dirHard[i]);
}

TEST(LitPrimitives, RegisteredByThePaneWithItsLogLinesAndUnregisteredDrawsNothing) {
    EffectEditor editor;
    auto *sphere = editor.add<AM_ViewPrimitive>("ViewPrimitive", {20, 20, 40, 40});
    sphere->setName("Ball");
    auto *light = editor.add<AM_ViewLight>("ViewLight", {0, 0, 10, 10});
    light->setName("Sun");
    {
        LogCapture log;
        editor.paint();
        EXPECT_TRUE(log.contains("Pane adds Light Sun"));
        EXPECT_TRUE(log.contains("Pane adds Primitive Ball"));
    }
    EXPECT_EQ(editor.pane->getOffScreenContext()->getLightCount(), 1);
    EXPECT_EQ(editor.pane->getOffScreenContext()->getPrimitiveCount(), 1);

    AM_ViewPrimitive lone(editor.viewMan.get(), {0, 0, 40, 40});
    SoftwareContext context(40, 40);
    lone.render(&context);
    EXPECT_EQ(context.getPixel(std::array<uint8_t, 4>{}.data(), 20, 20)[3], 0);
    SoftwareContext noBuffer;
    LogCapture log;
    sphere->render(&noBuffer);
    EXPECT_TRUE(log.contains("but not offscreen..."));
}

TEST(LitPrimitives, StoredOnlyPropertiesChangeNothingButTheScriptLines) {
    EffectEditor editor;
    editor.fill({0, 0, 120, 80}, kBackground);
    auto *body = editor.add<AM_ViewPrimitive>("ViewPrimitive", {20, 10, 60, 60});
    auto *light = lightAbove(editor, 50, 40, 8);
    light->setName("L");
    body->setName("B");
    editor.paint();
    EXPECT_NE(propertyLines(*body).find("name='parent bounds' id='0' value='NO'"), std::string::npos);
    std::vector<uint8_t> before(editor.target.getBuffer(),
                                editor.target.getBuffer() +
                                    editor.target.getWidth() * editor.target.getHeight() * 4);
    body->reflection = 0.9f;
    body->parentBounds = true;
    light->fallOff = 0.2f;
    editor.paint();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), editor.target.getBuffer()));
    const std::string bodyLines = propertyLines(*body);
    EXPECT_NE(bodyLines.find("name='reflection' id='0' value='0.90'"), std::string::npos) << bodyLines;
    EXPECT_EQ(bodyLines.find("name='parent bounds'"), std::string::npos) << "back at its default";
    // Starts below its range and is written as it is.
    EXPECT_NE(bodyLines.find("name='anisotropy_density' id='0' value='0.01'"), std::string::npos);
    EXPECT_NE(propertyLines(*light).find("name='fallOff' id='0' value='0.20'"), std::string::npos);
}

TEST(LitPrimitives, OwnMenuCommandsAreAnsweredWithoutActionAndTheWheelChangesNothing) {
    EffectEditor editor;
    auto *body = editor.add<AM_ViewPrimitive>("ViewPrimitive", {0, 0, 40, 40});
    auto *light = editor.add<AM_ViewLight>("ViewLight", {0, 0, 10, 10});
    const AM_PopupMenuItem own{"x", 0, static_cast<int32_t>((60u << 16) | 5u), nullptr, 0};
    const AM_PopupMenuItem edit{"x", 0, 5, nullptr, 0};
    for (AM_ViewControl *control :
         {static_cast<AM_ViewControl *>(body), static_cast<AM_ViewControl *>(light)}) {
        EXPECT_TRUE(control->handleMenuCommand(nullptr, 0, 0, nullptr)) << "nothing chosen";
        EXPECT_TRUE(control->handleMenuCommand(nullptr, 0, 1, &own));
        EXPECT_TRUE(control->handleMenuCommand(nullptr, 0x7fffffff, 1, &edit));
    }
    const float radius = body->radius;
    body->mouseWheel(10, 10, 0, 3);
    EXPECT_EQ(body->radius, radius);
    EXPECT_EQ(body->fetchParameterValue(0), nullptr);
}

// A sphere, cylinders with each top and a bevelled box under two coloured lights.
TEST(LitPrimitives, GoldenScene) {
    EffectEditor editor({0, 0, 200, 150});
    editor.fill({0, 0, 200, 150}, 0x303030FF);
    auto *sphere = editor.add<AM_ViewPrimitive>("ViewPrimitive", {10, 10, 60, 60});
    sphere->baseShape = 0;
    sphere->extrusion = 30;
    for (int style = 0; style < 3; ++style) {
        auto *cylinder = editor.add<AM_ViewPrimitive>("ViewPrimitive", {80.0f + 40.0f * style, 10, 40, 40});
        cylinder->capStyle = style;
        cylinder->extent2 = 0.45f;
        cylinder->anisotropyDensity = 0.8f;
        cylinder->anisotropyHeight = 1.0f;
        cylinder->extrusion = 20;
    }
    auto *box = editor.add<AM_ViewPrimitive>("ViewPrimitive", {20, 80, 160, 60});
    box->baseShape = 2;
    box->bevel = 0.3f;
    box->capStyle = 2;
    box->extent1 = 0.45f;
    box->extent2 = 0.4f;
    auto *warm = editor.add<AM_ViewLight>("ViewLight", {0, 0, 20, 20});
    warm->z = 9;
    warm->size = 3;
    warm->setColour(editor.viewMan->getRegistry().findColourNamed("orange"), 0);
    auto *cold = editor.add<AM_ViewLight>("ViewLight", {170, 120, 20, 20});
    cold->z = 8;
    cold->brightness = 0.8f;
    cold->setColour(editor.viewMan->getRegistry().findColourNamed("blue"), 0);
    editor.paint();
    EXPECT_TRUE(matchesGolden("lit_primitives", editor.target, GoldenCheck{.tolerance = 2}));
}

TEST(LitPrimitives, TallBoxShadowsTheFloorBehindItAndNothingOnTheLightsSide) {
    EffectEditor editor({0, 0, 160, 120});
    auto *floor = editor.add<AM_ViewPrimitive>("ViewPrimitive", {0, 0, 160, 120});
    floor->baseShape = 2;
    floor->extent2 = 0.5f; // the whole pane, top at 10
    auto *tower = editor.add<AM_ViewPrimitive>("ViewPrimitive", {100, 40, 20, 40});
    tower->baseShape = 2;
    tower->extent2 = 0.5f;
    tower->extrusion = 50.0f;       // x 100..120, y 40..80, z 0..50
    lightAbove(editor, 60, 60, 10); // (60, 60, 100)
    editor.paint();
    for (int x = 4; x < 156; ++x) {
        if (x >= 99 && x <= 122)
            continue; // the tower's own top and its edges
        const double dx = x - 60.0, dz = 10.0 - 100.0;
        const int lit = static_cast<int>(255.0 * (0.1 + 0.36 * (-dz / std::sqrt(dx * dx + dz * dz))) + 0.5);
        // Behind the tower every ray from the light to the floor crosses it: through its face
        // x = 100 below the top, or through the top.
        EXPECT_NEAR(grey(editor.pixel(x, 60)), x > 120 ? 26 : lit, 1) << x;
    }
}

// The render reaches a plain light and plain bodies directly; a derived light or body keeps its
// overrides: a light that never reaches leaves only the ambient term, a body hit at the light shadows.
TEST(LitPrimitives, DerivedLightsAndOccludersKeepTheirOverridesInTheRender) {
    struct DarkLight : AM_ViewLight {
        using AM_ViewLight::AM_ViewLight;
        bool illuminateHard(AM_Context *, AM_ContextPrimitive *, const float *, float *,
                            float *outIntensity) override {
            *outIntensity = 0.0f;
            return false;
        }
    };
    struct EverywhereBody : AM_ViewPrimitive {
        using AM_ViewPrimitive::AM_ViewPrimitive;
        bool intersectCylinder(const float *inOrigin, const float *, float *, float *outHit,
                               float *) override {
            outHit[0] = inOrigin[0], outHit[1] = inOrigin[1], outHit[2] = inOrigin[2];
            return true;
        }
    };
    EffectEditor editor;
    auto *sphere = editor.add<AM_ViewPrimitive>("ViewPrimitive", {30, 30, 40, 40});
    sphere->baseShape = 0; // radius 20 around (50, 50)
    AM_ViewLight *plain = lightAbove(editor, 50, 50, 20);
    const int lit = static_cast<int>(255.0 * (0.1 + 0.36) + 0.5);
    for (int variant = 0; variant < 3; ++variant) {
        DarkLight dark(editor.viewMan.get(), {45, 45, 10, 10});
        dark.z = 20;
        dark.specularity = 0.0f;
        dark.prepare();
        EverywhereBody everywhere(editor.viewMan.get(), {0, 0, 10, 10});
        everywhere.baseShape = 1;
        everywhere.prepare();
        SoftwareContext context(100, 100);
        context.addLight(variant == 1 ? static_cast<AM_ViewLight *>(&dark) : plain);
        context.addPrimitive(sphere);
        if (variant == 2)
            context.addPrimitive(&everywhere);
        sphere->render(&context);
        uint8_t p[4];
        EXPECT_NEAR(context.getPixel(p, 50, 50)[0], variant == 0 ? lit : 26, 1) << "variant " << variant;
    }
}

// A plain body renders through the render's own constants and shades its hit pixels in groups;
// a derived body without overrides takes the general path, a virtual call per step. Both must
// draw the same picture, whatever the bodies, lights and shadows.
TEST(LitPrimitives, PlainBodiesDrawAsTheGeneralPathDoes) {
    struct General : AM_ViewPrimitive {
        using AM_ViewPrimitive::AM_ViewPrimitive;
    };
    EffectEditor editor;
    struct Placement {
        AM_Rect bounds;
        int shape, cap;
        float extrusion, bevel;
    };
    const Placement placements[] = {
        {{20, 15, 70, 70}, 0, 2, 30, 0},   {{95, 10, 40, 40}, 1, 0, 25, 0}, {{100, 60, 40, 40}, 1, 1, 12, 0},
        {{0, 75, 150, 45}, 2, 2, 8, 0.3f}, {{62, 62, 13, 13}, 0, 2, 45, 0},
    };
    AM_ViewLight *lights[3];
    for (int i = 0; i < 3; ++i) {
        lights[i] = editor.add<AM_ViewLight>("ViewLight", {30.0f + 50.0f * i, 20.0f + 30.0f * i, 10, 10});
        lights[i]->z = 7.0f + i;
    }
    lights[0]->softness = 0.5f; // an exponent that is not whole
    lights[1]->setColour(editor.viewMan->getRegistry().findColourNamed("orange"), 0);
    lights[2]->size = 2.0f; // soft shadows
    lights[2]->brightness = 0.7f;
    auto draw = [&](bool inGeneral) {
        std::vector<std::unique_ptr<AM_ViewPrimitive>> bodies;
        SoftwareContext context(160, 120);
        for (AM_ViewLight *light : lights)
            context.addLight(light);
        for (const Placement &p : placements) {
            bodies.push_back(inGeneral ? std::make_unique<General>(editor.viewMan.get(), p.bounds)
                                       : std::make_unique<AM_ViewPrimitive>(editor.viewMan.get(), p.bounds));
            AM_ViewPrimitive &body = *bodies.back();
            body.baseShape = p.shape, body.capStyle = p.cap, body.extrusion = p.extrusion,
            body.bevel = p.bevel;
            body.anisotropyDensity = 0.5f;
            body.specular = 6.0f;
            context.addPrimitive(&body);
        }
        for (auto &body : bodies)
            body->render(&context);
        const uint8_t *pixels = context.getBuffer();
        return std::vector<uint8_t>(pixels, pixels + 160 * 120 * 4);
    };
    const std::vector<uint8_t> plain = draw(false), general = draw(true);
    int drawn = 0, apart = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_NEAR(plain[i], general[i], 1) << "pixel " << i / 4 << " channel " << i % 4;
        drawn += i % 4 == 3 && plain[i] == 255;
        apart += plain[i] != general[i];
    }
    EXPECT_GT(drawn, 9000);
    EXPECT_LT(apart, 200) << "a rounding step here and there, not a different picture";
}

} // namespace litprimitivestest
