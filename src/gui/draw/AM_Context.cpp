/*
 * Keeps a drawing context's pixel buffer size, current colour and paint, clip stack, lists of
 * lights and primitives, and shortened text. The colour setters here end in setColourRGBA, which
 * also drops the paint, so the setters that want a paint store it afterwards. Saved clips sit
 * above a base entry that startFrameClip writes, and pushes beyond the stack are counted so that
 * their pops cancel out. Paints, lights and primitives are held as plain pointers and must outlive
 * their use here.
 */
#include "gui/draw/AM_Context.h"

#include "foundation/AM_STD.h"

#include <algorithm>
#include <cmath>
#include <cstring>

AM_Context::AM_Context() = default;

AM_Context::~AM_Context() = default;

void AM_Context::setSize(int inWidth, int inHeight) {
    // A surface has no negative extent.
    inWidth = std::max(inWidth, 0);
    inHeight = std::max(inHeight, 0);
    // Compared with the last size, not with the largest buffer ever held: going from 100 × 100 to
    // 50 × 50 and then to 60 × 60 allocates again. The old pixels are not copied over.
    const size_t oldArea = static_cast<size_t>(myWidth) * static_cast<size_t>(myHeight);
    const size_t newArea = static_cast<size_t>(inWidth) * static_cast<size_t>(inHeight);
    myWidth = inWidth;
    myHeight = inHeight;
    if (newArea <= oldArea)
        return;
    myPixels = AM_Platform::PixelMemory(newArea * 4);
}

void AM_Context::clear() {
    // Covers the present size only; after shrinking, the buffer may be longer than this.
    if (myPixels)
        std::memset(myPixels.get(), 0, static_cast<size_t>(myWidth) * static_cast<size_t>(myHeight) * 4);
}

namespace {
// r, g, b and a only: the rest of the record is no part of a colour the context keeps.
void copyRGBA(ColourValue &outColour, const ColourValue &inColour) {
    outColour.r = inColour.r;
    outColour.g = inColour.g;
    outColour.b = inColour.b;
    outColour.a = inColour.a;
}
} // namespace

void AM_Context::setColourRGBA(float inR, float inG, float inB, float inA) {
    copyRGBA(myCurrentColour.colour, ColourValue{inR, inG, inB, inA});
    myPaint = nullptr;
}

void AM_Context::setColourPacked(uint32_t inWord) {
    ColourValue colour;
    // Unpacked into a local first, so the colour passes through the virtual setters and the paint
    // is cleared like for any plain colour.
    ColourMath::setPacked(colour, inWord);
    setColour(colour);
}

void AM_Context::setColourFromGradient(const AM_Paint *inPaint, float inPosition) {
    if (!inPaint)
        return;
    copyRGBA(myCurrentColour.colour, inPaint->colourAt(inPosition));
    const ColourValue &value = myCurrentColour.colour;
    setColourRGBA(value.r, value.g, value.b, value.a);
    // Must follow setColourRGBA, which sets the paint to null.
    myPaint = &myCurrentColour;
}

void AM_Context::setPaint(const AM_Paint *inPaint) {
    // A null paint keeps the current colour and leaves the context without a paint.
    if (inPaint)
        copyRGBA(myCurrentColour.colour, inPaint->colourAt(0.0f));
    const ColourValue &value = myCurrentColour.colour;
    setColourRGBA(value.r, value.g, value.b, value.a);
    myPaint = inPaint;
}

const ColourValue *AM_Context::setColourFrom(const ColourValue *inColour) {
    if (inColour)
        copyRGBA(myTintedColour, *inColour);
    if (myTint)
        ColourMath::tintWith(myTintedColour, *myTint);
    // The same slot is returned each time, so the next call overwrites what an earlier pointer
    // shows.
    return &myTintedColour;
}

