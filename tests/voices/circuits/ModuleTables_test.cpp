// The voice circuits' parameter answers (descriptors, value names, value places) against the
// goldens written from their look-up code before the module tables answered. Each circuit has a
// switchable child, so its own rows follow an "Active" row.

#include "support/ModuleTableDump.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"

using tabletest::TableGolden;

TEST(ModuleTables, VoiceCircuitKestrel) {
    TableGolden golden("AM_VoiceCircuitKestrel");
    golden.add<AM_VoiceCircuitKestrel>(
        "circuit", [] { return new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", 16, 1, 8, 0); });
    golden.check();
}

TEST(ModuleTables, VoiceCircuitMin) {
    TableGolden golden("AM_VoiceCircuitMin");
    using Configure = std::function<void(AM_VoiceCircuitMin &)>;
    static const char kLimits[3][32] = {"one", "two", "four"};
    const std::pair<const char *, Configure> forms[] = {
        {"plain", {}},
        {"no arpeggiator", [](AM_VoiceCircuitMin &c) { c.disableArpeggiator(); }},
        {"no stack rows", [](AM_VoiceCircuitMin &c) { c.disableStackVoices(true); }},
        {"no stack voices", [](AM_VoiceCircuitMin &c) { c.disableStackVoices(false); }},
        {"limited modes", [](AM_VoiceCircuitMin &c) { c.limitModes(); }},
        {"cut-down edition",
         [](AM_VoiceCircuitMin &c) {
             c.disableArpeggiator();
             c.disableStackVoices(true);
             c.limitModes();
         }},
        {"continuous envelopes", [](AM_VoiceCircuitMin &c) { c.setContinuousEnvDefault(); }},
        {"first variant", [](AM_VoiceCircuitMin &c) { c.setFirstParameterVariant(1); }},
        {"voice limit", [](AM_VoiceCircuitMin &c) { c.setVoiceLimit(kLimits, 3); }},
    };
    for (const auto &[label, configure] : forms)
        golden.add<AM_VoiceCircuitMin>(
            label, [] { return new AM_VoiceCircuitMin(nullptr, "VCC: VoiceCircuit", 16, 1, 2, 2); }, configure);
    golden.check();
}
