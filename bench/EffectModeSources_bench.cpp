// Cost of the effect-only edition's sources and frame per stereo sample at 48 kHz: the envelope
// follower ("Follow" with two filter sections), the pitch detector, the MIDI section alone (a held
// note gliding, and keys from a pitch row; no modulators under it), the master and the mixer, each
// over host blocks of 16, 64 and 1024 samples (spans of one chunk, or of four); each figure is
// printed beside its budget.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeFollower.h"
#include "voices/mixers/AM_KestrelizeMaster.h"
#include "voices/mixers/AM_KestrelizeMixer.h"
#include "voices/modulators/AM_Midi4FX.h"
#include "voices/modulators/AM_PitchDetector.h"

namespace effectmodesourcesbench {

namespace {

// A saw at 220 Hz with a little noise, 1024 samples, made once.
const float *hostInput() {
    static const auto kInput = [] {
        std::vector<float> x(1024);
        uint32_t seed = 1;
        float phase = 0.0f;
        for (float &v : x) {
            seed = seed * 1664525u + 1013904223u;
            phase += 0.0046f;
            if (phase >= 1.0f)
                phase -= 1.0f;
            v = 0.5f * (2.0f * phase - 1.0f) + float(int32_t(seed)) * 2e-12f;
        }
        return x;
    }();
    return kInput.data();
}

// Runs inSamples of host audio through one module in the spans the audio manager cuts a host
// block of inHostBlock samples into, copying the input pair in per span.
void runHost(bench::ModuleBench &ioRig, AM_AudioObject *inModule, int inHostBlock, int inSamples) {
    ModuleProcessContext *entry = ioRig.root().entryOf(inModule);
    const int chunks = std::min(inHostBlock, kBlockSamples) / kChunkSamples;
    const float *input = hostInput();
    for (int done = 0; done < inSamples; done += chunks * kChunkSamples) {
        int start = (done / kChunkSamples) % kChunksPerBlock, count = chunks;
        const size_t bytes = sizeof(float) * size_t(count * kChunkSamples);
        std::memcpy(ioRig.channel(0) + start * kChunkSamples, input + done, bytes);
        std::memcpy(ioRig.channel(1) + start * kChunkSamples, input + done, bytes);
        entry->process(&start, &count, entry, &ioRig.context());
    }
}

void report(benchmark::State &state, int inSamples, const char *inBudget) {
    state.counters["per_sample"] = benchmark::Counter(
        double(inSamples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(inBudget);
}

template <class Make> void runModule(benchmark::State &state, Make inMake, const char *inBudget) {
    ScopedFlushDenormals flush;
    bench::ModuleBench rig(8);
    AM_AudioObject *module = inMake(rig);
    const int host = int(state.range(0));
    constexpr int kSamples = 1024;
    for (auto _ : state) {
        runHost(rig, module, host, kSamples);
        benchmark::ClobberMemory();
    }
    report(state, kSamples, inBudget);
}

void Follower(benchmark::State &state) {
    runModule(
        state,
        [](bench::ModuleBench &rig) {
            auto *f = new AM_EnvelopeFollower(nullptr, "EF1: EnvFol1", 1);
            rig.add(f);
            rig.prepare(48000.0f, 0, 4);
            rig.set(f, "FTyp", 1);
            rig.root().getProcessFunction(&rig.context());
            rig.runBlock(); // picks the filtered process function
            return static_cast<AM_AudioObject *>(f);
        },
        "budget 15 ns");
}
BENCHMARK(Follower)->Arg(16)->Arg(64)->Arg(1024);

void PitchDetector(benchmark::State &state) {
    runModule(
        state,
        [](bench::ModuleBench &rig) {
            auto *d = new AM_PitchDetector(nullptr, "Pitch: PitchDetector");
            rig.add(d);
            rig.prepare(48000.0f, 0, 8);
            rig.set(d, "Mode", 1);
            return static_cast<AM_AudioObject *>(d);
        },
        "budget 50 ns");
}
BENCHMARK(PitchDetector)->Arg(16)->Arg(64)->Arg(1024);

// The section's own work: the scheduler drain, the four sources with glide, bend and pressure slew,
// and the matrix steps around an empty child list.
void MidiSection(benchmark::State &state, int inKeySource) {
    runModule(
        state,
        [inKeySource](bench::ModuleBench &rig) {
            auto *m = new AM_Midi4FX(nullptr, "Midi: MidiManager", 8, 0);
            rig.add(m);
            rig.prepare(48000.0f, 0, 8);
            rig.set(m, "Porta", 100); // a 4-second glide: every span ramps KeyFol
            rig.set(m, "KeySrc", float(inKeySource));
            m->params()->pitchSource = 7;
            rig.fillRow(7, 0.1f);
            rig.sendEvent(4, -1, 0.5f);
            rig.sendEvent(0, 0, 40.0f, 100.0f);
            rig.runBlock();
            rig.sendEvent(0, 0, 76.0f, 100.0f);
            rig.runBlock();
            return static_cast<AM_AudioObject *>(m);
        },
        "budget 10 ns");
}
void MidiSectionMidi(benchmark::State &state) {
    MidiSection(state, Midi4FXKeySource::kMidi);
}
void MidiSectionInQtz(benchmark::State &state) {
    MidiSection(state, Midi4FXKeySource::kInputQuantised);
}
BENCHMARK(MidiSectionMidi)->Arg(16)->Arg(64)->Arg(1024);
BENCHMARK(MidiSectionInQtz)->Arg(16)->Arg(64)->Arg(1024);

void Master(benchmark::State &state) {
    runModule(
        state,
        [](bench::ModuleBench &rig) {
            auto *m = new AM_KestrelizeMaster(nullptr, "KMas: Master", 0);
            rig.add(m);
            rig.prepare(48000.0f);
            rig.set(m, "In2", 50);
            rig.set(m, "Ch2", 3);
            return static_cast<AM_AudioObject *>(m);
        },
        "budget 4 ns");
}
BENCHMARK(Master)->Arg(16)->Arg(64)->Arg(1024);

void Mixer(benchmark::State &state) {
    runModule(
        state,
        [](bench::ModuleBench &rig) {
            auto *m = new AM_KestrelizeMixer(nullptr, "Mixer: Mixer", 8, 0);
            rig.add(m);
            rig.prepare(48000.0f);
            rig.set(m, "Pan1", 30);
            return static_cast<AM_AudioObject *>(m);
        },
        "budget 6 ns");
}
BENCHMARK(Mixer)->Arg(16)->Arg(64)->Arg(1024);

} // namespace

} // namespace effectmodesourcesbench
