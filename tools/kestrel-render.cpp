// The offline renderer: plays one edition of the product in process, the way a host would, and
// writes what it renders to a WAV file. Instruments play a phrase (or a standard MIDI file);
// effect editions process a built-in signal of noise bursts and a sweep, then silence, so their
// tails are heard. It prints peak and RMS level and the speed as a multiple of real time, and fails
// on a sample that is not finite or an instrument that stays silent (exit code 3). An edition whose
// circuit holds no module renders nothing (exit code 4).
//
//   kestrel-render EDITION [--midi FILE] [--seconds S] [--rate HZ] [--block N] [--out FILE]
//   kestrel-render --init-patch EDITION|PipitTemplate|KestrelPXTemplate FILE
//   kestrel-render --plugin FILE.so [--midi FILE] [--seconds S] [--rate HZ] [--block N] [--out FILE]
//
// EDITION is a code ('QXT2', 'QXT3', 'QXF2', 'vrQ0', 'QXVX') or an edition name ("Kestrel2", "Pipit",
// "Kestrelize", "KRev", "KestrelVX"). --init-patch writes the edition's default patch: the edition
// built from its modules' defaults, a few values set for a plain, audible sound, and the header the
// product's patches carry (its source list cut to the patch's count, refused when a selector points
// past it); or one of the full edition's import templates.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "demo/InitPatches.h"
#include "demo/MidiFile.h"
#include "demo/WavWriter.h"
#include "host/VstHost.h"
#include "product/Kestrel_AudioMan.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
constexpr int kExitBadAudio = 3;
constexpr int kExitNoCircuit = 4; // the edition builds no module below its parameter core

struct Options {
    PluginId id = 0;
    std::string edition;
    std::string midiPath;
    double seconds = 0.0; // 0: the phrase or file, then a tail
    int rate = 44100;
    int block = 441; // 10 ms, not a whole number of the engine's 16-sample chunks
    std::string out;
};

void usage(FILE *inTo) {
    std::fprintf(
        inTo,
        "usage: kestrel-render EDITION [--midi FILE] [--seconds S] [--rate HZ] [--block N] "
        "[--out FILE]\n       kestrel-render --init-patch EDITION|PipitTemplate|KestrelPXTemplate FILE\n"
        "       kestrel-render --plugin FILE.so [options as above]\n"
        "EDITION: QXT2 (Kestrel2), QXT3 (Pipit), QXF2 (Kestrelize), vrQ0 (KRev), QXVX (KestrelVX)\n");
}

// Matches either the four characters packed in the id, highest byte first, or the edition's name,
// both case-sensitive. An id of 0x51585432 reads as QXT2. outId is left alone when nothing
// matches.
bool parseEdition(const std::string &inText, PluginId &outId) {
    for (int i = 0; i < kEditionCount; ++i) {
        const AM_EditionRecord &edition = kEditionTable[i];
        char code[5] = {char(edition.pluginId >> 24), char(edition.pluginId >> 16),
                        char(edition.pluginId >> 8), char(edition.pluginId), 0};
        if (inText == code || inText == edition.name) {
            outId = edition.pluginId;
            return true;
        }
    }
    return false;
}

std::string codeText(PluginId inId) {
    return {char(inId >> 24), char(inId >> 16), char(inId >> 8), char(inId)};
}

// Any id not named here is treated as an instrument: it gets the phrase, a silent input and the
// check for silence at the end.
bool isEffect(PluginId inId) {
    return inId == makePluginId("QXF2") || inId == makePluginId("vrQ0");
}

// The whole text must be a number, so 441x fails at *end. The range test is a negated condition
// because a NaN fails both comparisons and is turned away with the rest. outValue changes only on
// success.
bool parseNumber(const char *inText, double inLow, double inHigh, double &outValue) {
    char *end = nullptr;
    const double value = std::strtod(inText, &end);
    if (!end || *end || !(value >= inLow && value <= inHigh))
        return false;
    outValue = value;
    return true;
}

