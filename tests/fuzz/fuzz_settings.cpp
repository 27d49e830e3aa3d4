// Arbitrary bytes as the per-user published-parameters file: placing its lines never crashes, and
// afterwards every slot holds a parameter of the table or is empty, each parameter in one slot at
// most, and every slot's names can be read.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "../support/FakeSettingsHost.h"
#include "AudioModulesFrame/params/CustomParamTable.h"
#include "foundation/AM_LogSink.h"

namespace {

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

FakeSettingsHost &host() {
    static FakeSettingsHost theHost = [] {
        FakeSettingsHost made;
        made.addParameter("PCore", "Swing", "Swing", false);
        made.addParameter("VCO1", "Tune", "Oscillator 1 Tune", true);
        made.addParameter("VCO1", "Fine", "Oscillator 1 Fine Tune", true);
        made.addParameter("VCO1", "Shape", "Oscillator 1 Shape", true);
        made.addParameter("VCF", "Cut", "Filter Cutoff", true);
        made.addParameter("VCF", "Res", "Filter Resonance", true);
        made.addParameter("VCF", "Mode", "Filter Mode", false);
        return made;
    }();
    return theHost;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed = (AM_STD::setLogSink(&sink), true);
    (void)installed;
    const std::string text(reinterpret_cast<const char *>(inData), inSize);
    CustomParamTable table;
    table.setup(host());
    table.placeLines(host(), text.c_str());
    table.fillEmptySlots(host());
    std::set<int> seen;
    for (int slot = 0; slot < table.getNumSlots(); ++slot) {
        const int index = table.getInternalIDFromPublished(slot);
        if (index == -1)
            continue;
        if (!host().getParameterInfo(index, false) || !seen.insert(index).second)
            std::abort();
        if (const char *name = table.getNameFromPublished(slot))
            (void)std::string(name);
        if (const char *file = table.getFileNameFromPublished(slot))
            (void)std::string(file);
    }
    return 0;
}
