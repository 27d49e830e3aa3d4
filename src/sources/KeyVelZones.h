#pragma once
// The gain a note takes from the key/velocity zone record (foundation/AM_KeyVelZonesRecord.h).

#include "foundation/AM_KeyVelZonesRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Level index i gives i / 127; entries 128 and 129 exist but 7-bit indexes never reach them.
constexpr int kZoneLevelCount = 130;
namespace KeyVelZonesDetail {
constexpr std::array<float, kZoneLevelCount> makeLevels() {
    std::array<float, kZoneLevelCount> levels{};
    for (int i = 0; i < kZoneLevelCount; ++i)
        levels[static_cast<std::size_t>(i)] = static_cast<float>(i) / 127.0f;
    return levels;
}
} // namespace KeyVelZonesDetail
inline constexpr std::array<float, kZoneLevelCount> zoneLevelTable = KeyVelZonesDetail::makeLevels();

// The defaults the modules' data set-up writes: every level 127, so the gain is 1 everywhere.
constexpr KeyVelZones kNoiseFmDefaultZones = {0x00455152u, 0x7F7F7F7Fu, 0x3F407E7Fu, 0x7F7F7F7Fu};
constexpr KeyVelZones kCurveOscDefaultZones = {0x243C4C58u, 0x7F7F7F7Fu, 0x18304860u, 0x7F7F7F7Fu};

// One piecewise-linear curve: the level at input x from four points and four level indexes.
// Points out of order skip segments; x and the points compare as unsigned numbers.
float zoneCurve(uint32_t inPoints, uint32_t inLevels, int32_t inX);

// Key curve times velocity curve; pure, computed once per voice start.
float zoneGain(const KeyVelZones *inZones, const int32_t *inKey, const int32_t *inVelocity);
