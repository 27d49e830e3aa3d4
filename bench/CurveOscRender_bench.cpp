// The wavetable oscillator's table render, printed beside its budgets: one GeoMorph render without
// effects (two transforms) within 30 us, the worst path (four transforms, two effects) within
// 55 us, the cost per voice and output sample at 48 kHz when every interval of Resolution 5
// (3,008 samples) renders within 10 ns, and a 16-voice chord start within 0.5 ms per oscillator.
#include <benchmark/benchmark.h>

#include "sources/CurveOscRenderRig.h"

namespace curveoscrenderbench {

namespace {

using rendertest::RenderRig;

void setBudget(benchmark::State &ioState, const char *inName, double inBudget) {
    ioState.counters[inName] = inBudget;
}

// A render that always runs: a voice start each time.
void renderOnce(RenderRig &ioRig, int inVoice, float inPitch) {
    ioRig.voice(inVoice).renderRequest = 1;
    ioRig.render(inVoice, 0.0123f, inPitch);
}

void CurveOscRender_GeoMorphNoEffects(benchmark::State &state) {
    RenderRig rig(1, 48000.0f);
    float pitch = 60.0f;
    for (auto _ : state) {
        renderOnce(rig, 0, pitch);
        pitch = pitch < 90.0f ? pitch + 1.0f : 60.0f;
    }
    state.SetItemsProcessed(state.iterations());
    setBudget(state, "budget_us", 30.0);
}
BENCHMARK(CurveOscRender_GeoMorphNoEffects)->Unit(benchmark::kMicrosecond);

// GeoMorph, then a spectrum effect (forward), a wave effect (inverse), forward and inverse.
void setWorstPath(RenderRig &ioRig, int inWaveEffect = 23) {
    ioRig.data().FX1Tp = 8; // Turbulence
    ioRig.data().SFX1 = 60.0f;
    ioRig.data().FX2Tp = inWaveEffect; // PhaseDist, or another wave effect
    ioRig.data().SFX2 = 30.0f;
    ioRig.data().Norm = 100.0f;
}

void CurveOscRender_WorstPath(benchmark::State &state) {
    RenderRig rig(1, 48000.0f);
    setWorstPath(rig);
    float pitch = 60.0f;
    for (auto _ : state) {
        renderOnce(rig, 0, pitch);
        pitch = pitch < 90.0f ? pitch + 1.0f : 60.0f;
    }
    setBudget(state, "budget_us", 55.0);
}
BENCHMARK(CurveOscRender_WorstPath)->Unit(benchmark::kMicrosecond);

// The same path with "Exophase" (seven all-pass stages with feedback over two passes of the wave,
// run as sixteen lanes over segments): the dearest effect, shown beside the same budget.
void CurveOscRender_WorstPathExophase(benchmark::State &state) {
    RenderRig rig(1, 48000.0f);
    setWorstPath(rig, 18);
    float pitch = 60.0f;
    for (auto _ : state) {
        renderOnce(rig, 0, pitch);
        pitch = pitch < 90.0f ? pitch + 1.0f : 60.0f;
    }
    setBudget(state, "budget_us", 55.0);
}
BENCHMARK(CurveOscRender_WorstPathExophase)->Unit(benchmark::kMicrosecond);

// "Filter" re-renders every interval: the render's cost spread over the 3,008 samples of one.
void CurveOscRender_AmortisedPerVoiceSample(benchmark::State &state) {
    RenderRig rig(1, 48000.0f);
    rig.data().FX1Tp = 4; // Filter
    rig.data().SFX1 = -40.0f;
    rig.start(0, 0.0123f);
    const int interval = 16 * rig.voice().renderCountdown;
    for (auto _ : state)
        rig.render(0, 0.0123f);
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        double(state.iterations()) * interval, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["interval_samples"] = interval;
    setBudget(state, "budget_ns", 10.0);
}
BENCHMARK(CurveOscRender_AmortisedPerVoiceSample)->Unit(benchmark::kMicrosecond);

// A chord start renders every voice within one sub-block (default settings: GeoMorph, no effects).
void CurveOscRender_ChordStart16(benchmark::State &state) {
    RenderRig rig(16, 48000.0f);
    for (auto _ : state)
        for (int v = 0; v < 16; ++v)
            renderOnce(rig, v, 48.0f + static_cast<float>(v));
    setBudget(state, "budget_us", 500.0);
}
BENCHMARK(CurveOscRender_ChordStart16)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace curveoscrenderbench
