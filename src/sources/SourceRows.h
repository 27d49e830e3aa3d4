#pragma once
// The rows several sound sources share, with the same keys, ranges and flags in each (patches and
// hosts see one "Tune" or "Vol" whatever the source). Each group lies in the source's data block,
// in fields named after the rows' keys; joinRows puts the groups into a source's table.

#include <array>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"

template <class Data> struct SourceRows {
    // Tune, key source, key scale, tune modulation source and depth: rows inFirst .. inFirst + 4.
    static constexpr std::array<ModuleRow, 5> pitch(int inFirst) {
        using namespace FlagSet;
        return {
            moduleRow(inFirst, {.key = "Tune", .name = "Tune", .min = -48, .max = 48, .flags = kModulated},
                      AM_FIELD(kData, Data, Tune)),
            moduleRow(inFirst + 1,
                      {.key = "KeySrc",
                       .name = "key source",
                       .type = k_int,
                       .flags = sourceKind(2) | kHidden | kSourceSelector},
                      AM_FIELD(kData, Data, KeySrc)),
            moduleRow(inFirst + 2,
                      {.key = "KeyScl",
                       .name = "key scale",
                       .min = -200,
                       .max = 200,
                       .def = 100,
                       .flags = kModulatedUnpublished},
                      AM_FIELD(kData, Data, KeyScl)),
            moduleRow(inFirst + 3, {.key = "TMSrc", .name = "TuneModSrc", .type = k_int, .flags = kSelector},
                      AM_FIELD(kData, Data, TMSrc)),
            moduleRow(inFirst + 4,
                      {.key = "TMDpt", .name = "TuneModDepth", .min = -48, .max = 48, .flags = kModulated},
                      AM_FIELD(kData, Data, TMDpt)),
        };
    }

    // The vibrato source (the first marked source by default) and depth: rows inFirst, inFirst + 1.
    static constexpr std::array<ModuleRow, 2> vibrato(int inFirst) {
        using namespace FlagSet;
        return {
            moduleRow(inFirst,
                      {.key = "VtoS",
                       .name = "Vibrato Src",
                       .type = k_int,
                       .flags = kFirstMarkedDefault | kHidden | kSourceSelector},
                      AM_FIELD(kData, Data, VtoS)),
            moduleRow(inFirst + 1, {.key = "VtoD", .name = "Vibrato", .max = 100, .flags = kModulated},
                      AM_FIELD(kData, Data, VtoD)),
        };
    }

    // Key/velocity zones, then volume and pan with their modulation: rows inFirst .. inFirst + 6.
    static constexpr std::array<ModuleRow, 7> output(int inFirst) {
        using namespace FlagSet;
        return {
            moduleRow(inFirst,
                      {.key = "KVsc",
                       .name = "KeyVelZones",
                       .type = paramType(k_complex, k_layoutZones),
                       .max = 16,
                       .def = 2},
                      AM_FIELD(kData, Data, KVsc)),
            moduleRow(inFirst + 1, {.key = "Vol", .name = "Volume", .max = 200, .def = 100, .flags = kModulated},
                      AM_FIELD(kData, Data, Vol)),
            moduleRow(inFirst + 2, {.key = "VolSc", .name = "VolumeModSrc", .type = k_int, .flags = kSelector},
                      AM_FIELD(kData, Data, VolSc)),
            moduleRow(inFirst + 3,
                      {.key = "VolDt", .name = "VolumeModDepth", .min = -100, .max = 100, .flags = kModulated},
                      AM_FIELD(kData, Data, VolDt)),
            moduleRow(inFirst + 4, {.key = "Pan", .name = "Pan", .min = -100, .max = 100, .flags = kModulated},
                      AM_FIELD(kData, Data, Pan)),
            moduleRow(inFirst + 5, {.key = "PanSc", .name = "PanModSrc", .type = k_int, .flags = kSelector},
                      AM_FIELD(kData, Data, PanSc)),
            moduleRow(inFirst + 6,
                      {.key = "PanDt", .name = "PanModDepth", .min = -100, .max = 100, .flags = kModulated},
                      AM_FIELD(kData, Data, PanDt)),
        };
    }
};
