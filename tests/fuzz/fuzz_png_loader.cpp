// Arbitrary bytes as a PNG file for the back end's loader: it either refuses them with a reason or
// gives rows of exactly width × 4 bytes whose colour bytes never exceed their alpha; it never
// reads or writes outside its buffers (the sanitizers watch). The size is checked from the header
// as the editor's is, with lower caps (1024 a side, 256 K pixels in all) so that an input stays
// cheap and both caps can refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/windows/PngDecoder.h"

namespace {
constexpr int kMaxSide = 1024;
constexpr std::int64_t kMaxPixels = 256 * 1024;

void check(bool inCondition) {
    if (!inCondition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    AM_AGG_Bitmap bitmap;
    std::string error;
    if (!PngDecoder::decode(inData, inSize, bitmap, error, kMaxSide, kMaxPixels)) {
        check(!error.empty() && !bitmap.pixels);
        return 0;
    }
    check(bitmap.width > 0 && bitmap.height > 0 && bitmap.width <= kMaxSide && bitmap.height <= kMaxSide);
    const std::size_t count = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
    check(count <= static_cast<std::size_t>(kMaxPixels));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = bitmap.pixels.get() + i * 4;
        check(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
    }
    return 0;
}
