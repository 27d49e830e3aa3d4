#pragma once
// The editor's bitmap graphic: a PNG file decoded once per process into premultiplied R, G, B, A
// pixels and drawn by AM_AGG_Context. Decoded bitmaps live in a process-wide cache keyed by path
// and file name, so graphics of one file (in one editor or several) share one copy of the pixels
// until the last of them gives it back. Editor thread only.

#include "gui/AM_Graphic.h"
#include "gui/windows/AM_AGG_Context.h"

#include <cstdint>
#include <memory>

// Decoded pixels, shared through the cache.
struct AM_AGG_Bitmap {
    std::unique_ptr<uint8_t[]> pixels; // premultiplied R, G, B, A, rows top-down, stride width × 4
    int width = 0;
    int height = 0;
    bool opaque = false; // every alpha byte 255 (decided once, when the cache takes the bitmap)

    AM_AGG_Image image() const { return {pixels.get(), width, height, width * 4}; }
};

class AM_AGG_Graphic : public AM_PngGraphic {
  public:
    static constexpr int kPathSize = 512;
    static constexpr int kNameLength = 30;

    // The path is the PNG file's full path (backslash or native separators); the graphic is named
    // after the file name: without its last 4 characters (".png"), at most 30 characters; a name
    // of 31 characters or more keeps its first 30; one shorter than 4 gives an empty name.
    AM_AGG_Graphic(AM_ViewMan *inViewMan, const char *inPath, const char *inFileName, int32_t inKey);
    ~AM_AGG_Graphic() override;

    // The base's use counting, then the bitmap on first use: from the cache, else decoded from the
    // file. A file that does not open or decode logs one line, loads nothing and is not cached.
    // Every load that gets pixels decides the transparency flag: set when any pixel is not opaque,
    // and in the GUI editor's edit mode always ("overriding Alpha - %s").
    int load(AM_GuiObject *inUser) override;
    // Gives the bitmap back to the cache (freed with its last user).
    virtual void unload();

    float getWidth() const override;
    float getHeight() const override;
    // The context's drawGraphicAlpha with the angle and alpha (the value is the frame choice of
    // multi-frame graphics, not this one's).
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1 = nullptr, const AM_Colour *inColour2 = nullptr) override;
    // The context's drawGraphic (the copies where they fit).
    void drawDefault(AM_Context *inContext, const AM_Rect &inRect, float inValue = 0.0f) override;

    // The pixels, or null before a successful load.
    const AM_AGG_Bitmap *getBitmap() const { return myBitmap; }
    const char *getPath() const { return myPath; }

    // The cache, process-wide. find takes a use of the bitmap with that path and file name (exact
    // bytes), add enters one with one use, release gives a use back and frees the bitmap at 0.
    static const AM_AGG_Bitmap *findCachedImage(const char *inPath, const char *inFileName);
    static const AM_AGG_Bitmap *addCachedImage(std::unique_ptr<AM_AGG_Bitmap> inBitmap, const char *inPath,
                                               const char *inFileName);
    static void releaseCachedImage(const AM_AGG_Bitmap *inBitmap);
    // Number of bitmaps and the uses of one (0 when it is not cached); for tests.
    static int getCacheSize();
    static int getCacheUses(const AM_AGG_Bitmap *inBitmap);
    // Frees every cached bitmap. Tests only: no graphic may still hold one.
    static void resetCacheForTests();

  private:
    void decideTransparency();

    const AM_AGG_Bitmap *myBitmap = nullptr;
    char myPath[kPathSize] = {};
};
