#pragma once
// A drawing context without a window for tests and benchmarks, drawing straight into the shared
// surface. Every operation adds the origin to editor coordinates; beginDraw puts the whole surface
// into clip entry 0; rectangles snap as the window back end's do (corners truncated after the
// origin, then scaled); text is one box per character, 0.6 × the font size wide (getTextWidth
// matches). Lines and polygon outlines are filled as one quadrilateral per segment (the segment
// widened by half the line width to each side) through the context's software fill. Blending is premultiplied
// source-over: d = s + d × (255 - sa) / 255, rounded.
//
// RecordingContext logs clip, colour, rectangle, text, polygon and blit calls as lines of text;
// StubGraphic fills its rectangle and records every draw call (value, angle, alpha).

#include "gui/draw/AM_Context.h"
#include "gui/AM_Graphic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class SoftwareContext : public AM_Context {
  public:
    SoftwareContext() = default;
    SoftwareContext(int inWidth, int inHeight) { setSize(inWidth, inHeight); }

    void beginDraw() override {
        const float scale = getScale() != 0.0f ? getScale() : 1.0f;
        startFrameClip({-getOrigin().x, -getOrigin().y, getWidth() / scale, getHeight() / scale});
    }
    void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) override {
        if (!inPoints || inCount < 2)
            return;
        for (int k = 0; k + 1 < inCount; ++k)
            strokeSegment(inPoints[k], inPoints[k + 1], inWidth);
        if (inClosed && inCount > 2)
            strokeSegment(inPoints[inCount - 1], inPoints[0], inWidth);
    }
    void drawLine(AM_Point inFrom, AM_Point inTo, float inWidth) override {
        strokeSegment(inFrom, inTo, inWidth);
    }

    void strokeRect(const AM_Rect &inRect) override {
        const Box r = snap(inRect);
        // The four sides as the window back end draws a one-pixel rectangle.
        for (int x = r.x1; x < r.x2; ++x)
            plot(x, r.y1);
        for (int y = r.y1; y < r.y2; ++y)
            plot(r.x2, y);
        for (int x = r.x1 + 1; x <= r.x2; ++x)
            plot(x, r.y2);
        for (int y = r.y1 + 1; y <= r.y2; ++y)
            plot(r.x1, y);
    }
    void fillRectBlended(const AM_Rect &inRect) override {
        const Box r = snap(inRect);
        for (int y = r.y1; y < r.y2; ++y)
            for (int x = r.x1; x < r.x2; ++x)
                plot(x, y);
    }

    void setFontSize(float inSize) override { myFontSize = inSize; }
    float getFontSize() const { return myFontSize; }
    float characterWidth() const { return 0.6f * myFontSize; }
    float getTextWidth(const char *inText) override {
        return inText ? characterWidth() * static_cast<float>(std::strlen(inText)) * getScale() : 0.0f;
    }
    void drawText(const char *inText, const AM_Rect &inRect, int inHorizontal, int inVertical) override {
        if (!inText)
            return;
        const float width = characterWidth() * static_cast<float>(std::strlen(inText));
        float x = inRect.x;
        if (inHorizontal == 1)
            x += (inRect.w - width) / 2.0f;
        else if (inHorizontal == 2)
            x += inRect.w - width;
        const float y = inVertical ? inRect.y + (inRect.h - myFontSize) / 2.0f : inRect.y;
        for (size_t i = 0; inText[i]; ++i)
            if (inText[i] != ' ')
                fillRectBlended(
                    {x + characterWidth() * static_cast<float>(i), y, characterWidth(), myFontSize});
    }

    // The clip box in surface pixels (the clip plus the origin, scaled, cut to the surface).
    struct Box {
        int x1, y1, x2, y2;
    };
    Box clipBox() const {
        const AM_Rect &c = getClip();
        const float s = getScale();
        const AM_Point o = getOrigin();
        Box b{static_cast<int>((c.x + o.x) * s), static_cast<int>((c.y + o.y) * s),
              static_cast<int>((c.x + o.x + c.w) * s), static_cast<int>((c.y + o.y + c.h) * s)};
        b.x1 = std::max(b.x1, 0);
        b.y1 = std::max(b.y1, 0);
        b.x2 = std::min(b.x2, getWidth());
        b.y2 = std::min(b.y2, getHeight());
        return b;
    }

  protected:
    // The segment as a quadrilateral: with a paint through fillPolygon, else in the current colour.
    void strokeSegment(AM_Point inFrom, AM_Point inTo, float inWidth) {
        const float dx = inTo.x - inFrom.x, dy = inTo.y - inFrom.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0.0f) || !(inWidth > 0.0f))
            return;
        const float nx = -dy / length * inWidth * 0.5f, ny = dx / length * inWidth * 0.5f;
        const AM_Point quad[4] = {{inFrom.x + nx, inFrom.y + ny},
                                  {inTo.x + nx, inTo.y + ny},
                                  {inTo.x - nx, inTo.y - ny},
                                  {inFrom.x - nx, inFrom.y - ny}};
        if (getPaint()) {
            fillPolygon(quad, 4);
        } else {
            const AM_SolidPaint solid(getCurrentColour());
            fillPolygonGradient(quad, 4, &solid);
        }
    }

    Box snap(const AM_Rect &inRect) const {
        const float s = getScale();
        const int left = static_cast<int>(inRect.x + getOrigin().x);
        const int top = static_cast<int>(inRect.y + getOrigin().y);
        return {static_cast<int>(static_cast<float>(left) * s), static_cast<int>(static_cast<float>(top) * s),
                static_cast<int>(static_cast<float>(static_cast<int>(inRect.w) + left) * s),
                static_cast<int>(static_cast<float>(static_cast<int>(inRect.h) + top) * s)};
    }

    // One pixel of the current colour inside the clip box: set when opaque, else blended.
    void plot(int inX, int inY) {
        const Box c = clipBox();
        if (inX < c.x1 || inY < c.y1 || inX >= c.x2 || inY >= c.y2)
            return;
        uint8_t source[4];
        ColourMath::premultipliedBytes(getCurrentColour(), source);
        uint8_t *p = getBuffer() + (static_cast<size_t>(inY) * getWidth() + inX) * 4;
        const int keep = 255 - source[3];
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(source[i] + (p[i] * keep + 127) / 255);
    }

  private:
    float myFontSize = 10.0f;
};

