// The main job of `make demo` until the product's editions exist: reads the tuning file shipped in
// the data folder and prints its note table, formats a few values with the system's own format
// letters, then builds the test circuit through the audio manager, plays a phrase into it through
// its event input, writes the rendering to a WAV file and prints the instance's state text.
//
//   kestrel2_demo [file.wav]      (default "build/demo.wav")
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AM_Files/AM_TuneFile.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiEvent.h"
#include "demo/WavWriter.h"
#include "foundation/AM_STD.h"
#include "support/TestProductAudioMan.h"

namespace {
constexpr const char *kTuningPath = KESTREL_DATA_DIR "/tunings/just-intonation-c.tun";
constexpr const char *kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool readText(const char *inPath, std::string &outText) {
    std::ifstream file(inPath, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    outText = text.str();
    return true;
}

// MIDI note 69 sounds at 440 Hz.
double frequencyOf(double inNote) {
    return 440.0 * std::pow(2.0, (inNote - 69.0) / 12.0);
}

void printNoteTable(const AM_TuneFile &inTuning) {
    std::puts("note\tname\ttarget\tcents off equal temperament\tHz");
    for (int note = 0; note < AM_TuneFile::kNoteCount; ++note) {
        const double target = inTuning.getTargetNote(note);
        char line[128];
        AM_STD::sprintv(line, "%d\t%s%d\t%.5f\t%.3f\t%.3f", note, kNoteNames[note % 12], note / 12 - 1,
                        target, (target - note) * 100.0, frequencyOf(target));
        std::puts(line);
    }
}

void printFormatSamples() {
    std::puts("\nThe format letters:");
    char line[128];
    AM_STD::sprintv(line, "  %%d %d, %%u %u, %%x %x, %%X %X, %%c %c", -1234, 4000000000u, 48879, 48879, 'K');
    std::puts(line);
    AM_STD::sprintv(line, "  %%s %s, %%f %f, %%.4f %.4f, %%.0f %.0f", "Kestrel", 7.1f, 3.14159265, 2.7);
    std::puts(line);
    AM_STD::sprintv(line, "  ties go to the even digit: 0.125 -> %.2f, 0.375 -> %.2f", 0.125, 0.375);
    std::puts(line);
    char small[12];
    AM_STD::sprintv(small, "%s", "a text longer than its buffer");
    AM_STD::sprintv(line, "  a 12-byte buffer keeps \"%s\"", small);
    std::puts(line);
}
// --- the audio manager renders the test circuit ------------------------------------------------

constexpr const char *kDefaultWavPath = "build/demo.wav";
constexpr int kSampleRate = 44100;
constexpr int kHostBlock = 441; // 10 ms, not a whole number of the engine's 16-sample chunks
constexpr int kSeconds = 4;
constexpr int kStepSamples = kSampleRate / 4; // an eighth note at 120 beats per minute

// A rising and falling C major phrase; the second half switches the tone to its square wave.
constexpr int kPhrase[] = {60, 64, 67, 72, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79, 84, 0};

struct TimedEvent {
    int64_t sample;
    AM_MidiEvent event;
};

std::vector<TimedEvent> phraseEvents(int inWaveIndex) {
    std::vector<TimedEvent> events;
    const int count = int(sizeof kPhrase / sizeof kPhrase[0]);
    for (int step = 0; step < count && kPhrase[step] > 0; ++step) {
        const int64_t on = int64_t(step) * kStepSamples, off = on + kStepSamples * 9 / 10;
        events.push_back({on, {AM_EventType::kNote, kPhrase[step], 0.8f, 0.0f, 0}});
        events.push_back({off, {AM_EventType::kNote, kPhrase[step], 0.0f, 0.0f, 0}});
    }
    // A parameter change by event (type 7) lands at once, not at its offset.
    events.push_back(
        {int64_t(count / 2) * kStepSamples, {AM_EventType::kParameter, inWaveIndex, 1.0f, 0.0f, 0}});
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent &a, const TimedEvent &b) { return a.sample < b.sample; });
    return events;
}

void printCircuit(AM_AudioMan &inMan) {
    std::printf("\nThe test circuit through the audio manager (%d modules, %d parameters):\n",
                inMan.getNumModules(), inMan.getNumParameters(false));
    for (int i = 0; i < inMan.getNumModules(); ++i)
        std::printf("  %d  %s\n", i, inMan.getModuleName(i));
}

// Plays the phrase in host blocks of kHostBlock samples; events go through the audio manager's
// event input just before the block that holds them, with their offset inside it.
bool renderPhrase(testproduct::TestProductAudioMan &ioMan, WavWriter &ioWav) {
    const std::vector<TimedEvent> events = phraseEvents(ioMan.indexOf("Tone", "Wave"));
    std::vector<float> left(kHostBlock), right(kHostBlock);
    AM_RenderContext &context = *ioMan.getRenderContext();
    size_t next = 0;
    for (int64_t start = 0; start < int64_t(kSeconds) * kSampleRate; start += kHostBlock) {
        for (; next < events.size() && events[next].sample < start + kHostBlock; ++next) {
            const AM_MidiEvent &event = events[next].event;
            ioMan.receiveEvent(event.type, event.data, event.value, event.value2,
                               int32_t(events[next].sample - start));
        }
        context.blockLength = kHostBlock;
        context.outputs[0] = left.data();
        context.outputs[1] = right.data();
        context.inputs[0] = context.inputs[1] = nullptr;
        ioMan.processBlock();
        if (!ioWav.write(left.data(), right.data(), kHostBlock))
            return false;
    }
    return true;
}

int renderDemo(const std::string &inWavPath) {
    testproduct::TestProductAudioMan man;
    man.init();
    man.setSampleRate(kSampleRate);
    man.reset();
    printCircuit(man);

    WavWriter wav;
    if (!wav.open(inWavPath, kSampleRate) || !renderPhrase(man, wav) || !wav.close()) {
        std::fprintf(stderr, "Kestrel 2 demo: %s\n", wav.error().c_str());
        return 1;
    }
    man.stopProcessing();
    const double peakDb = wav.peak() > 0.0f ? 20.0 * std::log10(double(wav.peak())) : -INFINITY;
    std::printf("\nRendered %d notes in host blocks of %d samples at %d Hz.\n", int(std::size(kPhrase)) - 1,
                kHostBlock, kSampleRate);
    std::printf("Wrote %s: %lld frames, %.3f s, peak %.4f (%.1f dBFS)\n", inWavPath.c_str(),
                static_cast<long long>(wav.frames()), wav.seconds(), double(wav.peak()), peakDb);

    int size = 0;
    const char *state = man.getState(&size, nullptr);
    std::printf("\nThe instance's state text (getState, %d bytes):\n", size);
    if (state && size > 0)
        std::fwrite(state, 1, strnlen(state, size_t(size)), stdout); // the size counts the terminator
    std::puts("");
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::printf("usage: %s [file.wav]   (default %s)\n", argv[0], kDefaultWavPath);
        return 0;
    }
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [file.wav]   (default %s)\n", argv[0], kDefaultWavPath);
        return 2;
    }
    const std::string wavPath = argc == 2 ? argv[1] : kDefaultWavPath;
    std::string text;
    if (!readText(kTuningPath, text)) {
        std::fprintf(stderr, "Kestrel 2 demo: can't read %s\n", kTuningPath);
        return 1;
    }
    std::printf("Kestrel 2 demo: tuning file %s\n\n", kTuningPath);
    const AM_TuneFile tuning("tun", text.c_str());
    printNoteTable(tuning);
    printFormatSamples();
    return renderDemo(wavPath);
}
