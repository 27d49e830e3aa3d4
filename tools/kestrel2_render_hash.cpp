// Prints one hash of every output bit an edition renders through its VST 2.4 entry: notes into a
// tone-and-noise input with quiet stretches, and a host parameter set to a pseudo-random value every
// sixth block, all from fixed seeds. Two builds, or two vector widths (KESTREL_SIMD), that print
// the same hash rendered the same bits.
//
//   kestrel2_render_hash PLUGIN.so [--block N] [--seconds S]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/VstHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

struct Options {
    std::string plugin;
    int block = 100;
    double seconds = 2.0;
};

bool parse(int inArgc, char **inArgv, Options &outOptions) {
    if (inArgc < 2)
        return false;
    outOptions.plugin = inArgv[1];
    for (int a = 2; a + 1 < inArgc; a += 2) {
        const std::string flag = inArgv[a];
        if (flag == "--block")
            outOptions.block = std::atoi(inArgv[a + 1]);
        else if (flag == "--seconds")
            outOptions.seconds = std::atof(inArgv[a + 1]);
        else
            return false;
    }
    return (inArgc % 2 == 0) && outOptions.block > 0 && outOptions.block <= 4096 &&
           outOptions.seconds > 0.0 && outOptions.seconds <= 60.0;
}

// A linear congruential step: the same sequence on every machine.
uint32_t nextRandom(uint32_t &ioState) {
    ioState = ioState * 1664525u + 1013904223u;
    return ioState;
}

// FNV-1a over the 32 bits of each sample.
void addBits(uint64_t &ioHash, float inSample) {
    uint32_t bits;
    std::memcpy(&bits, &inSample, sizeof bits);
    ioHash = (ioHash ^ bits) * 1099511628211ull;
}

void fillInput(std::vector<std::vector<float>> &outInput, size_t inStart, uint32_t &ioRandom) {
    for (size_t i = 0; i < outInput[0].size(); ++i) {
        const size_t t = inStart + i;
        const double s = double(t) / kRate;
        const float noise = float(int32_t(nextRandom(ioRandom))) * (1.0f / 2147483648.0f);
        const bool quiet = (t / 24000) % 4 == 3; // silence half a second in every two: tails and gates
        for (size_t c = 0; c < outInput.size(); ++c)
            outInput[c][i] = quiet ? 0.0f
                                   : float(0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * double(c)) * s)) +
                                         0.2f * noise * (c % 2 ? 1.0f : -0.5f);
    }
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: kestrel2_render_hash PLUGIN.so [--block N] [--seconds S]\n");
        return kExitUsage;
    }
    std::string error;
    auto plugin = vsthost::Plugin::load(options.plugin, &error);
    if (!plugin) {
        std::fprintf(stderr, "%s: %s\n", options.plugin.c_str(), error.c_str());
        return kExitFailed;
    }
    plugin->start(kRate, options.block);
    const size_t channels = size_t(std::max({plugin->numInputs(), plugin->numOutputs(), 2}));
    std::vector<std::vector<float>> input(channels, std::vector<float>(size_t(options.block))),
        output = input;
    std::vector<float *> inputs, outputs;
    for (size_t c = 0; c < channels; ++c) {
        inputs.push_back(input[c].data());
        outputs.push_back(output[c].data());
    }
    uint64_t hash = 1469598103934665603ull;
    uint32_t random = 12345;
    const int blocks = int(options.seconds * kRate / options.block);
    for (int b = 0; b < blocks; ++b) {
        fillInput(input, size_t(b) * size_t(options.block), random);
        const uint8_t note = uint8_t(48 + (b / 40) % 12);
        if (b % 40 == 0)
            plugin->queueMidi(0, 0x90, note, 100);
        if (b % 40 == 30)
            plugin->queueMidi(0, 0x80, note, 0);
        if (b % 6 == 5 && plugin->numParams() > 0) {
            const int index = int((nextRandom(random) >> 8) % uint32_t(plugin->numParams()));
            plugin->setParameter(index, float(nextRandom(random) >> 8) / 16777216.0f);
        }
        plugin->process(inputs.data(), outputs.data(), options.block);
        for (size_t c = 0; c < channels; ++c)
            for (float sample : output[c])
                addBits(hash, sample);
    }
    plugin->stop();
    std::printf("%016llx\n", static_cast<unsigned long long>(hash));
    return 0;
}
