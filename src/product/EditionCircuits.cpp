// The fixed circuit of each edition. The order of creation is a stored contract: it fixes the
// global parameter numbering (and with it the parameter ids hosts keep in projects), the order of
// module sections in preset texts and the order in which circuits run their children.

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/modules/AM_OutputLimiter.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "effects/AM_KChorus.h"
#include "effects/AM_KCompressor.h"
#include "effects/AM_KDelay.h"
#include "effects/AM_KEQ.h"
#include "effects/AM_KRev.h"
#include "effects/AM_KReverb.h"
#include "filters/comb/AM_KestrelComb.h"
#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/sideband/AM_Sideband.h"
#include "filters/xmf/AM_XMF.h"
#include "foundation/AM_STD.h"
#include "product/EditionAdapters.h"
#include "product/Kestrel_AudioMan.h"
#include "sources/AM_KNoise.h"
#include "sources/AM_KRingMod.h"
#include "sources/AM_KShaper.h"
#include "sources/CurveOsc.h"
#include "sources/FM_Osc.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"
#include "voices/mixers/AM_KChannelMixer.h"
#include "voices/mixers/AM_KestrelMaster.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"
#include "voices/mixers/AM_KestrelizeMaster.h"
#include "voices/mixers/AM_KestrelizeMixer.h"
#include "voices/mixers/AM_SimpleVoiceMixer.h"
#include "voices/mixers/PipitMaster.h"
#include "voices/modulators/AM_EnvelopeFollower.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/modulators/AM_Midi4FX.h"
#include "voices/modulators/AM_ModMapper.h"
#include "voices/modulators/AM_ModMixer.h"
#include "voices/modulators/AM_MultiStage.h"
#include "voices/modulators/AM_PitchDetector.h"

namespace {

// Adds modules in creation order. A module its parent refuses (a circuit without the channels it
// needs says why) is deleted here, since the builder is then its only owner.
class EditionBuilder {
  public:
    explicit EditionBuilder(AM_AudioMan &inMan) : myMan(inMan) {}
    template <class Module> Module *toRoot(Module *inModule) {
        return kept(inModule, myMan.addModule(inModule));
    }
    template <class Module> Module *to(AM_AudioObject *inParent, Module *inModule) {
        return kept(inModule, inParent->addAudioChild(inModule));
    }

  private:
    template <class Module> static Module *kept(Module *inModule, bool inAdded) {
        if (inAdded)
            return inModule;
        AM_STD::debugLog("module %s left out of the circuit", inModule->getName());
        delete inModule;
        return nullptr;
    }
    AM_AudioMan &myMan;
};

// A module of a per-voice class that keeps one state: its per-voice flag goes before it is added.
template <class Module> Module *perVoiceCleared(Module *inModule) {
    inModule->typeFlags &= ~AM_Type_PerVoice;
    return inModule;
}

// "KEY%d: Name%d" for module n.
const char *numbered(char (&outName)[32], const char *inFormat, int inNumber) {
    AM_STD::sprintv(outName, inFormat, inNumber, inNumber);
    return outName;
}

} // namespace

void Kestrel_AudioMan::buildCircuit() {
    const PluginId id = getPluginId();
    if (id == AM_Edition::kKestrel2)
        buildFullEdition();
    else if (id == AM_Edition::kPipit)
        buildCutDownEdition();
    else if (id == AM_Edition::kKestrelize)
        buildEffectEdition();
    else if (id == AM_Edition::kKRev)
        buildReverbEdition();
    // 'QXVX' and unknown codes: the parameter core only.
}

// The reverb edition is the FDN reverb alone; the root keeps no group and its default runner.
void Kestrel_AudioMan::buildReverbEdition() {
    EditionBuilder(*this).toRoot(new AM_KReverb(this, "Rev1: Reverb1"));
}

// The cut-down synthesizer: one global LFO, a voice circuit of one envelope, one multi-stage
// envelope, one LFO, one oscillator and the voice mixer (no arpeggiator, no stacked voices, three
// voice modes), then chorus, delay and output. Its master holds parameters only and sits under the
// delay, so its parameters follow the delay's. The root keeps no group, only the traced runner.
void Kestrel_AudioMan::buildCutDownEdition() {
    myRootCircuit->setProcessVariant(0);
    EditionBuilder build(*this);
    build.toRoot(new AM_Lfo(this, "LFOG: LfoG1", false, false));
    auto *circuit = new AM_VoiceCircuitMin(this, "VCC: VoiceCircuit", 16, 1, 2, 2);
    circuit->disableArpeggiator();
    circuit->disableStackVoices(true);
    circuit->limitModes();
    if (auto *voices = build.toRoot(circuit)) {
        voices->setGroup(1);
        build.to(voices, new AM_EnvelopeKestrel(this, "ENV1: Env1"));
        build.to(voices, new AM_MultiStage(this, "MSEG1: MSEG1"));
        build.to(voices, new AM_Lfo(this, "LFO1: Lfo1", true, false));
        build.to(voices, new CurveOsc(this, "OSC1: Oscillator1", 0));
        build.to(voices, new AM_SimpleVoiceMixer(this, "VMix: VoiceMix", 2, 0));
    }
    build.toRoot(new AM_KChorus(this, "ModFX1: ModFX1"));
    if (auto *delay = build.toRoot(new AM_KDelay(this, "Delay1: Delay1")))
        build.to(delay, new PipitMaster(this, "KMas: PiMaster"));
    build.toRoot(new AM_OutputLimiter(this, "Out: Out", 2));
}

