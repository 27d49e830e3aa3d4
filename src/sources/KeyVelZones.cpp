#include "sources/KeyVelZones.h"

namespace {
inline float level(uint32_t inLevels, int inPosition) {
    return zoneLevelTable[zoneValue(inLevels, inPosition)];
}
// The segment from point a to point b, entered only when x lies above a and at or below b.
inline float along(uint32_t inX, uint32_t inA, uint32_t inB, float inLevelA, float inLevelB) {
    return static_cast<float>(static_cast<int32_t>(inX - inA)) /
               static_cast<float>(static_cast<int32_t>(inB - inA)) * (inLevelB - inLevelA) +
           inLevelA;
}
} // namespace

float zoneCurve(uint32_t inPoints, uint32_t inLevels, int32_t inX) {
    // The first test that holds decides, so a segment whose upper point is not above its lower
    // one is never entered and nothing divides by zero; points out of order skip segments.
    const uint32_t x = static_cast<uint32_t>(inX);
    const uint32_t p0 = zoneValue(inPoints, 0), p1 = zoneValue(inPoints, 1);
    const uint32_t p2 = zoneValue(inPoints, 2), p3 = zoneValue(inPoints, 3);
    if (x <= p0)
        return level(inLevels, 0);
    if (x <= p1)
        return along(x, p0, p1, level(inLevels, 0), level(inLevels, 1));
    if (x <= p2)
        return along(x, p1, p2, level(inLevels, 1), level(inLevels, 2));
    if (x <= p3)
        return along(x, p2, p3, level(inLevels, 2), level(inLevels, 3));
    return level(inLevels, 3);
}

float zoneGain(const KeyVelZones *inZones, const int32_t *inKey, const int32_t *inVelocity) {
    return zoneCurve(inZones->keyPoints, inZones->keyLevels, *inKey) *
           zoneCurve(inZones->velPoints, inZones->velLevels, *inVelocity);
}
