#pragma once
// The AGG side of AM_AGG_Context, shared by its three source files: the pixel format over the
// context's surface, the rasterizer (clipping in double, so no coordinate outside the clip box
// reaches AGG's integer conversion), scanlines, the path store and its stroke, all reused by every
// operation, so none allocates once their stores have grown to the largest shape drawn.

#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AggRingCache.h"

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace AggRendering {

using PixelFormat = agg::pixfmt_rgba32_pre;
using RendererBase = agg::renderer_base<PixelFormat>;
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// Device coordinates past this are refused (AGG keeps 24.8 fixed point in an int).
constexpr double kDeviceLimit = 1048576.0;

inline bool usable(double inValue) {
    return std::isfinite(inValue) && std::fabs(inValue) < kDeviceLimit;
}

// A colour channel 0..1 as trunc(v × 255 + 0.5); out-of-range and NaN values are cut to 0..255.
inline agg::int8u channelByte(float inValue) {
    if (!(inValue > 0.0f))
        return 0;
    if (inValue >= 1.0f)
        return 255;
    return static_cast<agg::int8u>(static_cast<int>(inValue * 255.0f + 0.5f));
}

// A colour packed and premultiplied, as the pixel format blends it.
inline agg::rgba8 packedColour(const ColourValue &inColour) {
    agg::rgba8 colour(channelByte(inColour.r), channelByte(inColour.g), channelByte(inColour.b),
                      channelByte(inColour.a));
    colour.premultiply();
    return colour;
}

// A fill's colour as the context's fills always composed it: v = a × 255, the alpha byte trunc(v),
// the colour bytes trunc(c × v), so fully covered pixels keep their bytes.
inline agg::rgba8 fillColour(const ColourValue &inColour) {
    const auto unit = [](float inValue) { return inValue > 0.0f ? std::min(inValue, 1.0f) : 0.0f; };
    const float v = unit(inColour.a) * 255.0f;
    const auto byte = [v](float inValue) { return static_cast<agg::int8u>(static_cast<int>(inValue * v)); };
    return agg::rgba8(byte(unit(inColour.r)), byte(unit(inColour.g)), byte(unit(inColour.b)),
                      static_cast<agg::int8u>(static_cast<int>(v)));
}

// The context's current colour, packed.
inline agg::rgba8 packedColour(const AM_Context &inContext) {
    return packedColour(inContext.getCurrentColour());
}

} // namespace AggRendering

struct AM_AGG_Context::Agg {
    agg::rendering_buffer buffer;
    AggRendering::PixelFormat pixels{buffer};
    AggRendering::RendererBase renderer{pixels};
    // Its gamma table stays AGG's linear default: nothing here sets another, and refilling it
    // took a fifth of a small shape's time.
    AggRendering::Rasterizer rasterizer;
    // Outline text's own rasterizer: its gamma table (256 pow calls) is filled again only when
    // the font gamma changes, not at every text.
    AggRendering::Rasterizer textRasterizer;
    float textGamma = -1.0f;
    agg::scanline_u8 scanline;
    agg::scanline_p8 packedScanline;
    agg::path_storage path;
    // Outlines of the path; kept so its vertex stores are not allocated again on every stroke.
    agg::conv_stroke<agg::path_storage> stroke{path};
    agg::span_allocator<agg::rgba8> spans;
    // One row of an opaque rectangle's pixels, kept across calls.
    std::vector<agg::rgba8> rowScratch;
    // Turns and coverages of the ring segments filled before (AggRingCache.h).
    AggRendering::RingCache rings;
    std::vector<double> ringPoints; // x, y of a ring's outline, kept across calls

    // Attaches the surface (it may have moved since the last operation) and sets the clip box on
    // the renderer and the rasterizer. False when there is nothing to draw into.
    bool begin(AM_Context &ioContext, int inX1, int inY1, int inX2, int inY2) {
        if (!ioContext.getBuffer() || inX1 >= inX2 || inY1 >= inY2)
            return false;
        buffer.attach(ioContext.getBuffer(), static_cast<unsigned>(ioContext.getWidth()),
                      static_cast<unsigned>(ioContext.getHeight()), ioContext.getWidth() * 4);
        pixels.attach(buffer);
        renderer.attach(pixels);
        renderer.clip_box(inX1, inY1, inX2 - 1, inY2 - 1);
        rasterizer.reset();
        rasterizer.filling_rule(agg::fill_non_zero);
        rasterizer.clip_box(inX1, inY1, inX2, inY2);
        textRasterizer.reset();
        textRasterizer.clip_box(inX1, inY1, inX2, inY2);
        path.remove_all();
        return true;
    }
};
