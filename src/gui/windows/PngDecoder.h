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

constexpr int kMaxSide = 16384;
constexpr double kScreenGamma = 2.6;
constexpr double kDefaultFileGamma = 0.45455;

// False with a reason when the bytes are no PNG, are truncated or corrupt, or an image side is 0
// or above inMaxSide; the bitmap is then left empty.
bool decode(const uint8_t *inData, size_t inSize, AM_AGG_Bitmap &outBitmap, std::string &outError,
            int inMaxSide = kMaxSide);

} // namespace PngDecoder
