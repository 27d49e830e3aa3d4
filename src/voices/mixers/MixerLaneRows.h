#pragma once
// The rows of one lane of a mixer, numbered after the lane, as the voice amplifier and the
// effect-mode mixer both have them: pan with its modulation source and depth, volume, the VCA
// source (the voice amplifier only), the modulation source and depth. Each field is element
// inLane of the array of that name in the mixer's data block.

#include <array>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"

template <class Data, bool inWithVca>
constexpr std::array<ModuleRow, inWithVca ? 7 : 6> mixerLaneRows(int inFirst, int inLane) {
    using namespace FlagSet;
    const int number = inLane + 1;
    std::array<ModuleRow, inWithVca ? 7 : 6> rows{};
    int at = 0;
    auto add = [&](const ParamRowFields &inRow, RowField inField) {
        rows[size_t(at)] = numberedRow(inFirst + at, number, inRow, inField);
        ++at;
    };
    add({.key = "Pan#", .name = "Pan#", .min = -100, .max = 100, .flags = kModulatedUnpublished},
        AM_ARRAY(kData, Data, pan).at(inLane));
    add({.key = "PanMS#", .name = "Pan Mod Src#", .type = k_int, .flags = kSourceSelector},
        AM_ARRAY(kData, Data, panSource).at(inLane));
    add({.key = "PanMD#", .name = "Pan Mod Dpt#", .min = -100, .max = 100, .flags = kModulatedUnpublished},
        AM_ARRAY(kData, Data, panDepth).at(inLane));
    add({.key = "Vol#", .name = "Volume#", .max = 100, .def = 50, .flags = kModulatedUnpublished},
        AM_ARRAY(kData, Data, volume).at(inLane));
    if constexpr (inWithVca)
        add({.key = "VCA#",
             .name = "VCA#",
             .type = k_int,
             .flags = kSourceSelector | kRestrictedDefault | kRestricted},
            AM_ARRAY(kData, Data, vca).at(inLane));
    add({.key = "ModSrc#", .name = "Modulation#", .type = k_int, .flags = kSourceSelector},
        AM_ARRAY(kData, Data, modSource).at(inLane));
    add({.key = "ModDpt#", .name = "Mod Depth#", .min = -100, .max = 100, .flags = kModulatedUnpublished},
        AM_ARRAY(kData, Data, modDepth).at(inLane));
    return rows;
}

// The lane's mute switch ("MT1" ...).
template <class Data> constexpr ModuleRow mixerMuteRow(int inId, int inLane) {
    return numberedRow(inId, inLane + 1, {.key = "MT#", .name = "Mute#", .type = k_int, .max = 1},
                       AM_ARRAY(kData, Data, mute).at(inLane));
}
