#pragma once
// The drawing context: one pixel surface and the drawing state that controls, graphics and view
// filters share. The surface is R, G, B, A bytes per pixel, premultiplied, rows top-down, stride
// width × 4; as a 32-bit pixel word R is the low byte. Every context has this one surface, on
// screen and offscreen: back ends draw into it and convert only when they copy to a window.
//
// Coordinates are editor coordinates; the origin is added to them to reach the surface's pixels,
// so a surface covering the editor rectangle (x, y, w, h) has the origin (-x, -y).
//
// Editor thread only.

#include "gui/draw/AM_ColourValue.h"
#include "gui/draw/AM_Geometry.h"
#include "gui/draw/AM_Paint.h"
#include "platform/PixelMemory.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class AM_Context;

// What a context asks of the lit controls registered with it while a frame is drawn; the light
// and primitive controls implement these, so the context stays below the controls.
class AM_ContextPrimitive {
  public:
    virtual ~AM_ContextPrimitive() = default;
    // Called on registration: takes geometry and colours from the control's present state.
    virtual void prepare() = 0;
    // A ray from the origin along the direction; on a hit the surface normal (when asked) and the
    // hit point. The distance (when asked) says how near the ray passes to the body, negative when
    // it passes inside; soft shadows use it. Outputs a body does not set keep what the caller put.
    virtual bool intersect(const float inOrigin[3], const float inDirection[3], float *outNormal,
                           float outHit[3], float *outDistance) = 0;
    // False only when no hit point the body reports can lie nearer to the point than the root of
    // the squared distance, so hard shadows may skip it; a body that cannot tell says true.
    virtual bool mayHitWithin(const float inPoint[3], float inDistance2) const { return true; }
};

class AM_ContextLight {
  public:
    virtual ~AM_ContextLight() = default;
    virtual void prepare() = 0;
    // Light reaching the hit point of the primitive: the direction towards the light and the
    // intensity (other primitives of the context may shadow it); false when none arrives.
    virtual bool illuminate(AM_Context *inContext, AM_ContextPrimitive *inPrimitive, const float inHit[3],
                            float outToLight[3], float *outIntensity) = 0;
    virtual float getExponentFactor() const = 0;
    virtual float getSpecularity() const = 0;
    // Null for white.
    virtual const ColourValue *getLightColour() const = 0;
};

class AM_Context {
  public:
    static constexpr int kNameSize = 32;
    static constexpr int kFontNameSize = 64;
    static constexpr int kTextBufferSize = 256;
    static constexpr int kClipEntries = 8; // entry 0 the frame's base clip, 7 saved clips above it
    static constexpr int kMaxLights = 32;
    static constexpr int kMaxPrimitives = 256;

    AM_Context();
    virtual ~AM_Context();
    AM_Context(const AM_Context &) = delete;
    AM_Context &operator=(const AM_Context &) = delete;

    // ---- Frame and surface -------------------------------------------------------------------
    // Back ends write the frame's clip into entry 0 here (startFrameClip).
    virtual void beginDraw() {}
    virtual void endDraw() {}
    // A smaller or equal area keeps the buffer and its bytes; a larger one gets a new zeroed buffer.
    virtual void setSize(int inWidth, int inHeight);
    // Every byte of the width × height pixels to 0.
    virtual void clear();

    // ---- Compositing state ---------------------------------------------------------------------
    // 1..10; 0 (the destination's own) is not stored.
    virtual void setBlendMode(int inMode) {
        if (inMode != 0)
            myBlendMode = inMode;
    }
    virtual int getBlendMode() const { return myBlendMode; }
    virtual void setScaleAlgorithm(int inAlgorithm) { myScaleAlgorithm = inAlgorithm; }
    int getScaleAlgorithm() const { return myScaleAlgorithm; }

    // ---- Colour, paint and tint ----------------------------------------------------------------
    virtual void setColour(const ColourValue &inColour) {
        setColourRGBA(inColour.r, inColour.g, inColour.b, inColour.a);
    }
    // The current colour; the paint is cleared.
    virtual void setColourRGBA(float inR, float inG, float inB, float inA);
    // 0xRRGGBBAA, R in the top byte.
    virtual void setColourPacked(uint32_t inWord);
    // The current colour becomes the paint's value at the position and is itself the paint.
    virtual void setColourFromGradient(const AM_Paint *inPaint, float inPosition);
    // The current colour becomes the paint's value at 0 and the paint the context's (borrowed).
    virtual void setPaint(const AM_Paint *inPaint);
    // Borrowed; null for none.
    virtual void setTint(const ColourValue *inTint) { myTint = inTint; }
    // The colour's r, g, b, a, tinted with the tint when one is set, in the context's own slot; the
    // current colour and paint stay.
    virtual const ColourValue *setColourFrom(const ColourValue *inColour);

