// The filters' parameter answers (descriptors, value names, value places) against the goldens
// written from their look-up code before the module tables answered.

#include "filters/comb/AM_KestrelComb.h"
#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/sideband/AM_Sideband.h"
#include "filters/xmf/AM_XMF.h"
#include "support/ModuleTableDump.h"

using tabletest::TableGolden;

// The module is built with a null first argument, so both its constructor and the answers read
// from it have to work without that object.
TEST(ModuleTables, KestrelComb) {
    TableGolden golden("AM_KestrelComb");
    // The lambda copies lane instead of referring to the loop variable, so it still builds the
    // right module if it is called after the loop has moved on.
    for (int lane : {0, 1})
        golden.add<AM_KestrelComb>("lane " + std::to_string(lane),
                                   [lane] { return new AM_KestrelComb(nullptr, "Comb1: Comb1", lane); });
    golden.check();
}

TEST(ModuleTables, KestrelFilter) {
    TableGolden golden("AM_KestrelFilter");
    for (int lane : {0, 1})
        golden.add<AM_KestrelFilter>("lane " + std::to_string(lane),
                                     [lane] { return new AM_KestrelFilter(nullptr, "VCF1: Filter1", lane); });
    // Runs after the loop, so one golden covers the entries of both lanes.
    golden.check();
}

TEST(ModuleTables, Sideband) {
    TableGolden golden("AM_Sideband");
    // Here the varied argument is a bool: true is entered first as "per voice", then false as
    // "global".
    for (bool perVoice : {true, false})
        golden.add<AM_Sideband>(perVoice ? "per voice" : "global",
                                [perVoice] { return new AM_Sideband(nullptr, "SB1: SideBand1", perVoice); });
    golden.check();
}

TEST(ModuleTables, XMF) {
    TableGolden golden("AM_XMF");
    for (int lane : {0, 1})
        golden.add<AM_XMF>("lane " + std::to_string(lane),
                           [lane] { return new AM_XMF(nullptr, "XMF1: XMF1", lane); });
    golden.check();
}
