// libpng reports errors by long-jumping back to the setjmp of the caller. The functions that set
// one (header, transformations, rows) therefore hold nothing with a destructor, and nothing they create
// outlives a jump: the size check and the pixel rows are made between them, in plain C++.
#include "gui/windows/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace PngDecoder {

namespace {

struct ReadState {
    const uint8_t *data;
    size_t size;
    size_t position;
    char message[160];
};

void readBytes(png_structp inPng, png_bytep outBytes, size_t inCount) {
    auto *state = static_cast<ReadState *>(png_get_io_ptr(inPng));
    if (inCount > state->size - state->position)
        png_error(inPng, "the file ends early");
    std::memcpy(outBytes, state->data + state->position, inCount);
    state->position += inCount;
}

void onError(png_structp inPng, png_const_charp inMessage) {
    auto *state = static_cast<ReadState *>(png_get_error_ptr(inPng));
    std::snprintf(state->message, sizeof state->message, "%s", inMessage ? inMessage : "libpng error");
    png_longjmp(inPng, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The header chunks alone: nothing the size of the image is taken yet. libpng's own cap on the
// sides is lifted so that the size is judged once, below, with a reason a user can act on.
bool readInfo(png_structp inPng, png_infop inInfo, png_uint_32 *outWidth, png_uint_32 *outHeight) {
    if (setjmp(png_jmpbuf(inPng)))
        return false;
    png_set_user_limits(inPng, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(inPng, inInfo);
    *outWidth = png_get_image_width(inPng, inInfo);
    *outHeight = png_get_image_height(inPng, inInfo);
    return true;
}

// Empty when an image of that size may be loaded, else the reason it may not.
std::string sizeRefusal(png_uint_32 inWidth, png_uint_32 inHeight, int inMaxSide, int64_t inMaxPixels) {
    const int64_t pixels = static_cast<int64_t>(inWidth) * inHeight;
    if (inWidth <= static_cast<png_uint_32>(inMaxSide) && inHeight <= static_cast<png_uint_32>(inMaxSide) &&
        pixels <= inMaxPixels)
        return std::string();
    char reason[160];
    std::snprintf(reason, sizeof reason, "%u x %u pixels is more than a theme image may have (%d a side, %lld in all)",
                  static_cast<unsigned>(inWidth), static_cast<unsigned>(inHeight), inMaxSide,
                  static_cast<long long>(inMaxPixels));
    return reason;
}

// The transformations to 8-bit R, G, B, A and the gamma step. False on a libpng error or when the
// rows would not come out as 4 bytes a pixel.
bool setUpTransforms(png_structp inPng, png_infop inInfo, png_uint_32 inWidth) {
    if (setjmp(png_jmpbuf(inPng)))
        return false;
    int depth = 0, colourType = 0;
    png_get_IHDR(inPng, inInfo, nullptr, nullptr, &depth, &colourType, nullptr, nullptr, nullptr);
    const bool hasTrns = png_get_valid(inPng, inInfo, PNG_INFO_tRNS) != 0;
    if (depth == 16)
        png_set_strip_16(inPng);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(inPng);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(inPng);
    if (hasTrns)
        png_set_tRNS_to_alpha(inPng);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(inPng);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !hasTrns)
        png_set_filler(inPng, 0xFF, PNG_FILLER_AFTER);
    double fileGamma = kDefaultFileGamma;
    int intent = 0;
    if (!png_get_sRGB(inPng, inInfo, &intent)) {
        double stored = 0.0;
        if (png_get_gAMA(inPng, inInfo, &stored) && stored > 0.0)
            fileGamma = stored;
    }
    png_set_gamma(inPng, kScreenGamma, fileGamma);
    png_set_interlace_handling(inPng);
    png_read_update_info(inPng, inInfo);
    return png_get_bit_depth(inPng, inInfo) == 8 && png_get_channels(inPng, inInfo) == 4 &&
           png_get_rowbytes(inPng, inInfo) == static_cast<size_t>(inWidth) * 4;
}

bool readRows(png_structp inPng, png_infop inInfo, png_bytepp ioRows) {
    if (setjmp(png_jmpbuf(inPng)))
        return false;
    png_read_image(inPng, ioRows);
    png_read_end(inPng, nullptr);
    return true;
}

void premultiply(uint8_t *ioPixels, size_t inCount) {
    for (size_t i = 0; i < inCount; ++i, ioPixels += 4) {
        const unsigned alpha = ioPixels[3];
        if (alpha == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            ioPixels[c] = static_cast<uint8_t>((ioPixels[c] * alpha + 127) / 255);
    }
}

// libpng's two structures, freed together.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

} // namespace

bool decode(const uint8_t *inData, size_t inSize, AM_AGG_Bitmap &outBitmap, std::string &outError, int inMaxSide,
            int64_t inMaxPixels) {
    outBitmap = AM_AGG_Bitmap();
    if (!inData || inSize < 8 || png_sig_cmp(inData, 0, 8) != 0) {
        outError = "not a PNG file";
        return false;
    }
    ReadState state{inData, inSize, 0, {}};
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (reader.png)
        reader.info = png_create_info_struct(reader.png);
    if (!reader.png || !reader.info) {
        outError = "libpng could not start";
        return false;
    }
    png_set_read_fn(reader.png, &state, readBytes);
    png_uint_32 width = 0, height = 0;
    if (!readInfo(reader.png, reader.info, &width, &height)) {
        outError = state.message[0] ? state.message : "libpng error";
        return false;
    }
    outError = sizeRefusal(width, height, inMaxSide, inMaxPixels);
    if (!outError.empty())
        return false;
    if (!setUpTransforms(reader.png, reader.info, width)) {
        outError = state.message[0] ? state.message : "unsupported PNG layout";
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::unique_ptr<uint8_t[]> pixels;
    std::vector<png_bytep> rows;
    try {
        pixels.reset(new uint8_t[rowBytes * height]);
        rows.resize(height);
    } catch (const std::bad_alloc &) {
        outError = "not enough memory for the image";
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.get() + rowBytes * y;
    if (!readRows(reader.png, reader.info, rows.data())) {
        outError = state.message[0] ? state.message : "libpng error";
        return false;
    }
    premultiply(pixels.get(), static_cast<size_t>(width) * height);
    outBitmap.pixels = std::move(pixels);
    outBitmap.width = static_cast<int>(width);
    outBitmap.height = static_cast<int>(height);
    return true;
}

} // namespace PngDecoder