// --- what the edition plays ------------------------------------------------------------------------

constexpr int kPhrase[] = {60, 64, 67, 72, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79, 84};
constexpr double kStepSeconds = 0.25; // eighth notes at 120 beats per minute
constexpr double kTailSeconds = 2.0;

// Fifteen notes, each held for 90 percent of its step: the first runs from 0 to 0.225 s and the
// next starts at 0.25 s. The last note-off falls at 3.725 s, so with the tail the phrase renders
// as 5.725 s.
std::vector<TimedMidiMessage> phraseMessages() {
    std::vector<TimedMidiMessage> messages;
    for (size_t step = 0; step < std::size(kPhrase); ++step) {
        const double on = double(step) * kStepSeconds;
        messages.push_back({on, 0x90, uint8_t(kPhrase[step]), 100});
        messages.push_back({on + kStepSeconds * 0.9, 0x80, uint8_t(kPhrase[step]), 0});
    }
    // Both render loops stop at the first message past the block and take the last entry as the
    // end, so the list must be in time order. The stable sort keeps messages of equal time in the
    // order they were added.
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const TimedMidiMessage &a, const TimedMidiMessage &b) { return a.seconds < b.seconds; });
    return messages;
}

// The effect editions' input: two noise bursts, a rising sine sweep, then silence for the tail.
class EffectSignal {
  public:
    explicit EffectSignal(int inRate) : myRate(inRate) {}
    float sample(int64_t inIndex) {
        const double t = double(inIndex) / myRate;
        // The generator steps on each call, in the silent stretches too, so the noise depends on
        // how many samples were drawn before, not on inIndex. The fixed start value makes it the
        // same in each run.
        myNoise = myNoise * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, map to -1 up to just below 1; a float holds integers of
        // that size exactly.
        const float noise = float(myNoise >> 8) * (2.0f / 16777216.0f) - 1.0f;
        if (t < 0.3)
            return 0.5f * noise * float(fade(t, 0.0, 0.3));
        if (t >= 0.6 && t < 0.7)
            return 0.5f * noise * float(fade(t, 0.6, 0.7));
        if (t >= 1.0 && t < 2.5) {
            // Exponential sweep from 100 Hz to 8 kHz: phase = 2 pi f0 T (k^(t/T) - 1) / ln k.
            const double T = 1.5, f0 = 100.0, k = 80.0, u = t - 1.0;
            // The frequency at u is 100 * 80^(u / 1.5): 100 Hz at the start, about 894 Hz halfway
            // and 8000 Hz at the end. The phase comes from the index alone, so the block size does
            // not change the sweep.
            const double phase = 2.0 * M_PI * f0 * T * (std::pow(k, u / T) - 1.0) / std::log(k);
            return 0.25f * float(std::sin(phase) * fade(t, 1.0, 2.5));
        }
        return 0.0f;
    }
    static constexpr double kSeconds = 2.5;

  private:
    // 5 ms fades at both ends of a segment.
    static double fade(double inT, double inStart, double inEnd) {
        // The nearer end of the segment decides: 2.5 ms from it the gain is 0.5, and from 5 ms on
        // it is 1. Without the fades the segments would start and stop with clicks.
        return std::clamp(std::min(inT - inStart, inEnd - inT) / 0.005, 0.0, 1.0);
    }
    int myRate;
    uint32_t myNoise = 22222u;
};

