// The hit-test mesh: triangle containment against barycentric coordinates, the cone's faces and
// normals, and the shaded cone against the closed form of a cone's normal field.

#include "gui/views/AM_CompositeView.h"
#include "gui/views/AM_HitGeometry.h"

#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace hitgeometrytest {

using namespace AM_HitGeometry;

namespace {

// Barycentric coordinates of P in triangle (A, B, C) in double, x and y only.
void barycentric(const float *inA, const float *inB, const float *inC, double inX, double inY,
                 double outL[3]) {
    const double d = (double(inB[1]) - inC[1]) * (double(inA[0]) - inC[0]) +
                     (double(inC[0]) - inB[0]) * (double(inA[1]) - inC[1]);
    outL[0] = ((double(inB[1]) - inC[1]) * (inX - inC[0]) + (double(inC[0]) - inB[0]) * (inY - inC[1])) / d;
    outL[1] = ((double(inC[1]) - inA[1]) * (inX - inC[0]) + (double(inA[0]) - inC[0]) * (inY - inC[1])) / d;
    outL[2] = 1.0 - outL[0] - outL[1];
}

TEST(HitGeometry, ContainsAgreesWithBarycentricCoordinates) {
    const cone body(50, 40, 30, 25, 30);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(20, 80);
    int checked = 0;
    for (int n = 0; n < 4000; ++n) {
        const float x = coordinate(random), y = coordinate(random);
        for (int t = 0; t < cone::kSegments; t += 5) {
            const float *const *v = body.getTriangle(t).getVertices();
            double l[3];
            barycentric(v[0], v[1], v[2], x, y, l);
            const double nearest = std::min({std::fabs(l[0]), std::fabs(l[1]), std::fabs(l[2])});
            if (nearest < 1e-4)
                continue; // too close to an edge for float arithmetic to agree
            const bool inside = l[0] > 0 && l[1] > 0 && l[2] > 0;
            ASSERT_EQ(body.getTriangle(t).contains(x, y), inside) << x << "," << y << " triangle " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50000);
}

TEST(HitGeometry, TheConesEdgeCases) {
    const cone body(100, 100, 50, 40, 50);
    // On the edge from the apex to vertex 0, shared by triangles 71 and 0: the lower index.
    EXPECT_EQ(body.hitTest(120, 100), &body.getTriangle(0));
    // Inside the bounding square but beyond the radius.
    EXPECT_EQ(body.hitTest(100 + 0.8f * 40, 100 + 0.8f * 40), nullptr);
    EXPECT_NE(body.hitTest(100 + 0.6f * 40, 100 + 0.6f * 40), nullptr);

    // A cone of radius 1 still has 72 proper triangles around its apex.
    const cone small(10, 10, 5, 1, 5);
    for (int t = 0; t < cone::kSegments; ++t) {
        const float *n = small.getTriangle(t).getFaceNormal();
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f) << t;
        EXPECT_EQ(small.getTriangle(t).getVertexCount(), 3);
    }
    EXPECT_NE(small.hitTest(10.5f, 10.2f), nullptr);
    EXPECT_FLOAT_EQ(small.getVertexNormal(cone::kSegments)[2], -1.0f) << "the apex's normal";
}

// Offscreen contexts on the software surface.
class SoftwareViewMan : public guirig::HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        return new SoftwareContext(inWidth, inHeight);
    }
};

TEST(HitGeometry, TheRenderedConeMatchesTheClosedFormOfItsNormals) {
    SoftwareViewMan viewMan(nullptr);
    AM_CompositeView view(&viewMan, {0, 0, 256, 256});
    const float a = 0.8f, c = 0.6f;
    view.renderCone(a, c);
    const AM_Context *buffer = view.getLayerBuffer();
    const double r = a * 99 + 1, h = c * 100, length = std::sqrt(h * h + r * r);
    int compared = 0, worst = 0;
    for (int py = 0; py < 255; ++py)
        for (int px = 0; px < 255; ++px) {
            const double dx = px - 128.0, dy = py - 128.0, rho = std::sqrt(dx * dx + dy * dy);
            uint8_t pixel[4];
            buffer->getPixel(pixel, px, py);
            if (rho > r + 1) {
                ASSERT_EQ(pixel[3], 0) << "outside the cone nothing is drawn";
                continue;
            }
            if (rho > r - 1.5)
                continue; // the base circle's chords
            const double phi = std::atan2(dy, dx), t = rho / r;
            const double nx = t * -(h * std::cos(phi)) / length;
            const double ny = t * -(h * std::sin(phi)) / length;
            const double nz = t * -r / length + (1 - t) * -1.0;
            const int expected =
                static_cast<int>(std::trunc(255 * std::max(0.0, (nx + ny - nz) / std::sqrt(3.0))));
            ASSERT_EQ(pixel[3], 255);
            worst = std::max(worst, std::abs(pixel[0] - expected));
            ASSERT_LE(std::abs(pixel[0] - expected), 2) << px << "," << py;
            ++compared;
        }
    EXPECT_GT(compared, 18000);
    RecordProperty("worst", worst);
}

} // namespace

} // namespace hitgeometrytest
