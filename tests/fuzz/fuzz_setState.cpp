// Feeds arbitrary bytes to the preset text reader: the first byte picks the load mode, the rest is
// the text, handed over without a terminator. Every load must end without a crash, a sanitizer
// report or a hang, and leave the load level at 0.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../support/PresetTestInstrument.h"
#include "foundation/AM_LogSink.h"

namespace {

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

// An imported product whose template is read through a nested load.
class FuzzAdapter : public AM_PresetAdapter {
  public:
    FuzzAdapter(AM_PresetText &inText) : AM_PresetAdapter(nullptr, 0, "Pipit"), myText(inText) {
        static const AM_NamePair kModules[] = {{"VMix", "Delay2"}};
        static const AM_NamePair kAliases[] = {{"#cm", "Delay2"}, {"Vol", "Fb"}};
        static const AM_AdapterRule kRules[] = {{"Delay2", "Fb", 2, 0.5f, 50.0f}};
        setModuleRenames(kModules, 1);
        setParameterAliases(kAliases, 2);
        setRules(kRules, 1);
    }
    bool useDefaults() override { return false; }
    void loadTemplate() override {
        static const char kTemplate[] = "#AM=Pipit\n#cm=Delay2\nTime=10\n";
        myText.setState(kTemplate, int(sizeof(kTemplate) - 1), 0);
    }

  private:
    AM_PresetText &myText;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed = (AM_STD::setLogSink(&sink), true);
    (void)installed;
    if (inSize == 0)
        return 0;
    PresetTestInstrument instrument;
    FuzzAdapter adapter(instrument.text);
    instrument.model.adapters.push_back(&adapter);
    instrument.model.acceptOptions = (inData[0] & 4) != 0;
    const int mode = inData[0] % 3;
    if (mode == 2)
        instrument.model.selectedModule = 3;
    // An exact-size copy, so reading one byte past the given length is caught.
    std::vector<char> text(inData + 1, inData + inSize);
    instrument.text.setState(text.data(), int(text.size()), mode);
    if (instrument.model.stateLevel != 0)
        std::abort();
    // Whatever loaded must write and read back without trouble.
    int size = 0;
    const char *state = instrument.text.getState(&size, "#pgm=fuzz");
    std::vector<char> again(state, state + size);
    instrument.text.setState(again.data(), int(again.size()), 1);
    return 0;
}
