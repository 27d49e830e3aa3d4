// Bitmaps on the context: the choice between the straight copies (1:1, 2×, 2.5× for large opaque
// images at those exact ratios), a straight blend (an image at its own size on whole pixels, which
// the filter would sample one pixel each) and AGG's bilinear image filter (every other ratio,
// rotation and alpha).
#include "gui/windows/AggRendering.h"

#include "foundation/AM_STD.h"
#include "gui/draw/AM_Geometry.h"
#include "gui/windows/AM_AGG_Graphic.h"

#include <agg_span_converter.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using AggRendering::PixelFormat;
using AggRendering::usable;

namespace {

// Multiplies every byte of the premultiplied span by the alpha byte / 256 (full alpha keeps 254).
class AlphaSpan {
  public:
    explicit AlphaSpan(unsigned inAlpha) : myAlpha(inAlpha) {}
    void prepare() {}
    void generate(agg::rgba8 *ioSpan, int, int, unsigned inLength) const {
        for (unsigned i = 0; i < inLength; ++i) {
            agg::rgba8 &c = ioSpan[i];
            c.r = static_cast<agg::int8u>((c.r * myAlpha) >> 8);
            c.g = static_cast<agg::int8u>((c.g * myAlpha) >> 8);
            c.b = static_cast<agg::int8u>((c.b * myAlpha) >> 8);
            c.a = static_cast<agg::int8u>((c.a * myAlpha) >> 8);
        }
    }

  private:
    unsigned myAlpha;
};

// Where each destination pixel of a 5 × 5 block takes its pixel from, as (column, row) offsets in
// the 2 × 2 source block: W (0, 0) and U (1, 0) the upper pair, S (0, 1) and V (1, 1) the lower.
constexpr uint8_t kBlockColumn[5][5] = {
    {0, 0, 0, 1, 1}, {0, 0, 1, 1, 1}, {0, 0, 0, 1, 1}, {0, 0, 1, 1, 1}, {0, 0, 0, 1, 1}};
constexpr uint8_t kBlockRow[5][5] = {
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};

// True for a whole number.
bool isWhole(double inValue) {
    return inValue == std::floor(inValue);
}

// Source over of premultiplied pixels with the pixel format's bytes: a clear source (alpha 0)
// leaves the destination, any other gives d + s - d × a / 255 in AGG's rounding per byte, which for
// alpha 255 is the source itself (the format's copy). Written without branches so it runs in
// lanes; kept out of line, as inlined the compiler lost the rows' restrict and went byte by byte.
[[gnu::noinline]] void blendRow(uint8_t *__restrict ioDestination, const uint8_t *__restrict inSource,
                                size_t inCount) {
    // In blocks of 64 pixels: each byte's alpha laid beside it first, so the blend is one flat loop.
    constexpr size_t kBlock = 64;
    uint32_t alphaWords[kBlock];
    const auto *alphas = reinterpret_cast<const uint8_t *>(alphaWords);
    for (size_t start = 0; start < inCount; start += kBlock) {
        const size_t bytes = std::min(kBlock, inCount - start) * 4;
        const uint8_t *from = inSource + start * 4;
        uint8_t *to = ioDestination + start * 4;
        for (size_t i = 0; i < bytes / 4; ++i)
            alphaWords[i] = static_cast<uint32_t>(from[i * 4 + 3]) * 0x01010101u;
        for (size_t i = 0; i < bytes; ++i) {
            const uint16_t d = to[i], a = alphas[i];
            const auto t = static_cast<uint16_t>(d * a + 128u);
            const auto blended = static_cast<uint8_t>(d + from[i] - ((t + (t >> 8)) >> 8));
            to[i] = a != 0 ? blended : static_cast<uint8_t>(d);
        }
    }
}

// The image moved by whole device pixels, unscaled and unturned, over whole pixels: each pixel then
// samples one source pixel at full weight, so its bytes are blended straight from the source rows,
// as the bilinear filter would have given them. False when the case is another.
bool blendShifted(const AM_AGG_Image &inImage, const double inMatrix[6], double inX1, double inY1, double inX2,
                  double inY2, int inClipX1, int inClipY1, int inClipX2, int inClipY2, AM_Context &ioSurface) {
    if (inMatrix[0] != 1.0 || inMatrix[1] != 0.0 || inMatrix[2] != 0.0 || inMatrix[3] != 1.0 ||
        !isWhole(inMatrix[4]) || !isWhole(inMatrix[5]) || !isWhole(inX1) || !isWhole(inY1) ||
        !isWhole(inX2) || !isWhole(inY2))
        return false;
    const int shiftX = static_cast<int>(inMatrix[4]), shiftY = static_cast<int>(inMatrix[5]);
    // Pixels outside the image sample clear and leave the surface as it is.
    const int x1 = std::max({static_cast<int>(inX1), inClipX1, -shiftX, 0});
    const int x2 = std::min({static_cast<int>(inX2), inClipX2, inImage.width - shiftX, ioSurface.getWidth()});
    const int y1 = std::max({static_cast<int>(inY1), inClipY1, -shiftY, 0});
    const int y2 = std::min({static_cast<int>(inY2), inClipY2, inImage.height - shiftY, ioSurface.getHeight()});
    if (x1 >= x2)
        return true;
    uint8_t *surface = ioSurface.getBuffer();
    const size_t rowBytes = static_cast<size_t>(ioSurface.getWidth()) * 4;
    for (int y = y1; y < y2; ++y)
        blendRow(surface + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x1) * 4,
                 inImage.pixels + static_cast<size_t>(y + shiftY) * static_cast<size_t>(inImage.stride) +
                     static_cast<size_t>(x1 + shiftX) * 4,
                 static_cast<size_t>(x2 - x1));
    return true;
}

} // namespace

