// Point lights of the lit bodies: the light's place, hard shadows (any other body between the
// light and the point) and soft ones (how near the light's ray passes to the other bodies).
#include "gui/views/AM_ViewLight.h"
#include "gui/AM_GuiMessages.h"

#include "gui/AM_Colour.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_LitVector.h"

#include <algorithm>
#include <cmath>

using AM_LitVector::dot;
using AM_LitVector::load;
using AM_LitVector::store;
using AM_LitVector::Vec3;

namespace {
// The only colour slot of a light; prepare reads it as getColour(0).
const char kLightColourSlots[1][32] = {"Light"};
} // namespace

AM_ViewLight::AM_ViewLight(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    setType(kViewLightType);
    setup(AM_GuiType::kLit, 0, nullptr, 0, nullptr, 1, kLightColourSlots[0], 0, nullptr, false);
}

// The entry id packs two halves: the kind in the low 16 bits and the command index in the high 16,
// so index 50 is the first one accepted in the control's own menu. True only marks the command as
// answered; nothing is carried out.
bool AM_ViewLight::answersLitCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // Unsigned, so that the shift below brings in zeros even for a negative id.
    const auto code = static_cast<uint32_t>(inEntry.id);
    return (code & 0xffff) == AM_Menu::kOwnKind &&
           ((inMenuId == AM_Menu::kOwnMenu && (code >> 16) >= 50) || inMenuId == AM_Menu::kEditMenuId);
}

// The inherited records come first and the writer goes on from their count, so the returned total
// covers both.
int AM_ViewLight::getProperties(ControlProperty *outRecords) {
    PropertyRecordWriter w{outRecords, AM_ViewControl::getProperties(outRecords)};
    w.addFloat("x", &x, -100, 100, 0, 1);
    w.addFloat("y", &y, -100, 100, 0, 1);
    w.addFloat("z", &z, -100, 100, 0, 1);
    w.addFloat("brightness", &brightness, 0, 100, 1, 0.01f);
    w.addFloat("fallOff", &fallOff, 0, 1, 1, 0.01f);
    w.addFloat("specularity", &specularity, 0, 1, 1, 0.01f);
    w.addFloat("softness", &softness, 0, 10, 1, 0.01f);
    w.addFloat("size", &size, 1, 100, 1, 0.01f);
    return w.count;
}

void AM_ViewLight::prepare() {
    myColour = getColour(0);
    if (!myColour && myViewMan)
        myColour = myViewMan->getRegistry().findColourNamed("white");
    // Softness 0 gives 1, 1 gives 0.5 and 3 gives 0.125. Bodies multiply their specular exponent
    // by this, so a higher softness widens the highlight.
    myExponentFactor = 1.0f / std::pow(2.0f, softness);
}

const ColourValue *AM_ViewLight::getLightColour() const {
    // On null the bodies shade with opaque white.
    return myColour ? &myColour->getValue() : nullptr;
}

// Squaring with the sign kept gives fine steps near the centre and a long reach: x = 3 lies 9
// units right of it, x = -3 lies 9 left. Being const, it leaves myPosition alone, so
// prepareShading can call it for its own copy.
void AM_ViewLight::computePosition(float outPosition[3]) const {
    outPosition[0] = x * std::fabs(x) + myGeometry.getBounds().x + myGeometry.getBounds().w / 2.0f;
    outPosition[1] = y * std::fabs(y) + myGeometry.getBounds().y + myGeometry.getBounds().h / 2.0f;
    outPosition[2] = z * std::fabs(z);
}

// Refreshes myPosition, which both shadow loops use as the ray's origin, so it must run before
// them. Despite its name outToLight runs from the light to the point; shade negates the normal to
// match.
void AM_ViewLight::locate(const float inPoint[3], float outD[3], float &outDistance2, float outToLight[3]) {
    computePosition(myPosition);
    const Vec3 d = load(inPoint) - load(myPosition);
    store(outD, d);
    outDistance2 = dot(d, d);
    const float l = std::sqrt(outDistance2);
    // A point at the light itself takes the direction straight down.
    if (l > 0.0f)
        store(outToLight, d * (1.0f / l));
    else
        store(outToLight, Vec3{0.0f, 0.0f, -1.0f});
}