// Hands one MIDI message to the engine the way the VST 2.4 wrapper does.
void sendMessage(Kestrel_AudioMan &ioMan, const TimedMidiMessage &inMessage, int32_t inOffset) {
    // The low nibble is the channel, which only the controller case passes on. System messages
    // (0xF0) reach the default and are dropped.
    const int kind = inMessage.status & 0xF0;
    switch (kind) {
    case 0x80:
    case 0x90: // key and velocity travel as values; velocity 0 ends the note
        ioMan.receiveEvent(AM_EventType::kNote, 0, float(inMessage.data1),
                           kind == 0x90 ? float(inMessage.data2) : 0.0f, inOffset);
        break;
    case 0xA0:
        // The factor is 1 / 127, so 0 to 127 becomes 0 to 1. The first value is the key here, and
        // -1 for the pressure of a whole channel below.
        ioMan.receiveEvent(AM_EventType::kPressure, inMessage.data1, inMessage.data2 * 0.007874016f, 0.0f,
                           inOffset);
        break;
    case 0xD0:
        ioMan.receiveEvent(AM_EventType::kPressure, -1, inMessage.data1 * 0.007874016f, 0.0f, inOffset);
        break;
    case 0xE0:
        // Two 7-bit halves, the low one first, make 0 to 16383 with 8192 as the centre, and the
        // factor is 1 / 8192. Data bytes 0 and 64 give 0, 0 and 0 give -1, and 127 and 127 give
        // 8191 / 8192, just under 1.
        ioMan.receiveEvent(AM_EventType::kPitchBend, 0,
                           float((inMessage.data2 << 7 | inMessage.data1) - 8192) * 0.00012207031f, 0.0f,
                           inOffset);
        break;
    case 0xB0:
        ioMan.processMidiController(uint8_t(inMessage.status & 0x0F), inMessage.data1, inMessage.data2, 0);
        break;
    case 0xC0: {
        char name[64];
        ioMan.programChange(inMessage.data1, name, sizeof name);
        break;
    }
    default:
        break;
    }
}

// --- rendering --------------------------------------------------------------------------------------

struct Levels {
    double peak = 0.0;
    double sumSquares = 0.0;
    int64_t samples = 0;
    int64_t nonFinite = 0;
    void add(const float *inSamples, int inCount) {
        for (int i = 0; i < inCount; ++i) {
            const float s = inSamples[i];
            // A single NaN would turn the sum into NaN for the rest of the render, so such samples
            // are counted and left out. They still count in samples, so the RMS takes them as
            // zeros.
            if (!std::isfinite(s)) {
                ++nonFinite;
                continue;
            }
            peak = std::max(peak, double(std::fabs(s)));
            sumSquares += double(s) * s;
        }
        samples += inCount;
    }
    // A value of 1.0 gives 0 dB and 0.5 about -6.0; silence gives minus infinity without taking a
    // logarithm of 0.
    static double dB(double inValue) { return inValue > 0.0 ? 20.0 * std::log10(inValue) : -INFINITY; }
};

