// Feeds arbitrary bytes to the script compiler and machine as whole script sections: the data is
// split at zero bytes into sections that run one after the other in one context, as the sections
// of one preset read do. The engine side is a keyword manager with a float and an int property
// (with subscripts) and a method that takes values and whole arrays. Every section must end
// without a crash, a sanitizer report or a hang, and leave the context usable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioModulesFrame/script/AMM_ObjectProperty.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/KeyWordMan.h"
#include "foundation/AM_LogSink.h"

namespace {

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

// A value cell reached by Mod[i].Value (float) or Mod.Count (int).
class CellProperty : public AMM_ObjectProperty {
  public:
    explicit CellProperty(bool inInt) { valueType = inInt ? 1 : 0; }
    int32_t getInt() override { return static_cast<int32_t>(myCells[slot()]); }
    float getFloat() override { return myCells[slot()]; }
    void setInt(int32_t inValue) override { myCells[slot()] = static_cast<float>(inValue); }
    void setFloat(float inValue) override { myCells[slot()] = inValue; }

  private:
    int slot() const { return subscripts[0] & 3; }
    float myCells[4] = {};
};

// Mod.take(float, int, float array, int array): checks the array slots it is given.
class TakeMethod : public AMM_ObjectMethod {
  public:
    TakeMethod() : AMM_ObjectMethod("IFIfi") {}
    int32_t callInt(AM_ScriptContext *inContext) override {
        int floats = 0, ints = 0;
        const float *f = inContext->floatArray(args[3].asInt, &floats);
        const int32_t *i = inContext->intArray(args[4].asInt, &ints);
        int32_t sum = 0;
        if (f && floats > 0)
            sum += static_cast<int32_t>(f[floats - 1] != 0.0f);
        if (i && ints > 0)
            sum += i[ints - 1] & 1;
        return sum + (args[2].asInt & 1);
    }
    float callFloat(AM_ScriptContext *) override { return args[1].asFloat; }
};

class FuzzKeyWords : public KeyWordMan {
  public:
    AMM_ObjectProperty *findProperty(const char *inPath) override {
        AMM_ObjectProperty *p = nullptr;
        if (std::strcmp(inPath, "Mod@.Value") == 0 || std::strcmp(inPath, "Mod.Value") == 0)
            p = new CellProperty(false);
        else if (std::strcmp(inPath, "Mod.Count") == 0)
            p = new CellProperty(true);
        addAccessor(p);
        return p;
    }
    AMM_ObjectMethod *findMethod(const char *inPath) override {
        AMM_ObjectMethod *m = std::strcmp(inPath, "Mod.take") == 0 ? new TakeMethod : nullptr;
        addAccessor(m);
        return m;
    }
    int getReadPosition() override { return 0; }
    void setReadPosition(int) override {}
    bool readProperty(const char *, float *) override { return false; }
    bool writeProperty(const char *, float) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed = (AM_STD::setLogSink(&sink), true);
    (void)installed;
    FuzzKeyWords words;
    auto context = std::make_unique<AM_ScriptContext>(&words);
    words.setContext(context.get());
    std::size_t start = 0;
    int line = 1;
    for (int section = 0; section < 8 && start <= inSize; ++section) {
        std::size_t end = start;
        while (end < inSize && inData[end] != 0)
            ++end;
        // An exact-size copy without terminator: the compiler must stay inside the bound it is given.
        std::vector<char> text(inData + start, inData + end);
        if (!text.empty()) {
            const int used = context->compileAndRun(text.data(), line, static_cast<int>(text.size()));
            if (used < 0 || used > static_cast<int>(text.size()))
                std::abort();
            line = context->lineNumber();
        }
        if (context->codeLength() > AM_ScriptContext::kCodeSize)
            std::abort();
        start = end + 1;
    }
    return 0;
}
