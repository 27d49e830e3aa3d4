// Kestrel2.so beside peer synthesizers, each loaded as a Linux VST 2.4 host loads it: one phrase
// of 16 held notes (then their release), 48 kHz, host blocks of 256, the host answering the real-time
// process level. Every plug-in prints its real-time factor; ours also its cost in ns per
// voice-sample beside the goal of 300 ns. `make compare` installs the peers and names their files
// in KESTREL_COMPARE_PLUGINS (paths separated by ':'); without it only ours runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/VstHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int kVoices = 16;
constexpr double kPhraseSeconds = 2.0;

void PluginCompare(benchmark::State &ioState, const std::string &inPath, bool inOurs) {
    std::string error;
    auto plugin = vsthost::Plugin::load(inPath, &error);
    if (!plugin) {
        ioState.SkipWithError(error.c_str());
        return;
    }
    plugin->processLevel = vst2::ProcessLevel::kRealtime;
    plugin->start(kRate, kBlock);
    const size_t channels = size_t(std::max({plugin->numInputs(), plugin->numOutputs(), 2}));
    std::vector<std::vector<float>> in(channels, std::vector<float>(kBlock, 0.0f)), out = in;
    std::vector<float *> ins, outs;
    for (size_t c = 0; c < channels; ++c) {
        ins.push_back(in[c].data());
        outs.push_back(out[c].data());
    }
    const int blocks = int(kPhraseSeconds * kRate / kBlock);
    for (auto _ : ioState) {
        for (int b = 0; b < blocks; ++b) {
            if (b == 0)
                for (int v = 0; v < kVoices; ++v)
                    plugin->queueMidi(v * 3, 0x90, uint8_t(36 + 3 * v), 100);
            if (b == blocks * 3 / 4)
                for (int v = 0; v < kVoices; ++v)
                    plugin->queueMidi(v, 0x80, uint8_t(36 + 3 * v), 0);
            plugin->process(ins.data(), outs.data(), kBlock);
        }
        benchmark::DoNotOptimize(out[0][0]);
    }
    const double audioSeconds = double(ioState.iterations()) * blocks * kBlock / kRate;
    ioState.counters["realtime_factor"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate); // audio seconds per second
    if (inOurs) {
        ioState.counters["ns_per_voice_sample"] =
            benchmark::Counter(double(ioState.iterations()) * blocks * kBlock * kVoices,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        ioState.counters["goal_ns"] = 300.0;
    }
    plugin->stop();
}

const bool theRegistered = [] {
    const std::string ours = std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.so";
    benchmark::RegisterBenchmark("PluginCompare/Kestrel2", [ours](benchmark::State &s) {
        PluginCompare(s, ours, true);
    })->Unit(benchmark::kMillisecond);
    if (const char *peers = std::getenv("KESTREL_COMPARE_PLUGINS")) {
        std::stringstream list(peers);
        std::string path;
        while (std::getline(list, path, ':')) {
            if (path.empty())
                continue;
            const std::string name = path.substr(path.find_last_of('/') + 1);
            benchmark::RegisterBenchmark(("PluginCompare/" + name).c_str(), [path](benchmark::State &s) {
                PluginCompare(s, path, false);
            })->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
