// Arbitrary bytes as a dropped block: the reader never reads past the block, a text comes back as
// the block up to its first zero, and a patch list keeps nothing but full paths of existing
// regular preset files, each a line of the input. An '@' in the input stands for a folder that
// holds a preset file, a folder and a link with preset names, so the filter meets real files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "gui/windows/AM_DragDrop.h"

namespace {
namespace fs = std::filesystem;

void check(bool inCondition) {
    if (!inCondition)
        std::abort();
}

// Removed when the run ends.
struct FixtureFolder {
    std::string path;
    ~FixtureFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const std::string &fixtureFolder() {
    static const FixtureFolder folder{[] {
        char pattern[] = "/tmp/kestrel-fuzz-drop-XXXXXX";
        const std::string made = mkdtemp(pattern);
        std::ofstream(made + "/a.kpr") << "x";
        fs::create_directory(made + "/d.kpr");
        std::error_code ignored;
        fs::create_symlink(made + "/a.kpr", made + "/l.kpr", ignored);
        return made;
    }()};
    return folder.path;
}

std::vector<std::string_view> linesOf(std::string_view inText) {
    std::vector<std::string_view> lines;
    while (!inText.empty()) {
        const size_t end = std::min(inText.find('\n'), inText.size());
        std::string_view line = inText.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        inText.remove_prefix(std::min(end + 1, inText.size()));
    }
    return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    std::string bytes;
    for (size_t i = 0; i < inSize; ++i)
        if (inData[i] == '@')
            bytes += fixtureFolder();
        else
            bytes.push_back(char(inData[i]));
    // An exact-size copy, so that AddressSanitizer sees a read past the block.
    std::vector<char> block(bytes.begin(), bytes.end());
    AM_DroppedText text;
    const bool read = AM_readDroppedBlock(block.empty() ? nullptr : block.data(), block.size(), text);
    const std::string_view untilZero(bytes.data(), strnlen(bytes.data(), bytes.size()));
    if (!read)
        return 0;
    if (text.kind == AM_DragDrop::kTextKind) {
        check(text.text == untilZero);
        return 0;
    }
    check(text.kind == AM_DragDrop::kPatchListKind);
    check(text.text.rfind("TKA_PATCH_LIST\n", 0) == 0);
    const std::vector<std::string_view> inputLines = linesOf(untilZero);
    for (std::string_view kept : linesOf(std::string_view(text.text).substr(15))) {
        check(!kept.empty() && kept.front() == '/');
        check(std::find(inputLines.begin(), inputLines.end(), kept) != inputLines.end());
        std::error_code error;
        check(fs::symlink_status(fs::path(std::string(kept)), error).type() == fs::file_type::regular);
        for (char c : kept)
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    return 0;
}
