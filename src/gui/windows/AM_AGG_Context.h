#pragma once
// The editor's drawing context: shapes, text and bitmaps drawn with Anti-Grain Geometry into the
// one surface every context has (R, G, B, A bytes, premultiplied, rows top-down, stride width × 4),
// at the GUI scale. The editor window's context and every offscreen surface are of this class.
//
// Coordinates are editor coordinates: device pixel = (point + origin) × scale. Rectangles snap as
// everywhere else (corners truncated after the origin, then scaled); the clip is kept in editor
// coordinates and becomes a device clip box the same way. Non-finite coordinates, sizes or scales
// draw nothing: they never reach AGG, whose integer conversions are undefined for them.
//
// Fonts, glyphs and the font size are shared by every context of the process (AggText.cpp);
// bitmaps come from AM_AGG_Graphic and its process-wide cache. Editor thread only.
//
// AGG serves only where it gives the software context's bytes or draws what that context does not
// (outlines, lines, rings, bitmaps, text): rectangles, clips and bitmap copies snap exactly as the
// software context does, polygon fills keep its bytes on covered pixels, and compositing stays the
// engine-free blend modes of gui/draw, so tests compare the two contexts pixel for pixel.

#include "gui/draw/AM_Context.h"

#include <cstdint>
#include <memory>

namespace AM_Platform {
class BlitTarget;
}
class AM_AGG_Graphic;

// A picture to draw: premultiplied R, G, B, A bytes, rows top-down.
struct AM_AGG_Image {
    const uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes from one row to the next
};

class AM_AGG_Context : public AM_Context {
  public:
    // The editor window's context: no surface until the first setFrame.
    AM_AGG_Context();
    // An offscreen surface of the size, every byte 255, the whole surface its clip.
    AM_AGG_Context(int inWidth, int inHeight);
    ~AM_AGG_Context() override;

    // ---- Frame and surface ---------------------------------------------------------------------
    // The whole surface becomes the frame's base clip (clip entry 0).
    void beginDraw() override;
    // The surface at the new size (the frame's x and y and the origin stay), every byte 255, the
    // whole surface the clip.
    void setSize(int inWidth, int inHeight) override;
    // Stores the scale; with a width and a height both non-zero also resizes (setSize).
    void setScale(float inScale, int inWidth = 0, int inHeight = 0) override;
    // x, y: the editor point at the surface's top-left corner (the origin becomes (-x, -y));
    // width, height: the surface in device pixels, truncated. Every byte becomes 255 (white) and
    // the whole surface the clip.
    void setFrame(const AM_Rect &inFrame);
    const AM_Rect &getFrame() const { return myFrame; }
    // The window this context paints (borrowed; null: none, an offscreen context).
    void setWindow(AM_Platform::BlitTarget *inTarget) { myWindow = inTarget; }
    AM_Platform::BlitTarget *getWindow() const { return myWindow; }
    // Hands the rectangle's device pixels, cut to the surface, to the window; without a window
    // logs "Trying to blit an OffscreenContect" and does nothing else.
    void blit(const AM_Rect &inRect) override;

