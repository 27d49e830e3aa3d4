#pragma once
// The key/velocity zone record every sound source stores ("KVsc", 16 bytes) and the zone editor
// edits, with its packing. A plain record, so the editor and the sources share it without one
// including the other.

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

// Value p (0..3) of a packed word: the low seven bits of its byte.
constexpr uint32_t zoneValue(uint32_t inWord, int inPosition) {
    return (inWord >> (24 - 8 * inPosition)) & 0x7Fu;
}

// Packs four values (each cut to seven bits), value 0 first.
constexpr uint32_t packZoneWord(uint32_t inV0, uint32_t inV1, uint32_t inV2, uint32_t inV3) {
    return ((inV0 & 0x7Fu) << 24) | ((inV1 & 0x7Fu) << 16) | ((inV2 & 0x7Fu) << 8) | (inV3 & 0x7Fu);
}
