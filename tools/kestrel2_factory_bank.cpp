// Writes the factory bank (tools/demo/FactoryBank.cpp) into a folder: one sub-folder per edition
// ("Kestrel2", "Pipit", "Kestrelize", "KRev"), one ".kpr" preset text per sound, each written by a
// new instance of its edition. The same program writes the same bytes every run.
//
//   kestrel2_factory_bank PRESETS_DIR [--check]
//
// PRESETS_DIR is data/presets, which the build copies beside the library as the presets that
// ship. With --check nothing is written: a preset that differs from what would be written, or is
// missing, is reported and the program answers 1.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "demo/FactoryBank.h"

namespace {

bool readWhole(const std::filesystem::path &inPath, std::string &outText) {
    std::ifstream in(inPath, std::ios::binary);
    if (!in)
        return false;
    outText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Writes or checks one preset; false on a difference (check) or a failed write.
bool writePreset(const BankPreset &inPreset, const std::filesystem::path &inFolder, bool inCheck) {
    std::string text, error;
    if (!makeBankPreset(inPreset, text, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const std::filesystem::path path = inFolder / bankPath(inPreset);
    if (inCheck) {
        std::string stored;
        if (readWhole(path, stored) && stored == text)
            return true;
        std::fprintf(stderr, "%s differs from what the bank writes\n", path.string().c_str());
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "could not write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--check") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: kestrel2_factory_bank PRESETS_DIR [--check]\n");
        return 2;
    }
    const bool check = argc == 3;
    bool ok = true;
    for (const BankPreset &preset : factoryBank())
        ok = writePreset(preset, argv[1], check) && ok;
    return ok ? 0 : 1;
}
