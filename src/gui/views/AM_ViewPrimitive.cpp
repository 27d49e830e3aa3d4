// Lit bodies by ray casting: the sphere, the cylinder with its top, the bevelled box, the shading
// under the context's lights and the pixel loop. Editor coordinates; z grows towards the viewer.
#include "gui/views/AM_ViewPrimitive.h"

#include "gui/AM_Colour.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_LitVector.h"
#include "gui/views/AM_ViewLight.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <vector>

#include <emmintrin.h>

using AM_LitVector::dot;
using AM_LitVector::length;
using AM_LitVector::load;
using AM_LitVector::normalisedOrUp;
using AM_LitVector::store;
using AM_LitVector::Vec3;

namespace {

constexpr float kRayHeight = 1000.0f;
constexpr float kPrimitiveDown[3] = {0.0f, 0.0f, -1.0f};

const int32_t kPrimitiveValueTypes[] = {0, 1, 2};
const PortDescriptor kPrimitivePorts[] = {{0, "Value", 3, kPrimitiveValueTypes}};
const char kPrimitiveColourSlots[4][32] = {"Diffuse", "Specular", "Ambient", "Reflection"};
const char kPrimitiveGraphicSlots[2][32] = {"Shape", "ReflectionMap"};

// A colour channel as a byte: clamped to 0..1 (NaN as 0), then rounded.
uint32_t channelByte(float inValue) {
    const float c = inValue > 0.0f ? (inValue < 1.0f ? inValue : 1.0f) : 0.0f;
    return static_cast<uint32_t>(static_cast<int>(c * 255.0f + 0.5f));
}

// along^exponent; whole exponents up to 64 (the usual case: the defaults give 2) by squaring,
// which stays within a few float steps of pow and costs a fraction of it.
inline float wholePower(float inBase, int inExponent) {
    float result = 1.0f, factor = inBase;
    for (int e = inExponent; e > 0; e >>= 1) {
        if (e & 1)
            result *= factor;
        factor *= factor;
    }
    return result;
}
float specularPower(float inBase, float inExponent) {
    if (inExponent >= 0.0f && inExponent <= 64.0f &&
        inExponent == static_cast<float>(static_cast<int>(inExponent)))
        return wholePower(inBase, static_cast<int>(inExponent));
    return std::pow(inBase, inExponent);
}

// Pixel columns (or rows) from lo to hi in editor units, grown by a pixel and cut to the surface;
// the whole surface when the extent is not finite.
void pixelSpan(double inLow, double inHigh, double inOrigin, int inSize, int &outBegin, int &outEnd) {
    const double lo = std::floor(inLow + inOrigin) - 1.0;
    const double hi = std::ceil(inHigh + inOrigin) + 2.0;
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        outBegin = 0;
        outEnd = inSize;
        return;
    }
    outBegin = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(inSize)));
    outEnd = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(inSize)));
}

// One ray straight down from every pixel of columns x0..x1 and rows y0..y1 (origin (ox, oy)): the
// hit test gets the ray's origin, a normal preset upwards and the hit point preset to the origin;
// every hit goes to the store with its pixel.
template <class Hit, class Store>
void castDown(int inX0, int inX1, int inY0, int inY1, double inOx, double inOy, Hit inHit, Store inStore) {
    for (int py = inY0; py < inY1; ++py) {
        for (int px = inX0; px < inX1; ++px) {
            const float origin[3] = {static_cast<float>(px - inOx), static_cast<float>(py - inOy),
                                     kRayHeight};
            float hit[3] = {origin[0], origin[1], origin[2]};
            float normal[3] = {0.0f, 0.0f, 1.0f};
            if (inHit(origin, normal, hit))
                inStore(px, py, hit, normal);
        }
    }
}

// The sphere of the radius around the centre: the nearest point Q of the (unbounded) line to the
// centre; a miss reports Q as the hit point.
bool sphereHit(const Vec3 &inCentre, float inRadius, const float inOrigin[3], const float inDirection[3],
               float *outNormal, float outHit[3], float *outDistance) {
    const Vec3 o = load(inOrigin), d = load(inDirection);
    // A line clearly outside the sphere misses: answered without roots when no distance is asked.
    if (!outDistance && d.x == 0.0f && d.y == 0.0f) {
        const float dx = o.x - inCentre.x, dy = o.y - inCentre.y;
        if (dx * dx + dy * dy > inRadius * inRadius * 1.001f + 1.0f) {
            store(outHit, Vec3{o.x, o.y, inCentre.z});
            return false;
        }
    }
    const float dd = dot(d, d);
    const float t = dd == 1.0f ? dot(inCentre - o, d) : (dd > 0.0f ? dot(inCentre - o, d) / dd : 0.0f);
    const Vec3 q = o + d * t;
    const float m = length(q - inCentre);
    if (outDistance)
        *outDistance = m - inRadius;
    if (!(m <= inRadius)) {
        store(outHit, q);
        return false;
    }
    const Vec3 hit = q - d * std::sqrt(inRadius * inRadius - m * m);
    store(outHit, hit);
    if (outNormal)
        store(outNormal, normalisedOrUp(hit - inCentre));
    return true;
}

// sphereHit for the rendering ray straight down, with no distance asked: the same arithmetic, the
// normal scaled by the reciprocal radius (the hit lies on the sphere to a float step) instead of
// divided by its own length.
inline bool sphereHitDown(const Vec3 &inCentre, float inRadius, float inInverseRadius,
                          const float inOrigin[3], float outNormal[3], float outHit[3]) {
    const Vec3 o = load(inOrigin);
    const float dx = o.x - inCentre.x, dy = o.y - inCentre.y;
    if (dx * dx + dy * dy > inRadius * inRadius * 1.001f + 1.0f) {
        store(outHit, Vec3{o.x, o.y, inCentre.z});
        return false;
    }
    const float t = -(inCentre.z - o.z);
    const Vec3 q{o.x, o.y, o.z - t};
    // The depth from the squared distance itself, so its root need not wait for the miss test's.
    const Vec3 fromCentre = q - inCentre;
    const float m2 = dot(fromCentre, fromCentre);
    if (!(std::sqrt(m2) <= inRadius)) {
        store(outHit, q);
        return false;
    }
    const Vec3 hit{q.x, q.y, q.z + std::sqrt(inRadius * inRadius - m2)};
    store(outHit, hit);
    store(outNormal, (hit - inCentre) * inInverseRadius);
    return true;
}

} // namespace

