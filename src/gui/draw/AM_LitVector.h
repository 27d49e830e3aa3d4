#pragma once
// Three-float vectors of the lit bodies and lights (points and directions in editor units, z
// towards the viewer). Plain float arithmetic in the written order.

#include <cmath>

namespace AM_LitVector {

struct Vec3 {
    float x, y, z;
};

inline Vec3 load(const float inP[3]) {
    return {inP[0], inP[1], inP[2]};
}
inline void store(float outP[3], const Vec3 &inV) {
    outP[0] = inV.x, outP[1] = inV.y, outP[2] = inV.z;
}
inline Vec3 operator+(const Vec3 &inA, const Vec3 &inB) {
    return {inA.x + inB.x, inA.y + inB.y, inA.z + inB.z};
}
inline Vec3 operator-(const Vec3 &inA, const Vec3 &inB) {
    return {inA.x - inB.x, inA.y - inB.y, inA.z - inB.z};
}
inline Vec3 operator*(const Vec3 &inA, float inK) {
    return {inA.x * inK, inA.y * inK, inA.z * inK};
}
inline float dot(const Vec3 &inA, const Vec3 &inB) {
    return inA.x * inB.x + inA.y * inB.y + inA.z * inB.z;
}
inline float length(const Vec3 &inA) {
    return std::sqrt(dot(inA, inA));
}
// The vector divided by its length; (0, 0, 1) for a vector without a direction (zero or not
// finite), so no normal ever carries a NaN into the shading.
inline Vec3 normalisedOrUp(const Vec3 &inA) {
    const float l = length(inA);
    if (!(l > 0.0f) || !std::isfinite(l))
        return {0.0f, 0.0f, 1.0f};
    // One division and three products: within a float step of dividing each component.
    const float inverse = 1.0f / l;
    return {inA.x * inverse, inA.y * inverse, inA.z * inverse};
}

} // namespace AM_LitVector
