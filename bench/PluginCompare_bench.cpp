// Kestrel2.so beside peer synthesizers, each loaded as a Linux VST 2.4 host loads it: one phrase
// of 16 held notes (then their release), 48 kHz, host blocks of 256, the host answering the real-time
// process level. Every plug-in prints its real-time factor and its cost per voice-sample with the
// idle cost taken off (a second instance renders the same phrase without notes); ours prints that
// beside its goal: 6 ns for the default patch, 25 ns for the heavy patch (OSC1 in eleven-wave
// unison, Dtun 20; VCF1 LP Allround, Cut 80, Res 40, Drv 30), set through the state chunk. Ours
// also plays the default patch's phrase with one note, in the full and in the cut-down synthesizer
// (goal 25 ns per sample each), and in host blocks of 16 (its cost beside the cost at 256: goal
// 1.35 times; beside it what each extra host call costs an instance without notes). The effect editions play a steady stereo input: the reverb edition's goal is 35 ns
// per stereo sample, the effect-only edition's 25; once the input has been silent for a while and
// the tail has died away, each should cost at most a tenth of what it costs playing.
// Times are the rendering thread's CPU time (the plug-ins render on the host's thread), so other
// work on the machine inflates them less than wall time would.
// `make compare` installs the peers and names their files in KESTREL_COMPARE_PLUGINS (paths
// separated by ':'); without it only ours runs. KESTREL_BASELINE_PLUGIN names another build of
// Kestrel2.so whose figures run beside ours in the same run (a before-and-after); the other
// editions are taken from the copies beside it (Pipit.so, KRev.so, Kestrelize.so).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/VstHost.h"