bool AM_AGG_Context::imageOf(AM_AGG_Graphic *inGraphic, AM_AGG_Image &outImage) const {
    const AM_AGG_Bitmap *bitmap = inGraphic ? inGraphic->getBitmap() : nullptr;
    if (!bitmap || !bitmap->pixels || bitmap->width <= 0 || bitmap->height <= 0) {
        AM_STD::debugLog("Graphic is NULL");
        return false;
    }
    outImage = bitmap->image();
    return true;
}

void AM_AGG_Context::drawGraphic(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect) {
    AM_AGG_Image image;
    if (!imageOf(inGraphic, image) || !canDraw() || !rectIsFinite(inRect))
        return;
    const double s = getScale();
    const double rx = image.width / (inRect.w * s), ry = image.height / (inRect.h * s);
    if (image.width > 100 && image.height > 100) {
        if (!inGraphic->hasTransparency() && !inGraphic->isHighQuality()) {
            if (rx == 1.0 && ry == 1.0)
                return copyImage(image, inRect, 2);
            if (std::fabs(0.5 - rx) < 0.01 && std::fabs(0.5 - ry) < 0.01)
                return copyImage(image, inRect, 4);
            if (std::fabs(0.4 - rx) < 0.01 && std::fabs(0.4 - ry) < 0.01)
                return copyImage(image, inRect, 5);
        }
        if (rx == 1.0 && ry == 1.0)
            return drawGraphicTransformed(inGraphic, inRect);
    }
    drawScaled(image, inRect);
}

void AM_AGG_Context::drawGraphicAlpha(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect, float inAngle,
                                      float inAlpha) {
    AM_AGG_Image image;
    if (!imageOf(inGraphic, image) || !canDraw() || !rectIsFinite(inRect) || !std::isfinite(inAngle) ||
        !std::isfinite(inAlpha))
        return;
    const double s = getScale();
    const double left = deviceX(inRect.x), top = deviceY(inRect.y);
    const double width = inRect.w * s, height = inRect.h * s;
    // Screen to image: about the rectangle's centre, scaled to the image, turned by the angle.
    agg::trans_affine matrix = agg::trans_affine_translation(-(left + width / 2.0), -(top + height / 2.0));
    matrix *= agg::trans_affine_scaling(image.width / width, image.height / height);
    matrix *= agg::trans_affine_rotation(inAngle * std::numbers::pi / 180.0);
    matrix *= agg::trans_affine_translation(image.width / 2.0, image.height / 2.0);
    const double m[6] = {matrix.sx, matrix.shy, matrix.shx, matrix.sy, matrix.tx, matrix.ty};
    const int alpha = static_cast<int>(std::clamp(inAlpha, 0.0f, 1.0f) * 255.0f + 0.5f);
    drawBilinear(image, m, {left, top, left + width, top + height}, alpha);
}

void AM_AGG_Context::drawGraphicTransformed(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect) {
    AM_AGG_Image image;
    if (!imageOf(inGraphic, image) || !canDraw() || !rectIsFinite(inRect))
        return;
    const double left = deviceX(inRect.x), top = deviceY(inRect.y);
    const double m[6] = {1.0, 0.0, 0.0, 1.0, -left, -top};
    drawBilinear(image, m, {left, top, left + image.width, top + image.height}, 256);
}

void AM_AGG_Context::drawGraphicUnscaled(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect) {
    AM_AGG_Image image;
    if (imageOf(inGraphic, image) && canDraw() && rectIsFinite(inRect))
        copyImage(image, inRect, 2);
}

void AM_AGG_Context::drawGraphicDoubled(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect) {
    AM_AGG_Image image;
    if (imageOf(inGraphic, image) && canDraw() && rectIsFinite(inRect))
        copyImage(image, inRect, 4);
}

