// Arbitrary bytes as a program file a user opens, read the way the product reads each kind and
// applied to a real instance of the full edition: the first byte picks the kind (".fxp" program,
// ".vstpreset" preset, ".kpr" preset text, ".tun" tuning), the rest is the file. Nothing crashes,
// reads outside the bytes or loops; a tuning's every target note stays within its range.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/TempFolder.h"

#include "AM_Files/AM_TuneFile.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "foundation/AM_ProgramFiles.h"
#include "product/ProductRig.h"

namespace {

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};
void silentConsole(std::string_view, void *) {}

Kestrel_AudioMan &instance() {
    static TempFolder folders;
    static const bool environment = [] {
        for (const char *name : {"KESTREL_PROGRAM_FILES", "KESTREL_DOCUMENTS", "KESTREL_PUBLIC_DOCUMENTS",
                                 "KESTREL_DESKTOP"})
            ::setenv(name, folders.file(name).c_str(), 1);
        return true;
    }();
    (void)environment;
    static std::unique_ptr<Kestrel_AudioMan> theInstance =
        productrig::makeEdition(productrig::code("QXT2"), 44100.0);
    return *theInstance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool quiet = (AM_STD::setLogSink(&sink), AM_Console::setSink(&silentConsole, nullptr), true);
    (void)quiet;
    if (inSize < 1)
        return 0;
    const int kind = inData[0] % 4;
    // A copy of exactly the file's bytes, so a read past them is a sanitizer report.
    const std::unique_ptr<char[]> file(new char[inSize - 1 ? inSize - 1 : 1]);
    std::copy(inData + 1, inData + inSize, file.get());
    const char *bytes = file.get();
    const int64_t size = int64_t(inSize - 1);
    Kestrel_AudioMan &man = instance();

    switch (kind) {
    case 0: { // ".fxp": a chunk program's chunk is a state text
        int32_t chunkSize = 0;
        if (checkFxProgram(bytes, size, chunkSize) == AM_FxpCheck::kChunk)
            man.setState(bytes + sizeof(AM_FxProgramHeader), chunkSize, 0);
        break;
    }
    case 1: { // ".vstpreset": the component chunk holds the state text
        AM_VstPresetFile preset;
        if (readVstPresetFile(bytes, size, preset) != AM_VstPresetCheck::kOk)
            break;
        int64_t offset = 0, length = 0;
        if (findComponentStateText(bytes + preset.component.offset, preset.component.size, offset, length) &&
            length > 0 && length < 0x7FFFFFFF)
            man.setState(bytes + preset.component.offset + offset, int(length), 0);
        break;
    }
    case 2: // ".kpr": the whole file is a preset text
        if (size > 0)
            man.setState(bytes, int(size), 0);
        break;
    default: { // ".tun": a text; the tuning keeps every target within its range
        const std::string text(bytes, size_t(size));
        AM_TuneFile tuning("tun", text.c_str());
        for (int note = 0; note < AM_TuneFile::kNoteCount; ++note) {
            const float target = tuning.getTargetNote(note);
            if (!std::isfinite(target) || target > AM_TuneFile::kMaxTargetNote) {
                std::fprintf(stderr, "note %d tuned to %f\n", note, double(target));
                std::abort();
            }
        }
        break;
    }
    }
    return 0;
}
