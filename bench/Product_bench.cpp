// Cost of whole editions through the product audio manager, as a host drives them: one host block
// of the given size after another at 48 kHz. Printed per stereo sample beside the budgets.
//   QXT2: the full edition with 0, 1, 8 and 16 held voices in host blocks of 64 to 4096. The cost of
//         a voice is (t16 - t0) / 16 per sample (budget 300 ns: voices and modulation 62, sources
//         105, filters 60, the rest the grid and its channel mixers); the voice-less part is t0
//         (budget 1.6 us per stereo sample). A block of 4096 should cost within 5 % of 64 per sample.
//   QXT3: the cut-down edition with 0 and 16 held voices, inline (its circuit has no voice workers):
//         the cost of a voice per sample and the voice-less part (no budget of their own; the full
//         edition's are printed beside them for scale).
//   vrQ0: the reverb edition at its defaults, with a noise input (budget 250 ns per stereo sample).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "product/Kestrel_AudioMan.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace productbench {

namespace {

using benchsupport::keepFoldersOutOfHome;

constexpr double kRate = 48000.0;

// One initialised edition and the host's buffers; input is noise at -12 dBFS.
struct EditionRig {
    EditionRig(PluginId inId, int inBlock)
        : block(inBlock), left(size_t(inBlock)), right(size_t(inBlock)), input(size_t(inBlock)) {
        keepFoldersOutOfHome();
        man = createProductAudioMan(inId);
        man->setRenderMode(1);
        man->init();
        man->setSampleRate(kRate);
        man->reset();
        uint32_t state = 1;
        for (float &sample : input) {
            state = state * 1664525u + 1013904223u;
            sample = float(int32_t(state)) * (0.25f / 2147483648.0f);
        }
    }
    void renderBlock() {
        AM_RenderContext &context = *man->getRenderContext();
        context.blockLength = block;
        context.inputs[0] = context.inputs[1] = input.data();
        context.outputs[0] = left.data();
        context.outputs[1] = right.data();
        man->processBlock();
        benchmark::DoNotOptimize(left[size_t(block) - 1]);
    }
    // Holds inCount notes a minor third apart (one voice each), after a first block.
    // The voice circuit set to its largest voice count first.
    void holdVoices(int inCount) {
        if (const ParamInfo *voices = man->findParameter("VCC", "Voices"))
            man->setParameter(voices->id, voices->maxValue, false);
        renderBlock();
        for (int v = 0; v < inCount; ++v)
            man->receiveEvent(AM_EventType::kNote, 0, float(36 + 3 * v), 100.0f, 0);
        for (int i = 0; i < 20; ++i)
            renderBlock();
    }
    double timeBlock() {
        const auto start = std::chrono::steady_clock::now();
        renderBlock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void run(benchmark::State &ioState, double inBudgetNs) {
        for (int i = 0; i < 50; ++i)
            renderBlock();
        int64_t samples = 0;
        for (auto _ : ioState) {
            renderBlock();
            samples += block;
        }
        ioState.counters["per_sample"] =
            benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        ioState.counters["budget"] = inBudgetNs * 1e-9;
    }
    int block;
    std::unique_ptr<Kestrel_AudioMan> man;
    std::vector<float> left, right, input;
};

void FullEdition(benchmark::State &state) {
    EditionRig rig(AM_Edition::kKestrel2, int(state.range(0)));
    rig.holdVoices(int(state.range(1)));
    rig.run(state, state.range(1) == 0 ? 1600 : 1600 + 300 * double(state.range(1)));
}

// One instance without voices and one with 16, rendered in turn: the cost of one voice per sample
// and of the voice-less part, each beside its budget.
void perVoice(benchmark::State &state, PluginId inEdition) {
    const int block = int(state.range(0));
    EditionRig idle(inEdition, block), busy(inEdition, block);
    idle.holdVoices(0);
    busy.holdVoices(16);
    double idleSeconds = 0.0, busySeconds = 0.0;
    int64_t samples = 0;
    for (auto _ : state) {
        idleSeconds += idle.timeBlock();
        busySeconds += busy.timeBlock();
        samples += block;
    }
    state.counters["voice_ns"] = (busySeconds - idleSeconds) / 16.0 / double(samples) * 1e9;
    state.counters["voice_budget_ns"] = 300;
    state.counters["base_ns"] = idleSeconds / double(samples) * 1e9;
    state.counters["base_budget_ns"] = 1600;
}

void FullEditionPerVoice(benchmark::State &state) {
    perVoice(state, AM_Edition::kKestrel2);
}

void CutDownEditionPerVoice(benchmark::State &state) {
    perVoice(state, AM_Edition::kPipit);
}

// The heavy patch: the default patch with OSC1 in eleven-wave unison (Dtun 20) into VCF1 as LP
// Allround (Cut 80, Res 40, Drv 30). Per voice-sample at 16 voices with the voice-less cost taken
// off, beside the budget of 40 ns; arg 1 lets the voice circuit render voices in groups through
// the filter's voice-lane form, arg 0 renders them one after another (the former way).
void setHeavyPatch(EditionRig &ioRig, bool inGroups) {
    const struct {
        const char *module, *key;
        float value;
    } kValues[] = {{"OSC1", "Poly", 3.0f}, {"OSC1", "Dtun", 20.0f}, {"VCF1", "Typ", 1.0f},
                   {"VCF1", "Cut", 80.0f}, {"VCF1", "Res", 40.0f},  {"VCF1", "Drv", 30.0f}};
    for (const auto &v : kValues)
        if (const ParamInfo *info = ioRig.man->findParameter(v.module, v.key))
            ioRig.man->setParameter(info->id, v.value, false);
    if (auto *circuit = dynamic_cast<AM_VoiceCircuitKestrel *>(ioRig.man->getModuleByName("VCC")))
        circuit->setVoiceGroups(inGroups);
}

void HeavyPatchPerVoice(benchmark::State &state) {
    const int block = 256;
    const bool groups = state.range(0) != 0;
    EditionRig idle(AM_Edition::kKestrel2, block), busy(AM_Edition::kKestrel2, block);
    setHeavyPatch(idle, groups);
    setHeavyPatch(busy, groups);
    idle.holdVoices(0);
    busy.holdVoices(16);
    double idleSeconds = 0.0, busySeconds = 0.0;
    int64_t samples = 0;
    for (auto _ : state) {
        idleSeconds += idle.timeBlock();
        busySeconds += busy.timeBlock();
        samples += block;
    }
    state.counters["voice_ns"] = (busySeconds - idleSeconds) / 16.0 / double(samples) * 1e9;
    state.counters["voice_budget_ns"] = 40;
    state.SetLabel(groups ? "voice groups" : "voice after voice");
}

void ReverbEdition(benchmark::State &state) {
    EditionRig rig(AM_Edition::kKRev, int(state.range(0)));
    rig.run(state, 250);
}

} // namespace

BENCHMARK(FullEdition)->ArgsProduct({{64, 4096}, {0, 1, 8, 16}})->Unit(benchmark::kMicrosecond);
BENCHMARK(FullEditionPerVoice)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(CutDownEditionPerVoice)->Arg(64)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(HeavyPatchPerVoice)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReverbEdition)->Arg(64)->Arg(441)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace productbench
