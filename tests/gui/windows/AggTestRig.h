#pragma once
// Helpers of the drawing back end's tests: PNG files written by libpng in the test, graphics made
// straight from pixels (through the bitmap cache), a fonts folder holding the system's Vera.ttf,
// and sums and counts over a surface.

#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_Graphic.h"
#include "platform/NativePath.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace aggrig {

// One PNG to write: rows of packed samples as libpng takes them for the colour type and depth.
struct PngSpec {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    std::vector<uint8_t> samples; // height rows of png_get_rowbytes each
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency; // tRNS: palette alphas
    double gamma = 0.0;                // > 0: a gAMA chunk
    bool sRGB = false;
};

inline size_t rowBytesOf(const PngSpec &inSpec) {
    const int channels = inSpec.colourType == PNG_COLOR_TYPE_RGBA         ? 4
                         : inSpec.colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : inSpec.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                          : 1;
    return (static_cast<size_t>(inSpec.width) * channels * inSpec.bitDepth + 7) / 8;
}

inline bool writePng(const std::string &inPath, const PngSpec &inSpec) {
    FILE *file = std::fopen(inPath.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(inSpec.width), static_cast<png_uint_32>(inSpec.height),
                 inSpec.bitDepth, inSpec.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!inSpec.palette.empty())
        png_set_PLTE(png, info, inSpec.palette.data(), static_cast<int>(inSpec.palette.size()));
    if (!inSpec.transparency.empty())
        png_set_tRNS(png, info, inSpec.transparency.data(), static_cast<int>(inSpec.transparency.size()), nullptr);
    if (inSpec.gamma > 0.0)
        png_set_gAMA(png, info, inSpec.gamma);
    if (inSpec.sRGB)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const size_t rowBytes = rowBytesOf(inSpec);
    for (int y = 0; y < inSpec.height; ++y)
        png_write_row(png, const_cast<png_bytep>(inSpec.samples.data() + rowBytes * y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// The bytes of a black 1-bit grey PNG whose header claims inWidth x inHeight, built by hand: the
// first inRowsStored rows are in its one IDAT chunk (all of them make a whole image). A few bytes
// can so claim a size that would take gigabytes to decode.
inline std::string pngClaiming(uint32_t inWidth, uint32_t inHeight, uint32_t inRowsStored) {
    auto bigEndian = [](std::string &ioOut, uint32_t inValue) {
        for (int shift = 24; shift >= 0; shift -= 8)
            ioOut.push_back(static_cast<char>((inValue >> shift) & 0xFF));
    };
    std::string file("\x89PNG\r\n\x1A\n", 8);
    auto chunk = [&](const char *inType, const std::string &inData) {
        bigEndian(file, static_cast<uint32_t>(inData.size()));
        const std::string typed = inType + inData;
        file += typed;
        bigEndian(file, static_cast<uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef *>(typed.data()), static_cast<uInt>(typed.size()))));
    };
    std::string header;
    bigEndian(header, inWidth);
    bigEndian(header, inHeight);
    header += std::string("\x01\x00\x00\x00\x00", 5); // depth 1, grey, deflate, no filter, no interlace
    chunk("IHDR", header);
    const std::vector<Bytef> rows(static_cast<size_t>(inRowsStored) * (1 + (inWidth + 7) / 8), 0);
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(rows.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9);
    chunk("IDAT", std::string(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize)));
    chunk("IEND", "");
    return file;
}

// An 8-bit RGBA spec from (r, g, b, a) per pixel.
inline PngSpec rgbaSpec(int inWidth, int inHeight, const std::vector<uint8_t> &inRGBA) {
    PngSpec spec;
    spec.width = inWidth;
    spec.height = inHeight;
    spec.samples = inRGBA;
    return spec;
}

// The folder in the file layer's backslash form, ending with a backslash.
inline std::string layerFolder(const std::string &inNative) {
    return AM_Platform::fromNativeSeparators(inNative) + "\\";
}

