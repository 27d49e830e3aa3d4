/*
 * Compares rendered RGBA pixels with a stored PNG and reports the outcome as a gtest assertion
 * result. matchesGolden reads the golden through readPngRGBA and compares channel by channel; on a
 * mismatch it saves the actual picture through writePngRGBA, and for equal sizes a difference
 * picture too. A golden that does not exist is created from the present pixels, except where the
 * CI environment variable is set. Both PNG functions work with tightly packed rows of four bytes
 * per pixel, and handle libpng errors by jumping back to a setjmp point.
 */
#include "support/GoldenImage.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fs = std::filesystem;

fs::path GoldenCheck::defaultGoldenFolder() {
    return fs::path(KESTREL_TEST_FIXTURE_DIR) / "gui";
}

fs::path GoldenCheck::defaultOutputFolder() {
    return fs::path(KESTREL_TEST_OUTPUT_DIR) / "golden";
}

namespace {

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE *inFile) const { std::fclose(inFile); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Callers that do not need the reason may pass null.
void setError(std::string *outError, const std::string &inText) {
    if (outError)
        *outError = inText;
}

} // namespace

bool writePngRGBA(const fs::path &inPath, const uint8_t *inPixels, int inWidth, int inHeight,
                  std::string *outError) {
    if (!inPixels || inWidth <= 0 || inHeight <= 0) {
        setError(outError, "no pixels to write");
        return false;
    }
    // An error from creating the folders is not reported here: the fopen below then fails and
    // names the path.
    std::error_code ec;
    if (inPath.has_parent_path())
        fs::create_directories(inPath.parent_path(), ec);
    FilePtr file(std::fopen(inPath.c_str(), "wb"));
    if (!file) {
        setError(outError, "cannot create " + inPath.string());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers a failure of either create call, since the destroy function accepts a pointer to a
    // null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        setError(outError, "libpng could not start");
        return false;
    }
    // Filled before setjmp, so that a jump back from libpng skips no constructor and finds the
    // vector unchanged. The cast is needed because libpng takes non-const rows even for writing.
    std::vector<png_bytep> rows(static_cast<size_t>(inHeight));
    for (int y = 0; y < inHeight; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(inPixels + static_cast<size_t>(y) * inWidth * 4);
    // libpng reports an error in any call below by jumping here, where setjmp then returns
    // non-zero. The libpng structs need freeing by hand, while the file closes itself on return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        setError(outError, "libpng failed writing " + inPath.string());
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(inWidth), static_cast<png_uint_32>(inHeight), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readPngRGBA(const fs::path &inPath, PngPixels &outPixels, std::string *outError) {
    FilePtr file(std::fopen(inPath.c_str(), "rb"));
    if (!file) {
        setError(outError, "cannot open " + inPath.string());
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setError(outError, "libpng could not start");
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(outError, "libpng failed reading " + inPath.string());
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Whatever the file holds, the pixels come out as 8-bit R, G, B, A.
    png_set_expand(png);
    // Together these calls bring 16-bit, grey and palette images to 8-bit colour. Opaque alpha is
    // added where the image has none, so an RGB pixel grows from 3 to 4 bytes.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow the conversions and precede the row size query, which otherwise would describe
    // the layout stored in the file.
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    // The rows below are spaced width * 4 bytes apart, so any other layout must stop here before
    // libpng writes into them.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(outError, "unexpected row layout in " + inPath.string());
        return false;
    }
    // Up to here a failure leaves outPixels as it was; a later one can leave it with the new size
    // and only part of the picture.
    outPixels.width = width;
    outPixels.height = height;
    outPixels.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = outPixels.rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

::testing::AssertionResult matchesGolden(const std::string &inName, const uint8_t *inPixels, int inWidth,
                                         int inHeight, const GoldenCheck &inCheck) {
    if (!inPixels || inWidth <= 0 || inHeight <= 0)
        return ::testing::AssertionFailure() << inName << ": the surface has no pixels";
    const fs::path golden = inCheck.goldenFolder / (inName + ".png");
    std::string error;
    if (!fs::exists(golden)) {
        // Any non-empty value counts, even "false". A missing golden fails there, because a run
        // that writes its own reference would pass without comparing anything.
        const char *ci = std::getenv("CI");
        if (ci && *ci)
            return ::testing::AssertionFailure() << inName << ": no golden image " << golden.string();
        if (!writePngRGBA(golden, inPixels, inWidth, inHeight, &error))
            return ::testing::AssertionFailure() << inName << ": " << error;
        return ::testing::AssertionSuccess() << inName << ": wrote the missing golden " << golden.string();
    }
    PngPixels expected;
    if (!readPngRGBA(golden, expected, &error))
        return ::testing::AssertionFailure() << inName << ": " << error;

    const fs::path actual = inCheck.outputFolder / (inName + ".actual.png");
    // Sizes must match before the loop below, which uses one index for both buffers. No difference
    // picture is made in this case.
    if (expected.width != inWidth || expected.height != inHeight) {
        writePngRGBA(actual, inPixels, inWidth, inHeight);
        return ::testing::AssertionFailure()
               << inName << ": size " << inWidth << " x " << inHeight << ", golden " << expected.width
               << " x " << expected.height << "; actual written to " << actual.string();
    }
    const size_t count = static_cast<size_t>(inWidth) * inHeight * 4;
    std::vector<uint8_t> diff(count, 0);
    int worst = 0;
    // count serves as "none yet", being one past the last index.
    size_t firstBad = count, badChannels = 0;
    for (size_t i = 0; i < count; ++i) {
        const int d = std::abs(int(inPixels[i]) - int(expected.rgba[i]));
        worst = std::max(worst, d);
        // A difference equal to the tolerance still passes.
        if (d > inCheck.tolerance) {
            ++badChannels;
            firstBad = std::min(firstBad, i);
        }
        // Differences are enlarged to make small ones visible: 3 becomes 48, and 16 or more is
        // capped at 255. Those within the tolerance show as well. Alpha is fixed at 255 to keep
        // the picture opaque, so a mismatch in alpha is counted but cannot be seen in it.
        diff[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(std::min(255, d * 16));
    }
    if (badChannels == 0)
        return ::testing::AssertionSuccess();
    const fs::path diffPath = inCheck.outputFolder / (inName + ".diff.png");
    writePngRGBA(actual, inPixels, inWidth, inHeight);
    writePngRGBA(diffPath, diff.data(), inWidth, inHeight);
    // Four channels make a pixel. With a width of 100, index 1206 is pixel 301, which is reported
    // as (1, 3), and the remainder 2 selects channel B.
    const size_t pixel = firstBad / 4;
    static const char kChannels[] = "RGBA";
    return ::testing::AssertionFailure()
           << inName << ": " << badChannels << " channels differ by more than " << inCheck.tolerance
           << " (worst " << worst << "); first at (" << pixel % static_cast<size_t>(inWidth) << ", "
           << pixel / static_cast<size_t>(inWidth) << ") " << kChannels[firstBad % 4] << " "
           << int(inPixels[firstBad]) << " against " << int(expected.rgba[firstBad]) << "; see "
           << actual.string() << " and " << diffPath.string();
}