AM_ViewPrimitive::AM_ViewPrimitive(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    setType(kViewPrimitiveType);
    // The wheel changes nothing here and is not passed on.
    setup(AM_GuiType::kLit | AM_GuiType::kKeepsWheel, 1, kPrimitivePorts, 0, nullptr, 4,
          kPrimitiveColourSlots[0], 2, kPrimitiveGraphicSlots[0], false);
}

bool AM_ViewPrimitive::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    return AM_ViewLight::answersLitCommand(inMenuId, inEntry);
}

int AM_ViewPrimitive::getProperties(ControlProperty *outRecords) {
    PropertyRecordWriter w{outRecords, AM_ViewControl::getProperties(outRecords)};
    w.addFloat("specular", &specular, 0, 100, 50, 1);
    w.addFloat("specDepth", &specDepth, 0, 1, 0.1f, 0.01f);
    w.addFloat("ambient", &ambient, 0, 1, 0.8f, 0.01f);
    w.addFloat("diffuse", &diffuse, 0, 1, 0.1f, 0.01f);
    w.addFloat("reflection", &reflection, 0, 1, 0, 0.01f);
    w.add(kPropertyInt, "baseShape", &baseShape, 0, 3, 0, 1);
    w.add(kPropertyInt, "capStyle", &capStyle, 0, 2, 0, 1);
    w.addFloat("radius", &radius, 0.2f, 10, 1, 0.1f);
    w.addFloat("bevel", &bevel, 0, 1, 0.1f, 0.01f);
    w.addFloat("extrusion", &extrusion, 0, 100, 10, 1);
    w.addFloat("extent1", &extent1, 0.1f, 1, 0.5f, 0.01f);
    w.addFloat("extent2", &extent2, 0.1f, 1, 0.4f, 0.01f);
    w.add(kPropertyYesNo, "parent bounds", &parentBounds, 0, 1, 1, 1);
    w.addFloat("anisotropy_density", &anisotropyDensity, 0.1f, 4, 1, 0.01f);
    w.addFloat("anisotropy_height", &anisotropyHeight, 0, 2, 1, 0.01f);
    return w.count;
}

void AM_ViewPrimitive::prepare() {
    const AM_Colour *white = myViewMan ? myViewMan->getRegistry().findColourNamed("white") : nullptr;
    myDiffuseColour = getColour(0) ? getColour(0) : white;
    mySpecularColour = getColour(1) ? getColour(1) : myDiffuseColour;
    myAmbientColour = getColour(2) ? getColour(2) : myDiffuseColour;
    myReflectionColour = getColour(3) ? getColour(3) : myDiffuseColour;
    const float s = specular * 0.4f;
    mySpecularExponent = s * s;
    const float w = myGeometry.getBounds().w, h = myGeometry.getBounds().h;
    myCentre[0] = myGeometry.getBounds().x + w / 2.0f;
    myCentre[1] = myGeometry.getBounds().y + h / 2.0f;
    myCentre[2] = extrusion;
    myBoxMin[0] = myCentre[0] - w * extent1;
    myBoxMin[1] = myCentre[1] - h * extent2;
    myBoxMin[2] = 0.0f;
    myBoxMax[0] = myCentre[0] + w * extent1;
    myBoxMax[1] = myCentre[1] + h * extent2;
    myBoxMax[2] = extrusion;
    myBevelWidth = w * 0.2f * bevel;
}

// ---- Geometry ------------------------------------------------------------------------------------

void AM_ViewPrimitive::capNormal(const float inCentre[3], const float inPoint[3], float outNormal[3]) {
    const Vec3 d = load(inCentre) - load(inPoint);
    Vec3 n{0.0f, 0.0f, 1.0f};
    if (capStyle == 0) {
        const float rd = radius * myGeometry.getBounds().w;
        const float q = rd * rd - dot(d, d);
        if (q >= 0.0f)
            n = normalisedOrUp({d.x, d.y, std::sqrt(q)});
    } else if (capStyle == 1) {
        // Ripples around the centre; the centre itself (no direction) is flat.
        const float b = length(d);
        if (b > 0.0f) {
            const float c = b * anisotropyDensity;
            const float sc = std::sin(c);
            n = normalisedOrUp({d.x / b * sc, d.y / b * sc, (std::cos(c) + 1.0f) * anisotropyHeight});
        }
    }
    store(outNormal, n);
}

bool AM_ViewPrimitive::intersect(const float inOrigin[3], const float inDirection[3], float *outNormal,
                                 float outHit[3], float *outDistance) {
    switch (baseShape) {
    case 1:
        return intersectCylinder(inOrigin, inDirection, outNormal, outHit, outDistance);
    case 2:
        return intersectBox(inOrigin, inDirection, outNormal, outHit, outDistance);
    default:
        return intersectSphere(inOrigin, inDirection, outNormal, outHit, outDistance);
    }
}

bool AM_ViewPrimitive::mayHitWithin(const float inPoint[3], float inDistance2) const {
    if (baseShape != 2)
        return true;
    // Rounding is monotonic, so no point of the box comes out nearer than its nearest point.
    float near[3];
    for (int i = 0; i < 3; ++i) {
        if (!(myBoxMin[i] <= myBoxMax[i]))
            return true;
        near[i] =
            inPoint[i] < myBoxMin[i] ? myBoxMin[i] : (inPoint[i] > myBoxMax[i] ? myBoxMax[i] : inPoint[i]);
    }
    const Vec3 fromPoint = load(near) - load(inPoint);
    return !(dot(fromPoint, fromPoint) >= inDistance2);
}

