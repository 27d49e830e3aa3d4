/*
 * Checks the helpers that write, read and compare reference pictures, using images of two pixels.
 * The written PNG is first taken apart by hand and inflated with zlib, so the writer is not judged
 * by the matching reader alone; the later tests then build on the pair of them. The comparison
 * tests work in temporary folders, with their own golden and output folders, and cover the
 * tolerance, the pictures left behind after a failure, and a golden that does not exist yet.
 */
#include "support/GoldenImage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace goldenimagetest {

namespace {

// A file that cannot be opened gives an empty vector, which the size check in the caller catches.
std::vector<uint8_t> readFile(const std::filesystem::path &inPath) {
    std::ifstream in(inPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PNG stores its numbers with the highest byte first. Each byte is widened to unsigned before the
// shift, so a value of 128 or more in the top byte does not run into a sign bit.
uint32_t bigEndian(const uint8_t *inBytes) {
    return (uint32_t(inBytes[0]) << 24) | (uint32_t(inBytes[1]) << 16) | (uint32_t(inBytes[2]) << 8) |
           inBytes[3];
}

// Two pixels: opaque (200, 10, 20) and half-transparent premultiplied (64, 0, 32, 128).
const uint8_t kPixels[] = {200, 10, 20, 255, 64, 0, 32, 128};

TEST(GoldenImage, WrittenPngHoldsTheBytesInOrderRFirst) {
    TempFolder folder;
    const auto path = folder.path() / "two.png";
    ASSERT_TRUE(writePngRGBA(path, kPixels, 2, 1));

    // Read by the file format itself: IHDR says 2 × 1, 8 bits, colour type 6 (RGBA); the
    // inflated IDAT row is the filter byte and the bytes as given, R first, not premultiplied away.
    const std::vector<uint8_t> file = readFile(path);
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the checksum. The data starts at 8 + 8 = 16.
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(bigEndian(&file[16]), 2u);
    EXPECT_EQ(bigEndian(&file[20]), 1u);
    EXPECT_EQ(file[24], 8);
    EXPECT_EQ(file[25], 6);
    std::vector<uint8_t> idat;
    // Walks the chunks, each 12 bytes longer than its data. The IDAT data may be split over
    // several chunks and is one stream, so the pieces are joined before inflating.
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = bigEndian(&file[at]);
        if (std::string(reinterpret_cast<const char *>(&file[at + 4]), 4) == "IDAT")
            idat.insert(idat.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    // One filter byte and two pixels of four bytes.
    uLongf rowSize = 9;
    uint8_t row[9] = {};
    ASSERT_EQ(uncompress(row, &rowSize, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(rowSize, 9u);
    // A palette-free image this small is written unfiltered (filter byte 0).
    ASSERT_EQ(row[0], 0);
    EXPECT_EQ(0, std::memcmp(row + 1, kPixels, 8));

    PngPixels back;
    ASSERT_TRUE(readPngRGBA(path, back));
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(back.height, 1);
    EXPECT_EQ(back.rgba, std::vector<uint8_t>(std::begin(kPixels), std::end(kPixels)));
}

TEST(GoldenImage, RowsStayTopDown) {
    TempFolder folder;
    const uint8_t column[] = {255, 0, 0, 255, 0, 0, 255, 255}; // red above blue
    ASSERT_TRUE(writePngRGBA(folder.path() / "column.png", column, 1, 2));
    PngPixels back;
    ASSERT_TRUE(readPngRGBA(folder.path() / "column.png", back));
    EXPECT_EQ(back.rgba[0], 255);
    // Byte 6 is the blue channel of the second pixel, 4 + 2, so blue is still the lower row.
    EXPECT_EQ(back.rgba[6], 255);
}

TEST(GoldenImage, ToleranceIsPerChannelInByteSteps) {
    TempFolder folder;
    GoldenCheck check;
    check.goldenFolder = folder.path() / "goldens";
    check.outputFolder = folder.path() / "out";
    check.tolerance = 1;
    ASSERT_TRUE(writePngRGBA(check.goldenFolder / "pair.png", kPixels, 2, 1));

    uint8_t oneStep[8];
    std::memcpy(oneStep, kPixels, 8);
    // One step up (10 to 11) and one step down (32 to 31) in different channels: the tolerance
    // applies to each alone and is not summed.
    oneStep[1] += 1;
    oneStep[6] -= 1;
    EXPECT_TRUE(matchesGolden("pair", oneStep, 2, 1, check));
    EXPECT_FALSE(std::filesystem::exists(check.outputFolder / "pair.actual.png"));

    uint8_t twoSteps[8];
    std::memcpy(twoSteps, kPixels, 8);
    // 64 becomes 66, one step beyond the tolerance. The diff picture enlarges this difference of 2
    // to 32 and leaves equal channels at 0.
    twoSteps[4] += 2;
    EXPECT_FALSE(matchesGolden("pair", twoSteps, 2, 1, check));
    PngPixels actual, diff;
    ASSERT_TRUE(readPngRGBA(check.outputFolder / "pair.actual.png", actual));
    ASSERT_TRUE(readPngRGBA(check.outputFolder / "pair.diff.png", diff));
    EXPECT_EQ(actual.rgba[4], 66);
    EXPECT_EQ(diff.rgba[4], 32);
    EXPECT_EQ(diff.rgba[0], 0);

    // Both sizes hold eight bytes, so only comparing width and height tells them apart.
    EXPECT_FALSE(matchesGolden("pair", kPixels, 1, 2, check)); // other size
}

TEST(GoldenImage, MissingGoldenIsWrittenOrFailsUnderCI) {
    TempFolder folder;
    GoldenCheck check;
    check.goldenFolder = folder.path() / "goldens";
    check.outputFolder = folder.path() / "out";
    {
        // The missing golden has to fail here without being created. This block comes first
        // because the next one writes the file, and each scope ends its setting before the other
        // starts.
        ScopedEnv ci("CI", "1");
        EXPECT_FALSE(matchesGolden("fresh", kPixels, 2, 1, check));
        EXPECT_FALSE(std::filesystem::exists(check.goldenFolder / "fresh.png"));
    }
    {
        ScopedEnv ci("CI", "");
        EXPECT_TRUE(matchesGolden("fresh", kPixels, 2, 1, check));
    }
    PngPixels written;
    ASSERT_TRUE(readPngRGBA(check.goldenFolder / "fresh.png", written));
    EXPECT_EQ(written.rgba, std::vector<uint8_t>(std::begin(kPixels), std::end(kPixels)));
}

} // namespace

} // namespace goldenimagetest