namespace plugincomparebench {

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int kVoices = 16;

// The goals ours is held to (ns per voice-sample, per sample or per stereo sample; ratios).
constexpr double kGoalDefaultNs = 6.0;
constexpr double kGoalHeavyNs = 25.0;
constexpr double kGoalOneVoiceNs = 25.0;
constexpr double kGoalBlocksRatio = 1.35;
constexpr double kGoalReverbNs = 35.0;
constexpr double kGoalEffectNs = 25.0;
constexpr double kGoalSilentRatio = 0.10;

// What a run plays: notes at once and the host block.
struct Phrase {
    int voices = kVoices;
    int32_t block = kBlock;
};
constexpr double kPhraseSeconds = 2.0;

struct Setting {
    const char *module, *key, *value;
};
// Both patches play all 16 notes at once (the default patch's voice count allows 8).
const std::vector<Setting> kDefaultPatch = {{"VCC", "Voices", "2"}};
const std::vector<Setting> kHeavyPatch = {{"VCC", "Voices", "2"}, {"OSC1", "Poly", "3"}, {"OSC1", "Dtun", "20"},
                                          {"VCF1", "Typ", "1"},    {"VCF1", "Cut", "80"},  {"VCF1", "Res", "40"},
                                          {"VCF1", "Drv", "30"}};

// The state text with inSetting's line in its module's section replaced (or added after the
// section's first line).
std::string withSetting(const std::string &inText, const Setting &inSetting) {
    const std::string header = std::string("#cm=") + inSetting.module + "\n";
    size_t section = inText.find(header);
    if (section == std::string::npos)
        section = inText.find(std::string("#cm=") + inSetting.module + "\r\n");
    if (section == std::string::npos)
        return inText;
    const size_t body = inText.find('\n', section) + 1;
    size_t end = inText.find("#cm=", body);
    if (end == std::string::npos)
        end = inText.size();
    const std::string line = std::string(inSetting.key) + "=" + inSetting.value + "\n";
    for (size_t at = body; at < end;) {
        const size_t next = inText.find('\n', at);
        const size_t stop = next == std::string::npos ? end : next + 1;
        if (inText.compare(at, std::strlen(inSetting.key) + 1, std::string(inSetting.key) + "=") == 0)
            return inText.substr(0, at) + line + inText.substr(stop);
        at = stop;
    }
    return inText.substr(0, body) + line + inText.substr(body);
}

void applyPatch(vsthost::Plugin &ioPlugin, const std::vector<Setting> &inSettings) {
    if (inSettings.empty())
        return;
    std::vector<char> chunk = ioPlugin.getChunk(false);
    std::string text(chunk.begin(), chunk.end());
    const size_t zero = text.find('\0');
    const std::string tail = zero == std::string::npos ? std::string() : text.substr(zero);
    text = text.substr(0, zero);
    for (const Setting &s : inSettings)
        text = withSetting(text, s);
    text += tail.empty() ? std::string(2, '\0') : tail;
    ioPlugin.setChunk(std::vector<char>(text.begin(), text.end()), false);
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Instance {
    std::unique_ptr<vsthost::Plugin> plugin;
    std::vector<std::vector<float>> in, out;
    std::vector<float *> ins, outs;

    Phrase play;

    bool load(const std::string &inPath, const std::vector<Setting> &inPatch, std::string &outError,
              Phrase inPlay = {}) {
        play = inPlay;
        plugin = vsthost::Plugin::load(inPath, &outError);
        if (!plugin)
            return false;
        plugin->processLevel = vst2::ProcessLevel::kRealtime;
        plugin->start(kRate, play.block);
        applyPatch(*plugin, inPatch);
        const size_t channels = size_t(std::max({plugin->numInputs(), plugin->numOutputs(), 2}));
        in.assign(channels, std::vector<float>(size_t(play.block), 0.0f));
        out = in;
        for (size_t c = 0; c < channels; ++c) {
            ins.push_back(in[c].data());
            outs.push_back(out[c].data());
        }
        return true;
    }
    // The phrase, with or without its notes; CPU seconds it took.
    double phrase(int inBlocks, bool inNotes) {
        const double start = threadSeconds();
        for (int b = 0; b < inBlocks; ++b) {
            if (inNotes && b == 0)
                for (int v = 0; v < play.voices; ++v)
                    plugin->queueMidi(std::min(v * 3, play.block - 1), 0x90, uint8_t(36 + 3 * v), 100);
            if (inNotes && b == inBlocks * 3 / 4)
                for (int v = 0; v < play.voices; ++v)
                    plugin->queueMidi(std::min(v, play.block - 1), 0x80, uint8_t(36 + 3 * v), 0);
            plugin->process(ins.data(), outs.data(), play.block);
        }
        benchmark::DoNotOptimize(out[0][0]);
        return threadSeconds() - start;
    }
    // inBlocks host blocks of the looped stereo input inSignal (from where the last call stopped),
    // or of silence when it is null; CPU seconds it took.
    double feed(int inBlocks, const std::vector<std::vector<float>> *inSignal) {
        std::vector<float *> sources = ins;
        const double start = threadSeconds();
        for (int b = 0; b < inBlocks; ++b) {
            if (inSignal) {
                const size_t length = (*inSignal)[0].size();
                for (size_t c = 0; c < sources.size(); ++c)
                    sources[c] = const_cast<float *>((*inSignal)[c % 2].data()) + signalAt;
                signalAt = (signalAt + size_t(play.block)) % length;
            }
            plugin->process(inSignal ? sources.data() : ins.data(), outs.data(), play.block);
        }
        benchmark::DoNotOptimize(out[0][0]);
        return threadSeconds() - start;
    }
    size_t signalAt = 0;
};

void PluginCompare(benchmark::State &ioState, const std::string &inPath, bool inOurs,
                   const std::vector<Setting> &inPatch, double inGoalNs) {
    std::string error;
    Instance busy, idle;
    if (!busy.load(inPath, inPatch, error) || !idle.load(inPath, inPatch, error)) {
        ioState.SkipWithError(error.c_str());
        return;
    }
    const int blocks = int(kPhraseSeconds * kRate / kBlock);
    double busySeconds = 0.0, idleSeconds = 0.0;
    for (auto _ : ioState) {
        busySeconds += busy.phrase(blocks, true);
        idleSeconds += idle.phrase(blocks, false);
    }
    const double audioSeconds = double(ioState.iterations()) * blocks * kBlock / kRate;
    ioState.counters["realtime_factor"] = audioSeconds / busySeconds;
    const double voiceSamples = double(ioState.iterations()) * blocks * kBlock * kVoices;
    ioState.counters["ns_per_voice_sample"] = (busySeconds - idleSeconds) / voiceSamples * 1e9;
    if (inOurs)
        ioState.counters["goal_ns"] = inGoalNs;
    busy.plugin->stop();
    idle.plugin->stop();
}

// Busy and idle seconds of the phrase played inPlay's way, over the benchmark's iterations.
struct Timing {
    double busy = 0.0, idle = 0.0, voiceSamples = 0.0;
    double nsPerVoiceSample() const { return (busy - idle) / voiceSamples * 1e9; }
};

bool loadPair(Instance &outBusy, Instance &outIdle, const std::string &inPath, const std::vector<Setting> &inPatch,
              Phrase inPlay, benchmark::State &ioState) {
    std::string error;
    if (outBusy.load(inPath, inPatch, error, inPlay) && outIdle.load(inPath, inPatch, error, inPlay))
        return true;
    ioState.SkipWithError(error.c_str());
    return false;
}

void playOnce(Instance &ioBusy, Instance &ioIdle, Timing &ioTiming) {
    const int blocks = int(kPhraseSeconds * kRate / ioBusy.play.block);
    ioTiming.busy += ioBusy.phrase(blocks, true);
    ioTiming.idle += ioIdle.phrase(blocks, false);
    ioTiming.voiceSamples += double(blocks) * ioBusy.play.block * ioBusy.play.voices;
}

// The default patch with one note: ns per sample beside the goal.
void OneVoice(benchmark::State &ioState, const std::string &inPath) {
    Instance busy, idle;
    if (!loadPair(busy, idle, inPath, kDefaultPatch, {1, kBlock}, ioState))
        return;
    Timing t;
    for (auto _ : ioState)
        playOnce(busy, idle, t);
    ioState.counters["ns_per_sample"] = t.nsPerVoiceSample();
    ioState.counters["goal_ns"] = kGoalOneVoiceNs;
}

// The default patch's 16 notes in host blocks of 16 and of 256: the cost at 16 and its ratio.
void SmallBlocks(benchmark::State &ioState, const std::string &inPath) {
    Instance busy16, idle16, busy256, idle256;
    if (!loadPair(busy16, idle16, inPath, kDefaultPatch, {kVoices, 16}, ioState) ||
        !loadPair(busy256, idle256, inPath, kDefaultPatch, {kVoices, kBlock}, ioState))
        return;
    Timing small, plain;
    for (auto _ : ioState) {
        playOnce(busy16, idle16, small);
        playOnce(busy256, idle256, plain);
    }
    ioState.counters["ns_per_voice_sample_16"] = small.nsPerVoiceSample();
    ioState.counters["ns_per_voice_sample_256"] = plain.nsPerVoiceSample();
    ioState.counters["ratio"] = small.nsPerVoiceSample() / plain.nsPerVoiceSample();
    ioState.counters["goal_ratio"] = kGoalBlocksRatio;
    // What a host call costs by itself: the instance without notes, per call its small blocks make
    // beyond the large ones.
    const double extraCalls = small.voiceSamples / kVoices / 16.0 - plain.voiceSamples / kVoices / kBlock;
    ioState.counters["idle_ns_per_extra_call"] = (small.idle - plain.idle) / extraCalls * 1e9;
}

// Two seconds of a steady stereo input (whole blocks): two partials a channel at -12 dBFS each,
// the right channel a little apart from the left.
const std::vector<std::vector<float>> &steadyInput() {
    static const std::vector<std::vector<float>> signal = [] {
        const size_t length = size_t(kPhraseSeconds * kRate) / kBlock * kBlock;
        std::vector<std::vector<float>> channels(2, std::vector<float>(length));
        for (size_t k = 0; k < length; ++k) {
            const double t = double(k) / kRate;
            channels[0][k] =
                float(0.25 * std::sin(2 * M_PI * 220.0 * t) + 0.25 * std::sin(2 * M_PI * 1870.0 * t));
            channels[1][k] =
                float(0.25 * std::sin(2 * M_PI * 330.0 * t) + 0.25 * std::sin(2 * M_PI * 2410.0 * t));
        }
        return channels;
    }();
    return signal;
}

// An effect edition playing the steady input: ns per stereo sample beside the goal.
void EffectPlaying(benchmark::State &ioState, const std::string &inPath, double inGoalNs) {
    Instance playing;
    std::string error;
    if (!playing.load(inPath, {}, error)) {
        ioState.SkipWithError(error.c_str());
        return;
    }
    const int blocks = int(kPhraseSeconds * kRate / kBlock);
    double seconds = 0.0, samples = 0.0;
    for (auto _ : ioState) {
        seconds += playing.feed(blocks, &steadyInput());
        samples += double(blocks) * kBlock;
    }
    ioState.counters["ns_per_stereo_sample"] = seconds / samples * 1e9;
    ioState.counters["goal_ns"] = inGoalNs;
    playing.plugin->stop();
}

// An effect edition whose input has gone silent after playing: once its tail has died away (half a
// minute of silence first), its cost beside the cost of a second instance that plays on.
void EffectSilent(benchmark::State &ioState, const std::string &inPath) {
    Instance playing, silent;
    std::string error;
    if (!playing.load(inPath, {}, error) || !silent.load(inPath, {}, error)) {
        ioState.SkipWithError(error.c_str());
        return;
    }
    const int blocks = int(kPhraseSeconds * kRate / kBlock);
    silent.feed(blocks, &steadyInput());
    silent.feed(int(30.0 * kRate / kBlock), nullptr);
    double playingSeconds = 0.0, silentSeconds = 0.0, samples = 0.0;
    for (auto _ : ioState) {
        playingSeconds += playing.feed(blocks, &steadyInput());
        silentSeconds += silent.feed(blocks, nullptr);
        samples += double(blocks) * kBlock;
    }
    ioState.counters["silent_ns_per_stereo_sample"] = silentSeconds / samples * 1e9;
    ioState.counters["playing_ns_per_stereo_sample"] = playingSeconds / samples * 1e9;
    ioState.counters["ratio"] = silentSeconds / playingSeconds;
    ioState.counters["goal_ratio"] = kGoalSilentRatio;
    playing.plugin->stop();
    silent.plugin->stop();
}

void registerOne(const std::string &inName, std::function<void(benchmark::State &)> inRun) {
    benchmark::RegisterBenchmark(("PluginCompare/" + inName).c_str(), std::move(inRun))
        ->Unit(benchmark::kMillisecond);
}

// Our figures for the plug-in file inPath (the other editions are its copies beside it), named
// after inName.
void registerOurs(const std::string &inName, const std::string &inPath) {
    const std::string folder = inPath.substr(0, inPath.find_last_of('/') + 1);
    const std::string cutDown = folder + "Pipit.so", reverb = folder + "KRev.so",
                      effect = folder + "Kestrelize.so";
    registerOne(inName, [inPath](benchmark::State &s) {
        PluginCompare(s, inPath, true, kDefaultPatch, kGoalDefaultNs);
    });
    registerOne(inName + "HeavyPatch",
                [inPath](benchmark::State &s) { PluginCompare(s, inPath, true, kHeavyPatch, kGoalHeavyNs); });
    registerOne(inName + "OneVoice", [inPath](benchmark::State &s) { OneVoice(s, inPath); });
    registerOne(inName + "CutDownOneVoice", [cutDown](benchmark::State &s) { OneVoice(s, cutDown); });
    registerOne(inName + "Blocks16", [inPath](benchmark::State &s) { SmallBlocks(s, inPath); });
    registerOne(inName + "Reverb",
                [reverb](benchmark::State &s) { EffectPlaying(s, reverb, kGoalReverbNs); });
    registerOne(inName + "ReverbSilent", [reverb](benchmark::State &s) { EffectSilent(s, reverb); });
    registerOne(inName + "Effect",
                [effect](benchmark::State &s) { EffectPlaying(s, effect, kGoalEffectNs); });
    registerOne(inName + "EffectSilent", [effect](benchmark::State &s) { EffectSilent(s, effect); });
}

const bool theRegistered = [] {
    registerOurs("Kestrel2", std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.so");
    if (const char *baseline = std::getenv("KESTREL_BASELINE_PLUGIN"); baseline && *baseline)
        registerOurs("Kestrel2Baseline", baseline);
    if (const char *peers = std::getenv("KESTREL_COMPARE_PLUGINS")) {
        std::stringstream list(peers);
        std::string path;
        while (std::getline(list, path, ':')) {
            if (path.empty())
                continue;
            const std::string name = path.substr(path.find_last_of('/') + 1);
            benchmark::RegisterBenchmark(("PluginCompare/" + name).c_str(), [path](benchmark::State &s) {
                PluginCompare(s, path, false, {}, 0.0);
            })->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace

} // namespace plugincomparebench