bool AM_ViewPrimitive::intersectSphere(const float inOrigin[3], const float inDirection[3], float *outNormal,
                                       float outHit[3], float *outDistance) const {
    return sphereHit(load(myCentre), radius * myGeometry.getBounds().w, inOrigin, inDirection, outNormal,
                     outHit, outDistance);
}

bool AM_ViewPrimitive::intersectCylinder(const float inOrigin[3], const float inDirection[3],
                                         float *outNormal, float outHit[3], float *outDistance) {
    const Vec3 o = load(inOrigin), d = load(inDirection), c = load(myCentre);
    const float a = extent2 * myGeometry.getBounds().w;
    // Every hit lies in the closed cylinder, so a line passing outside its bounding sphere misses:
    // answered at once when no distance is asked (hard shadows).
    if (!outDistance && !(d.x == 0.0f && d.y == 0.0f && d.z == -1.0f)) {
        const Vec3 w = Vec3{c.x, c.y, c.z * 0.5f} - o;
        const float dd = dot(d, d), along = dot(w, d);
        const float reach2 = a * a + c.z * c.z * 0.25f;
        // Scaled by dd rather than divided: the margin absorbs the rounding either way.
        if (dd > 0.0f && dot(w, w) * dd - along * along > (reach2 * 1.001f + 1.0f) * dd)
            return false;
    }
    auto setDistance = [outDistance](float inValue) {
        if (outDistance)
            *outDistance = inValue;
    };

    // 1. The top plane z = C.z.
    const bool crossing = std::fabs(d.z) >= 0.001f;
    const bool parallel = !crossing && o.z != c.z;
    float t = 0.0f;
    Vec3 top = o;
    if (crossing) {
        t = (c.z - o.z) / d.z;
        top = o + d * t;
    }
    const float topFromAxis2 = dot(top - c, top - c);

    // 2. The rendering ray straight down through the top.
    if (d.x == 0.0f && d.y == 0.0f && d.z == -1.0f && topFromAxis2 < a * a) {
        store(outHit, top);
        if (outNormal)
            capNormal(myCentre, outHit, outNormal);
        setDistance(std::sqrt(topFromAxis2) - a);
        return true;
    }

    // 3. Nearest approach of the ray's line to the axis C + k (0, 0, 1).
    const float gA = 1.0f, hD = dot(d, d), l = d.z;
    const float m = gA * hD - l * l;
    const Vec3 e = o - c;
    const float oe = e.z, r = dot(d, e);
    float s = 0.0f, k = 0.0f;
    if (m >= 0.001f) {
        s = (oe * l - r * gA) / m;
        k = (oe * hD - r * l) / m;
    } else {
        k = (gA < l) ? r / l : oe / gA;
    }
    const Vec3 near = o + d * s;
    const Vec3 axis{c.x, c.y, c.z + k};
    const float b = length(near - axis);
    setDistance(b - a);

    // 4. A ray parallel to the top.
    if (parallel) {
        store(outHit, near);
        if (k > 0.0f) {
            setDistance(std::max(b, -k));
            return false;
        }
        if (c.z + k < 0.0f) {
            setDistance(std::max(b, -(c.z + k)));
            return false;
        }
        if (b - a >= 0.0f)
            return false;
        const Vec3 hit = near - d * std::sqrt(a * a - b * b);
        store(outHit, hit);
        if (outNormal)
            store(outNormal, normalisedOrUp({hit.x - c.x, hit.y - c.y, 0.0f}));
        return true;
    }

    // 5. Crossing the top plane (or lying in it): the top, the side or the bottom.
    const bool bottomCrossing = d.z != 0.0f;
    const float bigS = bottomCrossing ? -o.z / d.z : std::numeric_limits<float>::infinity();
    const Vec3 bottom = bottomCrossing ? o + d * bigS : o;
    if (topFromAxis2 < a * a && d.z < 0.0f) {
        store(outHit, top);
        if (outNormal)
            capNormal(myCentre, outHit, outNormal);
        if (t > s && b != a)
            setDistance(std::sqrt(topFromAxis2) - a);
        return true;
    }
    const float bottomFromAxis =
        std::sqrt((bottom.x - c.x) * (bottom.x - c.x) + (bottom.y - c.y) * (bottom.y - c.y));
    if (!bottomCrossing || bottomFromAxis >= a || d.z <= 0.0f) {
        if (s > std::min(t, bigS) && s < std::max(t, bigS)) {
            setDistance(b - a);
            return b - a < 0.0f; // a side hit: the hit point stays as the caller set it
        }
        setDistance(10000.0f);
        return false;
    }
    store(outHit, bottom);
    if (outNormal)
        store(outNormal, Vec3{0.0f, 0.0f, -1.0f});
    if (s < bigS && b != a)
        setDistance(bottomFromAxis - a);
    return true;
}

