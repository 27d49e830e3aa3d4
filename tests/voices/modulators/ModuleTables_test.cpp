// The modulators' parameter answers (descriptors, value names, value places) against the goldens
// written from their look-up code before the module tables answered.

#include "support/ModuleTableDump.h"
#include "voices/modulators/AM_EnvelopeFollower.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/modulators/AM_Midi4FX.h"
#include "voices/modulators/AM_ModMapper.h"
#include "voices/modulators/AM_ModMixer.h"
#include "voices/modulators/AM_MultiStage.h"
#include "voices/modulators/AM_PitchDetector.h"

using tabletest::TableGolden;

// The three constructor modes go into one golden, labelled "channel mode 0" to "channel mode 2".
// The lambda copies mode, so each factory keeps the mode it was made with.
TEST(ModuleTables, EnvelopeFollower) {
    TableGolden golden("AM_EnvelopeFollower");
    for (int mode : {0, 1, 2})
        golden.add<AM_EnvelopeFollower>("channel mode " + std::to_string(mode),
                                        [mode] { return new AM_EnvelopeFollower(nullptr, "EF1: EnvFol1", mode); });
    // Called once, after the loop, when all three modes have been added.
    golden.check();
}

TEST(ModuleTables, EnvelopeKestrel) {
    TableGolden golden("AM_EnvelopeKestrel");
    golden.add<AM_EnvelopeKestrel>("envelope", [] { return new AM_EnvelopeKestrel(nullptr, "Env1: Env1"); });
    golden.check();
}

TEST(ModuleTables, KestrelLFO) {
    TableGolden golden("AM_KestrelLFO");
    // The label holds the kind's number, not its name: renumbering the KestrelLfoKind constants
    // changes the labels given to the golden even where the module's answers stay the same.
    for (int kind : {KestrelLfoKind::kGlobal, KestrelLfoKind::kPerVoice, KestrelLfoKind::kFurther})
        golden.add<AM_KestrelLFO>("kind " + std::to_string(kind),
                                  [kind] { return new AM_KestrelLFO(nullptr, "LFO1: Lfo1", kind); });
    golden.check();
}

TEST(ModuleTables, Lfo) {
    TableGolden golden("AM_Lfo");
    // The constructor's inputs, varied one or two at a time. The second and third forms differ in
    // name alone, the second and fourth in multiOutput alone, so a difference in their answers can
    // be traced to that input.
    const struct {
        const char *name;
        bool perVoice, multiOutput;
    } forms[] = {{"LFOG: LfoG1", false, false},
                 {"LFO1: Lfo1", true, false},
                 {"LFO: Lfo", true, false},
                 {"LFO1: Lfo1", true, true},
                 {"MLFO: Multi", false, true}};
    // The flags are spelled out in the label because the name does not identify a form: "LFO1:
    // Lfo1" occurs twice and becomes "LFO1: Lfo1 per voice" and "LFO1: Lfo1 per voice multi". A
    // new form needs a label of its own too. The lambda copies form; its name pointer refers to a
    // string literal, which outlives the copy.
    for (const auto &form : forms)
        golden.add<AM_Lfo>(std::string(form.name) + (form.perVoice ? " per voice" : "") +
                               (form.multiOutput ? " multi" : ""),
                           [form] { return new AM_Lfo(nullptr, form.name, form.perVoice, form.multiOutput); });
    golden.check();
}

TEST(ModuleTables, Midi4FX) {
    TableGolden golden("AM_Midi4FX");
    golden.add<AM_Midi4FX>("section", [] { return new AM_Midi4FX(nullptr, "Midi: MidiManager", 8, 0); });
    golden.check();
}

TEST(ModuleTables, ModMapper) {
    TableGolden golden("AM_ModMapper");
    golden.add<AM_ModMapper>("mapper", [] { return new AM_ModMapper(nullptr, "Map1: Mapper1"); });
    golden.check();
}

TEST(ModuleTables, ModMixer) {
    TableGolden golden("AM_ModMixer");
    golden.add<AM_ModMixer>("mixer", [] { return new AM_ModMixer(nullptr, "MMix1: ModMix1"); });
    golden.check();
}

TEST(ModuleTables, MultiStage) {
    TableGolden golden("AM_MultiStage");
    // The EnvelopeKestrel test uses the label "envelope" as well; the two goldens are told apart
    // by the class name each is built with.
    golden.add<AM_MultiStage>("envelope", [] { return new AM_MultiStage(nullptr, "MSEG1: MSEG1"); });
    golden.check();
}

TEST(ModuleTables, PitchDetector) {
    TableGolden golden("AM_PitchDetector");
    golden.add<AM_PitchDetector>("detector", [] { return new AM_PitchDetector(nullptr, "PD1: Pitch1"); });
    golden.check();
}
