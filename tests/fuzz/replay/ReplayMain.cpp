// Replays a fuzz target's seed inputs without libFuzzer: every file named on the command line, or
// found in a folder named there, goes to the target once, in name order. A crash or a sanitizer
// report fails the run; so does an empty corpus, which would make a passing replay meaningless.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize);

namespace {

std::vector<std::filesystem::path> inputsOf(int inCount, char **inArgs) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < inCount; ++i) {
        const std::filesystem::path named(inArgs[i]);
        if (!std::filesystem::is_directory(named)) {
            inputs.push_back(named);
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto &entry : std::filesystem::directory_iterator(named))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    return inputs;
}

} // namespace

int main(int inCount, char **inArgs) {
    const std::vector<std::filesystem::path> inputs = inputsOf(inCount, inArgs);
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const auto &path : inputs) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        // Each input gets its own allocation, sized exactly (an empty one too, as libFuzzer hands
        // over), so a read past its end is seen.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "%zu input(s) replayed\n", inputs.size());
    return 0;
}
