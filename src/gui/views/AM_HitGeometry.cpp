/*
 * Builds a cone as a ring of triangles, finds the triangle under a point in x and y, and turns
 * such a point into a grey value. The cone's constructor does all the building: positions first,
 * then face normals, then vertex normals gathered from the faces. The triangles hold pointers into
 * the cone's own arrays, so a facet from hitTest is valid only while its cone lives. shadeGrey can
 * take that facet with the same point.
 */
#include "gui/views/AM_HitGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AM_HitGeometry {

namespace {

Vec3 sub(const float *inA, const float *inB) {
    return {inA[0] - inB[0], inA[1] - inB[1], inA[2] - inB[2]};
}

// Distance from the point to the line through A and B in x and y; −1 when A and B almost meet.
float lineDistance(const float *inA, const float *inB, float inX, float inY) {
    const float dx = inB[0] - inA[0];
    const float dy = inB[1] - inA[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    // shadeGrey measures both of its distances against the same edge, so an edge this short gives
    // −1 / −1 and a weight of 1.
    if (length < 0.001f)
        return -1.0f;
    return std::fabs(dy * (inX - inA[0]) - dx * (inY - inA[1])) / length;
}
} // namespace

// A missing vertex leaves the stored normal as it was. A zero cross product is stored undivided,
// as a zero normal.
void facet::computeNormal() {
    if (getVertexCount() < 3)
        return;
    const float *const *v = getVertices();
    if (!v[0] || !v[1] || !v[2])
        return;
    const Vec3 p = sub(v[1], v[2]);
    const Vec3 q = sub(v[0], v[1]);
    Vec3 n = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f) {
        for (float &c : n)
            c /= length;
    }
    myFaceNormal = n;
}

void triangle::set(const float *inA, const float *inB, const float *inC, const float *inNormalA,
                   const float *inNormalB, const float *inNormalC) {
    myVertices[0] = inA;
    myVertices[1] = inB;
    myVertices[2] = inC;
    myNormals[0] = inNormalA;
    myNormals[1] = inNormalB;
    myNormals[2] = inNormalC;
}

bool triangle::contains(float inX, float inY) const {
    if (!myVertices[0] || !myVertices[1] || !myVertices[2])
        return false;
    const float *a = myVertices[0];
    const float *b = myVertices[1];
    const float *c = myVertices[2];
    // Each value is twice the signed area between the point and one edge, so inside the triangle
    // all three share a sign, whichever way it winds. For (0,0), (1,0), (0,1) and the point (0.25,
    // 0.25) they are 0.25, 0.5 and 0.25.
    const float s1 = (b[1] - inY) * a[0] + (inY - a[1]) * b[0] + (a[1] - b[1]) * inX;
    const float s2 = (c[1] - inY) * b[0] + (inY - b[1]) * c[0] + (b[1] - c[1]) * inX;
    const float s3 = (a[1] - inY) * c[0] + (inY - c[1]) * a[0] + (c[1] - a[1]) * inX;
    return (s1 >= 0.0f && s2 >= 0.0f && s3 >= 0.0f) || (s1 < 0.0f && s2 < 0.0f && s3 < 0.0f);
}

cone::cone(float inApexX, float inApexY, float inApexZ, float inRadius, float inHeight)
    : myRadius(inRadius), myHeight(inHeight) {
    for (int i = 0; i < kSegments; ++i) {
        const double angle = 5.0 * i * std::numbers::pi / 180.0;
        myVertices[i] = {inApexX + static_cast<float>(inRadius * std::cos(angle)),
                         inApexY + static_cast<float>(inRadius * std::sin(angle)), inApexZ - inHeight};
    }
    myVertices[kSegments] = {inApexX, inApexY, inApexZ};
    for (Vec3 &n : myNormals)
        n = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kSegments; ++i) {
        // The last segment closes the ring: vertex 71 joins back to vertex 0.
        const int j = (i + 1) % kSegments;
        triangle &t = myTriangles[i];
        // Only pointers are stored, so the normals may still be zero here; the triangles see the
        // finished ones after the last loop.
        t.set(myVertices[kSegments].data(), myVertices[i].data(), myVertices[j].data(),
              myNormals[kSegments].data(), myNormals[i].data(), myNormals[j].data());
        t.computeNormal();
        const float *face = t.getFaceNormal();
        // A base vertex gathers the unit normals of its two triangles, the apex those of all 72,
        // each face counting equally.
        for (const int v : {kSegments, i, j}) {
            for (int k = 0; k < 3; ++k)
                myNormals[v][k] += face[k];
        }
    }
    for (Vec3 &n : myNormals) {
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0f) {
            for (float &c : n)
                c /= length;
        }
    }
}

const facet *cone::hitTest(float inX, float inY) const {
    const float dx = inX - myVertices[kSegments][0];
    const float dy = inY - myVertices[kSegments][1];
    if (std::sqrt(dx * dx + dy * dy) > myRadius)
        return nullptr;
    // The triangles fill a 72-sided polygon inside the circle, so a point that passed the radius
    // test but lies beyond a base edge still ends in null.
    for (const triangle &t : myTriangles) {
        if (t.contains(inX, inY))
            return &t;
    }
    return nullptr;
}

uint8_t shadeGrey(const facet &inFacet, float inX, float inY) {
    const float *const *v = inFacet.getVertices();
    const float *const *n = inFacet.getVertexNormals();
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        // The line opposite vertex k runs through the other two.
        const float *p = v[(k + 1) % 3];
        const float *q = v[(k + 2) % 3];
        const float dVertex = lineDistance(p, q, v[k][0], v[k][1]);
        const float dPoint = lineDistance(p, q, inX, inY);
        // The weight is 1 at vertex k and 0 on the opposite edge. A vertex lying on that edge's
        // line gets 0 instead of a division by zero.
        const float weight = dVertex != 0.0f ? std::fabs(dPoint / dVertex) : 0.0f;
        for (int c = 0; c < 3; ++c)
            sum[c] += weight * n[k][c];
    }
    // A summed normal of (0, 0, −1) gives 1 / √3 = 0.577, hence grey 147.
    const float intensity = std::max(0.0f, (sum[0] + sum[1] - sum[2]) / std::sqrt(3.0f));
    const float grey = std::trunc(intensity * 255.0f);
    // Capped before the cast, because converting a float beyond the byte's range is undefined.
    return static_cast<uint8_t>(grey > 255.0f ? 255.0f : grey);
}

} // namespace AM_HitGeometry
