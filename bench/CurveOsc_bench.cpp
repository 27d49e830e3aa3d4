// The wavetable oscillator's per-chunk and per-note helpers, each printed beside its budget:
// the table pitch converter for four pitches (three calls per chunk in the value-3 free form),
// budget 12 ns per call, and the key/velocity zone gain (once per voice start), budget 10 ns.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sources/CurveOsc.h"
#include "sources/KeyVelZones.h"

namespace {

void setPerCall(benchmark::State &ioState, double inBudgetNs) {
    ioState.counters["per_call"] = benchmark::Counter(
        double(ioState.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ioState.counters["budget_ns"] = inBudgetNs;
}

void CurveOsc_PitchToFrequencyQuad(benchmark::State &state) {
    float pitch = 40.0f;
    for (auto _ : state) {
        float a = pitch, b = pitch + 0.13f, c = pitch - 0.29f, d = pitch + 0.31f;
        CurveOsc::pitchToFrequencyQuad(&a, &b, &c, &d);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(d);
        pitch = pitch < 150.0f ? pitch + 0.37f : 10.0f;
    }
    setPerCall(state, 12.0);
}
BENCHMARK(CurveOsc_PitchToFrequencyQuad);

void CurveOsc_ZoneGain(benchmark::State &state) {
    const KeyVelZones zones = {packZoneWord(20, 50, 80, 110), packZoneWord(10, 40, 90, 120),
                               packZoneWord(10, 60, 90, 120), packZoneWord(30, 127, 100, 60)};
    int32_t key = 0, velocity = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zoneGain(&zones, &key, &velocity));
        key = (key + 7) % 140;
        velocity = (velocity + 13) & 127;
    }
    setPerCall(state, 10.0);
}
BENCHMARK(CurveOsc_ZoneGain);

} // namespace
