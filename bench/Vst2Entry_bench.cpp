// What the VST 2.4 entry adds over the engine, with the stand-in product's empty circuit:
//   Vst2EntryProcess  processReplacing through the effect record (guard, process level, buffer
//                     mapping, transport) against AM_AudioMan::processBlock alone on the same
//                     buffers, host blocks of 32, 256 and 4096; "over_processBlock_ns" is the
//                     difference per call beside its budget of 250 ns;
//   Vst2EntryEvents   processEvents with 64 note events a list; "per_event_ns" beside its
//                     budget of 40 ns (the block that drains the queue is not timed).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <chrono>
#include <vector>

#include "platform/ModulePath.h"
#include "vst2/abi/Vst2Abi.h"
#include "support/TestProductAudioMan.h"
#include "vst2/AM_VST_Edit.h"

namespace vst2entrybench {

namespace {

using benchsupport::benchHost;

// Builds a VST 2 effect around an empty engine, drives it as a host would, and times chosen calls
// by hand with a steady clock. EntryRig creates the effect through the plug-in's main entry, owns
// the audio buffers and keeps a pointer to the engine inside the effect. The process benchmark
// sends the same buffers first through the effect record and then straight to that engine, so the
// two totals differ by the cost of the entry. The event benchmark times only the hand-over of the
// list and runs an untimed block after each one.
std::unique_ptr<AM_AudioMan> makeEmpty(PluginId inId) {
    return std::make_unique<testproduct::TestProductAudioMan>(
        inId, testproduct::TestProductAudioMan::Circuit::kEmpty);
}

// The block length given here sizes the buffers and is also announced to the effect, so neither
// processReplacing nor direct may be asked for more samples than that.
struct EntryRig {
    explicit EntryRig(int32_t inBlock) : in(2, std::vector<float>(size_t(inBlock), 0.1f)), out(in) {
        AM_Platform::overrideModulePath("/bench/Kestrel2.so");
        // The factory and the module path are set just around vst2PluginMain and put back right
        // after it, so the empty engine does not leak into effects made later in the same process.
        AM_VST_base::setAudioManFactory(&makeEmpty);
        effect = vst2PluginMain(&benchHost);
        AM_VST_base::setAudioManFactory(nullptr);
        AM_Platform::overrideModulePath("");
        // Rate and block size go in while the effect is still suspended; kMainsChanged with 1 then
        // switches processing on, the order VST 2 expects.
        effect->dispatcher(effect, vst2::Op::kSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, vst2::Op::kSetBlockSize, 0, inBlock, nullptr, 0.0f);
        effect->dispatcher(effect, vst2::Op::kMainsChanged, 0, 1, nullptr, 0.0f);
        ins[0] = in[0].data();
        ins[1] = in[1].data();
        outs[0] = out[0].data();
        outs[1] = out[1].data();
        man = static_cast<AM_VST_base *>(vst2::Vst2Effect::fromRecord(effect))->getAudioMan();
    }
    // Closing through the dispatcher ends the effect's life, so the rig deletes nothing itself.
    // The buffers are members and go only after this body, hence they outlive the effect.
    ~EntryRig() { effect->dispatcher(effect, vst2::Op::kClose, 0, 0, nullptr, 0.0f); }
    // Runs the engine on the buffers processReplacing uses, filling the render context by hand so
    // that nothing of the effect record is involved. Both paths advance the same engine.
    void direct(int32_t inBlock) {
        AM_RenderContext &context = *man->getRenderContext();
        context.inputs[0] = ins[0];
        context.inputs[1] = ins[1];
        context.outputs[0] = outs[0];
        context.outputs[1] = outs[1];
        context.blockLength = inBlock;
        man->processBlock();
    }
    // The order matters: out is copied from in by the constructor, so in must be declared first.
    // Neither may be resized later, since ins and outs point into their storage.
    std::vector<std::vector<float>> in, out;
    float *ins[2] = {}, *outs[2] = {};
    vst2::AEffect *effect = nullptr;
    AM_AudioMan *man = nullptr;
};

void Vst2EntryProcess(benchmark::State &ioState) {
    const auto block = int32_t(ioState.range(0));
    EntryRig rig(block);
    using Clock = std::chrono::steady_clock;
    double entryNs = 0.0, directNs = 0.0;
    for (auto _ : ioState) {
        const auto t0 = Clock::now();
        rig.effect->processReplacing(rig.effect, rig.ins, rig.outs, block);
        const auto t1 = Clock::now();
        rig.direct(block);
        const auto t2 = Clock::now();
        const double entry = std::chrono::duration<double, std::nano>(t1 - t0).count();
        entryNs += entry;
        directNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        // Manual time is in seconds and covers the entry call alone; the direct call shows up only
        // in the counters.
        ioState.SetIterationTime(entry * 1e-9);
    }
    const double calls = double(ioState.iterations());
    // Mean difference per call: over 1000 calls, 900000 ns against 700000 ns gives 200 ns, which
    // for a block of 32 is 6.25 ns per sample.
    ioState.counters["over_processBlock_ns"] = (entryNs - directNs) / calls;
    ioState.counters["over_per_sample_ns"] = (entryNs - directNs) / calls / block;
    ioState.counters["budget_ns"] = 250.0;
    ioState.SetItemsProcessed(ioState.iterations() * block);
}
BENCHMARK(Vst2EntryProcess)->Arg(32)->Arg(256)->Arg(4096)->UseManualTime();

void Vst2EntryEvents(benchmark::State &ioState) {
    constexpr int kEvents = 64;
    EntryRig rig(256);
    std::vector<vst2::VstMidiEvent> events(kEvents);
    // VstEvents ends in an array of event pointers that is indexed up to 63 here, so the list is
    // laid over a byte buffer with room for all 64 pointers.
    std::vector<char> listBytes(offsetof(vst2::VstEvents, events) + sizeof(vst2::VstEvent *) * kEvents);
    auto *list = reinterpret_cast<vst2::VstEvents *>(listBytes.data());
    list->numEvents = kEvents;
    for (int k = 0; k < kEvents; ++k) {
        events[size_t(k)].type = vst2::EventType::kMidi;
        events[size_t(k)].deltaFrames = k * 4;
        // Even k is a note-on and the next odd k the note-off of the same key: k = 0 and 1 use key
        // 40, k = 62 and 63 use key 71. The last offset, 63 * 4 = 252, still falls inside the
        // 256-sample block.
        events[size_t(k)].midiData[0] = char(k % 2 ? 0x80 : 0x90);
        events[size_t(k)].midiData[1] = char(40 + k / 2);
        events[size_t(k)].midiData[2] = 100;
        list->events[k] = reinterpret_cast<vst2::VstEvent *>(&events[size_t(k)]);
    }
    using Clock = std::chrono::steady_clock;
    for (auto _ : ioState) {
        const auto t0 = Clock::now();
        rig.effect->dispatcher(rig.effect, vst2::Op::kProcessEvents, 0, 0, list, 0.0f);
        const auto t1 = Clock::now();
        ioState.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Without this block the events would pile up from one iteration to the next, and later
        // lists would meet a queue already filled.
        rig.effect->processReplacing(rig.effect, rig.ins, rig.outs, 256); // drains the queue, untimed
    }
    // Inverted rate: the manual time divided by 64 events per iteration, so 2.56 us a list comes
    // out as 40 ns an event.
    ioState.counters["per_event_ns"] = benchmark::Counter(
        double(kEvents), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ioState.counters["budget_ns"] = 40.0;
    ioState.SetItemsProcessed(ioState.iterations() * kEvents);
}
BENCHMARK(Vst2EntryEvents)->UseManualTime();

} // namespace

} // namespace vst2entrybench