bool AM_ViewLight::illuminate(AM_Context *inContext, AM_ContextPrimitive *inPrimitive, const float inPoint[3],
                              float outToLight[3], float *outIntensity) {
    // prepareShading makes the same exact comparison to choose its direct hard path, so the two
    // must agree.
    if (size == 1.0f)
        return illuminateHard(inContext, inPrimitive, inPoint, outToLight, outIntensity);
    float d[3], g = 0.0f;
    locate(inPoint, d, g, outToLight);
    float m = 1000.0f, q = g;
    const int count = inContext ? inContext->getPrimitiveCount() : 0;
    for (int i = 0; i < count; ++i) {
        AM_ContextPrimitive *other = inContext->getPrimitive(i);
        if (!other || other == inPrimitive)
            continue;
        float hit[3] = {0.0f, 0.0f, 0.0f};
        // Starts above m's initial 1000, so a body that leaves the distance unset is never chosen.
        float distance = 10000.0f;
        // The result is ignored on purpose: a near miss also dims the light, through the signed
        // distance, which is negative where the ray passes inside a sphere.
        other->intersect(myPosition, outToLight, nullptr, hit, &distance);
        const Vec3 fromLight = load(hit) - load(myPosition);
        const float h2 = dot(fromLight, fromLight);
        // Only what lies nearer to the light than the point counts. m and q change together, so
        // both describe the same body.
        if (h2 < g && distance < m) {
            m = distance;
            q = h2;
        }
    }
    // q = 0 (an occluder's point at the light) takes the clamp's limit by the sign of m.
    float f = q > 0.0f ? m / (size * size) * g / q : (m >= 0.0f ? 1.0f : -1.0f);
    // Clamp would let NaN through, hence the separate test. With m = 2, size = 4, g = 100 and q =
    // 25, f is 2 / 16 * 4 = 0.5 and the intensity 0.75 of the brightness; f = -1 gives full
    // shadow.
    f = std::isnan(f) ? 1.0f : std::clamp(f, -1.0f, 1.0f);
    const float intensity = brightness * 0.5f * (f + 1.0f);
    if (outIntensity)
        *outIntensity = intensity;
    return intensity != 0.0f;
}

// castHardFour repeats this arithmetic four points at a time for plain lights of size 1, so a
// change here must be made there too.
bool AM_ViewLight::illuminateHard(AM_Context *inContext, AM_ContextPrimitive *inPrimitive,
                                  const float inPoint[3], float outToLight[3], float *outIntensity) {
    float d[3], g = 0.0f;
    locate(inPoint, d, g, outToLight);
    const int count = inContext ? inContext->getPrimitiveCount() : 0;
    for (int i = 0; i < count; ++i) {
        AM_ContextPrimitive *other = inContext->getPrimitive(i);
        // Given the squared distance, a body can rule itself out cheaply before the full
        // intersection.
        if (!other || other == inPrimitive || !other->mayHitWithin(myPosition, g))
            continue;
        // Preset as the soft path does: a body that hits without a point of its own reads this.
        float hit[3] = {0.0f, 0.0f, 0.0f};
        if (other->intersect(myPosition, outToLight, nullptr, hit, nullptr)) {
            const Vec3 fromLight = load(hit) - load(myPosition);
            // Strictly nearer: a hit at the point's own distance or beyond casts no shadow on it.
            if (dot(fromLight, fromLight) < g) {
                if (outIntensity)
                    *outIntensity = 0.0f;
                return false;
            }
        }
    }
    if (outIntensity)
        *outIntensity = brightness;
    return true;
}

bool AM_ViewLight::illuminateArea(AM_Context *inContext, AM_ContextPrimitive *inPrimitive,
                                  const float inPoint[3], float outToLight[3], float *outIntensity) {
    return illuminateHard(inContext, inPrimitive, inPoint, outToLight, outIntensity);
}
