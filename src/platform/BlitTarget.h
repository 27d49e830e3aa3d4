#pragma once
// Where a drawing context's surface reaches the screen. The drawing back end hands a rectangle of
// its surface to the window it draws for; the windowing layer implements this for its windows
// (and for headless windows in tests). No OS header here: the surface is plain memory.

#include <cstdint>

namespace AM_Platform {

// The surface as the drawing contexts keep it: R, G, B, A bytes per pixel, premultiplied (no
// colour byte above its alpha), rows top-down, stride bytes from one row to the next.
struct SurfacePixels {
    const uint8_t *pixels;
    int width;
    int height;
    int stride;
};

// Device pixels of the surface, already cut to it; the same pixels of the window receive them.
struct DeviceRect {
    int x;
    int y;
    int width;
    int height;
};

class BlitTarget {
  public:
    virtual ~BlitTarget() = default;
    // Copies the rectangle of the surface to the same place of the window, nothing stretched
    // (the scale was applied while drawing). Converting to the window's own pixel format is the
    // implementation's. Called on the editor thread, during a paint.
    virtual void blit(const SurfacePixels &inSurface, const DeviceRect &inRect) = 0;
};

} // namespace AM_Platform
