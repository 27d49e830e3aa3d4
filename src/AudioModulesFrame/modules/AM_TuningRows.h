#pragma once
// The MIDI tuning rows of every module that turns keys into pitches (the voice circuits and the
// effect-only mode's MIDI section), written once: the tuning mode, the tuning's name and table (a
// tuning file's text and its table of 512 bytes), transpose and fine tune, in this order. A module
// places them at its own row number:
//
//   const auto tuning = tuningRows<MyParams>(14, ParamFlag::kAutomatable);
//   placeRows(rows, tuning);
//
// Params names the fields tuningMode, tuningName, tuningTable, transpose and fineTune of the
// module's own block.

#include <array>
#include <cstddef>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"

constexpr int kTuningRowCount = 5;

// inPitchFlags: the flags of transpose and fine tune (a circuit the host automates them on).
template <class Params>
constexpr std::array<ModuleRow, kTuningRowCount> tuningRows(int inFirst, uint32_t inPitchFlags = 0) {
    using ParamFlag::kNotify;
    using ParamFlag::kTextData;
    return {
        moduleRow(inFirst, {.key = "MTunS", .name = "TuningMode", .type = k_int, .max = 1},
                  AM_FIELD(kOwn, Params, tuningMode)),
        moduleRow(
            inFirst + 1,
            {.key = "MTunN", .name = "Tuning", .type = kTextRowType, .max = 64, .flags = kTextData | kNotify},
            AM_FIELD(kOwn, Params, tuningName)),
        moduleRow(inFirst + 2,
                  {.key = "MTunT",
                   .name = "TuningTable",
                   .type = kArrayRowType,
                   .max = 512,
                   .def = 1,
                   .flags = kNotify},
                  AM_FIELD(kOwn, Params, tuningTable)),
        moduleRow(inFirst + 3,
                  {.key = "Trsp",
                   .name = "Transpose",
                   .type = k_int,
                   .min = -24,
                   .max = 24,
                   .def = -12,
                   .flags = inPitchFlags},
                  AM_FIELD(kOwn, Params, transpose)),
        moduleRow(inFirst + 4,
                  {.key = "FTun",
                   .name = "FineTuneCents",
                   .type = k_float,
                   .min = -50,
                   .max = 50,
                   .flags = inPitchFlags},
                  AM_FIELD(kOwn, Params, fineTune)),
    };
}

// Puts each row at its own row number in a table being built.
template <size_t N, class Rows>
constexpr void placeRows(std::array<ModuleRow, N> &ioTable, const Rows &inRows) {
    for (const ModuleRow &row : inRows)
        ioTable[static_cast<size_t>(row.info.id)] = row;
}
