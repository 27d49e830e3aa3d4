#pragma once
// The conversion of the drawing surface's bytes into the pixels of a screen visual, row by row.
// The surface's bytes go as they are (premultiplied, the editor paints opaque); alpha is dropped.

#include <cstdint>

namespace AM_Platform {

// A TrueColor visual's channel masks and the image's bits per pixel (16, 24 or 32).
struct VisualFormat {
    uint32_t redMask = 0xFF0000;
    uint32_t greenMask = 0x00FF00;
    uint32_t blueMask = 0x0000FF;
    int bitsPerPixel = 32;
};

// What a channel byte becomes under one mask: bits above the mask's width are dropped, a wider
// mask repeats the byte's top bits, so 255 always fills the mask.
struct ChannelPacking {
    uint32_t mask = 0;
    int shift = 0; // position of the mask's lowest bit
    int bits = 0;  // width of the mask
    uint32_t pack(uint32_t inByte) const;
};

class PixelPacker {
  public:
    explicit PixelPacker(const VisualFormat &inFormat);
    bool isValid() const { return myValid; }
    uint32_t pack(uint8_t inRed, uint8_t inGreen, uint8_t inBlue) const;
    // Converts inCount pixels of a surface row into an image row (little-endian pixel bytes).
    void convertRow(const uint8_t *inRgba, int inCount, uint8_t *outRow) const;
    int bytesPerPixel() const { return myFormat.bitsPerPixel / 8; }

  private:
    VisualFormat myFormat;
    ChannelPacking myRed, myGreen, myBlue;
    bool myValid = false;
    bool myPlain32 = false; // 8-bit channels in 32-bit pixels: the common case, kept fast
};

} // namespace AM_Platform
