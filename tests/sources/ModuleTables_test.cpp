// The sources' parameter answers (descriptors, value names, value places) against the goldens
// written from their look-up code before the module tables answered.

#include "sources/AM_KNoise.h"
#include "sources/AM_KShaper.h"
#include "sources/CurveOsc.h"
#include "sources/FM_Osc.h"
#include "support/ModuleTableDump.h"

using tabletest::TableGolden;

// The lane is captured by value, so the factory lambda keeps its own number after the loop moves
// on. The entries are labelled "lane 0" and "lane 1", and check() runs once, after both are added.
TEST(ModuleTables, CurveOsc) {
    TableGolden golden("CurveOsc");
    for (int lane : {0, 1})
        golden.add<CurveOsc>("lane " + std::to_string(lane),
                             [lane] { return new CurveOsc(nullptr, "OSC1: Oscillator1", lane); });
    golden.check();
}

// Covers the four combinations of voice mode and lane. The labels come out as "lane 0 per voice",
// "lane 1 per voice", "lane 0" and "lane 1".
TEST(ModuleTables, FMOsc) {
    TableGolden golden("FM_Osc");
    for (bool perVoice : {true, false})
        for (int lane : {0, 1})
            golden.add<FM_Osc>("lane " + std::to_string(lane) + (perVoice ? " per voice" : ""),
                               [lane, perVoice] { return new FM_Osc(nullptr, "FMO1: FMO1", lane, perVoice); });
    golden.check();
}

TEST(ModuleTables, KNoise) {
    TableGolden golden("AM_KNoise");
    // One entry for each value of the flag, labelled in words because this module takes no lane.
    for (bool perVoice : {true, false})
        golden.add<AM_KNoise>(perVoice ? "per voice" : "global",
                              [perVoice] { return new AM_KNoise(nullptr, "Noise1: Noise1", perVoice); });
    golden.check();
}

TEST(ModuleTables, KShaper) {
    TableGolden golden("AM_KShaper");
    for (bool perVoice : {true, false})
        golden.add<AM_KShaper>(perVoice ? "per voice" : "global",
                               [perVoice] { return new AM_KShaper(nullptr, "Shape1: Shape1", perVoice); });
    golden.check();
}