// Logs the calls that shape a frame, one line each, and draws like the software context.
class RecordingContext : public SoftwareContext {
  public:
    using SoftwareContext::SoftwareContext;

    std::vector<std::string> log;

    void setColourRGBA(float inR, float inG, float inB, float inA) override {
        record("colour %g %g %g %g", inR, inG, inB, inA);
        SoftwareContext::setColourRGBA(inR, inG, inB, inA);
    }
    void intersectClip(const AM_Rect &inRect) override {
        record("intersectClip %g %g %g %g", inRect.x, inRect.y, inRect.w, inRect.h);
        SoftwareContext::intersectClip(inRect);
    }
    int pushClip() override {
        const int depth = SoftwareContext::pushClip();
        record("pushClip %d", depth);
        return depth;
    }
    int popClip() override {
        const int depth = SoftwareContext::popClip();
        record("popClip %d", depth);
        return depth;
    }
    void strokeRect(const AM_Rect &inRect) override {
        record("strokeRect %g %g %g %g", inRect.x, inRect.y, inRect.w, inRect.h);
        SoftwareContext::strokeRect(inRect);
    }
    void fillRectBlended(const AM_Rect &inRect) override {
        if (!myInText)
            record("fillRect %g %g %g %g", inRect.x, inRect.y, inRect.w, inRect.h);
        SoftwareContext::fillRectBlended(inRect);
    }
    void drawText(const char *inText, const AM_Rect &inRect, int inHorizontal, int inVertical) override {
        record("text '%s' %g %g %g %g %d %d", inText ? inText : "", inRect.x, inRect.y, inRect.w, inRect.h,
               inHorizontal, inVertical);
        myInText = true;
        SoftwareContext::drawText(inText, inRect, inHorizontal, inVertical);
        myInText = false;
    }
    void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) override {
        record("strokePolygon %d %g %d", inCount, inWidth, inClosed ? 1 : 0);
    }
    void fillPolygon(const AM_Point *inPoints, int inCount) override { record("fillPolygon %d", inCount); }
    void drawLine(AM_Point inFrom, AM_Point inTo, float inWidth) override {
        record("drawLine %g %g %g %g %g", inFrom.x, inFrom.y, inTo.x, inTo.y, inWidth);
    }
    void blit(const AM_Rect &inRect) override {
        record("blit %g %g %g %g", inRect.x, inRect.y, inRect.w, inRect.h);
    }

  private:
    template <class... Args> void record(const char *inFormat, Args... inArgs) {
        char line[512];
        std::snprintf(line, sizeof line, inFormat, static_cast<Args>(inArgs)...);
        log.emplace_back(line);
    }
    bool myInText = false;
};

// A graphic that fills its rectangle in its colour (alpha × the drawing alpha) and remembers how
// it was drawn; frames of multi-frame graphics in tests.
class StubGraphic : public AM_Graphic {
  public:
    struct Call {
        float value, angle, alpha;
    };

    StubGraphic(const char *inName = nullptr, uint32_t inColour = 0xFFFFFFFFu) : AM_Graphic(nullptr, 0) {
        if (inName)
            setName(inName);
        ColourMath::setPacked(myColour, inColour);
    }

    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *, const AM_Colour *) override {
        calls.push_back({inValue, inAngle, inAlpha});
        if (!inContext)
            return;
        inContext->setColourRGBA(myColour.r, myColour.g, myColour.b, myColour.a * inAlpha);
        inContext->fillRectBlended(inRect);
    }

    std::vector<Call> calls;

  private:
    ColourValue myColour;
};
