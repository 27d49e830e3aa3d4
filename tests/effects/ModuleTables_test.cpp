// The effects' parameter answers (descriptors, value names, value places) against the goldens
// written from their look-up code before the module tables answered.

#include "effects/AM_KChorus.h"
#include "effects/AM_KCompressor.h"
#include "effects/AM_KDelay.h"
#include "effects/AM_KEQ.h"
#include "effects/AM_KRev.h"
#include "effects/AM_KReverb.h"
#include "support/ModuleTableDump.h"

using tabletest::TableGolden;

// The golden is keyed by the module's class name, and the lambda builds the module whose answers
// it covers. The add call has to come before check, which works on what was added.
TEST(ModuleTables, KChorus) {
    TableGolden golden("AM_KChorus");
    golden.add<AM_KChorus>("chorus", [] { return new AM_KChorus(nullptr, "ModFX1: ModFX1"); });
    golden.check();
}

TEST(ModuleTables, KCompressor) {
    TableGolden golden("AM_KCompressor");
    golden.add<AM_KCompressor>("compressor", [] { return new AM_KCompressor(nullptr, "Comp1: Comp1"); });
    golden.check();
}

TEST(ModuleTables, KDelay) {
    TableGolden golden("AM_KDelay");
    golden.add<AM_KDelay>("delay", [] { return new AM_KDelay(nullptr, "Delay1: Delay1"); });
    golden.check();
}

TEST(ModuleTables, KEQ) {
    TableGolden golden("AM_KEQ");
    golden.add<AM_KEQ>("equaliser", [] { return new AM_KEQ(nullptr, "EQ1: EQ1"); });
    golden.check();
}

TEST(ModuleTables, KRev) {
    TableGolden golden("AM_KRev");
    golden.add<AM_KRev>("reverb", [] { return new AM_KRev(nullptr, "Rev1: Rev1"); });
    golden.check();
}

TEST(ModuleTables, KReverb) {
    // Both reverbs go by the label "reverb" here; the class name given to TableGolden and the
    // template argument keep AM_KReverb's answers apart from AM_KRev's, and the instance names
    // differ too, "Rev1: Reverb1" against "Rev1: Rev1".
    TableGolden golden("AM_KReverb");
    golden.add<AM_KReverb>("reverb", [] { return new AM_KReverb(nullptr, "Rev1: Reverb1"); });
    golden.check();
}
