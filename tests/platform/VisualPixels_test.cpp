#include "platform/VisualPixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace AM_Platform;

namespace {

// Worked values: a channel byte keeps its top bits in a narrower mask and repeats them in a wider
// one, so 0 and 255 fill a mask exactly.
struct PackCase {
    const char *name;
    VisualFormat format;
    uint8_t r, g, b;
    uint32_t pixel;
};

class VisualPacking : public ::testing::TestWithParam<PackCase> {};

TEST_P(VisualPacking, PacksAndConvertsARow) {
    const PackCase c = GetParam();
    const PixelPacker packer(c.format);
    ASSERT_TRUE(packer.isValid());
    EXPECT_EQ(packer.pack(c.r, c.g, c.b), c.pixel);
    // A row of three: the pixel, then black and white, in little-endian bytes.
    const uint8_t row[12] = {c.r, c.g, c.b, 77, 0, 0, 0, 255, 255, 255, 255, 0};
    std::vector<uint8_t> out(3 * size_t(packer.bytesPerPixel()), 0xAB);
    packer.convertRow(row, 3, out.data());
    const uint32_t all = c.format.redMask | c.format.greenMask | c.format.blueMask;
    const uint32_t want[3] = {c.pixel, 0, all};
    for (int i = 0; i < 3; ++i) {
        uint32_t got = 0;
        std::memcpy(&got, &out[size_t(i * packer.bytesPerPixel())], size_t(packer.bytesPerPixel()));
        EXPECT_EQ(got, want[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VisualPacking,
    ::testing::Values(
        PackCase{"rgb888", {0xFF0000, 0x00FF00, 0x0000FF, 32}, 0x12, 0x34, 0x56, 0x123456},
        PackCase{"bgr888", {0x0000FF, 0x00FF00, 0xFF0000, 32}, 0x12, 0x34, 0x56, 0x563412},
        PackCase{"rgb888_24bit", {0xFF0000, 0x00FF00, 0x0000FF, 24}, 0x12, 0x34, 0x56, 0x123456},
        // 5-6-5: 0xF8 >> 3 = 31, 0xFC >> 2 = 63, 0x84 >> 3 = 16
        PackCase{"rgb565", {0xF800, 0x07E0, 0x001F, 16}, 0xF8, 0xFC, 0x84, 0xF800 | 0x07E0 | 16},
        // 10 bits: 0x80 becomes 0x80 << 2 | 0x80 >> 6 = 0x202
        PackCase{"rgb101010",
                 {0x3FF00000, 0x000FFC00, 0x000003FF, 32},
                 0x80,
                 0xFF,
                 0x01,
                 (0x202u << 20) | (0x3FFu << 10) | 0x004u}),
    [](const ::testing::TestParamInfo<PackCase> &inInfo) { return std::string(inInfo.param.name); });

TEST(VisualPixels, FormatsWithoutUsableMasksAreRefused) {
    EXPECT_FALSE(PixelPacker({0xFF0000, 0x00FF00, 0, 32}).isValid());        // no blue
    EXPECT_FALSE(PixelPacker({0xFF0000, 0x00FF00, 0x0000FF, 8}).isValid());  // 8 bits a pixel
    EXPECT_FALSE(PixelPacker({0xFF0000, 0x00FF00, 0x0000FF, 16}).isValid()); // masks wider than the pixel
    EXPECT_FALSE(PixelPacker({0xF0F000, 0x000F00, 0x0000FF, 32}).isValid()); // a mask with a gap
    EXPECT_FALSE(PixelPacker({0xFF0000, 0xFF0000, 0x0000FF, 32}).isValid()); // overlapping
}

} // namespace