    // ---- Shapes and text (the back end's; the software fills come with their own code) ---------
    virtual void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) = 0;
    virtual void drawLine(AM_Point inFrom, AM_Point inTo, float inWidth) {}
    // A one-pixel outline of the integer-snapped rectangle in the current colour.
    virtual void strokeRect(const AM_Rect &inRect) {}
    // The rectangle filled with the current colour, blended by its alpha.
    virtual void fillRectBlended(const AM_Rect &inRect) {}
    // Angles in degrees, 0 pointing right, growing counter-clockwise on screen.
    virtual void fillRingSegment(AM_Point inCentre, float inInnerRadius, float inOuterRadius,
                                 float inStartAngle, float inEndAngle) {}
    virtual void setFontSize(float inSize) {}
    // Width in device pixels.
    virtual float getTextWidth(const char *inText) { return 0.0f; }
    // getTextWidth of a line that grows a byte at a time: inLine holds inLength bytes (terminated
    // there), the last one just added. Here the whole line is measured; a context may keep a
    // running width instead, as long as the answer equals getTextWidth(inLine).
    virtual float getGrowingTextWidth(const char *inLine, int inLength) { return getTextWidth(inLine); }
    // The text, shortened with "..." in the middle to fit the width, in the context's text buffer
    // (valid until the next call). Texts are cut at 255 characters first.
    virtual const char *truncateText(const char *inText, float inMaxWidth);
    // Horizontal alignment 0 left, 1 centred, 2 right; vertical centring on or off.
    virtual void drawText(const char *inText, const AM_Rect &inRect, int inHorizontal, int inVertical) {}
    // Copies the rectangle of the surface to the window.
    virtual void blit(const AM_Rect &inRect) {}

    // ---- Software fills, circle outline, wrapped text (ContextFills.cpp) ---------------------
    // Fills scan 16 sub-lines per pixel row with exact horizontal coverage; their edge, crossing
    // and coverage lists are kept by the context, and crossings far off either side are moved onto
    // the kept band (not dropped), so the pairing of the others holds.
    // Anti-aliased even-odd fill of the closed polygon (origin added) with the paint, each pixel row
    // taking the paint's value at its place in the polygon's height; composed source over.
    virtual void fillPolygon(const AM_Point *inPoints, int inCount);
    // The same with the given paint (the origin is added as everywhere else).
    virtual void fillPolygonGradient(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint);
    // A polygon of 4 n points (n = radius clamped to 1..64) through strokePolygon.
    virtual void strokeCircle(AM_Point inCentre, float inRadius, float inWidth);
    // Word-wrapped lines of height inLineHeight inside the rectangle (clipped to it); lines below it
    // are laid out, not drawn. Returns the height of every laid-out line.
    virtual float drawTextWrapped(const char *inText, const AM_Rect &inRect, int inLayout,
                                  float inLineHeight);

    // ---- Compositing into another context (ContextCompositing.cpp) -----------------------------
    // Resampling is nearest, 8-bit bilinear, exact cubic or 16-phase table cubic (Mitchell-
    // Netravali weights), blended per pixel in integer arithmetic, only over destination pixels
    // that exist. A back end may take its own mode-0 copy only where the bytes come out the same.
    // Mode 0 takes the destination's blend mode. Nothing unless both contexts have a surface.
    virtual void drawContext(AM_Context *inDestination, const AM_Rect &inRect, int inMode);
    // Resampled to the rectangle with the destination's scale algorithm, placed at the rectangle
    // plus the destination's origin.
    virtual void blendContext(AM_Context *inDestination, const AM_Rect &inRect, int inMode);
    // Resampled with this context's own algorithm, placed at the rectangle (no origin).
    virtual void blendContextScaled(AM_Context *inDestination, const AM_Rect &inRect, int inMode);
    // One pixel (see AM_BlendModes.h).
    static void blendPixel(uint8_t ioPixel[4], uint32_t inSource, int inMode);
    static float mitchellNetravaliWeight(float inX, float inB, float inC);

    // ---- Pixel filters on the whole surface, in place (ContextFilters.cpp) ---------------------
    // Nothing without a surface (for the two-context filters, on either side). Colour bytes stay at
    // or below their alpha; results are stored saturated to 0..255.
    // amount × 255 truncated = k: k ≤ 0 clears, k > 254 keeps, else every byte × k >> 8.
    virtual void fade(float inAmount);
    // Every byte × (mask alpha, or 255 − it when inverted) × amount, over the common area.
    virtual void applyMask(const AM_Context *inMask, float inAmount, bool inInvert);
    // Every byte of the common area := the source's alpha there.
    virtual void alphaToGrey(const AM_Context *inSource);
    // Colour bytes := min(|R, G, B|, A) where A ≠ 0.
    virtual void desaturate();
    // One-pole passes, each run when its coefficient is above 0: rows left to right, right to
    // left, columns top to bottom, bottom to top; k = 1 − coefficient.
    virtual void blur(float inLeft, float inRight, float inDown, float inUp);
    // The same passes with k going linearly from 1 − start to 1 − end along each line.
    virtual void blurWeighted(float inLeft0, float inRight0, float inDown0, float inUp0, float inLeft1,
                              float inRight1, float inDown1, float inUp1);
    // Both ways along rows and/or columns: selector below 1/3 both, below 2/3 columns, else rows.
    virtual void blurPasses(float inCoefficient, float inSelector);
    virtual void adjustBrightnessContrast(float inBrightness, float inContrast);
    virtual void adjustGamma(float inGamma);
    // Separable Gaussian, σ = radius / 3; the radius is taken as at least 1 and below 15.5.
    virtual void gaussianBlur(float inRadius);
    virtual void sharpen(float inAmount);
    // Deterministic grain from the seed; the same amount and seed give the same pixels.
    virtual void addNoise(float inAmount, int inSeed);
    // Grain from the editor's running noise sequence (a new picture each call).
    virtual void addRunningNoise(float inAmount);
    virtual void colorize(float inHue, float inSaturation);
    virtual void adjustHSV(float inHueShift, float inSaturationFactor, float inValueFactor);

    // ---- Clip stack ----------------------------------------------------------------------------
    // clip := clip ∩ rectangle (width 0 when they do not overlap).
    virtual void intersectClip(const AM_Rect &inRect);
    // Saves the current clip; returns the new depth. Past 7 saved clips a push is ignored (with a
    // log line), and so is its matching pop.
    virtual int pushClip();
    // Restores the last saved clip (at depth 0 the frame's base clip); returns the depth.
    virtual int popClip();
    const AM_Rect &getClip() const { return myClip; }
    int getClipDepth() const { return myClipDepth; }

    // ---- Geometry ------------------------------------------------------------------------------
    virtual void setOrigin(float inX, float inY) {
        myOrigin.x = inX;
        myOrigin.y = inY;
    }
    AM_Point getOrigin() const { return myOrigin; }
    virtual void setScale(float inScale, int inWidth = 0, int inHeight = 0) { myScale = inScale; }
    virtual float getScale() const { return myScale; }
    // Stored for back ends; the base does not read it.
    virtual void setOffset(float inX, float inY) {
        myOffset.x = inX;
        myOffset.y = inY;
    }
    AM_Point getOffset() const { return myOffset; }

    // ---- Pixel access (not virtual: the compositing and filter loops run on it) ----------------
    uint8_t *getBuffer() { return myPixels.get(); }
    const uint8_t *getBuffer() const { return myPixels.get(); }
    int getWidth() const { return myWidth; }
    int getHeight() const { return myHeight; }
    // The pixel's 4 bytes R, G, B, A; four zero bytes outside the surface or without one.
    uint8_t *getPixel(uint8_t outPixel[4], int inX, int inY) const {
        if (myPixels && inX >= 0 && inY >= 0 && inX < myWidth && inY < myHeight) {
            std::memcpy(outPixel, myPixels.get() + (static_cast<size_t>(inY) * myWidth + inX) * 4, 4);
        } else {
            outPixel[0] = outPixel[1] = outPixel[2] = outPixel[3] = 0;
        }
        return outPixel;
    }
    // x and y clamped into the surface first.
    uint8_t *getPixelClamped(uint8_t outPixel[4], int inX, int inY) const {
        inX = inX < 0 ? 0 : (inX >= myWidth ? myWidth - 1 : inX);
        inY = inY < 0 ? 0 : (inY >= myHeight ? myHeight - 1 : inY);
        return getPixel(outPixel, inX, inY);
    }
    // The pixel word: R bits 0-7, G 8-15, B 16-23, A 24-31. Nothing outside the surface.
    void setPixel(int inX, int inY, uint32_t inWord) {
        if (myPixels && inX >= 0 && inY >= 0 && inX < myWidth && inY < myHeight) {
            uint8_t *p = myPixels.get() + (static_cast<size_t>(inY) * myWidth + inX) * 4;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(p, &inWord, 4); // one store: the word's low byte lands first
            } else {
                p[0] = static_cast<uint8_t>(inWord);
                p[1] = static_cast<uint8_t>(inWord >> 8);
                p[2] = static_cast<uint8_t>(inWord >> 16);
                p[3] = static_cast<uint8_t>(inWord >> 24);
            }
        }
    }

    // ---- Lights and lit primitives of the frame being drawn (borrowed) -------------------------
    int getLightCount() const { return myLightCount; }
    // Registers and prepares the light; past 32 the call is ignored.
    virtual void addLight(AM_ContextLight *inLight);
    // Null past the count.
    AM_ContextLight *getLight(int inIndex) const {
        return (inIndex >= 0 && inIndex < myLightCount && inIndex < kMaxLights) ? myLights[inIndex] : nullptr;
    }
    void clearLights() { myLightCount = 0; }
    int getPrimitiveCount() const { return myPrimitiveCount; }
    virtual void addPrimitive(AM_ContextPrimitive *inPrimitive);
    AM_ContextPrimitive *getPrimitive(int inIndex) const {
        return (inIndex >= 0 && inIndex < myPrimitiveCount && inIndex < kMaxPrimitives)
                   ? myPrimitives[inIndex]
                   : nullptr;
    }
    void clearPrimitives() { myPrimitiveCount = 0; }

    // ---- Text settings the root view sets (the text back end decides what they change) ---------
    void setFontFace(const char *inFileName);
    const char *getFontFace() const { return myFontFace; }
    void setGamma(float inGamma) { myGamma = inGamma; }
    float getGamma() const { return myGamma; }
    void setFontGamma(float inGamma) { myFontGamma = inGamma; }
    float getFontGamma() const { return myFontGamma; }
    void setFontWeight(float inWeight) { myFontWeight = inWeight; }
    float getFontWeight() const { return myFontWeight; }
    void setFontRenderer(int inRenderer) { myFontRenderer = inRenderer; }
    int getFontRenderer() const { return myFontRenderer; }

    // ---- State -----------------------------------------------------------------------------------
    const ColourValue &getCurrentColour() const { return myCurrentColour.colour; }
    const AM_Paint *getPaint() const { return myPaint; }
    const ColourValue *getTint() const { return myTint; }
    void setName(const char *inName);
    const char *getName() const { return myName; }

  protected:
    // The frame's base clip: entry 0 and the current clip, depth 0 (back ends call it in beginDraw).
    void startFrameClip(const AM_Rect &inClip);

  private:
    // Scratch of the fills and the cubic paths, sized from the surface and kept across calls.
    struct FillEdge {
        float x0, y0, x1, y1;
    };
    void fillPolygonWith(const AM_Point *inPoints, int inCount, const AM_Paint &inPaint);
    std::vector<FillEdge> myFillEdges;
    std::vector<float> myFillCrossings;
    std::vector<float> myFillCoverage;
    std::vector<float> myCubicWeights;
    std::vector<float> myFilterLine; // Gaussian line and one-pole column states, sized from the surface

    char myFontFace[kFontNameSize] = "Vera.ttf";
    AM_Point myOrigin = {0.0f, 0.0f};
    AM_Point myOffset = {0.0f, 0.0f};
    char myName[kNameSize] = "Context";
    char myText[kTextBufferSize] = {};
    const AM_Paint *myPaint = nullptr;
    const ColourValue *myTint = nullptr;
    AM_SolidPaint myCurrentColour; // opaque black at first
    ColourValue myTintedColour;
    int myScaleAlgorithm = 0;
    int myBlendMode = 1;
    AM_Platform::PixelMemory myPixels;
    int myWidth = 0;
    int myHeight = 0;
    AM_ContextLight *myLights[kMaxLights] = {};
    int myLightCount = 0;
    AM_ContextPrimitive *myPrimitives[kMaxPrimitives] = {};
    int myPrimitiveCount = 0;
    int myClipDepth = 0;
    int myIgnoredPushes = 0;
    AM_Rect myClipStack[kClipEntries] = {};
    AM_Rect myClip = {0.0f, 0.0f, 0.0f, 0.0f};
    float myScale = 1.0f;
    float myGamma = 1.0f;
    float myFontGamma = 0.67f;
    float myFontWeight = 0.0f;
    int myFontRenderer = 4;
};

// A view's usual box: the rectangle filled with one paint, then its outline stroked through the
// pixel centres with another; a missing paint leaves its part out.
void AM_fillAndFrame(AM_Context &ioContext, const AM_Rect &inRect, const AM_Paint *inFill,
                     const AM_Paint *inFrame);
