// Feeds arbitrary bytes to a whole instance's state load (the real audio manager, with a circuit
// that has value lists, targets, selectors, texts and arrays) and checks that what it then saves
// is a fixed point: loading its own saved text and saving again gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestProductAudioMan.h"
#include "foundation/AM_LogSink.h"

namespace {

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

testproduct::TestProductAudioMan &instance() {
    static testproduct::TestProductAudioMan *gMan = [] {
        auto *man = new testproduct::TestProductAudioMan();
        man->init();
        man->setSampleRate(44100.0);
        man->reset();
        return man;
    }();
    return *gMan;
}

std::string saved(testproduct::TestProductAudioMan &ioMan) {
    int size = 0;
    const char *text = ioMan.getState(&size, nullptr);
    return text && size > 0 ? std::string(text, std::size_t(size)) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed = (AM_STD::setLogSink(&sink), true);
    (void)installed;
    if (inSize == 0)
        return 0;
    testproduct::TestProductAudioMan &man = instance();
    // An exact-size copy, so reading one byte past the given length is caught.
    std::vector<char> text(inData, inData + inSize);
    man.setState(text.data(), int(text.size()), 0);
    const std::string first = saved(man);
    if (first.empty())
        return 0;
    man.setState(first.data(), int(first.size()), 0);
    const std::string second = saved(man);
    if (first != second)
        std::abort();
    return 0;
}