bool AM_ViewPrimitive::intersectBox(const float inOrigin[3], const float inDirection[3], float *outNormal,
                                    float outHit[3], float *outDistance) {
    const Vec3 o = load(inOrigin), d = load(inDirection);
    if (d.x == 0.0f && d.y == 0.0f && d.z == -1.0f) {
        if (!(myBoxMin[0] < o.x && o.x < myBoxMax[0] && myBoxMin[1] < o.y && o.y < myBoxMax[1]))
            return false;
        const Vec3 hit{o.x, o.y, extrusion};
        store(outHit, hit);
        if (!outNormal)
            return true;
        float cap[3];
        capNormal(myCentre, outHit, cap);
        Vec3 n = load(cap);
        const float e = myBevelWidth;
        const float dl = o.x - myBoxMin[0], dr = myBoxMax[0] - o.x;
        const float dt = o.y - myBoxMin[1], db = myBoxMax[1] - o.y;
        if (dl < e)
            n = {dl / e - 1.0f, cap[1], dl / e};
        if (dr < e)
            n = {1.0f - dr / e, cap[1], dr / e};
        if (dt < e) {
            n.y = dt / e - 1.0f;
            n.z *= dt / e;
        }
        if (db < e) {
            n.y = 1.0f - db / e;
            n.z *= db / e;
        }
        store(outNormal, n.z == 1.0f ? n : normalisedOrUp(n));
        return true;
    }

    // Any other ray: the segment of 4000 along it against the box.
    auto setDistance = [outDistance](float inValue) {
        if (outDistance)
            *outDistance = inValue;
    };
    float start[3], end[3];
    store(start, o);
    store(end, o + d * 4000.0f);
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        if ((start[i] < myBoxMin[i] && end[i] < myBoxMin[i]) ||
            (start[i] > myBoxMax[i] && end[i] > myBoxMax[i])) {
            setDistance(100.0f);
            return false;
        }
        inside = inside && myBoxMin[i] < start[i] && start[i] < myBoxMax[i];
    }
    if (inside) {
        store(outHit, o);
        setDistance(-100.0f);
        return true;
    }
    // The face of each axis the segment enters first, z before x before y.
    for (const int axis : {2, 0, 1}) {
        const bool rising = end[axis] > start[axis];
        const float plane = rising ? myBoxMin[axis] : myBoxMax[axis];
        const float da = start[axis] - plane, db = end[axis] - plane;
        if (da == db || (da > 0.0f && db > 0.0f) || (da < 0.0f && db < 0.0f))
            continue;
        const float f = da / (da - db);
        float at[3];
        for (int i = 0; i < 3; ++i)
            at[i] = start[i] + (end[i] - start[i]) * f;
        at[axis] = plane;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        if (!(myBoxMin[u] < at[u] && at[u] < myBoxMax[u] && myBoxMin[v] < at[v] && at[v] < myBoxMax[v]))
            continue;
        outHit[0] = at[0], outHit[1] = at[1], outHit[2] = at[2];
        if (outNormal) {
            outNormal[0] = outNormal[1] = outNormal[2] = 0.0f;
            outNormal[axis] = rising ? 1.0f : -1.0f;
        }
        setDistance(-100.0f);
        return true;
    }
    setDistance(100.0f);
    return false;
}

// ---- Shading and the pixel loop ------------------------------------------------------------------

namespace {

// Four pixels' values in SSE lanes; the same float operations in the same order as one pixel's.
struct Lanes {
    __m128 x, y, z;
};

inline __m128 dot4(const Lanes &inA, const Lanes &inB) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(inA.x, inB.x), _mm_mul_ps(inA.y, inB.y)),
                      _mm_mul_ps(inA.z, inB.z));
}
inline __m128 select4(__m128 inMask, __m128 inYes, __m128 inNo) {
    return _mm_or_ps(_mm_and_ps(inMask, inYes), _mm_andnot_ps(inMask, inNo));
}
// Lane i set where bit i is.
inline __m128 maskOfBits(int inBits) {
    const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(inBits), bits), bits));
}
inline __m128 wholePower4(__m128 inBase, int inExponent) {
    __m128 result = _mm_set1_ps(1.0f), factor = inBase;
    for (int e = inExponent; e > 0; e >>= 1) {
        if (e & 1)
            result = _mm_mul_ps(result, factor);
        factor = _mm_mul_ps(factor, factor);
    }
    return result;
}
// channelByte for four values.
inline __m128i channelBytes4(__m128 inValue) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 clamped = _mm_and_ps(_mm_cmpgt_ps(inValue, _mm_setzero_ps()),
                                      select4(_mm_cmplt_ps(inValue, one), inValue, one));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

} // namespace

// What the shading of one render reads that no pixel changes: the body's colours and every light's
// colour, exponent and specularity, fetched once instead of per pixel and light.
struct AM_ViewPrimitive::ShadingKit {
    struct Light {
        AM_ContextLight *light;
        AM_ViewLight *hardLight; // a plain light with hard shadows, cast here directly; else null
        float position[3];       // the hard light's place
        float brightness;
        ColourValue colour;
        float exponent;
        float specularity;
        int wholeExponent; // the exponent when whole and within 0..64, else -1
    };
    ColourValue ambientColour, diffuseColour, specularColour;
    int lightCount = 0;
    Light lights[AM_Context::kMaxLights];
    // The other bodies that may shadow; a body of this very class is asked without virtual calls.
    struct Caster {
        AM_ContextPrimitive *primitive;
        AM_ViewPrimitive *plain;
    };
    int casterCount = 0;
    Caster casters[AM_Context::kMaxPrimitives];
    // Per hard light and caster, a quick test that rules a ray out before the full one: the
    // caster's own first test, with everything that depends only on the light worked out once.
    enum class Quick { kNone, kBox, kCylinder };
    struct PairTest {
        Quick kind = Quick::kNone;
        float near2 = 0.0f;              // box: squared distance of its nearest point
        float w[3] = {0.0f, 0.0f, 0.0f}; // cylinder: bounding centre less the light
        float ww = 0.0f, limit = 0.0f;   // cylinder: w·w and the scaled reach
    };
    std::vector<PairTest> pairs; // light-major: lights × casters
};

// Hit pixels waiting for shading, up to a fixed number at a time.
struct AM_ViewPrimitive::HitBatch {
    static constexpr int kSize = 64;
    alignas(16) float hit[3][kSize]; // rows of whole groups of four
    alignas(16) float normal[3][kSize];
    int x[kSize], y[kSize];
    int count = 0;

    void add(int inX, int inY, const float inHit[3], const float inNormal[3]) {
        for (int i = 0; i < 3; ++i) {
            hit[i][count] = inHit[i];
            normal[i][count] = inNormal[i];
        }
        x[count] = inX, y[count] = inY;
        ++count;
    }
};

