#pragma once
// The AGG side of AM_AGG_Context, shared by its three source files: the pixel format over the
// context's surface, the rasterizer (clipping in double, so no coordinate outside the clip box
// reaches AGG's integer conversion), scanlines and the path store, all reused by every operation.

#include "gui/windows/AM_AGG_Context.h"

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>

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

// The context's current colour, packed and premultiplied, as the pixel format blends it.
inline agg::rgba8 packedColour(const AM_Context &inContext) {
    const ColourValue &c = inContext.getCurrentColour();
    agg::rgba8 colour(channelByte(c.r), channelByte(c.g), channelByte(c.b), channelByte(c.a));
    colour.premultiply();
    return colour;
}

} // namespace AggRendering

struct AM_AGG_Context::Agg {
    agg::rendering_buffer buffer;
    AggRendering::PixelFormat pixels{buffer};
    AggRendering::RendererBase renderer{pixels};
    AggRendering::Rasterizer rasterizer;
    agg::scanline_u8 scanline;
    agg::scanline_p8 packedScanline;
    agg::path_storage path;
    agg::span_allocator<agg::rgba8> spans;
    // One row of an opaque rectangle's pixels, kept across calls.
    std::vector<agg::rgba8> rowScratch;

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
        rasterizer.gamma(agg::gamma_none());
        rasterizer.clip_box(inX1, inY1, inX2, inY2);
        path.remove_all();
        return true;
    }
};
