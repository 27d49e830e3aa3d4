#pragma once
// The key/velocity zone record every sound source stores ("KVsc", 16 bytes) and the gain a note
// takes from it. The record is what presets and the zone editor exchange, so this header includes
// nothing of the engine.

#include <array>
#include <cstddef>
#include <cstdint>

// Four words, each holding four 7-bit values: value p (0..3) in bits 24-8p .. 30-8p, so value 0
// is the most significant byte. Points are keys or velocities, levels index zoneLevelTable.
struct KeyVelZones {
    uint32_t keyPoints;
    uint32_t keyLevels;
    uint32_t velPoints;
    uint32_t velLevels;
};
static_assert(sizeof(KeyVelZones) == 16, "the zone record is a 16-byte stored blob");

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

// Value p (0..3) of a packed word: the low seven bits of its byte.
constexpr uint32_t zoneValue(uint32_t inWord, int inPosition) {
    return (inWord >> (24 - 8 * inPosition)) & 0x7Fu;
}

// Packs four values (each cut to seven bits), value 0 first.
constexpr uint32_t packZoneWord(uint32_t inV0, uint32_t inV1, uint32_t inV2, uint32_t inV3) {
    return ((inV0 & 0x7Fu) << 24) | ((inV1 & 0x7Fu) << 16) | ((inV2 & 0x7Fu) << 8) | (inV3 & 0x7Fu);
}

// The defaults the modules' data set-up writes: every level 127, so the gain is 1 everywhere.
constexpr KeyVelZones kNoiseFmDefaultZones = {0x00455152u, 0x7F7F7F7Fu, 0x3F407E7Fu, 0x7F7F7F7Fu};
constexpr KeyVelZones kCurveOscDefaultZones = {0x243C4C58u, 0x7F7F7F7Fu, 0x18304860u, 0x7F7F7F7Fu};

// One piecewise-linear curve: the level at input x from four points and four level indexes.
// Points out of order skip segments; x and the points compare as unsigned numbers.
float zoneCurve(uint32_t inPoints, uint32_t inLevels, int32_t inX);

// Key curve times velocity curve; pure, computed once per voice start.
float zoneGain(const KeyVelZones *inZones, const int32_t *inKey, const int32_t *inVelocity);
