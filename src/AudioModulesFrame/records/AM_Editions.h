#pragma once
// The product's editions and version: plain constants that the engine, the product and the
// plug-in entries share. No engine types here, so any of them can include it.

#include <cstdint>

// The four-character edition code packed into 32 bits ('QXT2' -> 0x51585432).
using PluginId = uint32_t;
constexpr PluginId makePluginId(const char (&inCode)[5]) {
    return (uint32_t(uint8_t(inCode[0])) << 24) | (uint32_t(uint8_t(inCode[1])) << 16) |
           (uint32_t(uint8_t(inCode[2])) << 8) | uint32_t(uint8_t(inCode[3]));
}

namespace AM_Edition {
constexpr PluginId kKestrel2 = makePluginId("QXT2");
constexpr PluginId kPipit = makePluginId("QXT3");
constexpr PluginId kKRev = makePluginId("vrQ0");
constexpr PluginId kKestrelize = makePluginId("QXF2");
constexpr PluginId kKestrelVX = makePluginId("QXVX");

constexpr const char *kMaker = "t-ka";
constexpr uint32_t kMakerCode = makePluginId("TKAk");
// 2.6.0, as the plug-in reports its vendor version.
constexpr int32_t kVersion = 0x20600;
constexpr const char *kVersionText = "2.6.0";
} // namespace AM_Edition

// One edition of the product, read through the exported getPlugName.
struct AM_EditionRecord {
    const char *name;
    const char *maker;
    uint32_t makerCode;
    PluginId pluginId;
    int32_t kind; // 0 instrument, 1 effect
};
constexpr int kEditionCount = 5;
// The five editions in table order, then a record with a null name.
inline constexpr AM_EditionRecord kEditionTable[kEditionCount + 1] = {
    {"Kestrel2", AM_Edition::kMaker, AM_Edition::kMakerCode, AM_Edition::kKestrel2, 0},
    {"Pipit", AM_Edition::kMaker, AM_Edition::kMakerCode, AM_Edition::kPipit, 0},
    {"KRev", AM_Edition::kMaker, AM_Edition::kMakerCode, AM_Edition::kKRev, 1},
    {"Kestrelize", AM_Edition::kMaker, AM_Edition::kMakerCode, AM_Edition::kKestrelize, 1},
    {"KestrelVX", AM_Edition::kMaker, AM_Edition::kMakerCode, AM_Edition::kKestrelVX, 1},
    {nullptr, nullptr, 0, 0, 0},
};

// The name of edition inIndex (0..4), or null outside the table (the plug-in's getPlugName).
const char *editionName(int inIndex);

// The edition record of an id, or null.
constexpr const AM_EditionRecord *findEdition(PluginId inId) {
    for (int i = 0; i < kEditionCount; ++i)
        if (kEditionTable[i].pluginId == inId)
            return &kEditionTable[i];
    return nullptr;
}
