// The main job of `make demo` until the product renders sound: reads the tuning file shipped in
// the data folder and prints its note table, then formats a few values with the system's own
// format letters.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "AM_Files/AM_TuneFile.h"
#include "foundation/AM_STD.h"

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
} // namespace

int main() {
    std::string text;
    if (!readText(kTuningPath, text)) {
        std::fprintf(stderr, "Kestrel 2 demo: can't read %s\n", kTuningPath);
        return 1;
    }
    std::printf("Kestrel 2 demo: tuning file %s\n\n", kTuningPath);
    const AM_TuneFile tuning("tun", text.c_str());
    printNoteTable(tuning);
    printFormatSamples();
    return 0;
}
