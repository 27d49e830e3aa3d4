// The output limiter's parameter answers (descriptors, value names, value places) against the
// golden written from its look-up code before the module table answered.

#include "AudioModulesFrame/modules/AM_OutputLimiter.h"
#include "support/ModuleTableDump.h"

using tabletest::TableGolden;

TEST(ModuleTables, OutputLimiter) {
    TableGolden golden("AM_OutputLimiter");
    for (int channels : {1, 2})
        golden.add<AM_OutputLimiter>("channels " + std::to_string(channels), [channels] {
            return new AM_OutputLimiter(nullptr, "Out: Out", channels);
        });
    golden.check();
}