void AM_AGG_Context::drawGraphicTwoAndAHalf(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect) {
    AM_AGG_Image image;
    if (imageOf(inGraphic, image) && canDraw() && rectIsFinite(inRect))
        copyImage(image, inRect, 5);
}

void AM_AGG_Context::drawIntoPixelMap(const AM_AGG_Image &inImage, const AM_Rect &inRect) {
    if (!inImage.pixels || inImage.width <= 0 || inImage.height <= 0 || inImage.stride < inImage.width * 4 ||
        !canDraw() || !rectIsFinite(inRect))
        return;
    drawScaled(inImage, inRect);
}

// ---- The bilinear path -----------------------------------------------------------------------------

void AM_AGG_Context::drawScaled(const AM_AGG_Image &inImage, const AM_Rect &inRect) {
    const double s = getScale();
    const double left = deviceX(inRect.x), top = deviceY(inRect.y);
    const double width = inRect.w * s, height = inRect.h * s;
    const double rx = inImage.width / width, ry = inImage.height / height;
    const double m[6] = {rx, 0.0, 0.0, ry, -rx * left, -ry * top};
    drawBilinear(inImage, m, {left, top, left + width, top + height}, 256);
}

void AM_AGG_Context::drawBilinear(const AM_AGG_Image &inImage, const double inMatrix[6], const DeviceArea &inArea,
                                  int inAlphaByte) {
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(inMatrix[k]))
            return;
    if (!(inArea.x2 > inArea.x1) || !(inArea.y2 > inArea.y1) || !usable(inArea.x1) || !usable(inArea.y1) ||
        !usable(inArea.x2) || !usable(inArea.y2) || inAlphaByte <= 0)
        return;
    const DeviceBox clip = deviceClip();
    if (!myAgg->begin(*this, clip.x1, clip.y1, clip.x2, clip.y2))
        return;
    // The filled area, cut to the clip box plus a pixel; every sample position in it must stay
    // inside the interpolator's fixed-point range.
    const double x1 = std::max(inArea.x1, clip.x1 - 1.0), y1 = std::max(inArea.y1, clip.y1 - 1.0);
    const double x2 = std::min(inArea.x2, clip.x2 + 1.0), y2 = std::min(inArea.y2, clip.y2 + 1.0);
    if (!(x2 > x1) || !(y2 > y1))
        return;
    if (inAlphaByte >= 256 &&
        blendShifted(inImage, inMatrix, x1, y1, x2, y2, clip.x1, clip.y1, clip.x2, clip.y2, *this))
        return;
    agg::trans_affine matrix(inMatrix[0], inMatrix[1], inMatrix[2], inMatrix[3], inMatrix[4], inMatrix[5]);
    for (double cx : {x1, x2})
        for (double cy : {y1, y2}) {
            double u = cx, v = cy;
            matrix.transform(&u, &v);
            if (!usable(u) || !usable(v))
                return;
        }
    agg::rendering_buffer source(const_cast<uint8_t *>(inImage.pixels), static_cast<unsigned>(inImage.width),
                                 static_cast<unsigned>(inImage.height), inImage.stride);
    PixelFormat sourcePixels(source);
    using Interpolator = agg::span_interpolator_linear<agg::trans_affine>;
    using Filter = agg::span_image_filter_rgba_bilinear_clip<PixelFormat, Interpolator>;
    Interpolator interpolator(matrix);
    Filter filter(sourcePixels, agg::rgba8(0, 0, 0, 0), interpolator);

    agg::path_storage &path = myAgg->path;
    path.move_to(x1, y1);
    path.line_to(x2, y1);
    path.line_to(x2, y2);
    path.line_to(x1, y2);
    path.close_polygon();
    myAgg->rasterizer.add_path(path);
    if (inAlphaByte >= 256) {
        agg::render_scanlines_aa(myAgg->rasterizer, myAgg->scanline, myAgg->renderer, myAgg->spans, filter);
    } else {
        AlphaSpan alpha(static_cast<unsigned>(inAlphaByte));
        agg::span_converter<Filter, AlphaSpan> converted(filter, alpha);
        agg::render_scanlines_aa(myAgg->rasterizer, myAgg->scanline, myAgg->renderer, myAgg->spans, converted);
    }
}

// ---- The copies ------------------------------------------------------------------------------------

