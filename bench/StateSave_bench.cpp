// The host's state save (getChunk, the processor's getState: a copy of the state behind a program
// line) of each edition's default patch, and how long it holds the state lock that a program change,
// a load and the audio thread's block wait for: the longest and the mean hold, measured on the saving
// thread (hold_max_us, hold_mean_us). The time per iteration is one whole save.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "foundation/AM_Object.h"
#include "product/AM_StateChunk.h"
#include "product/Kestrel_AudioMan.h"

namespace statesavebench {

namespace {

using benchsupport::keepFoldersOutOfHome;

// Stamps the save's first and last message (68 with value 0, then 1) on the saving thread. Both lie
// inside the state lock, around all a save does under it but the copy of the descriptors before
// (the same whether the text is formatted under the lock or after it).
class SaveStamps : public AM_Object {
  public:
    explicit SaveStamps(AM_ObjectHost *inHost) : AM_Object(inHost) {}
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        if (inMessage == AM_Message_StateSave) {
            const Clock::time_point now = Clock::now();
            if (inValue == 0) {
                myStart = now;
            } else {
                const double held = std::chrono::duration<double, std::micro>(now - myStart).count();
                myLongest = std::max(myLongest, held);
                mySum += held;
                ++myHolds;
            }
        }
        AM_Object::receive(inSender, inMessage, inValue, inData);
    }
    double longestUs() const { return myLongest; }
    double meanUs() const { return myHolds > 0 ? mySum / double(myHolds) : 0.0; }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point myStart;
    double myLongest = 0.0, mySum = 0.0;
    long myHolds = 0;
};

void stateSaveLockHold(benchmark::State &ioState, PluginId inEdition) {
    keepFoldersOutOfHome();
    std::unique_ptr<Kestrel_AudioMan> man = createProductAudioMan(inEdition);
    man->setRenderMode(1);
    man->init();
    man->setSampleRate(48000.0);
    man->reset();
    const std::string line = AM_StateChunk::programLine("Default");
    std::string text;
    SaveStamps stamps(man->getParaMan()->getHost());
    for (auto _ : ioState) {
        man->copyState(text, line.c_str());
        benchmark::DoNotOptimize(text.data());
    }
    ioState.counters["bytes"] = double(text.size());
    ioState.counters["hold_max_us"] = stamps.longestUs();
    ioState.counters["hold_mean_us"] = stamps.meanUs();
}

void FullEditionStateSave(benchmark::State &state) {
    stateSaveLockHold(state, AM_Edition::kKestrel2);
}
void CutDownEditionStateSave(benchmark::State &state) {
    stateSaveLockHold(state, AM_Edition::kPipit);
}
void EffectEditionStateSave(benchmark::State &state) {
    stateSaveLockHold(state, AM_Edition::kKestrelize);
}
void ReverbEditionStateSave(benchmark::State &state) {
    stateSaveLockHold(state, AM_Edition::kKRev);
}

} // namespace

BENCHMARK(FullEditionStateSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CutDownEditionStateSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EffectEditionStateSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReverbEditionStateSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace statesavebench
