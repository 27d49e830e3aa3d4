// Cost of running a circuit's children per block, with and without a crossfade under way.
#include <benchmark/benchmark.h>

#include "AudioModulesFrame/modules/AM_OutputLimiter.h"
#include "support/ModuleBench.h"

namespace circuitprocessbench {

namespace {

// Adds a source, inGains switchable gains and a limiter, in processing order. prepare comes after
// the last add, so it covers the complete chain.
void buildChain(bench::ModuleBench &ioBench, int inGains) {
    ioBench.add(new bench::RampSource());
    for (int i = 0; i < inGains; ++i)
        ioBench.add(new bench::Gain("Amp: Gain", AM_Type_Switchable));
    ioBench.add(new AM_OutputLimiter(nullptr, "Lim: Limiter", 2));
    ioBench.prepare();
}

void CircuitBlock(benchmark::State &state) {
    bench::ModuleBench chain(2);
    buildChain(chain, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        chain.runBlock();
        benchmark::DoNotOptimize(chain.channel(0)[63]);
    }
}
BENCHMARK(CircuitBlock)->Arg(1)->Arg(8)->Arg(32);

// Flips the children's switches before each block, so the timed block runs while they crossfade.
// The flips fall in the paused span and are not counted.
void CircuitBlockFading(benchmark::State &state) {
    bench::ModuleBench chain(2);
    buildChain(chain, static_cast<int>(state.range(0)));
    AM_CircuitObject &root = chain.root();
    float on = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // Alternates 0, 1, 0 and so on, starting with off, so each block brings a real change.
        on = 1.0f - on; // keep every child fading
        for (int k = 0; k < root.getActiveCount(); ++k) {
            *static_cast<int32_t *>(root.getParamValueAddress(3 + k)) = static_cast<int32_t>(on);
            float value = on;
            // The switch of child k is parameter 3 + k. Its stored value is written first, so the
            // circuit finds the new state when it is told of the change.
            root.parameterChanged(3 + k, value, 44100.0f);
        }
        state.ResumeTiming();
        chain.runBlock();
        benchmark::DoNotOptimize(chain.channel(0)[63]);
    }
}
BENCHMARK(CircuitBlockFading)->Arg(1)->Arg(8)->Arg(32);

} // namespace

} // namespace circuitprocessbench
