// Arbitrary bytes as the state text a host hands back, for the real editions: the first byte picks
// the edition, the rest is the text. Loading it never crashes; the state it leaves is a fixed point
// (set, get, set, get gives the same text twice); and the instance then plays a few blocks with
// notes (instruments) or loud input (effects) whose every sample is finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "product/ProductRig.h"

namespace {

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};
void silentConsole(std::string_view, void *) {}

constexpr const char *kEditions[] = {"QXT2", "QXT3", "QXF2", "vrQ0"};

// One instance per edition for the whole run (making one costs far more than an input); its
// folders lie in a temporary folder of the run.
Kestrel_AudioMan &edition(int inIndex) {
    static TempFolder folders;
    static const bool environment = [] {
        for (const char *name : {"KESTREL_PROGRAM_FILES", "KESTREL_DOCUMENTS", "KESTREL_PUBLIC_DOCUMENTS",
                                 "KESTREL_DESKTOP"})
            ::setenv(name, folders.file(name).c_str(), 1);
        return true;
    }();
    (void)environment;
    static std::unique_ptr<Kestrel_AudioMan> instances[4];
    if (!instances[inIndex])
        instances[inIndex] = productrig::makeEdition(productrig::code(kEditions[inIndex]), 44100.0);
    return *instances[inIndex];
}

void fail(const char *inWhat, const std::string &inFirst, const std::string &inSecond) {
    std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", inWhat, inFirst.c_str(), inSecond.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool quiet = (AM_STD::setLogSink(&sink), AM_Console::setSink(&silentConsole, nullptr), true);
    (void)quiet;
    if (inSize < 1)
        return 0;
    const int index = inData[0] % 4;
    Kestrel_AudioMan &man = edition(index);
    const std::string text(reinterpret_cast<const char *>(inData) + 1, inSize - 1);

    man.setState(text.c_str(), int(text.size()) + 1, 1);
    const std::string first = productrig::stateOf(man);
    man.setState(first.c_str(), int(first.size()) + 1, 1);
    const std::string second = productrig::stateOf(man);
    if (second != first)
        fail("a saved state does not load back to itself", first, second);

    std::vector<float> input(512);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(0.5 * std::sin(0.05 * double(i)));
    if (index < 2)
        for (float key : {36.0f, 60.0f, 84.0f})
            man.receiveEvent(AM_EventType::kNote, 0, key, 127.0f, 0);
    const productrig::Stereo out = productrig::render(man, 512, 128, index < 2 ? std::vector<float>{} : input);
    if (!productrig::allFinite(out.left) || !productrig::allFinite(out.right))
        fail("a loaded state plays samples that are not finite", second, "");
    if (index < 2)
        for (float key : {36.0f, 60.0f, 84.0f})
            man.receiveEvent(AM_EventType::kNote, 0, key, 0.0f, 0);
    man.reset();
    return 0;
}