void AM_ViewPrimitive::prepareShading(ShadingKit &outKit, AM_Context *inContext) {
    outKit.casterCount = 0;
    const int primitives =
        inContext ? std::min(inContext->getPrimitiveCount(), AM_Context::kMaxPrimitives) : 0;
    for (int i = 0; i < primitives; ++i) {
        AM_ContextPrimitive *other = inContext->getPrimitive(i);
        if (!other || other == this)
            continue;
        auto *body = dynamic_cast<AM_ViewPrimitive *>(other);
        outKit.casters[outKit.casterCount++] = {
            other, body && typeid(*body) == typeid(AM_ViewPrimitive) ? body : nullptr};
    }
    outKit.ambientColour = myAmbientColour->getValue();
    outKit.diffuseColour = myDiffuseColour->getValue();
    outKit.specularColour = mySpecularColour->getValue();
    outKit.lightCount = 0;
    const int lights = inContext ? std::min(inContext->getLightCount(), AM_Context::kMaxLights) : 0;
    for (int i = 0; i < lights; ++i) {
        AM_ContextLight *light = inContext->getLight(i);
        if (!light)
            continue;
        const ColourValue *lightColour = light->getLightColour();
        ShadingKit::Light &l = outKit.lights[outKit.lightCount++];
        l.light = light;
        auto *viewLight = dynamic_cast<AM_ViewLight *>(light);
        l.hardLight = viewLight && typeid(*viewLight) == typeid(AM_ViewLight) && viewLight->size == 1.0f
                          ? viewLight
                          : nullptr;
        if (l.hardLight) {
            l.hardLight->computePosition(l.position);
            l.brightness = l.hardLight->brightness;
        }
        l.colour = lightColour ? *lightColour : ColourValue{1.0f, 1.0f, 1.0f, 1.0f};
        l.exponent = light->getExponentFactor() * mySpecularExponent;
        l.specularity = light->getSpecularity();
        l.wholeExponent = (l.exponent >= 0.0f && l.exponent <= 64.0f &&
                           l.exponent == static_cast<float>(static_cast<int>(l.exponent)))
                              ? static_cast<int>(l.exponent)
                              : -1;
    }
    outKit.pairs.assign(static_cast<size_t>(outKit.lightCount) * outKit.casterCount, {});
    for (int li = 0; li < outKit.lightCount; ++li) {
        const ShadingKit::Light &light = outKit.lights[li];
        if (!light.hardLight)
            continue;
        const Vec3 o = load(light.position);
        for (int ci = 0; ci < outKit.casterCount; ++ci) {
            const AM_ViewPrimitive *plain = outKit.casters[ci].plain;
            ShadingKit::PairTest &test = outKit.pairs[static_cast<size_t>(li) * outKit.casterCount + ci];
            if (!plain)
                continue;
            if (plain->baseShape == 2) {
                // mayHitWithin's nearest point, which depends on the light alone.
                float near[3];
                bool ordered = true;
                for (int k = 0; k < 3; ++k) {
                    ordered = ordered && plain->myBoxMin[k] <= plain->myBoxMax[k];
                    near[k] = light.position[k] < plain->myBoxMin[k]
                                  ? plain->myBoxMin[k]
                                  : (light.position[k] > plain->myBoxMax[k] ? plain->myBoxMax[k]
                                                                            : light.position[k]);
                }
                if (ordered) {
                    const Vec3 fromPoint = load(near) - o;
                    test.kind = ShadingKit::Quick::kBox;
                    test.near2 = dot(fromPoint, fromPoint);
                }
            } else if (plain->baseShape == 1) {
                // intersectCylinder's bounding-sphere test without its division.
                const Vec3 c = load(plain->myCentre);
                const float a = plain->extent2 * plain->geometry().getBounds().w;
                const Vec3 w = Vec3{c.x, c.y, c.z * 0.5f} - o;
                test.kind = ShadingKit::Quick::kCylinder;
                store(test.w, w);
                test.ww = dot(w, w);
                test.limit = (a * a + c.z * c.z * 0.25f) * 1.001f + 1.0f;
            }
        }
    }
}

bool AM_ViewPrimitive::shadowsHard(const ShadingKit &inKit, int inCaster, const float inPosition[3],
                                   const float inToLight[3], float inDistance2) {
    const ShadingKit::Caster &caster = inKit.casters[inCaster];
    AM_ViewPrimitive *plain = caster.plain;
    if (plain ? !plain->AM_ViewPrimitive::mayHitWithin(inPosition, inDistance2)
              : !caster.primitive->mayHitWithin(inPosition, inDistance2))
        return false;
    float hit[3] = {0.0f, 0.0f, 0.0f};
    bool hits = false;
    if (!plain)
        hits = caster.primitive->intersect(inPosition, inToLight, nullptr, hit, nullptr);
    else if (plain->baseShape == 1)
        hits = plain->AM_ViewPrimitive::intersectCylinder(inPosition, inToLight, nullptr, hit, nullptr);
    else if (plain->baseShape == 2)
        hits = plain->AM_ViewPrimitive::intersectBox(inPosition, inToLight, nullptr, hit, nullptr);
    else
        hits = plain->intersectSphere(inPosition, inToLight, nullptr, hit, nullptr);
    if (!hits)
        return false;
    const Vec3 fromLight = load(hit) - load(inPosition);
    return dot(fromLight, fromLight) < inDistance2;
}