    // ---- Shapes ----------------------------------------------------------------------------------
    // AGG's anti-aliased fill (even-odd, exact-area coverage) with the paint taken once per device
    // row, at the row's place in the polygon's device height; a solid paint once per call.
    void fillPolygon(const AM_Point *inPoints, int inCount) override;
    void fillPolygonGradient(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint) override;
    // Anti-aliased outline (non-zero winding) of the width × scale, in the current colour.
    void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) override;
    void drawLine(AM_Point inFrom, AM_Point inTo, float inWidth) override;
    // One device pixel wide: the top row from x1 to x2 - 1, the right column from y1 to y2 - 1, the
    // bottom row from x1 + 1 to x2, the left column from y1 + 1 to y2 (snapped corners). Set at
    // alpha 255, blended below.
    void strokeRect(const AM_Rect &inRect) override;
    // Pixels x1..x2 - 1 by y1..y2 - 1 of the snapped corners, blended by the colour's alpha.
    void fillRingSegment(AM_Point inCentre, float inInnerRadius, float inOuterRadius, float inStartAngle,
                         float inEndAngle) override;
    void fillRectBlended(const AM_Rect &inRect) override;

    // ---- Text (AggText.cpp) ------------------------------------------------------------------------
    // The process-wide font size (every context of every editor).
    void setFontSize(float inSize) override;
    static float getFontSize();
    // The folder of the product's fonts (the GUI manager's fonts path), process-wide.
    static void setFontFolder(const char *inPath);
    // Width in device pixels at the font size and this context's scale; 0 when no font loads.
    float getTextWidth(const char *inText) override;
    // Keeps the pen of the line measured last: a line grown by one plain ASCII byte costs one glyph
    // (and its kerning with the one before). Any other byte, or a line that is not the last one
    // grown by a byte, is measured whole (a UTF-8 character cut in two reads differently whole).
    float getGrowingTextWidth(const char *inLine, int inLength) override;
    // UTF-8 text (a stray byte is its Windows-1252 character) in the current colour; alignment 0
    // left, 1 centred, 2 right; inVertical centres the baseline. Cut with truncateText to the
    // rectangle's device width.
    void drawText(const char *inText, const AM_Rect &inRect, int inHorizontal, int inVertical) override;
    void setHinting(bool inOn) { myHinting = inOn; }
    bool getHinting() const { return myHinting; }
    void setKerning(bool inOn) { myKerning = inOn; }
    bool getKerning() const { return myKerning; }

    // ---- Bitmaps (AggImages.cpp) -------------------------------------------------------------------
    // A graphic without a loaded image logs "Graphic is NULL" and draws nothing.
    // Large opaque images (both sides above 100 pixels) at exactly 1, 2 or 2.5 device pixels per
    // image pixel are copied; everything else goes through the bilinear path.
    void drawGraphic(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect);
    // Scaled to the rectangle, turned by the angle (degrees) about its centre, alpha 0..1 applied
    // as the byte trunc(alpha × 255 + 0.5) / 256; bilinear, blended.
    void drawGraphicAlpha(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect, float inAngle, float inAlpha);
    // The bilinear path at the image's own size, at the rectangle's corner.
    void drawGraphicTransformed(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect);
    // Copies (pixels replaced) into the snapped device rectangle, cut to the clip and the surface:
    // 1:1, every image pixel as 2 × 2, every 2 × 2 block as 5 × 5.
    void drawGraphicUnscaled(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect);
    void drawGraphicDoubled(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect);
    void drawGraphicTwoAndAHalf(AM_AGG_Graphic *inGraphic, const AM_Rect &inRect);
    // The image scaled onto the rectangle through the bilinear path (samples outside it are
    // transparent), blended.
    void drawIntoPixelMap(const AM_AGG_Image &inImage, const AM_Rect &inRect);

    // Drops the process-wide font state (engine, glyph cache, font files, chosen paths, size and
    // folder). Tests only: no context may be drawing text meanwhile.
    static void resetFontsForTests();

  private:
    struct Agg;
    struct DeviceBox {
        int x1, y1, x2, y2; // x2, y2 exclusive
        bool empty() const { return x1 >= x2 || y1 >= y2; }
    };
    struct DeviceArea {
        double x1, y1, x2, y2;
    };

    void startWhiteSurface(int inWidth, int inHeight);
    bool canDraw() const;
    DeviceBox deviceClip() const;
    // Begins the drawing inside the device clip (given back); false when nothing can be drawn.
    bool beginDrawing(DeviceBox &outClip);
    DeviceBox snap(const AM_Rect &inRect) const;
    double deviceX(float inX) const;
    double deviceY(float inY) const;
    // The points in device coordinates as the path (after begin); false when nothing can be drawn.
    bool addPolygon(const AM_Point *inPoints, int inCount, bool inClosed);
    void fillScaled(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint);
    // Image paths.
    void drawBilinear(const AM_AGG_Image &inImage, const double inMatrix[6], const DeviceArea &inArea,
                      int inAlphaByte);
    void drawScaled(const AM_AGG_Image &inImage, const AM_Rect &inRect);
    bool imageOf(AM_AGG_Graphic *inGraphic, AM_AGG_Image &outImage) const;
    void copyImage(const AM_AGG_Image &inImage, const AM_Rect &inRect, int inHalfSteps);

    std::unique_ptr<Agg> myAgg;
    AM_Rect myFrame = {0.0f, 0.0f, 0.0f, 0.0f};
    AM_Platform::BlitTarget *myWindow = nullptr;
    bool myHinting = true;
    bool myKerning = true;
    // The pen after the line measured last by getGrowingTextWidth (length 0: none to go on from),
    // with what it was measured at.
    struct GrowingLine {
        const char *line = nullptr;
        int length = 0;
        unsigned setup = 0; // the font engine's set-up count then
        bool kerning = true;
        double x = 0.0, y = 0.0;
        unsigned previous = 0; // glyph index of the last glyph, when there is one
        bool hasPrevious = false;
    } myGrowingLine;
};
