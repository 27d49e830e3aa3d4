#pragma once
// Every answer a module gives about its parameters, as text, compared with a golden file: for
// each index (and a few outside the table) the descriptor getParamInfo hands out, the value names
// of getValueNames and the place getParamValueAddress points at, as an offset into the block it
// lies in (the data block, voice 0's state, the object itself). A module is described fresh (no
// memory yet) and on a bench, inside a circuit of three voices, after the bench's preparation.
//
// The goldens live in tests/fixtures/module-tables/<name>.txt. They were written from the
// look-up code the modules had before their tables answered, so a table that answers otherwise
// fails here. KESTREL_RECORD_MODULE_TABLES=1 writes them again (only for a deliberate change).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "support/ModuleBench.h"

namespace tabletest {

// FNV-1a over raw bytes: the golden keeps every byte of a descriptor or a name list.
inline uint32_t hashBytes(const void *inBytes, size_t inSize) {
    uint32_t h = 2166136261u;
    const auto *p = static_cast<const unsigned char *>(inBytes);
    for (size_t i = 0; i < inSize; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

inline std::string fieldText(const char *inField, size_t inSize) {
    const size_t length = strnlen(inField, inSize);
    return std::string(inField, length);
}

inline std::string floatText(float inValue) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(inValue));
    return text;
}

// Where inAddress lies: null, data+N, voice+N, object+N, or outside (never expected).
inline std::string placeOf(AM_AudioObject &inModule, const void *inAddress, const void *inObject,
                           size_t inObjectSize) {
    if (!inAddress)
        return "null";
    auto inside = [inAddress](const void *inBase, size_t inSize, size_t &outOffset) {
        const auto *a = static_cast<const char *>(inAddress), *b = static_cast<const char *>(inBase);
        if (!inBase || a < b || a >= b + inSize)
            return false;
        outOffset = size_t(a - b);
        return true;
    };
    size_t offset = 0;
    if (inside(inModule.getData(), size_t(inModule.getDataSize()), offset))
        return "data+" + std::to_string(offset);
    if (inside(inModule.getVoiceState(), size_t(inModule.getVoiceStateSize()), offset))
        return "voice+" + std::to_string(offset);
    if (inside(inObject, inObjectSize, offset))
        return "object+" + std::to_string(offset);
    return "outside";
}

// One line per index from -1 to two past the module's parameter count.
inline std::string describeTable(AM_AudioObject &inModule, const void *inObject, size_t inObjectSize) {
    std::ostringstream out;
    const int count = inModule.getNumParams();
    out << "params " << count << "\n";
    for (int i = -1; i < count + 2; ++i) {
        out << i << ":";
        if (const ParamInfo *info = inModule.getParamInfo(i)) {
            char head[160];
            std::snprintf(head, sizeof head, " id=%d type=0x%x flags=0x%x module=%d index=%d published=%d",
                          info->id, info->type, info->flags, info->moduleIndex, info->indexInModule,
                          info->publishedId);
            out << " key=\"" << fieldText(info->shortName, sizeof info->shortName) << "\" name=\""
                << fieldText(info->longName, sizeof info->longName) << "\"" << head
                << " min=" << floatText(info->minValue) << " max=" << floatText(info->maxValue)
                << " def=" << floatText(info->defaultValue) << " #" << std::hex
                << hashBytes(info, sizeof *info) << std::dec;
        } else {
            out << " no info";
        }
        const ValueNameList *names = nullptr;
        const int nameCount = inModule.getValueNames(i, &names);
        out << " | names " << nameCount;
        if (nameCount > 0 && names) {
            out << " [";
            for (int k = 0; k < nameCount; ++k)
                out << (k ? "|" : "") << fieldText(names[k].name, kValueNameSize);
            out << "] #" << std::hex << hashBytes(names, size_t(nameCount) * sizeof *names) << std::dec;
        }
        out << " | at " << placeOf(inModule, inModule.getParamValueAddress(i), inObject, inObjectSize) << "\n";
    }
    return out.str();
}

// A switchable child, so that a circuit under test has an "Active" row before its own rows.
class SwitchableChild : public AM_AudioObject {
  public:
    SwitchableChild() : AM_AudioObject(nullptr, "Sw: Switchable") {
        setup(AM_Type_AudioModule | AM_Type_Switchable, 0, 1, 0, 0);
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
};

// The text of every variant of a module, compared with (or written to) one golden file.
class TableGolden {
  public:
    explicit TableGolden(std::string inName) : myName(std::move(inName)) {}

    // A module of type M: described fresh, then prepared on a bench of inChannels channels inside
    // a circuit of three voices. inConfigure runs on each instance before it is used; a circuit
    // under test gets a switchable child first.
    template <class M>
    void add(const std::string &inLabel, const std::function<M *()> &inMake,
             const std::function<void(M &)> &inConfigure = {}, int inChannels = 8) {
        {
            M *fresh = inMake();
            if (inConfigure)
                inConfigure(*fresh);
            myText << "== " << inLabel << " (fresh)\n" << describeTable(*fresh, fresh, sizeof(M));
            delete fresh;
        }
        bench::ModuleBench bench(inChannels);
        auto *voices = new bench::VoiceCircuit(3, inChannels);
        bench.add(voices);
        M *module = inMake();
        if (inConfigure)
            inConfigure(*module);
        if constexpr (std::is_base_of_v<AM_CircuitObject, M>)
            module->addAudioChild(new SwitchableChild());
        voices->addAudioChild(module);
        bench.prepare(44100.0f, 0, 8);
        myText << "== " << inLabel << " (prepared)\n" << describeTable(*module, module, sizeof(M));
    }

    // Compares with the golden (or writes it under KESTREL_RECORD_MODULE_TABLES).
    void check() const {
        const std::filesystem::path path =
            std::filesystem::path(KESTREL_TEST_FIXTURE_DIR) / "module-tables" / (myName + ".txt");
        const std::string text = myText.str();
        if (const char *record = std::getenv("KESTREL_RECORD_MODULE_TABLES"); record && *record == '1') {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "no golden " << path;
        std::stringstream golden;
        golden << in.rdbuf();
        std::istringstream a(golden.str()), b(text);
        std::string lineA, lineB;
        int line = 0, differences = 0;
        while (differences < 10) {
            const bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
            if (!moreA && !moreB)
                break;
            ++line;
            if (!moreA || !moreB || lineA != lineB) {
                ++differences;
                ADD_FAILURE() << myName << " line " << line << "\n  golden: " << (moreA ? lineA : "(end)")
                              << "\n  now:    " << (moreB ? lineB : "(end)");
            }
        }
    }

  private:
    std::string myName;
    std::ostringstream myText;
};

} // namespace tabletest