// Premultiplied R, G, B, A pixels (rows top-down) as a graphic: the bitmap goes into the cache
// under a made-up path, the graphic takes it from there (no file).
class PixelGraphic {
  public:
    PixelGraphic(int inWidth, int inHeight, const std::vector<uint8_t> &inPixels, const std::string &inName) {
        auto bitmap = std::make_unique<AM_AGG_Bitmap>();
        bitmap->width = inWidth;
        bitmap->height = inHeight;
        bitmap->pixels.reset(new uint8_t[inPixels.size()]);
        std::memcpy(bitmap->pixels.get(), inPixels.data(), inPixels.size());
        const std::string path = "memory\\" + inName;
        const AM_AGG_Bitmap *cached = AM_AGG_Graphic::addCachedImage(std::move(bitmap), path.c_str(), inName.c_str());
        graphic = std::make_unique<AM_AGG_Graphic>(nullptr, path.c_str(), inName.c_str(), 0);
        graphic->load(nullptr);
        AM_AGG_Graphic::releaseCachedImage(cached); // the graphic keeps its own use
    }
    AM_AGG_Graphic *get() const { return graphic.get(); }
    const uint8_t *pixel(int inX, int inY) const {
        const AM_AGG_Bitmap *b = graphic->getBitmap();
        return b->pixels.get() + (static_cast<size_t>(inY) * b->width + inX) * 4;
    }

  private:
    std::unique_ptr<AM_AGG_Graphic> graphic;
};

// Black and white cells of one pixel, opaque.
inline std::vector<uint8_t> checkerboard(int inWidth, int inHeight) {
    std::vector<uint8_t> pixels(static_cast<size_t>(inWidth) * inHeight * 4, 255);
    for (int y = 0; y < inHeight; ++y)
        for (int x = 0; x < inWidth; ++x)
            if ((x + y) % 2)
                std::memset(&pixels[(static_cast<size_t>(y) * inWidth + x) * 4], 0, 3);
    return pixels;
}

inline const uint8_t *pixelAt(const AM_Context &inContext, int inX, int inY) {
    return inContext.getBuffer() + (static_cast<size_t>(inY) * inContext.getWidth() + inX) * 4;
}

// The sum of the alpha bytes / 255: the covered area in pixels.
inline double coveredArea(const AM_Context &inContext) {
    double sum = 0.0;
    const size_t count = static_cast<size_t>(inContext.getWidth()) * inContext.getHeight();
    for (size_t i = 0; i < count; ++i)
        sum += inContext.getBuffer()[i * 4 + 3];
    return sum / 255.0;
}

inline int countNonZeroAlpha(const AM_Context &inContext) {
    int count = 0;
    const size_t total = static_cast<size_t>(inContext.getWidth()) * inContext.getHeight();
    for (size_t i = 0; i < total; ++i)
        count += inContext.getBuffer()[i * 4 + 3] != 0;
    return count;
}

// A context of the size and scale, transparent, the whole surface its clip.
inline std::unique_ptr<AM_AGG_Context> clearContext(int inWidth, int inHeight, float inScale = 1.0f) {
    auto context = std::make_unique<AM_AGG_Context>(inWidth, inHeight);
    context->setScale(inScale);
    context->clear();
    context->beginDraw();
    return context;
}

// A temporary fonts folder holding the system's Vera.ttf (Debian's ttf-bitstream-vera), given to
// the back end as its font folder; the process-wide font state is dropped before and after.
class FontFolder {
  public:
    static constexpr const char *kSystemVera = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";

    explicit FontFolder(bool inWithVera = true) {
        AM_AGG_Context::resetFontsForTests();
        const std::string fonts = folder.makeFolder("Fonts");
        if (inWithVera && std::filesystem::exists(kSystemVera))
            std::filesystem::copy_file(kSystemVera, std::filesystem::path(fonts) / "Vera.ttf");
        path = layerFolder(fonts);
        AM_AGG_Context::setFontFolder(path.c_str());
    }
    ~FontFolder() { AM_AGG_Context::resetFontsForTests(); }
    static bool systemHasVera() { return std::filesystem::exists(kSystemVera); }
    std::string nativeFile(const std::string &inName) const { return folder.file("Fonts/" + inName); }

    TempFolder folder;
    std::string path;
};

} // namespace aggrig