const char *AM_Context::truncateText(const char *inText, float inMaxWidth) {
    // A private copy: callers may hand back this context's own buffer.
    char text[kTextBufferSize];
    AM_STD::copyCut(text, kTextBufferSize, inText);
    const float width = getTextWidth(text);
    // Text up to 8 wider than the limit passes whole. Beyond that, the length is scaled by the
    // same reduced width: 40 characters measuring 208 with a limit of 100 give 40 × 100 / 200 =
    // 20.
    if (inMaxWidth < width - 8.0f) {
        const int length = static_cast<int>(std::strlen(text));
        // Clamped in float: a tiny or negative width gives an empty text, never the previous one.
        const float count = std::clamp(static_cast<float>(length) * inMaxWidth / (width - 8.0f), 0.0f,
                                       static_cast<float>(length));
        const int characters = static_cast<int>(count);
        myText[0] = 0;
        if (characters >= 1)
            AM_STD::abbreviate(myText, text, characters);
    } else {
        std::memcpy(myText, text, sizeof text);
    }
    return myText;
}

void AM_Context::intersectClip(const AM_Rect &inRect) {
    const float left = std::max(myClip.x, inRect.x);
    const float top = std::max(myClip.y, inRect.y);
    const float right = std::min(myClip.x + myClip.w, inRect.x + inRect.w);
    const float bottom = std::min(myClip.y + myClip.h, inRect.y + inRect.h);
    // Without overlap the difference is negative and becomes 0: x 0..10 against 20..25 gives left
    // 20, right 10, width 0.
    myClip = {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

int AM_Context::pushClip() {
    // Entry 0 is the base clip, so depth stops at 7, the last index of the array.
    if (myClipDepth >= kClipEntries - 1) {
        ++myIgnoredPushes;
        AM_STD::debugLog("AM_Context::pushClip: more than %d nested clips, push ignored\n", kClipEntries - 1);
        return myClipDepth;
    }
    ++myClipDepth;
    myClipStack[myClipDepth] = myClip;
    return myClipDepth;
}

int AM_Context::popClip() {
    // Ignored pushes are the innermost ones, so their pops come first and must restore nothing;
    // otherwise an outer saved clip would be taken too early.
    if (myIgnoredPushes > 0) {
        --myIgnoredPushes;
        AM_STD::debugLog("AM_Context::popClip: pop of an ignored push ignored\n");
        return myClipDepth;
    }
    myClip = myClipStack[myClipDepth];
    // At depth 0 the base entry has just been restored and stays in place, so extra pops are
    // harmless to the index.
    if (myClipDepth > 0)
        --myClipDepth;
    return myClipDepth;
}

void AM_Context::startFrameClip(const AM_Rect &inClip) {
    myClipStack[0] = inClip;
    myClip = inClip;
    myClipDepth = 0;
    // Pushes left unbalanced by the previous frame must not swallow pops of this one.
    myIgnoredPushes = 0;
}

void AM_Context::addLight(AM_ContextLight *inLight) {
    if (!inLight || myLightCount >= kMaxLights)
        return;
    myLights[myLightCount++] = inLight;
    // Runs once per registration, duplicates included; a light turned away above is not prepared.
    inLight->prepare();
}

void AM_Context::addPrimitive(AM_ContextPrimitive *inPrimitive) {
    if (!inPrimitive || myPrimitiveCount >= kMaxPrimitives)
        return;
    myPrimitives[myPrimitiveCount++] = inPrimitive;
    inPrimitive->prepare();
}

void AM_Context::setFontFace(const char *inFileName) {
    AM_STD::copyCut(myFontFace, kFontNameSize, inFileName);
}

void AM_Context::setName(const char *inName) {
    AM_STD::copyCut(myName, kNameSize, inName);
}

void AM_fillAndFrame(AM_Context &ioContext, const AM_Rect &inRect, const AM_Paint *inFill,
                     const AM_Paint *inFrame) {
    if (inFill) {
        ioContext.setPaint(inFill);
        ioContext.fillRectBlended(inRect);
    }
    if (inFrame) {
        ioContext.setPaint(inFrame);
        // Half a pixel in on each side: x 10, width 20 becomes 10.5 to 29.5, the centres of the
        // first and last pixel columns.
        ioContext.strokeRect({inRect.x + 0.5f, inRect.y + 0.5f, inRect.w - 1.0f, inRect.h - 1.0f});
    }
}