// inHalfSteps: device pixels per image pixel × 2 (2 for 1:1, 4 for 2×, 5 for 2.5×).
void AM_AGG_Context::copyImage(const AM_AGG_Image &inImage, const AM_Rect &inRect, int inHalfSteps) {
    const DeviceBox clip = deviceClip();
    const DeviceBox d = snap(inRect);
    // The image covers its size times the factor (2.5× in whole 5 × 5 blocks) from the corner.
    const int64_t coverW = inHalfSteps == 5 ? 5 * ((int64_t{inImage.width} + 1) / 2)
                                            : int64_t{inImage.width} * inHalfSteps / 2;
    const int64_t coverH = inHalfSteps == 5 ? 5 * ((int64_t{inImage.height} + 1) / 2)
                                            : int64_t{inImage.height} * inHalfSteps / 2;
    const int x1 = std::max(d.x1, clip.x1), y1 = std::max(d.y1, clip.y1);
    const int x2 = static_cast<int>(std::min<int64_t>({d.x2, clip.x2, d.x1 + coverW}));
    const int y2 = static_cast<int>(std::min<int64_t>({d.y2, clip.y2, d.y1 + coverH}));
    if (x1 >= x2 || y1 >= y2)
        return;
    uint8_t *surface = getBuffer();
    const size_t rowBytes = static_cast<size_t>(getWidth()) * 4;
    const int lastColumn = inImage.width - 1, lastRow = inImage.height - 1;
    auto sourceRow = [&](int inRow) {
        return inImage.pixels + static_cast<size_t>(std::min(inRow, lastRow)) * static_cast<size_t>(inImage.stride);
    };
    const int columns = x2 - x1;
    if (inHalfSteps == 2) {
        for (int y = y1; y < y2; ++y)
            std::memcpy(surface + y * rowBytes + static_cast<size_t>(x1) * 4,
                        sourceRow(y - d.y1) + static_cast<size_t>(x1 - d.x1) * 4, static_cast<size_t>(columns) * 4);
        return;
    }
    auto copyPixel = [](uint8_t *outPixel, const uint8_t *inRow, int inColumn) {
        std::memcpy(outPixel, inRow + static_cast<size_t>(inColumn) * 4, 4);
    };
    if (inHalfSteps == 4) {
        // Each source row doubled into its first destination row (a pixel stored twice at once),
        // which the second destination row copies.
        int built = -1;
        const uint8_t *builtRow = nullptr;
        for (int y = y1; y < y2; ++y) {
            uint8_t *out = surface + y * rowBytes + static_cast<size_t>(x1) * 4;
            const int sourceY = (y - d.y1) / 2;
            if (sourceY == built) {
                std::memcpy(out, builtRow, static_cast<size_t>(columns) * 4);
                continue;
            }
            const uint8_t *src = sourceRow(sourceY);
            int c = x1 - d.x1, i = 0;
            if (c & 1)
                copyPixel(out, src, c >> 1), ++i, ++c;
            for (; i + 2 <= columns; i += 2, c += 2) {
                uint32_t pixel;
                std::memcpy(&pixel, src + static_cast<size_t>(c >> 1) * 4, 4);
                const uint64_t twice = pixel | (static_cast<uint64_t>(pixel) << 32);
                std::memcpy(out + static_cast<size_t>(i) * 4, &twice, 8);
            }
            if (i < columns)
                copyPixel(out + static_cast<size_t>(i) * 4, src, c >> 1);
            built = sourceY;
            builtRow = out;
        }
        return;
    }
    // 2.5×: destination row r of a block reads, for each of its five columns, the pixel the table
    // names from the block's upper or lower source row; the last pair of an odd width or height
    // reads its last column or row twice.
    for (int y = y1; y < y2; ++y) {
        const int block = (y - d.y1) / 5, r = (y - d.y1) % 5;
        const uint8_t *rows[2] = {sourceRow(2 * block), sourceRow(2 * block + 1)};
        const uint8_t *columnOf = kBlockColumn[r], *lowerOf = kBlockRow[r];
        const uint8_t *from[5];
        for (int k = 0; k < 5; ++k)
            from[k] = rows[lowerOf[k]] + static_cast<size_t>(columnOf[k]) * 4;
        uint8_t *out = surface + y * rowBytes + static_cast<size_t>(x1) * 4;
        int c = x1 - d.x1, x = x1;
        // The part of a block the clip cuts at the left, pixel by pixel.
        for (; x < x2 && c % 5 != 0; ++x, ++c, out += 4)
            copyPixel(out, rows[lowerOf[c % 5]], std::min(2 * (c / 5) + columnOf[c % 5], lastColumn));
        // Whole blocks whose right pair lies inside the image.
        int pair = 2 * (c / 5);
        for (; x + 5 <= x2 && pair + 1 <= lastColumn; x += 5, c += 5, pair += 2, out += 20) {
            const size_t at = static_cast<size_t>(pair) * 4;
            std::memcpy(out, from[0] + at, 4);
            std::memcpy(out + 4, from[1] + at, 4);
            std::memcpy(out + 8, from[2] + at, 4);
            std::memcpy(out + 12, from[3] + at, 4);
            std::memcpy(out + 16, from[4] + at, 4);
        }
        for (; x < x2; ++x, ++c, out += 4)
            copyPixel(out, rows[lowerOf[c % 5]], std::min(2 * (c / 5) + columnOf[c % 5], lastColumn));
    }
}
