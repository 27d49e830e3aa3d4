// The mixers' and masters' parameter answers (descriptors, value names, value places) against the
// goldens written from their look-up code before the module tables answered.

#include "support/ModuleTableDump.h"
#include "voices/mixers/AM_KChannelMixer.h"
#include "voices/mixers/AM_KestrelMaster.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"
#include "voices/mixers/AM_KestrelizeMaster.h"
#include "voices/mixers/AM_KestrelizeMixer.h"
#include "voices/mixers/AM_SimpleVoiceMixer.h"
#include "voices/mixers/PipitMaster.h"

using tabletest::TableGolden;

// Builds each mixer and master through a small factory and compares the answers it gives about its
// parameters with a stored golden. The tests share one pattern: open the golden by the module's
// name, add one or more labelled instances and call check() once at the end. The factories make
// the modules without a rig, so nothing is prepared and no audio runs. A deliberate change to a
// module's table therefore needs its golden to change too.
TEST(ModuleTables, KChannelMixer) {
    TableGolden golden("AM_KChannelMixer");
    // Both channel counts go into one golden under their own labels, "channels 1" and "channels
    // 2". The factory captures the count by value, so it doesn't depend on the loop variable.
    for (int channels : {1, 2})
        golden.add<AM_KChannelMixer>("channels " + std::to_string(channels), [channels] {
            return new AM_KChannelMixer(nullptr, "Mix1: ChannelMix1", channels);
        });
    golden.check();
}

TEST(ModuleTables, KestrelMaster) {
    TableGolden golden("AM_KestrelMaster");
    golden.add<AM_KestrelMaster>("master", [] { return new AM_KestrelMaster(nullptr, "KMas: Master", 0); });
    golden.check();
}

TEST(ModuleTables, KestrelVoiceMixer) {
    TableGolden golden("AM_KestrelVoiceMixer");
    golden.add<AM_KestrelVoiceMixer>("mixer",
                                     [] { return new AM_KestrelVoiceMixer(nullptr, "VCA1: VoiceMix", 1, 0); });
    golden.check();
}

TEST(ModuleTables, KestrelizeMaster) {
    TableGolden golden("AM_KestrelizeMaster");
    golden.add<AM_KestrelizeMaster>("master",
                                    [] { return new AM_KestrelizeMaster(nullptr, "KMas: Master", 0); });
    golden.check();
}

TEST(ModuleTables, KestrelizeMixer) {
    TableGolden golden("AM_KestrelizeMixer");
    golden.add<AM_KestrelizeMixer>("mixer", [] { return new AM_KestrelizeMixer(nullptr, "Mixer: Mixer", 8, 0); });
    golden.check();
}

TEST(ModuleTables, SimpleVoiceMixer) {
    TableGolden golden("AM_SimpleVoiceMixer");
    golden.add<AM_SimpleVoiceMixer>("mixer",
                                    [] { return new AM_SimpleVoiceMixer(nullptr, "VMix: VoiceMix", 2, 0); });
    golden.check();
}

TEST(ModuleTables, PipitMaster) {
    TableGolden golden("PipitMaster");
    golden.add<PipitMaster>("master", [] { return new PipitMaster(nullptr, "KMas: PiMaster"); });
    golden.check();
}