// The effect-only mode: the host input drives the envelope follower and the pitch detector; the
// MIDI section plays the per-voice modulators as one voice (its envelopes start each note from where
// they stand); mappers and mixers of sources beside it; the master spreads the input over four lanes
// that the grid processes (every module on lane 0; filters, FM oscillators, shapers and oscillators
// keep one state), and the mixer sums the lanes for the output. The root carries group 2.
void Kestrel_AudioMan::buildEffectEdition() {
    myRootCircuit->setGroup(2);
    EditionBuilder build(*this);
    char name[32];
    build.toRoot(new AM_EnvelopeFollower(this, "EF1: EnvFol1", 1));
    build.toRoot(new AM_PitchDetector(this, "Pitch: PitchDetector"));
    if (auto *section = build.toRoot(new AM_Midi4FX(this, "Midi: MidiManager", 8, 0))) {
        for (int n = 1; n <= 4; ++n)
            if (auto *envelope =
                    build.to(section, new AM_EnvelopeKestrel(this, numbered(name, "ENV%d: Env%d", n))))
                envelope->startFromLevel = 1;
        for (int n = 1; n <= 4; ++n)
            build.to(section, new AM_MultiStage(this, numbered(name, "MSEG%d: MSEG%d", n)));
        for (int n = 1; n <= 4; ++n)
            build.to(section, new AM_KestrelLFO(this, numbered(name, "LFO%d: Lfo%d", n), 1));
    }
    for (int n = 1; n <= 2; ++n)
        build.toRoot(new AM_ModMapper(this, numbered(name, "MMap%d: MMap%d", n)));
    for (int n = 1; n <= 4; ++n)
        build.toRoot(new AM_ModMixer(this, numbered(name, "MMix%d: MMix%d", n)));
    build.toRoot(new AM_KestrelizeMaster(this, "KMas: Master", 0));
    if (auto *grid = build.toRoot(new AM_GridCircuit(this, "Grid: Grid", 2, 0, 4, 12))) {
        grid->setGroup(0);
        for (int n = 1; n <= 4; ++n)
            build.to(grid,
                     perVoiceCleared(new AM_KestrelFilter(this, numbered(name, "VCF%d: Filter%d", n), 0)));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, perVoiceCleared(new FM_Osc(this, numbered(name, "FMO%d: FMO%d", n), 0)));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_KestrelComb(this, numbered(name, "Comb%d: Comb%d", n), 0));
        for (int n = 1; n <= 2; ++n)
            build.to(grid,
                     perVoiceCleared(new AM_KShaper(this, numbered(name, "Shape%d: Shape%d", n), true)));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_KChannelMixer(this, numbered(name, "Mix%d: ChannelMix%d", n), 2));
        build.to(grid, new AM_KRingMod(this, "Ring1: RingModulator1", 2));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_XMF(this, numbered(name, "XMF%d: XMF%d", n), 0));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_Sideband(this, numbered(name, "SB%d: SideBand%d", n), true));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_KChorus(this, numbered(name, "ModFX%d: ModFX%d", n)));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_KDelay(this, numbered(name, "Delay%d: Delay%d", n)));
        build.to(grid, new AM_KRev(this, "Rev1: Rev1"));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_KCompressor(this, numbered(name, "Comp%d: Compressor%d", n)));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_KEQ(this, numbered(name, "EQ%d: Equalizer%d", n)));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, perVoiceCleared(new CurveOsc(this, numbered(name, "OSC%d: Oscillator%d", n), 0)));
        for (int n = 1; n <= 2; ++n)
            build.to(grid, new AM_KNoise(this, numbered(name, "Noise%d: Noise%d", n)));
    }
    build.toRoot(new AM_KestrelizeMixer(this, "Mixer: Mixer", 8, 0));
    build.toRoot(new AM_OutputLimiter(this, "Out: Out", 2));
}