// Renders an edition straight through its engine, with no plug-in interface between. Notes come
// from the MIDI file when one is given, else an instrument plays the phrase; an effect gets the
// test signal in either case. The result is the process's exit code.
int render(const Options &inOptions) {
    std::vector<TimedMidiMessage> messages;
    const bool effect = isEffect(inOptions.id);
    double seconds = inOptions.seconds;
    if (!inOptions.midiPath.empty()) {
        std::string error;
        if (!readMidiFile(inOptions.midiPath, messages, error)) {
            std::fprintf(stderr, "kestrel-render: %s\n", error.c_str());
            return kExitFailed;
        }
    } else if (!effect) {
        messages = phraseMessages();
    }
    // Without --seconds, an effect with no MIDI file runs for the 2.5 s of its signal plus the
    // tail, 4.5 s in all; a MIDI file that ends later makes it longer.
    if (seconds <= 0.0) {
        const double last = messages.empty() ? 0.0 : messages.back().seconds;
        seconds = std::max(last, effect ? EffectSignal::kSeconds : 0.0) + kTailSeconds;
    }

    auto man = createProductAudioMan(inOptions.id);
    man->setRenderMode(1); // offline
    man->init();
    man->setSampleRate(inOptions.rate);
    man->reset();
    // Checked before the WAV file is opened, so an edition without a circuit leaves no file
    // behind.
    if (man->getNumModules() <= 2) { // "main" and "PCore" alone
        std::printf("%s (%s) has no circuit of modules: nothing to render\n",
                    man->getPluginInfo()->displayName, codeText(inOptions.id).c_str());
        return kExitNoCircuit;
    }

    WavWriter wav;
    if (!wav.open(inOptions.out, inOptions.rate)) {
        std::fprintf(stderr, "kestrel-render: %s\n", wav.error().c_str());
        return kExitFailed;
    }
    const int64_t frames = int64_t(std::llround(seconds * inOptions.rate));
    const int block = inOptions.block;
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block)),
        input(static_cast<size_t>(block));
    EffectSignal signal(inOptions.rate);
    AM_RenderContext &context = *man->getRenderContext();
    Levels levels;
    size_t next = 0;
    double engineSeconds = 0.0;
    for (int64_t start = 0; start < frames; start += block) {
        // The last block may be short: 4.5 s at 44100 Hz is 198450 frames, which is 387 blocks of
        // 512 and one of 306.
        const int n = int(std::min<int64_t>(block, frames - start));
        // next carries on across blocks, so each message is sent once. With --block 512 at 44100
        // Hz, a note at 0.25 s is frame 11025: it waits until the block that starts at 10752 and
        // goes out with offset 273.
        for (; next < messages.size(); ++next) {
            const int64_t at = int64_t(std::llround(messages[next].seconds * inOptions.rate));
            if (at >= start + n)
                break;
            sendMessage(*man, messages[next], int32_t(std::max<int64_t>(at - start, 0)));
        }
        for (int i = 0; i < n; ++i)
            input[size_t(i)] = effect ? signal.sample(start + i) : 0.0f;
        context.blockLength = n;
        context.inputs[0] = context.inputs[1] = input.data();
        context.outputs[0] = left.data();
        context.outputs[1] = right.data();
        // Only processBlock is timed; making the input, sending messages and writing the file stay
        // out of the real-time figure.
        const auto before = std::chrono::steady_clock::now();
        man->processBlock();
        engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        levels.add(left.data(), n);
        levels.add(right.data(), n);
        if (!wav.write(left.data(), right.data(), n)) {
            std::fprintf(stderr, "kestrel-render: %s\n", wav.error().c_str());
            return kExitFailed;
        }
    }
    man->stopProcessing();
    if (!wav.close()) {
        std::fprintf(stderr, "kestrel-render: %s\n", wav.error().c_str());
        return kExitFailed;
    }

    // Left and right are pooled, so samples is twice the number of frames.
    const double rms = levels.samples > 0 ? std::sqrt(levels.sumSquares / double(levels.samples)) : 0.0;
    std::printf("%s (%s): %.2f s at %d Hz in host blocks of %d, %s\n", man->getPluginInfo()->displayName,
                codeText(inOptions.id).c_str(), double(frames) / inOptions.rate, inOptions.rate, block,
                effect                       ? "the built-in test signal"
                : inOptions.midiPath.empty() ? "the phrase"
                                             : inOptions.midiPath.c_str());
    std::printf("  wrote %s: peak %.1f dBFS, RMS %.1f dBFS, %.1f x real time\n", inOptions.out.c_str(),
                Levels::dB(levels.peak), Levels::dB(rms),
                engineSeconds > 0.0 ? double(frames) / inOptions.rate / engineSeconds : 0.0);
    // Tested once the file is closed and the levels are printed, so a bad render can still be
    // examined.
    if (levels.nonFinite > 0) {
        std::fprintf(stderr, "kestrel-render: %lld samples are not finite\n",
                     static_cast<long long>(levels.nonFinite));
        return kExitBadAudio;
    }
    // A peak below 1e-5, or -100 dBFS, counts as silence.
    if (!effect && levels.peak < 1e-5) {
        std::fprintf(stderr, "kestrel-render: the instrument stayed silent\n");
        return kExitBadAudio;
    }
    return 0;
}