namespace {

// The plain hard light for four points: the light's own arithmetic (locate, then each caster in
// order), each caster first ruled out where its quick test allows, the rest asked one by one.
// Lanes from inValid on are left out.
template <typename Kit>
void castHardFour(const Kit &inKit, int inLight, const Lanes &inHit, int inValid, Lanes &outToLight,
                  __m128 &outReaches,
                  bool (*inShadows)(const Kit &, int, const float *, const float *, float)) {
    const auto &light = inKit.lights[inLight];
    const float *p = light.position;
    const __m128 zero = _mm_setzero_ps();
    const Lanes d{_mm_sub_ps(inHit.x, _mm_set1_ps(p[0])), _mm_sub_ps(inHit.y, _mm_set1_ps(p[1])),
                  _mm_sub_ps(inHit.z, _mm_set1_ps(p[2]))};
    const __m128 g = dot4(d, d);
    const __m128 l = _mm_sqrt_ps(g);
    const __m128 away = _mm_cmpgt_ps(l, zero);
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), l);
    // A point at the light itself takes the direction straight down.
    outToLight = {select4(away, _mm_mul_ps(d.x, inverse), zero),
                  select4(away, _mm_mul_ps(d.y, inverse), zero),
                  select4(away, _mm_mul_ps(d.z, inverse), _mm_set1_ps(-1.0f))};
    const int valid = (1 << inValid) - 1;
    int shadowed = 0;
    alignas(16) float toLight[3][4], distance2[4];
    bool stored = false;
    for (int ci = 0; ci < inKit.casterCount; ++ci) {
        int need = valid & ~shadowed;
        if (!need)
            break;
        const auto &test = inKit.pairs[static_cast<size_t>(inLight) * inKit.casterCount + ci];
        if (test.kind == Kit::Quick::kBox) {
            need &= _mm_movemask_ps(_mm_cmpnge_ps(_mm_set1_ps(test.near2), g));
        } else if (test.kind == Kit::Quick::kCylinder) {
            const Lanes &t = outToLight;
            const __m128 down = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(t.x, zero), _mm_cmpeq_ps(t.y, zero)),
                                           _mm_cmpeq_ps(t.z, _mm_set1_ps(-1.0f)));
            const __m128 dd = dot4(t, t);
            const Lanes w{_mm_set1_ps(test.w[0]), _mm_set1_ps(test.w[1]), _mm_set1_ps(test.w[2])};
            const __m128 along = dot4(w, t);
            const __m128 outside =
                _mm_cmpgt_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(test.ww), dd), _mm_mul_ps(along, along)),
                             _mm_mul_ps(_mm_set1_ps(test.limit), dd));
            need &= ~_mm_movemask_ps(_mm_andnot_ps(down, _mm_and_ps(_mm_cmpgt_ps(dd, zero), outside)));
        }
        if (!need)
            continue;
        if (!stored) {
            _mm_store_ps(toLight[0], outToLight.x);
            _mm_store_ps(toLight[1], outToLight.y);
            _mm_store_ps(toLight[2], outToLight.z);
            _mm_store_ps(distance2, g);
            stored = true;
        }
        for (int lane = 0; lane < 4; ++lane) {
            if (!(need >> lane & 1))
                continue;
            const float direction[3] = {toLight[0][lane], toLight[1][lane], toLight[2][lane]};
            if (inShadows(inKit, ci, p, direction, distance2[lane]))
                shadowed |= 1 << lane;
        }
    }
    outReaches = maskOfBits(valid & ~shadowed);
}

} // namespace