// The full synthesizer: two global LFOs, the voice circuit (modulators, then the grid of sources,
// filters and mixers, then the voice amplifier and its copy to the buses), the effects grid, the
// master and the output. The root carries group 2 and runs through the traced runner.
void Kestrel_AudioMan::buildFullEdition() {
    myRootCircuit->setGroup(2);
    myRootCircuit->setProcessVariant(0);
    EditionBuilder build(*this);
    char name[32];
    build.toRoot(new AM_KestrelLFO(this, "LFOG: LfoG1", 0));
    build.toRoot(new AM_KestrelLFO(this, "LFOG2: LfoG2", 0));
    auto *voices = build.toRoot(new AM_VoiceCircuitKestrel(this, "VCC: VoiceCircuit", 16, 1, 8, 6));
    if (voices) {
        voices->setGroup(1);
        for (int n = 1; n <= 4; ++n)
            build.to(voices, new AM_EnvelopeKestrel(this, numbered(name, "ENV%d: Env%d", n)));
        for (int n = 1; n <= 4; ++n)
            build.to(voices, new AM_MultiStage(this, numbered(name, "MSEG%d: MSEG%d", n)));
        for (int n = 1; n <= 4; ++n)
            build.to(voices, new AM_KestrelLFO(this, numbered(name, "LFO%d: Lfo%d", n), 1));
        for (int n = 1; n <= 4; ++n)
            build.to(voices, new AM_ModMapper(this, numbered(name, "MMap%d: MMap%d", n)));
        for (int n = 1; n <= 4; ++n)
            build.to(voices, new AM_ModMixer(this, numbered(name, "MMix%d: MMix%d", n)));
        if (auto *grid = build.to(voices, new AM_GridCircuit(this, "Grid: Grid", 2, 6, 4, 12))) {
            grid->setGroup(0);
            // Even-numbered sources and filters take the second lane.
            for (int n = 1; n <= 4; ++n)
                build.to(grid, new CurveOsc(this, numbered(name, "OSC%d: Oscillator%d", n), (n - 1) % 2));
            for (int n = 1; n <= 2; ++n)
                build.to(grid, new AM_KNoise(this, numbered(name, "Noise%d: Noise%d", n)));
            for (int n = 1; n <= 4; ++n)
                build.to(grid, new AM_KestrelFilter(this, numbered(name, "VCF%d: Filter%d", n), (n - 1) % 2));
            for (int n = 1; n <= 4; ++n)
                build.to(grid, new FM_Osc(this, numbered(name, "FMO%d: FMO%d", n), (n - 1) % 2));
            for (int n = 1; n <= 2; ++n)
                build.to(grid, new AM_KestrelComb(this, numbered(name, "Comb%d: Comb%d", n), n - 1));
            for (int n = 1; n <= 2; ++n)
                build.to(grid, new AM_KShaper(this, numbered(name, "Shape%d: Shape%d", n), true));
            for (int n = 1; n <= 4; ++n)
                build.to(grid, new AM_KChannelMixer(this, numbered(name, "Mix%d: ChannelMix%d", n), 2));
            for (int n = 1; n <= 2; ++n)
                build.to(grid, new AM_KRingMod(this, numbered(name, "Ring%d: RingModulator%d", n), 2));
            build.to(grid, new AM_XMF(this, "XMF1: XMF1", 0));
            build.to(grid, new AM_XMF(this, "XMF2: XMF2", 1));
            build.to(grid, new AM_Sideband(this, "SB1: SideBand1", true));
            build.to(grid, new AM_Sideband(this, "SB2: SideBand2", true));
        }
        if (auto *mixer = build.to(voices, new AM_KestrelVoiceMixer(this, "VCA1: VoiceMix", 1, 0)))
            build.to(voices, new AM_KestrelVoiceCopy(this, "postA1: Voice post Amp", mixer));
    }
    if (auto *effects = build.toRoot(new AM_GridCircuit(this, "GridFX: FXGrid", 2, 0, 3, 6))) {
        effects->setGroup(3);
        build.to(effects, new AM_KChorus(this, "ModFX1: ModFX1"));
        build.to(effects, new AM_KChorus(this, "ModFX2: ModFX2"));
        build.to(effects, new AM_KDelay(this, "Delay1: Delay1"));
        build.to(effects, new AM_KDelay(this, "Delay2: Delay2"));
        build.to(effects, new AM_KShaper(this, "Shape3: Shape3", false));
        build.to(effects, new AM_KShaper(this, "Shape4: Shape4", false));
        build.to(effects, new AM_KChannelMixer(this, "Mix5: ChannelMix5", 2));
        build.to(effects, perVoiceCleared(new AM_KChannelMixer(this, "Mix6: ChannelMix6", 2)));
        build.to(effects, new AM_KRev(this, "Rev1: Rev1"));
        build.to(effects, perVoiceCleared(new AM_KRingMod(this, "Ring3: RingModulator3", 2)));
        build.to(effects, new AM_KCompressor(this, "Comp1: Compressor1"));
        build.to(effects, new AM_KCompressor(this, "Comp2: Compressor2"));
        build.to(effects, new AM_KEQ(this, "EQ1: Equalizer1"));
        build.to(effects, new AM_KEQ(this, "EQ2: Equalizer2"));
        build.to(effects, perVoiceCleared(new AM_KestrelFilter(this, "VCF5: Filter5", 0)));
        build.to(effects, perVoiceCleared(new AM_KestrelFilter(this, "VCF6: Filter6", 1)));
        build.to(effects, new AM_Sideband(this, "SB3: SideBand3", false));
        build.to(effects, perVoiceCleared(new AM_XMF(this, "XMF3: XMF3", 0)));
    }
    build.toRoot(new AM_KestrelMaster(this, "KMas: Master", 0));
    build.toRoot(new AM_OutputLimiter(this, "Out: Out", 2));
    addPresetAdapter(new PipitAdapter(this));
    addPresetAdapter(new KestrelPXAdapter(this));
}