// Renders through any Linux VST 2.4 plug-in file, loaded the way a host loads it, offline.
int renderPlugin(const Options &inOptions, const std::string &inPath) {
    std::string error;
    auto plugin = vsthost::Plugin::load(inPath, &error);
    if (!plugin) {
        std::fprintf(stderr, "kestrel-render: %s\n", error.c_str());
        return kExitFailed;
    }
    const bool effect = !plugin->isSynth();
    std::vector<TimedMidiMessage> messages;
    if (!inOptions.midiPath.empty()) {
        if (!readMidiFile(inOptions.midiPath, messages, error)) {
            std::fprintf(stderr, "kestrel-render: %s\n", error.c_str());
            return kExitFailed;
        }
    } else if (!effect) {
        messages = phraseMessages();
    }
    double seconds = inOptions.seconds;
    if (seconds <= 0.0) {
        const double last = messages.empty() ? 0.0 : messages.back().seconds;
        seconds = std::max(last, effect ? EffectSignal::kSeconds : 0.0) + kTailSeconds;
    }
    // Set before start, so the plug-in hears offline if it asks while being set up. load has
    // already opened the effect, and questions asked there got the default level.
    plugin->processLevel = vst2::ProcessLevel::kOffline;
    plugin->start(inOptions.rate, inOptions.block);
    WavWriter wav;
    if (!wav.open(inOptions.out, inOptions.rate)) {
        std::fprintf(stderr, "kestrel-render: %s\n", wav.error().c_str());
        return kExitFailed;
    }
    const int64_t frames = int64_t(std::llround(seconds * inOptions.rate));
    const int block = inOptions.block;
    // Enough channels for the larger of the two counts, and at least two so that out[1] exists. A
    // plug-in with 1 input and 6 outputs gets 6 buffers of each kind.
    const size_t channels = size_t(std::max({plugin->numInputs(), plugin->numOutputs(), 2}));
    std::vector<std::vector<float>> in(channels, std::vector<float>(size_t(block))), out = in;
    std::vector<float *> ins, outs;
    // The buffers keep their size from here on, so these pointers hold for the whole render.
    for (size_t c = 0; c < channels; ++c) {
        ins.push_back(in[c].data());
        outs.push_back(out[c].data());
    }
    EffectSignal signal(inOptions.rate);
    Levels levels;
    size_t next = 0;
    double pluginSeconds = 0.0;
    for (int64_t start = 0; start < frames; start += block) {
        const int n = int(std::min<int64_t>(block, frames - start));
        for (; next < messages.size(); ++next) {
            const int64_t at = int64_t(std::llround(messages[next].seconds * inOptions.rate));
            if (at >= start + n)
                break;
            // Waits in the plugin's queue until the process call below, which hands the events
            // over and empties the queue.
            plugin->queueMidi(int32_t(std::max<int64_t>(at - start, 0)), messages[next].status,
                              messages[next].data1, messages[next].data2);
        }
        // Each channel draws further numbers from the one generator, so the noise bursts differ
        // between channels, while the sweep depends on the index and is the same in all of them.
        for (auto &channel : in)
            for (int i = 0; i < n; ++i)
                channel[size_t(i)] = effect ? signal.sample(start + i) : 0.0f;
        const auto before = std::chrono::steady_clock::now();
        plugin->process(ins.data(), outs.data(), n);
        pluginSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        // A single output goes to both sides of the file. Outputs past the second are neither
        // measured nor written.
        float *right = plugin->numOutputs() >= 2 ? out[1].data() : out[0].data();
        levels.add(out[0].data(), n);
        levels.add(right, n);
        if (!wav.write(out[0].data(), right, n)) {
            std::fprintf(stderr, "kestrel-render: %s\n", wav.error().c_str());
            return kExitFailed;
        }
    }
    plugin->stop();
    if (!wav.close()) {
        std::fprintf(stderr, "kestrel-render: %s\n", wav.error().c_str());
        return kExitFailed;
    }
    const double rms = levels.samples > 0 ? std::sqrt(levels.sumSquares / double(levels.samples)) : 0.0;
    // The name can still be asked for here: stop suspends the effect but leaves it open.
    std::printf("%s (%s): %.2f s at %d Hz in host blocks of %d\n", plugin->effectName().c_str(),
                inPath.c_str(), double(frames) / inOptions.rate, inOptions.rate, block);
    std::printf("  wrote %s: peak %.1f dBFS, RMS %.1f dBFS, %.1f x real time\n", inOptions.out.c_str(),
                Levels::dB(levels.peak), Levels::dB(rms),
                pluginSeconds > 0.0 ? double(frames) / inOptions.rate / pluginSeconds : 0.0);
    if (levels.nonFinite > 0) {
        std::fprintf(stderr, "kestrel-render: %lld samples are not finite\n",
                     static_cast<long long>(levels.nonFinite));
        return kExitBadAudio;
    }
    return 0;
}