// shade with the kit's constants and the view straight down, for four hit pixels: the same
// arithmetic in the same order, lane by lane.
void AM_ViewPrimitive::shadeFour(const ShadingKit &inKit, AM_Context *inContext, const HitBatch &inBatch,
                                 int inFirst, int inValid, uint32_t outWords[4]) {
    const ColourValue &ambientColour = inKit.ambientColour;
    const ColourValue &diffuseColour = inKit.diffuseColour;
    const ColourValue &specularColour = inKit.specularColour;
    const __m128 zero = _mm_setzero_ps();
    const Lanes hit{_mm_load_ps(inBatch.hit[0] + inFirst), _mm_load_ps(inBatch.hit[1] + inFirst),
                    _mm_load_ps(inBatch.hit[2] + inFirst)};
    const Lanes n{_mm_sub_ps(zero, _mm_load_ps(inBatch.normal[0] + inFirst)),
                  _mm_sub_ps(zero, _mm_load_ps(inBatch.normal[1] + inFirst)),
                  _mm_sub_ps(zero, _mm_load_ps(inBatch.normal[2] + inFirst))};
    __m128 r = _mm_set1_ps(ambient * ambientColour.r), g = _mm_set1_ps(ambient * ambientColour.g),
           b = _mm_set1_ps(ambient * ambientColour.b);
    // Adds k * light * body to each channel in the lanes of the mask.
    auto addLit = [&](__m128 inMask, __m128 inK, const ColourValue &inLight, const ColourValue &inBody) {
        auto add = [&](__m128 &ioSum, float inLightPart, float inBodyPart) {
            const __m128 term =
                _mm_mul_ps(_mm_mul_ps(inK, _mm_set1_ps(inLightPart)), _mm_set1_ps(inBodyPart));
            ioSum = select4(inMask, _mm_add_ps(ioSum, term), ioSum);
        };
        add(r, inLight.r, inBody.r);
        add(g, inLight.g, inBody.g);
        add(b, inLight.b, inBody.b);
    };
    for (int i = 0; i < inKit.lightCount; ++i) {
        const ShadingKit::Light &light = inKit.lights[i];
        Lanes l;
        __m128 reaches, intensity;
        if (light.hardLight) {
            castHardFour(inKit, i, hit, inValid, l, reaches, &AM_ViewPrimitive::shadowsHard);
            intensity = _mm_and_ps(reaches, _mm_set1_ps(light.brightness));
        } else {
            alignas(16) float toLight[3][4], amount[4];
            int reached = 0;
            for (int lane = 0; lane < 4; ++lane) {
                float direction[3] = {0.0f, 0.0f, -1.0f};
                amount[lane] = 0.0f;
                const float point[3] = {inBatch.hit[0][inFirst + lane], inBatch.hit[1][inFirst + lane],
                                        inBatch.hit[2][inFirst + lane]};
                if (lane < inValid &&
                    light.light->illuminate(inContext, this, point, direction, &amount[lane]))
                    reached |= 1 << lane;
                toLight[0][lane] = direction[0], toLight[1][lane] = direction[1],
                toLight[2][lane] = direction[2];
            }
            l = {_mm_load_ps(toLight[0]), _mm_load_ps(toLight[1]), _mm_load_ps(toLight[2])};
            reaches = maskOfBits(reached);
            intensity = _mm_load_ps(amount);
        }
        if (_mm_movemask_ps(reaches) == 0)
            continue;
        const ColourValue &lc = light.colour;
        const __m128 lambert =
            _mm_mul_ps(_mm_mul_ps(dot4(l, n), _mm_set1_ps(diffuseColour.a)), _mm_set1_ps(diffuse));
        const __m128 lit = _mm_mul_ps(intensity, _mm_set1_ps(lc.a));
        const __m128 lambertMask = _mm_and_ps(reaches, _mm_cmpgt_ps(lambert, zero));
        addLit(lambertMask, _mm_mul_ps(_mm_mul_ps(lambert, _mm_set1_ps(diffuse)), lit), lc, diffuseColour);
        // Half vector; none when the light comes straight from the viewer's back.
        const Lanes half{_mm_add_ps(l.x, zero), _mm_add_ps(l.y, zero), _mm_add_ps(l.z, _mm_set1_ps(-1.0f))};
        const __m128 halfLength = _mm_sqrt_ps(dot4(half, half));
        const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), halfLength);
        const Lanes unit{_mm_mul_ps(half.x, inverse), _mm_mul_ps(half.y, inverse),
                         _mm_mul_ps(half.z, inverse)};
        const __m128 along = _mm_and_ps(_mm_cmpgt_ps(halfLength, zero), dot4(unit, n));
        const __m128 alongMask = _mm_and_ps(reaches, _mm_cmpgt_ps(along, zero));
        if (_mm_movemask_ps(alongMask) == 0)
            continue;
        __m128 power;
        if (light.wholeExponent >= 0) {
            power = wholePower4(along, light.wholeExponent);
        } else {
            alignas(16) float base[4];
            _mm_store_ps(base, along);
            for (float &value : base)
                value = std::pow(value, light.exponent);
            power = _mm_load_ps(base);
        }
        const __m128 k = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(light.specularity), power), lit),
                                    _mm_set1_ps(specularColour.a));
        addLit(alongMask, k, lc, specularColour);
    }
    const __m128i word = _mm_or_si128(
        _mm_or_si128(channelBytes4(r), _mm_slli_epi32(channelBytes4(g), 8)),
        _mm_or_si128(_mm_slli_epi32(channelBytes4(b), 16), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(outWords), word);
}

void AM_ViewPrimitive::shadeBatch(const ShadingKit &inKit, AM_Context *inContext, HitBatch &ioBatch) {
    const int count = ioBatch.count;
    if (count == 0)
        return;
    // The last group's spare lanes repeat the last pixel; they are shaded but never stored.
    for (int i = count; i % 4 != 0; ++i) {
        for (int k = 0; k < 3; ++k) {
            ioBatch.hit[k][i] = ioBatch.hit[k][count - 1];
            ioBatch.normal[k][i] = ioBatch.normal[k][count - 1];
        }
    }
    for (int first = 0; first < count; first += 4) {
        const int valid = std::min(4, count - first);
        uint32_t words[4];
        shadeFour(inKit, inContext, ioBatch, first, valid, words);
        for (int lane = 0; lane < valid; ++lane)
            inContext->setPixel(ioBatch.x[first + lane], ioBatch.y[first + lane], words[lane]);
    }
    ioBatch.count = 0;
}
void AM_ViewPrimitive::shade(float outColour[3], AM_Context *inContext, const float inView[3],
                             const float inHit[3], const float inNormal[3]) {
    const ColourValue &ambientColour = myAmbientColour->getValue();
    const ColourValue &diffuseColour = myDiffuseColour->getValue();
    const ColourValue &specularColour = mySpecularColour->getValue();
    float r = ambient * ambientColour.r, g = ambient * ambientColour.g, b = ambient * ambientColour.b;
    const Vec3 n = Vec3{0.0f, 0.0f, 0.0f} - load(inNormal);
    const Vec3 view = load(inView);
    const int lights = inContext ? inContext->getLightCount() : 0;
    for (int i = 0; i < lights; ++i) {
        AM_ContextLight *light = inContext->getLight(i);
        float toLight[3] = {0.0f, 0.0f, -1.0f};
        float intensity = 0.0f;
        if (!light || !light->illuminate(inContext, this, inHit, toLight, &intensity))
            continue;
        const ColourValue *lightColour = light->getLightColour();
        const ColourValue lc = lightColour ? *lightColour : ColourValue{1.0f, 1.0f, 1.0f, 1.0f};
        const Vec3 l = load(toLight);
        const float lambert = dot(l, n) * diffuseColour.a * diffuse;
        const float lit = intensity * lc.a;
        if (lambert > 0.0f) {
            const float k = lambert * diffuse * lit;
            r += k * lc.r * diffuseColour.r;
            g += k * lc.g * diffuseColour.g;
            b += k * lc.b * diffuseColour.b;
        }
        // Half vector; none when the light comes straight from the viewer's back.
        const Vec3 half = l + view;
        const float halfLength = length(half);
        const float along = halfLength > 0.0f ? dot(half * (1.0f / halfLength), n) : 0.0f;
        if (along > 0.0f) {
            const float exponent = light->getExponentFactor() * mySpecularExponent;
            const float k = light->getSpecularity() * specularPower(along, exponent) * lit * specularColour.a;
            r += k * lc.r * specularColour.r;
            g += k * lc.g * specularColour.g;
            b += k * lc.b * specularColour.b;
        }
    }
    outColour[0] = r, outColour[1] = g, outColour[2] = b;
}

