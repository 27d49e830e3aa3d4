#include "sources/KeyVelZones.h"

float zoneCurve(uint32_t inPoints, uint32_t inLevels, int32_t inX) {
    const uint32_t x = static_cast<uint32_t>(inX);
    uint32_t point[4];
    float level[4];
    for (int p = 0; p < 4; ++p) {
        point[p] = zoneValue(inPoints, p);
        level[p] = zoneLevelTable[zoneValue(inLevels, p)];
    }
    if (x <= point[0])
        return level[0];
    // The first test that holds decides, so a segment whose upper point is not above its lower
    // one is never entered and nothing divides by zero.
    for (int a = 0; a < 3; ++a) {
        if (x <= point[a + 1]) {
            const float along = static_cast<float>(static_cast<int32_t>(x - point[a])) /
                                static_cast<float>(static_cast<int32_t>(point[a + 1] - point[a]));
            return along * (level[a + 1] - level[a]) + level[a];
        }
    }
    return level[3];
}

float zoneGain(const KeyVelZones *inZones, const int32_t *inKey, const int32_t *inVelocity) {
    return zoneCurve(inZones->keyPoints, inZones->keyLevels, *inKey) *
           zoneCurve(inZones->velPoints, inZones->velLevels, *inVelocity);
}