// --- default patches ------------------------------------------------------------------------------

int writeInitPatch(const std::string &inEdition, const std::string &inPath) {
    std::string text, error;
    if (!makeInitPatch(inEdition.c_str(), text, error)) {
        std::fprintf(stderr, "kestrel-render: %s\n", error.c_str());
        return kExitFailed;
    }
    std::ofstream file(inPath, std::ios::binary);
    file.write(text.data(), std::streamsize(text.size()));
    // A failed open or write leaves the stream in a failed state, and flush pushes out what is
    // still buffered, so this one test covers all three.
    if (!file.flush()) {
        std::fprintf(stderr, "kestrel-render: can't write %s\n", inPath.c_str());
        return kExitFailed;
    }
    std::printf("wrote %s (%zu bytes)\n", inPath.c_str(), text.size());
    return 0;
}

} // namespace

// The first argument picks the mode: help, a default patch, a plug-in file or an edition. Only the
// last two read options, which start at index 3 after --plugin and its path, and at 2 after an
// edition.
int main(int argc, char **argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        usage(stdout);
        return 0;
    }
    if (argc >= 2 && !std::strcmp(argv[1], "--init-patch")) {
        if (argc != 4) {
            usage(stderr);
            return kExitUsage;
        }
        return writeInitPatch(argv[2], argv[3]);
    }
    Options options;
    std::string pluginPath;
    int firstOption = 2;
    if (argc >= 3 && !std::strcmp(argv[1], "--plugin")) {
        pluginPath = argv[2];
        firstOption = 3;
        options.out = "render-plugin.wav";
    } else if (argc < 2 || !parseEdition(argv[1], options.id)) {
        if (argc >= 2)
            std::fprintf(stderr, "kestrel-render: unknown edition '%s'\n", argv[1]);
        usage(stderr);
        return kExitUsage;
    }
    // Set before the options are read, so --out replaces it. QXT2 gives demo-QXT2.wav.
    if (pluginPath.empty())
        options.out = "demo-" + codeText(options.id) + ".wav";
    // Each option takes a value, so the loop moves on by two arguments. When an option is
    // repeated, the last one holds.
    for (int i = firstOption; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kestrel-render: %s needs a value\n", flag.c_str());
            return kExitUsage;
        }
        const char *value = argv[++i];
        double number = 0.0;
        if (flag == "--midi") {
            options.midiPath = value;
        } else if (flag == "--out") {
            options.out = value;
        } else if (flag == "--seconds" && parseNumber(value, 0.01, 3600.0, number)) {
            // The lower limit of 0.01 keeps 0 free to mean that no length was given.
            options.seconds = number;
        } else if (flag == "--rate" && parseNumber(value, 8000.0, 384000.0, number)) {
            // A fraction is dropped: 44100.9 becomes 44100.
            options.rate = int(number);
        } else if (flag == "--block" && parseNumber(value, 1.0, 8192.0, number)) {
            options.block = int(number);
        } else {
            // An unknown flag and a number that is malformed or out of range both end here, since
            // parsing is part of each branch's condition.
            std::fprintf(stderr, "kestrel-render: bad option %s %s\n", flag.c_str(), value);
            usage(stderr);
            return kExitUsage;
        }
    }
    return pluginPath.empty() ? render(options) : renderPlugin(options, pluginPath);
}
