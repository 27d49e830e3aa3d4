/*
 * Packs RGBA bytes into pixels laid out by a visual's channel masks. The PixelPacker constructor
 * turns the masks into shifts and widths and judges the format once; isValid reports the verdict,
 * which pack and convertRow do not check themselves. convertRow takes a direct path for 8-bit
 * channels in 32-bit pixels and otherwise goes through pack.
 */
#include "platform/VisualPixels.h"

#include <bit>
#include <cstring>

namespace AM_Platform {

namespace {
ChannelPacking packingFor(uint32_t inMask) {
    ChannelPacking packing;
    packing.mask = inMask;
    if (inMask == 0)
        return packing;
    // For 0xF800 the shift is 11 and the width 5.
    packing.shift = std::countr_zero(inMask);
    packing.bits = std::popcount(inMask);
    return packing;
}

bool isContiguous(uint32_t inMask) {
    // The mask must not be zero, as the shift would then be 32, which is undefined. A solid run
    // plus one shares no bit with itself: 0x1F & 0x20 is 0, but 0x5 & 0x6 is 4.
    const uint32_t low = inMask >> std::countr_zero(inMask);
    return (low & (low + 1)) == 0;
}
} // namespace

uint32_t ChannelPacking::pack(uint32_t inByte) const {
    if (bits <= 0)
        return 0;
    uint32_t value;
    if (bits <= 8) {
        value = inByte >> (8 - bits);
    } else {
        value = 0; // repeat the byte downwards until the mask's width is filled
        for (int filled = 0; filled < bits; filled += 8)
            value = (value << 8) | inByte;
        // For a 10-bit mask 0x80 has become 0x8080; the excess of 6 brings it to 0x202.
        const int excess = ((bits + 7) / 8) * 8 - bits;
        value >>= excess;
    }
    return (value << shift) & mask;
}

PixelPacker::PixelPacker(const VisualFormat &inFormat)
    : myFormat(inFormat), myRed(packingFor(inFormat.redMask)), myGreen(packingFor(inFormat.greenMask)),
      myBlue(packingFor(inFormat.blueMask)) {
    const int bpp = inFormat.bitsPerPixel;
    const uint32_t masks[] = {inFormat.redMask, inFormat.greenMask, inFormat.blueMask};
    myValid = bpp == 16 || bpp == 24 || bpp == 32;
    // The order matters: zero is ruled out before isContiguous, and bpp == 32 skips a shift by the
    // full width.
    for (uint32_t mask : masks)
        myValid = myValid && mask != 0 && isContiguous(mask) && (bpp == 32 || (mask >> bpp) == 0);
    // Overlapping masks would let the OR in pack mix channels.
    myValid =
        myValid && (masks[0] & masks[1]) == 0 && (masks[0] & masks[2]) == 0 && (masks[1] & masks[2]) == 0;
    myPlain32 = myValid && bpp == 32 && myRed.bits == 8 && myGreen.bits == 8 && myBlue.bits == 8;
}

uint32_t PixelPacker::pack(uint8_t inRed, uint8_t inGreen, uint8_t inBlue) const {
    return myRed.pack(inRed) | myGreen.pack(inGreen) | myBlue.pack(inBlue);
}

void PixelPacker::convertRow(const uint8_t *inRgba, int inCount, uint8_t *outRow) const {
    if (myPlain32) {
        const int rs = myRed.shift, gs = myGreen.shift, bs = myBlue.shift;
        for (int i = 0; i < inCount; ++i) {
            uint32_t word; // R, G, B, A bytes read as one little-endian word
            std::memcpy(&word, inRgba + 4 * i, 4);
            const uint32_t pixel =
                ((word & 0xFF) << rs) | (((word >> 8) & 0xFF) << gs) | (((word >> 16) & 0xFF) << bs);
            std::memcpy(outRow + 4 * i, &pixel, 4);
        }
        return;
    }
    const int bytes = bytesPerPixel();
    for (int i = 0; i < inCount; ++i) {
        const uint8_t *p = inRgba + 4 * i;
        const uint32_t pixel = pack(p[0], p[1], p[2]);
        for (int b = 0; b < bytes; ++b)
            outRow[bytes * i + b] = uint8_t(pixel >> (8 * b));
    }
}

} // namespace AM_Platform
