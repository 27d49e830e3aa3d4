#pragma once
// PNG files (outside input: themes are user files) decoded from memory with libpng into the
// context's pixel layout: R, G, B, A bytes, premultiplied, rows top-down, stride width × 4.
//
// Every PNG kind fits those rows: 16-bit channels are stripped to 8, palettes and low-depth grey
// are expanded, grey becomes RGB, a tRNS chunk becomes an alpha channel, and images without alpha
// get 255. Colours are gamma corrected for a screen gamma of 2.6 from the file's gamma (0.45455
// with an sRGB chunk or without a gAMA chunk), as the themes were made for.

#include "gui/windows/AM_AGG_Graphic.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace PngDecoder {

// What a theme image may hold: sides up to 8192 (long strips), 16 M pixels (64 MiB) in all. The
// header is checked before any pixel memory is taken, so a small file cannot ask for gigabytes.
constexpr int kMaxSide = 8192;
constexpr int64_t kMaxPixels = 4096 * 4096;
constexpr double kScreenGamma = 2.6;
constexpr double kDefaultFileGamma = 0.45455;

// False with a reason when the bytes are no PNG, are truncated or corrupt, or an image side is 0,
// a side is above inMaxSide or the pixels are more than inMaxPixels; the bitmap is then left empty.
bool decode(const uint8_t *inData, size_t inSize, AM_AGG_Bitmap &outBitmap, std::string &outError,
            int inMaxSide = kMaxSide, int64_t inMaxPixels = kMaxPixels);

} // namespace PngDecoder
