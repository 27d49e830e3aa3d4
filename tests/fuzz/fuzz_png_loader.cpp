// Arbitrary bytes as a PNG file for the back end's loader: it either refuses them with a reason or
// gives rows of exactly width × 4 bytes whose colour bytes never exceed their alpha; it never
// reads or writes outside its buffers (the sanitizers watch). Sides are capped lower than the
// editor's limit so that one input cannot ask for gigabytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/windows/PngDecoder.h"

namespace {
void check(bool inCondition) {
    if (!inCondition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    AM_AGG_Bitmap bitmap;
    std::string error;
    if (!PngDecoder::decode(inData, inSize, bitmap, error, 1024)) {
        check(!error.empty() && !bitmap.pixels);
        return 0;
    }
    check(bitmap.width > 0 && bitmap.height > 0 && bitmap.width <= 1024 && bitmap.height <= 1024);
    const std::size_t count = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = bitmap.pixels.get() + i * 4;
        check(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
    }
    return 0;
}