void AM_ViewPrimitive::shadeAndStore(AM_Context *inContext, int inX, int inY, const float inHit[3],
                                     const float inNormal[3]) {
    static constexpr float kView[3] = {0.0f, 0.0f, -1.0f};
    float colour[3];
    shade(colour, inContext, kView, inHit, inNormal);
    inContext->setPixel(inX, inY,
                        channelByte(colour[0]) | channelByte(colour[1]) << 8 | channelByte(colour[2]) << 16 |
                            0xFF000000u);
}

void AM_ViewPrimitive::render(AM_Context *inContext) {
    if (!inContext)
        return;
    if (!inContext->getBuffer()) {
        AM_STD::debugLog("but not offscreen...");
        return;
    }
    if (!isPrepared())
        return;
    const double ox = std::trunc(static_cast<double>(inContext->getOrigin().x));
    const double oy = std::trunc(static_cast<double>(inContext->getOrigin().y));
    // Rays only over the footprint: a ray outside it misses and leaves its pixel.
    double lo[2], hi[2];
    if (baseShape == 2) {
        lo[0] = myBoxMin[0], lo[1] = myBoxMin[1], hi[0] = myBoxMax[0], hi[1] = myBoxMax[1];
    } else {
        const double reach =
            std::fabs(static_cast<double>(baseShape == 1 ? extent2 : radius) * myGeometry.getBounds().w);
        lo[0] = myCentre[0] - reach, lo[1] = myCentre[1] - reach;
        hi[0] = myCentre[0] + reach, hi[1] = myCentre[1] + reach;
    }
    int x0, x1, y0, y1;
    pixelSpan(lo[0], hi[0], ox, inContext->getWidth(), x0, x1);
    pixelSpan(lo[1], hi[1], oy, inContext->getHeight(), y0, y1);
    auto store = [&](int inX, int inY, const float *inHit, const float *inNormal) {
        shadeAndStore(inContext, inX, inY, inHit, inNormal);
    };
    // A body of this very class draws without virtual calls per pixel, its shading constants
    // fetched once; a derived body keeps every override.
    if (typeid(*this) != typeid(AM_ViewPrimitive)) {
        castDown(
            x0, x1, y0, y1, ox, oy,
            [&](const float *inOrigin, float *outNormal, float *outHit) {
                return intersect(inOrigin, kPrimitiveDown, outNormal, outHit, nullptr);
            },
            store);
        return;
    }
    ShadingKit kit;
    prepareShading(kit, inContext);
    HitBatch batch;
    const bool sphere = baseShape != 1 && baseShape != 2;
    const Vec3 centre = load(myCentre);
    const float sphereRadius = radius * myGeometry.getBounds().w;
    const float inverseRadius = 1.0f / sphereRadius;
    // A radius without a usable reciprocal keeps the general hit and its normal's fallback.
    const bool sphereDown = sphere && sphereRadius > 0.0f && std::isfinite(inverseRadius);
    // The sphere's rows start and end a pixel beyond where its quick miss test starts to pass: the
    // columns left out would miss anyway.
    const double reach2 = static_cast<double>(sphereRadius * sphereRadius * 1.001f + 1.0f);
    for (int py = y0; py < y1; ++py) {
        int rowBegin = x0, rowEnd = x1;
        if (sphereDown) {
            const double dy = static_cast<double>(static_cast<float>(py - oy)) - centre.y;
            const double half = std::sqrt(std::max(0.0, reach2 - dy * dy)) + 1.0;
            pixelSpan(centre.x - half, centre.x + half, ox, inContext->getWidth(), rowBegin, rowEnd);
            rowBegin = std::max(rowBegin, x0);
            rowEnd = std::min(rowEnd, x1);
        }
        castDown(
            rowBegin, rowEnd, py, py + 1, ox, oy,
            [&](const float *inOrigin, float *outNormal, float *outHit) {
                return sphereDown
                           ? sphereHitDown(centre, sphereRadius, inverseRadius, inOrigin, outNormal, outHit)
                       : sphere ? sphereHit(centre, sphereRadius, inOrigin, kPrimitiveDown, outNormal, outHit,
                                            nullptr)
                                : AM_ViewPrimitive::intersect(inOrigin, kPrimitiveDown, outNormal, outHit,
                                                              nullptr);
            },
            [&](int inX, int inY, const float *inHit, const float *inNormal) {
                batch.add(inX, inY, inHit, inNormal);
                if (batch.count == HitBatch::kSize)
                    shadeBatch(kit, inContext, batch);
            });
    }
    shadeBatch(kit, inContext, batch);
}

void AM_ViewPrimitive::renderSphere(AM_Context *inContext, const float inCentre[3], float inRadius) {
    if (!inContext || !inContext->getBuffer() || !isPrepared())
        return;
    const double ox = std::trunc(static_cast<double>(inContext->getOrigin().x));
    const double oy = std::trunc(static_cast<double>(inContext->getOrigin().y));
    const double reach = std::fabs(static_cast<double>(inRadius));
    int x0, x1, y0, y1;
    pixelSpan(inCentre[0] - reach, inCentre[0] + reach, ox, inContext->getWidth(), x0, x1);
    pixelSpan(inCentre[1] - reach, inCentre[1] + reach, oy, inContext->getHeight(), y0, y1);
    const Vec3 centre = load(inCentre);
    castDown(
        x0, x1, y0, y1, ox, oy,
        [&](const float *inOrigin, float *outNormal, float *outHit) {
            return sphereHit(centre, inRadius, inOrigin, kPrimitiveDown, outNormal, outHit, nullptr);
        },
        [&](int inX, int inY, const float *inHit, const float *inNormal) {
            shadeAndStore(inContext, inX, inY, inHit, inNormal);
        });
}
